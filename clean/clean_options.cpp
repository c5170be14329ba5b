/*
 * Holds the text and the option table that describe the cleaning program to its command-line
 * reader and to its documentation. Both objects are plain data: parse_clean_command_line hands
 * them to parse_arguments, then asks for each option by its long name and applies the rules
 * between options itself. The text is also used apart from parsing, as its name field starts the
 * messages that clean writes to standard error. Including the header here matters, since a const
 * object at namespace scope has internal linkage unless an extern declaration comes before it, and
 * the other files could not link to these.
 */
#include "clean/clean_options.h"

namespace ica {

// The initializers are matched to the fields of ProgramText by position, so a string added,
// dropped or moved shifts the meaning of those after it. Adjacent literals are joined without a
// separator, so each line of text carries its own \n. The exit statuses listed here have to agree
// with what clean returns: a fault in reading, fitting or writing gives 1, while a component
// number beyond the rows of S goes through refuse_command_line and counts as a command-line error,
// although it is found only after the matrices are read.
const ProgramText kCleanProgram = {
    "ica_clean",
    "--exclude=LIST X A S OUT",
    "Write the mixtures X of one separation less the share of the components in\n"
    "LIST: X - sum over k in LIST of a_k s_k, where a_k is column k of the mixing\n"
    "matrix A and s_k row k of the components S, in the units of X. With --keep,\n"
    "write only the share of the listed components instead. OUT may be of any\n"
    "format ica_convert writes, told by its extension. With --unmixing=W, the\n"
    "operands are X A OUT and the components are W X of the given X, so that a\n"
    "decomposition found on a filtered copy cleans the raw recording.\n",
    "LIST is component numbers counted from 1 and ranges, separated by commas:\n"
    "1,4-5. X, A and S are matrix text files as ica_batch reads and writes them.\n"
    "OUT is replaced only when it is complete.\n"
    "\n"
    "Examples: remove an eye blink and line noise, and write the recording back\n"
    "with the header of the original:\n"
    "  ica_clean --exclude=1,3 X_1.txt A_1.txt S_1.txt clean_1.txt\n"
    "  ica_clean --exclude=2 --like=rec_1.edf X_1.txt A_1.txt S_1.txt clean_1.edf\n"
    "  ica_clean --exclude=2 --rate=250 --unit=uV X_1.txt A_1.txt S_1.txt clean_1.edf\n"
    "The separation of a high-passed copy (X_1.txt) applied to the raw recording:\n"
    "  ica_clean --exclude=1 --unmixing=W_1.txt raw_1.txt A_1.txt clean_1.txt\n"
    "The EEG of a sleep recording, whose other channels have other rates:\n"
    "  ica_clean --exclude=1 --like=psg.edf --like-channels=C3-O2 X_1.txt A_1.txt\n"
    "    S_1.txt clean_1.edf\n",
    "  0  OUT was written\n"
    "  1  a file could not be read, the matrices do not fit, or OUT could not be\n"
    "     written; OUT is as it was\n"
    "  2  command-line error, a component that is not in S among them; nothing is\n"
    "     written\n",
    "",
};

// Each entry gives the long name, the placeholder of its value, the short help and the manual text
// in mdoc. The long names are the keys that parse_clean_command_line looks up, so renaming one
// means changing both places. The raw strings break their lines so that each macro's dot stands in
// the first column, where roff recognises a request; indenting them would print the macros as
// text. Which options exclude or need one another is not expressed here: the parser refuses
// --exclude with --keep, --rate with --like, and --like-channels without --like.
const std::vector<OptionSpec> kCleanOptions = {
    {"exclude", 0, "LIST", "remove the share of the components in LIST",
     R"(Remove the share of the components in
.Ar list .
)"},
    {"keep", 0, "LIST", "keep only the share of the components in LIST",
     R"(Keep only the share of the components in
.Ar list .
)"},
    {"exclude-from", 0, "REPORT",
     "remove the share of the components the CSV REPORT of\n"
     "ica_components --find marks",
     R"(Remove the share of the components that
.Ar report ,
the CSV of
.Nm ica_components Fl -csv Fl -find ,
marks in its column
.Li marked ;
none marked writes X as it is, and says so.
)"},
    {"unmixing", 0, "W",
     "compute the components as W X from the unmixing matrix\n"
     "W (W_<i>.txt), in place of an operand S",
     R"(Compute the components as W X from the unmixing matrix W
.Pq Pa W_<i>.txt ,
components x channels, and the given X, which takes no
.Ar s_file
operand.
X may be another recording of the same channels than the one the separation
was found on: the usual practice fits on a high-passed copy and removes the
components from the raw recording, X - sum over k of a_k (w_k X).
W, A and X of other channel or component counts are refused.
)",
     "Ar w_file"},
    {"like", 0, "RECORDING",
     "recording output: take the labels, sample rate, units,\n"
     "patient and recording fields and events of RECORDING",
     R"(For EDF, BDF, GDF, BrainVision and EEGLAB output: take the labels, sample
rate, physical dimensions, patient and recording fields of
.Ar recording ,
the recording X was converted from, and its events: EDF and BDF output keep
them in an EDF+ annotation signal, GDF output as codes, BrainVision output as
the markers of its
.Pa .vmrk ,
EEGLAB output as its
.Li event ;
and a
.Pa .set
like a
.Pa .set
takes its channel locations and the data set's own fields.
The digital range of each channel is chosen so that no value is clipped.
)"},
    // Both full names stand in the table, so that getopt takes neither for an abbreviation.
    {"like-channels", 0, "LIST",
     "--like: take the header of these channels of RECORDING\n"
     "only, chosen as ica_convert --channels chooses",
     R"(With
.Fl -like :
take the header of the channels of
.Ar recording
that
.Ar list
names only, in its order, with the list that
.Nm ica_convert Fl -channels
took X from
.Ar recording
with: labels or numbers from 1 and ranges, separated by commas.
Their labels, rate, physical dimensions, transducers and prefiltering are
written, with the recording's patient and recording fields, start and events,
so that the EEG taken from a recording whose other channels have other rates
(oximetry, position) is written back as a recording of those channels.
The channels chosen must share one rate and be as many as the rows of X.
)"},
    {"rate", 0, "HZ", "audio and recording output: the sample rate",
     R"(For audio and recording output without
.Fl -like :
the sample rate.
)"},
    {"unit", 0, "UNIT",
     "recording output: the unit of the channels that have\n"
     "none, such as uV (default: none, warned about)",
     R"(For recording output: the unit of the channels that have none, such as
.Li uV ,
as
.Xr ica_convert 1
takes it; X from a text file has none, and a recording written without one is
warned about on standard error (MNE-Python reads EDF without a unit as volts).
)"},
    {"labels", 0, "FILE",
     "the labels of the channels of X, one a line, for OUT's\n"
     "header",
     R"(The labels of the channels of X, one a line, for the header of
.Ar out .
)"},
    directory_option("take X, A, S, OUT and the other files from DIR",
                     R"(Work in
.Ar dir ,
as if started there: relative names of the files,
.Ar out
too, are taken there.
)"),
    quiet_option("leave out the line that reports what was written",
                 R"(Leave out the line on standard output that reports what was written; faults
are told on standard error as without it.
)"),
};

}  // namespace ica
