/*
 * Pairs the words shown to the user of ica_plot with the table of options it accepts; there is
 * data here and no logic. An option carries a short text for --help and a longer one in mdoc for
 * the manual page, so a rule such as the excluded end of --samples is written more than once and
 * has to be changed in each place. Both objects are const at namespace scope, which alone would
 * make them local to this file; the included header declares them extern, and that lets other
 * files link to them.
 */
#include "plot/plot_options.h"

#include "pictures/component_plot.h"

namespace ica {

// An entry gives the option's name, a 0, the name of its value, the help text with its own line
// breaks, and the mdoc text. mdoc takes a line for a macro when it starts with a dot, so the raw
// strings must stay at the left margin, and they end in a newline so that a macro put after them
// starts its own line. The entry of samples has a sixth field because its value is a pair: it sets
// from and to as two arguments around the colon.
const std::vector<OptionSpec> kPlotOptions = {
    {"plot", 0, "FILE", "draw into FILE, an SVG or PNG picture by its ending",
     R"(Draw into
.Ar file ,
an SVG or PNG picture chosen by its ending.
Required, unless
.Fl -topography
is given.
)"},
    {"samples", 0, "FROM:TO",
     "samples FROM to TO, counted from 0, TO excluded;\n"
     "without FROM from 0, without TO to the end (default:\n"
     "all)",
     R"(Draw the samples
.Ar from
to
.Ar to ,
counted from 0, with
.Ar to
excluded:
.Fl -samples Ns =0:1000
draws the first thousand samples.
Without
.Ar from
the range starts at 0, without
.Ar to
it ends with the last sample.
The default is every sample.
)",
     "Ar from : Ns Ar to"},
    {"rate", 0, "HZ", "the sample rate: the time axis in seconds",
     R"(The sample rate in hertz: the axis shows the time in seconds instead of the
sample numbers.
)"},
    {"labels", 0, "FILE",
     "the labels of the channels of X_FILE, one a line, as\n"
     "ica_convert --labels writes them, beside their strips;\n"
     "with --topography, of the rows of A_FILE",
     R"(The labels of the channels of the X file, one a line, as
.Xr ica_convert 1
.Fl -labels
writes them: each mixture strip is labelled with its channel's name instead of
.Li channel N .
With
.Fl -topography
the labels of the rows of
.Ar a_file ,
which place the channels on the head; required there.
)"},
    {"topography", 0, "FILE",
     "draw the columns of A_FILE as scalp maps into FILE,\n"
     "an SVG or PNG picture by its ending, in place of\n"
     "--plot",
     R"(Draw the scalp maps into
.Ar file ,
an SVG or PNG picture chosen by its ending, in place of
.Fl -plot .
The operands are then
.Ar a_file
alone or with
.Ar x_file
and
.Ar s_file .
)"},
    {"positions", 0, "FILE",
     "with --topography, the electrodes at the positions\n"
     "of FILE (label, x, y, z a line) in place of the\n"
     "standard ones",
     R"(With
.Fl -topography ,
place the channels at the positions of
.Ar file
instead of the standard ones: a line per electrode, its label and x, y, z from
the centre of the head (x towards the right ear, y towards the nose, z up, in
any unit), the fields separated by commas or by blanks.
Blank lines and lines starting with
.Ql #
are skipped, and a first line whose coordinates are no numbers is taken as a
header.
The labels are matched as the standard names are, in any case and with the
same type words and references.
A line of other than four fields, a coordinate that is no finite number, a
position at the centre, an electrode placed twice and a file of no positions
are refused, naming the line.
)"},
    directory_option("take the files, FILE too, from DIR",
                     R"(Work in
.Ar dir ,
as if started there: relative names of the files, the picture's too,
are taken there.
)"),
};

// Adjacent literals join into one string, and only a comma begins the next field. A comma lost
// between two fields would join them and move the later ones up by one: without the one after the
// scalp map example, the exit statuses would become part of the details.
const ProgramText kPlotProgram = {
    "ica_plot",
    "--plot=FILE S_FILE [X_FILE]",
    "Draw the independent components of one input, the rows of its S file, one\n"
    "strip per component over the samples; with its X file, draw its mixtures too,\n"
    "one strip per channel, above them on the same sample axis.\n",
    "The picture is 1000 pixels wide. A range of more samples than that is drawn as\n"
    "1000 columns, each the minimum and maximum of its run of samples, so that a\n"
    "spike of a single sample stays visible; a shorter range shows every sample.\n"
    "The files are matrix text files as ica_batch reads and writes them; X_FILE must\n"
    "have as many samples (columns) as S_FILE. gnuplot (Debian package gnuplot-nox)\n"
    "is run from PATH, and FILE is replaced only when the picture is complete.\n"
    "\n"
    "Example: the components of input 3 under its mixtures, the first 2000 samples:\n"
    "  ica_plot --plot=input3.svg --samples=0:2000 S_3.txt X_3.txt\n"
    "and of a recording at 256 Hz, over seconds, its channels by name:\n"
    "  ica_plot --plot=rec1.svg --rate=256 --labels=labels.txt S_1.txt X_1.txt\n"
    "\n"
    "Scalp maps: ica_plot --topography=FILE --labels=FILE A_FILE [X_FILE S_FILE]\n"
    "draws each column of the mixing matrix A_FILE (channels x components) on a\n"
    "head seen from above, nose up, one map per component, spread between the\n"
    "electrodes by a thin-plate spline and masked to the head. --labels names the\n"
    "channels by the 10-20 and 10-10 names (Fp1, Cz, ...), in any case, also as\n"
    "recordings write them (EEG Fp1-Ref, Fp1-A1, Fp1.), T3, T4, T5, T6 as T7, T8,\n"
    "P7, P8. Channels of no known position are named on standard error and left\n"
    "out. With X_FILE and S_FILE each map shows its component's share of the\n"
    "variance of X. The maps of the rows of S_3.txt, with their shares:\n"
    "  ica_plot --topography=maps3.png --labels=labels.txt A_3.txt X_3.txt S_3.txt\n",
    "  0  the picture was drawn\n"
    "  1  a file could not be read or does not fit, the range is not within the\n"
    "     samples, fewer than 3 channels have a position, or gnuplot is missing or\n"
    "     failed; FILE is left as it was\n"
    "  2  command-line error\n",
    "",
};
// The text above names the width twice, as the pixels of the picture and as the columns of a long
// range. When kPictureWidth changes the build stops here, and both passages have to be changed
// along with this number.
static_assert(kPictureWidth == 1000, "the help names the picture's width");

}  // namespace ica
