/*
 * Holds the help and manual texts of ica_components and its option table, as constant data without
 * logic. parse_components_command_line() hands both to parse_arguments() and then looks the
 * options up by the names given here, while the program text also goes with each refusal and
 * supplies the name in front of error messages. Several sentences restate limits, defaults and
 * rules that the code applies elsewhere, such as the range of --rate, the default threshold of 3
 * and the operands under --unmixing, so text and code have to change together.
 */
#include "components/components_options.h"

namespace ica {

// The strings are set by position, so each must keep its place, the empty last one included. Their
// line breaks are written by hand. The list of exit statuses has to agree with show_components():
// unreadable files, matrices that do not fit and a failed picture end through its fail(), while a
// reference that names no channel ends through refuse_command_line(), as the errors found in
// parsing do. The operands "X A S" likewise match the three names the parser counts off, of which
// S falls away when --unmixing is given.
const ProgramText kComponentsProgram = {
    "ica_components",
    "X A S",
    "Show a line per independent component of one separation, in the order of the\n"
    "rows of S: its share of the variance of the mixtures X (the variance of a_k s_k\n"
    "summed over the channels, over the summed channel variances of X, in percent),\n"
    "its excess kurtosis (high for blinks and pulses, near 0 for noise and rhythms)\n"
    "and, with --rate, its peak frequency; with --reference, its correlation with\n"
    "those channels of X (an eye blink correlates with a frontal channel). With\n"
    "--unmixing=W, the operands are X A and the components are W X of the given X.\n",
    "X, A and S are matrix text files as ica_batch reads and writes them. The peak\n"
    "frequency is the highest bin of the component's periodogram, its mean left out;\n"
    "a figure that is not defined (a constant component) shows as '-', in CSV as an\n"
    "empty field. gnuplot (Debian package gnuplot-nox) draws --plot from PATH.\n"
    "\n"
    "With --find, the column 'marked' names what the artefact rules marked each\n"
    "component as: eog and ecg for a correlation with the band-passed references\n"
    "(1-10 Hz, 8-16 Hz) whose absolute z-score among the components exceeds\n"
    "--threshold, in two rounds; muscle for a spectrum that does not fall over\n"
    "7-45 Hz (a slope of log power over log frequency above -0.5).\n"
    "\n"
    "Example: the components of a recording at 256 Hz against its channel Fp1, and\n"
    "the blinks and heartbeats marked, for ica_clean --exclude-from:\n"
    "  ica_components --rate=256 --labels=labels.txt --reference=Fp1 \\\n"
    "    X_1.txt A_1.txt S_1.txt\n"
    "  ica_components --csv --rate=256 --labels=labels.txt --find=eog:Fp1,Fp2 \\\n"
    "    --find=ecg:ECG X_1.txt A_1.txt S_1.txt > report_1.csv\n",
    "  0  the figures were shown (and drawn)\n"
    "  1  a file could not be read, the matrices do not fit, or the picture could\n"
    "     not be drawn\n"
    "  2  command-line error, a reference that names no channel among them\n",
    "",
};

// The first string of an entry is the name the parser asks for with value() or has(), or compares
// with while walking the options; renamed only here, the option would no longer reach the request.
// nullptr in place of a value name marks a plain switch, as for --csv. The raw strings are mdoc
// manual markup, where a line that starts with a period is a macro, so running text must not start
// a line with one. The limit told under --find works out as follows: 10 components reach at most
// sqrt(9) = 3, which does not exceed the default threshold, while 11 reach sqrt(10), about 3.16.
const std::vector<OptionSpec> kComponentOptions = {
    {"rate", 0, "HZ", "the sample rate of X: show each peak frequency",
     R"(The sample rate of X in hertz, from 0.001 to 1000000: show each component's peak
frequency, and draw the picture over seconds.
)"},
    {"reference", 0, "ROW",
     "show the correlation with channel ROW of X (counted\n"
     "from 1, or its label with --labels); may be repeated",
     R"(Show the correlation with channel
.Ar row
of X, counted from 1, or named by its label with
.Fl -labels .
May be repeated; the columns come in the order given.
)"},
    {"find", 0, "RULE",
     "mark artefact components, with --rate: eog:REF[,REF]...\n"
     "(eye), ecg:REF (heart) by the band-passed correlation\n"
     "with channels REF; muscle by the spectrum; repeatable",
     R"(Mark the components of artefacts as MNE-Python's ICA finds them, and show
what each was marked as in a last column
.Li marked
.Po Li eog , Li ecg , Li muscle ,
two of them, or empty
.Pc ;
it needs
.Fl -rate
and may be repeated.
.Li eog\&: Ns Ar ref Ns Op , Ns Ar ref ...
and
.Li ecg\&: Ns Ar ref Ns Op , Ns Ar ref ...
pass every component and each reference channel (a row or a label, as
.Fl -reference
takes) through a zero-phase band-pass, 1-10 Hz for the eye and 8-16 Hz for the
heart, with transition bands of 0.5 Hz, correlate them, and mark the
components whose correlation has an absolute z-score among all components
above
.Fl -threshold ;
the z-scores are taken twice, the second time without those the first marked.
No z-score of K components exceeds the square root of K - 1, so with the default
threshold fewer than 11 components mark nothing, which is warned about.
.Li muscle
marks the components whose spectrum does not fall over 7-45 Hz: the slope of
log10 power over log10 frequency of the Welch spectrum (segments of 2048
samples, Hamming window) above -0.5, where MNE-Python's logistic of the slope
is one half (EMG is flat or rising there, the 1/f spectra of brain activity
fall by 1 to 2).
Without electrode positions it cannot tell muscle from flat noise: look before
removing.
A report written with
.Fl -csv
gives
.Xr ica_clean 1
its components with
.Fl -exclude-from .
)"},
    {"threshold", 0, "Z",
     "the z-score a correlation must exceed to be marked\n"
     "(default: 3)",
     R"(The absolute z-score above which
.Li eog
and
.Li ecg
mark a correlation (default: 3, as MNE-Python).
)"},
    {"unmixing", 0, "W",
     "compute the components as W X from the unmixing matrix\n"
     "W (W_<i>.txt), in place of an operand S",
     R"(Compute the components as W X from the unmixing matrix W
.Pq Pa W_<i>.txt
and the given X, in place of an
.Ar s_file
operand: the figures of a separation found on a filtered copy, on the raw
recording.
W, A and X of other channel or component counts are refused.
)",
     "Ar w_file"},
    {"labels", 0, "FILE", "the labels of the channels of X, one a line",
     R"(The labels of the channels of X, one a line, as
.Xr ica_convert 1
.Fl -labels
writes them; they name the correlation columns.
)"},
    {"csv", 0, nullptr, "write CSV with a header row instead of a table",
     R"(Write CSV with CRLF line ends instead of the table.
The header row is
.Li component,variance share (%),excess kurtosis ,
then
.Li peak frequency (Hz)
with
.Fl -rate
and
.Li correlation with NAME
for each reference.
)"},
    {"plot", 0, "FILE",
     "also draw the components one under the other, titled\n"
     "with their figures, into FILE (SVG or PNG by its ending)",
     R"(Also draw the components one under the other into
.Ar file ,
SVG or PNG by its ending, each titled with its figures, as
.Xr ica_plot 1
draws them.
)"},
    directory_option("take the files, FILE too, from DIR",
                     R"(Work in
.Ar dir ,
as if started there: relative names of the files, the picture's too,
are taken there.
)"),
};

}  // namespace ica
