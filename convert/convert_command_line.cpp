/*
 * Holds the converter's help text and option table as data, and turns an argument vector into a
 * checked ConversionRequest. parse_convert_command_line passes both tables to parse_arguments,
 * which may already end the run with an exit status; if not, checked_request compares the operands
 * and options with one another. The formats of IN and OUT are settled first, because they decide
 * which options apply, and later checks build on earlier ones: --like-channels on --like, the file
 * name checks on the names accepted so far, --rate on the filters. The first refusal ends the
 * checking.
 */
#include "convert/convert_command_line.h"

#include <cmath>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "convert/recording_filters.h"
#include "files/text.h"
#include "formats/mat_file.h"

namespace ica {

// The fields are filled by position, and neighbouring literals join into one string, so a comma
// lost or added between them shifts the text into another field. The two version macros must
// expand to string literals for the same reason. biosig_version() is called while the program's
// static objects are set up, so initializers in other source files must not count on this object
// being ready.
const ProgramText kConvertProgram = {
    "ica_convert",
    "IN OUT",
    "Convert a matrix between file formats: the matrix text files of ica_batch\n"
    "(.txt), CSV (.csv), NumPy (.npy), MATLAB (.mat), biosignal recordings (.edf,\n"
    ".bdf, .gdf, .vhdr), EEGLAB data sets (.set) and audio (.wav, .flac, ...). The\n"
    "formats come from the extensions of IN and OUT, in any letter case. Rows of a\n"
    "matrix are channels, "
    "columns are samples; a matrix of more rows than columns is\n"
    "warned about.\n",
    "Formats:\n"
    "  .txt   \"rows columns\", then the values row by row; written in the shortest\n"
    "         text that reads back to the same double\n"
    "  .csv   RFC 4180, numbers only; a first row without numbers is a header of\n"
    "         channel labels, and a column named time, t or seconds gives the\n"
    "         sample rate; written with CRLF and, with a channel per column, the\n"
    "         labels as the header (channel_1,...,channel_N without them)\n"
    "  .npy   2-D float32, float64 or integer arrays, C or Fortran order; written as\n"
    "         float64 in C order, format version 1.0\n"
    "  .mat   any version libmatio reads; written as MAT 5, one double variable\n"
    "  .edf .bdf .gdf .vhdr  EDF, EDF+, BDF, GDF 2 and 3, BrainVision (binary) read\n"
    "         in the physical units the file states, with their events (EDF+\n"
    "         annotations, BDF Status codes, markers); the channels converted share\n"
    "         one sample rate. EDF and BDF are written with a digital range per\n"
    "         channel that clips no value and the events as EDF+ annotations, GDF\n"
    "         as 64-bit floats, BrainVision as 32-bit floats with its .vmrk and .eeg\n"
    "         beside OUT\n"
    "  .set   EEGLAB data sets, continuous, the data inside or in the .fdt beside,\n"
    "         in microvolts, with their events; written with the data inside and,\n"
    "         with --mixing and --unmixing, the decomposition for EEGLAB and\n"
    "         MNE-Python (read_ica_eeglab)\n"
    "  audio  .wav .flac .ogg .oga .opus .mp3 .aiff .aif .au .snd .caf .w64 .rf64\n"
    "         through libsndfile: samples read as doubles in [-1, 1); written as\n"
    "         16-bit PCM (Vorbis, Opus, MP3 for those), scaled by one factor so\n"
    "         that the largest magnitude is full scale\n"
    "\n"
    "Examples:\n"
    "  ica_convert recording.wav X_1.txt\n"
    "  ica_convert --rate 8000 S_1.txt S_1.wav\n"
    "  ica_convert --variable data measurements.mat X_2.txt\n"
    "  ica_convert --labels=labels.txt rec.edf X_1.txt\n"
    "  ica_convert --channels=Fp1-O2,EOG --events=events.csv psg.edf X_1.txt\n"
    "  ica_convert --like=rec.edf clean.txt clean.edf\n"
    "  ica_convert --like=psg.edf --like-channels=Fp1-O2 clean.txt clean.edf\n"
    "  ica_convert --unit=uV --labels=labels.txt --units=units.txt rec.csv rec.edf\n"
    "  ica_convert --like=rec.vhdr clean.txt clean.vhdr\n"
    "  ica_convert --like=rec.set --mixing=A_1.txt --unmixing=W_1.txt X_1.txt ica.set\n"
    "  ica_convert --transpose samples_by_channels.npy X_3.txt\n",
    "  0  the file was converted\n"
    "  1  the input was refused or the output could not be written; OUT is as it was\n"
    "  2  command-line error\n",
    std::string(", libsndfile " ICA_SNDFILE_VERSION ", libmatio " ICA_MATIO_VERSION) +
        " and BioSig " + biosig_version(),
};

namespace {

// The name written when none is given comes from the writer's own constant.
const std::string kVariableHelp = std::string(
                                      ".mat: the variable to read (default: the only 2-D real\n"
                                      "numeric one) and to write (default: ") +
                                  kDefaultMatVariable + ")";

}  // namespace

// Names here must match the strings that checked_request asks for; an entry with nullptr for its
// argument is a plain switch, read with has(), and the others are read with value(). The help of
// --variable points into kVariableHelp, which therefore has to be defined above this table and
// stay unchanged. The long texts are mdoc markup, where a line starting with a dot is a macro, so
// their line breaks matter. --unmixing has no text of its own because that of --mixing covers
// both.
const std::vector<OptionSpec> kConvertOptions = {
    // Both full names stand in the table, so that getopt takes neither for an abbreviation.
    {"channels-in-rows", 0, nullptr,
     "CSV: a channel per row (default: a channel per column,\n"
     "rows are samples)",
     R"(Read and write CSV with a channel per row.
The default is a channel per column, with a sample per row, as spreadsheets
and scikit-learn lay data out.
)"},
    {"channels", 0, "LIST",
     "convert only these channels of IN, in this order: labels\n"
     "or numbers from 1, ranges A-B, separated by commas",
     R"(Convert only the channels of
.Ar in
that
.Ar list
names, in its order: labels or numbers from 1, separated by commas, and
ranges
.Ar a Ns - Ns Ar b
of all channels from
.Ar a
to
.Ar b
in the file's order (backwards when
.Ar b
comes first), each end a label or a number, as in
.Li --channels=Fp1-O2,EOG .
A label that holds a dash
.Pq Li EEG Fpz-Cz
is taken whole first.
A label borne by two channels, a number that is the label of another channel,
and a channel named twice are refused.
A recording whose channels have different sample rates converts when the
channels chosen share one.
With
.Fl -transpose ,
the channels are the columns of
.Ar in .
)"},
    {"events", 0, "FILE",
     "write the recording's events to FILE as CSV (onset and\n"
     "duration in seconds, description)",
     R"(Also write the events of a recording input (EDF+ annotations, the trigger
codes of a BDF Status channel, a GDF event table) to
.Ar file
as CSV, replaced as
.Ar out
is: the line
.Li onset,duration,description ,
then an event a line, the onset in seconds from the first sample, the duration
in seconds (0 for a point in time).
pandas and MNE-Python read it.
)"},
    {"variable", 0, "NAME", kVariableHelp.c_str(),
     R"(Read the variable
.Ar name
of a
.Pa .mat
input, and write the
.Pa .mat
output as the variable
.Ar name ,
a letter, then letters, digits or underscores, 63 characters at most.
Without it, the input's only two-dimensional real numeric variable is read and
the output variable is named
.Li X .
)"},
    {"rate", 0, "HZ",
     "audio and recording output and filters: the sample rate\n"
     "(default: that of the input; required for an input\n"
     "without one)",
     R"(The sample rate of audio and recording output, a whole number of hertz.
It is required when the input has no rate of its own (audio, a recording, a
CSV time column); the input's own rate is kept otherwise.
No resampling takes place: only the rate written into the file changes.
For an input without a rate of its own, it is also the rate the filters are
designed at.
)"},
    {"like", 0, "RECORDING",
     "recording output: take the labels, sample rate, units,\n"
     "events, patient and recording fields of RECORDING (of a\n"
     ".set for .set output: its channel locations too)",
     R"(For EDF, BDF, GDF, BrainVision and EEGLAB output: take the channel labels, the
sample rate, the physical dimensions, transducers and prefiltering, and the
patient and recording fields and start date and time from
.Ar recording ,
which must have as many channels as the matrix (or choose them with
.Fl -like-channels ) ,
and its events: EDF and BDF
output keep them in an EDF+ annotation signal, BrainVision output as the
markers of its
.Pa .vmrk ,
EEGLAB output as its
.Li event .
For
.Pa .set
output like a
.Pa .set ,
the data set's own struct is kept: its channel locations, its events with all
their fields, and every field that does not describe the old samples or their
decomposition.
This writes a cleaned or changed recording back as the original was, to be cut
into epochs by its events again.
)"},
    // Both full names stand in the table, so that getopt takes neither for an abbreviation.
    {"like-channels", 0, "LIST",
     "--like: take the header of these channels of RECORDING\n"
     "only, chosen as --channels chooses",
     R"(With
.Fl -like :
take the header of the channels of
.Ar recording
that
.Ar list
names only, in its order, chosen as
.Fl -channels
chooses them: their labels, rate, physical dimensions, transducers and
prefiltering, with the recording's patient and recording fields, start and
events.
This writes back a matrix converted with
.Fl -channels
from a recording of more channels, such as the EEG of a sleep recording whose
oximetry and position channels have other rates.
The channels chosen must share one rate and be as many as the matrix's.
)"},
    {"mixing", 0, "A",
     ".set output: the mixing matrix A (channels x\n"
     "components), written as EEGLAB's icawinv; needs\n"
     "--unmixing",
     R"(For
.Pa .set
output only, and together: the mixing matrix
.Ar A
(channels x components) and the unmixing matrix
.Ar W
(components x channels) of the matrix, matrix text files as
.Xr ica_batch 1
writes them
.Pf ( Fl -unmixing
there writes W).
They go into the data set as EEGLAB keeps a decomposition:
.Ar A
as
.Li icawinv ,
.Ar W
as
.Li icaweights ,
an identity
.Li icasphere
and every channel in
.Li icachansind ,
so that EEGLAB's
.Li pop_loadset
shows the components (icaact = W X, the scalp maps from the columns of A) and
ICLabel can classify them, and MNE-Python's
.Li read_ica_eeglab
gives the same sources.
A and W that are not of one separation (W A further than 0.01 from the
identity: two runs, or too few decimals for the data's units) are refused;
.Fl -decimals Ns =9
in
.Xr ica_batch 1
keeps S = W X to within float32.
)",
     "Ar A"},
    {"unmixing", 0, "W",
     ".set output: the unmixing matrix W (components x\n"
     "channels), written as icaweights; needs --mixing",
     "", "Ar W"},
    {"labels", 0, "FILE",
     "write the channel labels to FILE, one a line (channel_N\n"
     "for a channel without one)",
     R"(Also write the channel labels, one a line, to
.Ar file
(replaced as
.Ar out
is):
a recording's labels, a CSV header's names (those chosen by
.Fl -channels ) ,
or
.Li channel_ Ns Ar N
for a channel without one.
.Xr ica_components 1 ,
.Xr ica_clean 1
and
.Xr ica_plot 1
read them.
)"},
    {"unit", 0, "UNIT",
     "recording output: the unit of the channels that have\n"
     "none, such as uV or mV (default: none, warned about)",
     R"(For recording output: the unit of the channels that have
none, such as
.Li uV
for a CSV or text matrix of microvolts; a unit the input or
.Fl -like
states is kept, and a warning says when
.Ar unit
was left unused.
It is printable ASCII and
.Li \(mc ;
EDF and BDF hold 8 characters
.Pf ( Li \(mc
written as
.Li u ) ,
GDF the units it has a code for (the SI units and their prefixes, such as
.Li uV , mV , V , fT ) ,
an EEGLAB data set
.Pq Pa .set
only
.Li uV ,
what its readers take.
)"},
    {"units", 0, "FILE",
     "write the channel units to FILE, one a line (an empty\n"
     "line for a channel without one)",
     R"(Also write the unit of each channel, one a line, to
.Ar file
(replaced as
.Ar out
is), as
.Fl -labels
writes the labels: the units of the recording written, or else read, as its
file spells them, and an empty line for a channel without one.
)"},
    {"transpose", 0, nullptr, "the rows of IN are samples: swap rows and columns",
     R"(The rows of
.Ar in
are samples: swap rows and columns, in every format, and leave out the labels,
which named the columns.
)"},
    {"highpass", 0, "HZ",
     "filter every channel: a zero-phase high-pass at HZ\n"
     "(a band-pass with --lowpass), before it is written",
     R"(Filter every channel before it is written: a high-pass, a low-pass, or with
both a band-pass from the one to the other.
The filter is a zero-phase FIR filter designed as MNE-Python designs its
default: a windowed sinc with a Hamming window (pass-band ripple 0.0194, 53 dB
of stop-band attenuation), a transition band below the high-pass of
min(max(hz / 4, 2), hz) and above the low-pass of
min(max(hz / 4, 2), Nyquist - hz), whose -6 dB points are in the middle, and
3.3 / the narrower transition band x the rate taps, rounded up to an odd number.
It is applied without delay, each end of a channel padded by its reflection
about the end sample, so that what passes keeps its time and phase.
The kind, band edges, transition bands and length are stated on standard
output, a line each, before the conversion's line.
A filter of more taps than the channels have samples distorts them, and is
warned about on standard error, naming both lengths.
The frequencies must be below the Nyquist frequency of the input's rate.
)"},
    {"lowpass", 0, "HZ", "filter every channel: a zero-phase low-pass at HZ"},
    {"notch", 0, "HZ[,HZ]...", "filter every channel: zero-phase notches at HZ",
     R"(Filter every channel with one zero-phase FIR filter that stops each frequency
given, in ascending order: a stop band of hz / 200 around each, with transition
bands of 0.5 Hz, as MNE-Python's notch filter, 6.6 s x the rate taps; after the
pass band of
.Fl -highpass
and
.Fl -lowpass .
)",
     "Ar hz Ns Op , Ns Ar hz ..."},
    directory_option("take IN and OUT from DIR",
                     R"(Work in
.Ar dir ,
as if started there: relative names
.Ar in
and
.Ar out
are taken there.
)"),
    quiet_option("leave out the line that reports the conversion",
                 R"(Leave out the line on standard output that reports the conversion; faults are
told on standard error as without it.
)"),
};

namespace {

// A rate below 1 is refused, which keeps 0 free to mean "not given" in ConversionRequest. The
// target is written only on success: "8000" stores 8000, while "0" returns false and leaves it as
// it was.
bool parse_sample_rate(const std::string& text, int& rate) {
  const std::optional<int> value = parse_number<int>(text);
  if (!value || *value < 1) return false;
  rate = *value;
  return true;
}

// Binds the program's own text to a refusal, so that each check below can report and return in one
// statement.
CommandLine<ConversionRequest> refuse(const std::string& message, std::ostream& errors) {
  return refused<ConversionRequest>(kConvertProgram, message, errors);
}

// Goes through the operands, then the options one by one, and returns at the first refusal. An
// option that is absent leaves its field in the request at the default, and later code reads that
// default, such as an empty string or a rate of 0, as "not given". The order of the blocks matters
// where one reads a field that another has set.
CommandLine<ConversionRequest> checked_request(const Arguments& arguments, std::ostream& errors) {
  const std::vector<std::string>& operands = arguments.operands;
  // The three counts that do not fit have messages of their own; past them, operands[0] and
  // operands[1] are sure to exist.
  if (operands.empty()) return refuse("missing operands IN and OUT", errors);
  if (operands.size() == 1) {
    return refuse("missing operand OUT after '" + operands[0] + "'", errors);
  }
  if (operands.size() > 2) {
    return refuse("extra operand '" + operands[2] + "'", errors);
  }
  CommandLine<ConversionRequest> command_line;
  ConversionRequest& request = command_line.options;
  request.input = operands[0];
  request.output = operands[1];
  // Going through pointers lets one body serve both names. Which kind to fill in is told by the
  // address and not by the text, so IN and OUT of the same spelling still each get theirs.
  for (const std::string* name : {&request.input, &request.output}) {
    const std::optional<FileKind> kind = file_kind_of(*name);
    if (!kind) {
      return refuse("cannot tell the format of '" + *name +
                        "' from its extension (known: " + known_extensions() + ")",
                    errors);
    }
    (name == &request.input ? request.input_kind : request.output_kind) = *kind;
  }
  const FileFormat in = request.input_kind.format;
  const FileFormat out = request.output_kind.format;

  if (arguments.has("channels-in-rows")) {
    // One CSV side is enough. The layout is a single setting for reading and writing, so with CSV
    // on both sides it holds for both.
    if (in != FileFormat::csv && out != FileFormat::csv) {
      return refuse("--channels-in-rows applies to CSV files, and neither '" + request.input +
                        "' nor '" + request.output + "' is one",
                    errors);
    }
    request.csv_layout = CsvLayout::channels_in_rows;
  }
  if (const std::optional<std::string> variable = arguments.value("variable")) {
    if (in != FileFormat::mat && out != FileFormat::mat) {
      return refuse("--variable applies to .mat files, and neither '" + request.input + "' nor '" +
                        request.output + "' is one",
                    errors);
    }
    // An empty name in the request stands for the default, so --variable= would otherwise pass
    // unnoticed as if the option had not been given.
    if (variable->empty()) return refuse("--variable needs a name", errors);
    // The naming rule is applied only to a name about to be written. With .mat input and, say,
    // .csv output, the name merely has to be found in the file, and that shows when it is read.
    if (out == FileFormat::mat && !is_mat_variable_name(*variable)) {
      return refuse(
          "invalid variable name '" + *variable +
              "': MATLAB names are a letter, then letters, digits or underscores, 63 at most",
          errors);
    }
    request.variable = *variable;
  }
  // Used by the checks of --like, --mixing, --unmixing, --unit, --units and --rate below.
  const bool recording_out = is_recording(request.output_kind);
  if (const std::optional<std::string> like = arguments.value("like")) {
    if (!recording_out) {
      return refuse("--like applies to recording output (" + biosignal_extensions() + "), and '" +
                        request.output + "' is none",
                    errors);
    }
    // Judged by its extension alone, as IN and OUT are; whether the file can be read as a
    // recording is not looked into here.
    const std::optional<FileKind> kind = file_kind_of(*like);
    if (!kind || !is_recording(*kind)) {
      return refuse(
          "--like needs a recording (" + biosignal_extensions() + "), not '" + *like + "'", errors);
    }
    // Refused before request.like is set, so the two sources of the rate never stand in one
    // request and need no order of precedence.
    if (arguments.has("rate")) {
      return refuse("--rate and --like both give the sample rate: give one", errors);
    }
    request.like = *like;
  }
  if (const std::optional<std::string> channels = arguments.value("like-channels")) {
    // Reads the field set by the block above, which therefore has to come first. The list is kept
    // as text, since labels can be matched only against the recording's header.
    if (request.like.empty()) return refuse("--like-channels needs --like=RECORDING", errors);
    if (channels->empty()) return refuse("--like-channels needs a list of channels", errors);
    request.like_channels = *channels;
  }
  const std::optional<std::string> mixing = arguments.value("mixing");
  const std::optional<std::string> unmixing = arguments.value("unmixing");
  if (mixing || unmixing) {
    // The biosignal format is compared only once the output is known to be a recording. If both
    // options were given, the message names --mixing.
    if (!recording_out || request.output_kind.biosignal != BiosignalFormat::eeglab) {
      return refuse(std::string(mixing ? "--mixing" : "--unmixing") +
                        " applies to .set output, and '" + request.output + "' is none",
                    errors);
    }
    // One test covers a missing partner and an empty file name on either side. The two presence
    // tests have to stay in front, because the emptiness tests dereference the optionals.
    if (!mixing || !unmixing || mixing->empty() || unmixing->empty()) {
      return refuse("a decomposition needs both --mixing=A and --unmixing=W", errors);
    }
    request.mixing_file = *mixing;
    request.unmixing_file = *unmixing;
  }
  if (const std::optional<std::string> labels = arguments.value("labels")) {
    // An empty labels_file means that no labels are wanted, so an empty name is refused rather
    // than dropped in silence.
    if (labels->empty()) return refuse("--labels needs a file name", errors);
    if (*labels == request.output || *labels == request.input) {
      return refuse("--labels=" + *labels + " would write over an operand", errors);
    }
    request.labels_file = *labels;
  }
  request.transpose = arguments.has("transpose");
  // Collected from three options before anything is built from them, so that a high-pass and a
  // low-pass given together reach filter_step as a pair, along with the notches.
  RecordingFilters filters;
  // The names are C strings, so the choice of field below wraps one in std::string: comparing the
  // bare pointers would compare addresses and not letters.
  for (const char* name : {"highpass", "lowpass"}) {
    if (const std::optional<std::string> text = arguments.value(name)) {
      const std::optional<double> hertz = parse_number<double>(*text);
      // Written as !(x > 0) because every comparison with NaN is false: this form refuses NaN,
      // where x <= 0 would let it through. isfinite then turns infinity away. There is no upper
      // bound here, as the input has not been read and its rate may still be unknown.
      if (!hertz || !(*hertz > 0) || !std::isfinite(*hertz)) {
        return refuse(
            "invalid frequency '" + *text + "': --" + name + " needs a positive number of hertz",
            errors);
      }
      (std::string(name) == "highpass" ? filters.highpass : filters.lowpass) = *hertz;
    }
  }
  // Cuts the list at its commas. For "50,100", the first pass finds the comma at 2 and takes "50";
  // the second starts at 3, finds none and takes "100", then the loop ends.
  if (const std::optional<std::string> text = arguments.value("notch")) {
    std::size_t at = 0;
    for (;;) {
      const std::size_t comma = text->find(',', at);
      // Without a further comma the length is npos - at, which substr cuts down to the rest of the
      // text. After a trailing comma, as in "50,", at equals the size; substr still allows that
      // and gives an empty item for the number check.
      const std::string item = text->substr(at, comma - at);
      const std::optional<double> hertz = parse_number<double>(item);
      if (!hertz || !(*hertz > 0) || !std::isfinite(*hertz)) {
        return refuse("invalid frequency '" + item + "' in --notch=" + *text +
                          ": it needs positive numbers of hertz, separated by commas",
                      errors);
      }
      // Kept in the order typed, repeats included; nothing is sorted or merged at this point.
      filters.notches.push_back(*hertz);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  // Set only when there is something to filter, so that without these options before_writing keeps
  // its default. All three options have to be read by now, and the check of --rate asks the same
  // filters again further down.
  if (filters.any()) request.before_writing = filter_step(filters);
  if (const std::optional<std::string> channels = arguments.value("channels")) {
    // An empty list would look the same as no option in the request. Whether the channels named
    // exist cannot be told before the input is read.
    if (channels->empty()) return refuse("--channels needs a list of channels", errors);
    request.channels = *channels;
  }
  if (const std::optional<std::string> events = arguments.value("events")) {
    // Events come out of the input, so IN has to be the recording here, whereas --like and --unit
    // ask it of OUT.
    if (!is_recording(request.input_kind)) {
      return refuse("--events applies to recordings (" + biosignal_extensions() + "), and '" +
                        request.input + "' is none",
                    errors);
    }
    if (events->empty()) return refuse("--events needs a file name", errors);
    // labels_file is empty when --labels was not given. As an empty events name has just been
    // refused, that comparison can match only a real file name, so the order of the two checks
    // counts.
    if (*events == request.output || *events == request.input || *events == request.labels_file) {
      return refuse("--events=" + *events + " would write over another file of the command",
                    errors);
    }
    request.events_file = *events;
  }
  if (const std::optional<std::string> unit = arguments.value("unit")) {
    if (!recording_out) {
      return refuse("--unit applies to recording output (" + biosignal_extensions() + "), and '" +
                        request.output + "' is none",
                    errors);
    }
    // An empty answer means that the unit is accepted, otherwise it is the reason shown. The
    // output's kind goes along because the formats differ in the units they can hold.
    if (const std::string why = unit_refusal(*unit, request.output_kind); !why.empty()) {
      return refuse("invalid unit '" + *unit + "' for " + request.output + ": " + why, errors);
    }
    request.unit = *unit;
  }
  if (const std::optional<std::string> units = arguments.value("units")) {
    // A recording on either side will do, since the units listed may be those read or those
    // written.
    if (!is_recording(request.input_kind) && !recording_out) {
      return refuse("--units applies where IN or OUT is a recording (" + biosignal_extensions() +
                        "), and neither '" + request.input + "' nor '" + request.output +
                        "' is one",
                    errors);
    }
    if (units->empty()) return refuse("--units needs a file name", errors);
    // The last of the side files to be checked, so it is compared with both operands and the two
    // names accepted before it; those not given are empty and cannot match.
    if (*units == request.output || *units == request.input || *units == request.labels_file ||
        *units == request.events_file) {
      return refuse("--units=" + *units + " would write over another file of the command", errors);
    }
    request.units_file = *units;
  }
  if (const std::optional<std::string> rate = arguments.value("rate")) {
    // Filters alone justify a rate, as they are designed at one: --rate=250 --highpass=1 is
    // accepted for a .txt to .csv conversion, and --rate=250 by itself is refused there.
    if (out != FileFormat::audio && !recording_out && !filters.any()) {
      return refuse(
          "--rate applies to audio and recording output, and '" + request.output + "' is neither",
          errors);
    }
    if (!parse_sample_rate(*rate, request.sample_rate)) {
      return refuse(
          "invalid sample rate '" + *rate + "': --rate needs a whole number of hertz, at least 1",
          errors);
    }
  } else if (out == FileFormat::audio && in != FileFormat::audio) {
    // Reached only without --rate. Audio to audio does not come here, because convert_file then
    // falls back on the rate of the input.
    return refuse("audio output needs --rate HZ: '" + request.input + "' has no sample rate",
                  errors);
  } else if (recording_out && request.like.empty() &&
             (in == FileFormat::matrix_text || in == FileFormat::npy || in == FileFormat::mat)) {
    // Only formats that hold a bare matrix are refused this early. CSV is not among them, as a
    // time column may supply the rate, and that is known only after reading. With --like, the rate
    // comes from that recording.
    return refuse("recording output needs --rate=HZ or --like=RECORDING: '" + request.input +
                      "' has no sample rate",
                  errors);
  }
  // Stays an optional, so that "not given" can be told from any value; the operands in the request
  // remain as typed.
  command_line.directory = arguments.value("directory");
  command_line.quiet = arguments.has("quiet");
  return command_line;
}

}  // namespace

// The test of exit_status asks whether a status is present, not whether it is nonzero: a status of
// 0 ends the run as well, without the operands being judged. Only when there is none are the
// arguments complete enough for checked_request, which reports to the same error stream.
CommandLine<ConversionRequest> parse_convert_command_line(int argc, const char* const* argv,
                                                          std::ostream& out, std::ostream& errors) {
  const Arguments arguments =
      parse_arguments(argc, argv, kConvertProgram, kConvertOptions, out, errors);
  if (arguments.exit_status) return ended<ConversionRequest>(*arguments.exit_status);
  return checked_request(arguments, errors);
}

}  // namespace ica
