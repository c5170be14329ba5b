/*
 * Holds the words of ica_summary's help and manual page and the table its command line is parsed
 * by. parse_summary_command_line hands kSummaryOptions to parse_arguments and then asks for the
 * options by the names given here, so a renamed option has to be renamed there as well. The
 * program text is reached through summary_program() and is no constant like the table, because one
 * part of it is formatted from kMostInputLines. The texts describe what outcome_text,
 * summary_table and summary_csv print and have to be changed with them.
 */
#include "summary/summary_options.h"

#include <string>

#include "files/text.h"
#include "summary/summary_plot.h"

namespace ica {

namespace {

// Used as it stands, while the details text below is a format. The order it promises is made by
// logs_in_index_order, and K comes from column_count_of_header.
const char* const kDescription =
    "Read the run logs Log_<index>.txt and Log_<index>_<coord>.txt that ica_batch and\n"
    "ica_coord_batch wrote in the working directory and print one line per input, in\n"
    "index order (the single-index logs first, then the grid): the input, its\n"
    "outcome, the attempts made, and the flagged count and the flagged elements'\n"
    "error sum of the last attempt. The component count K of a separated input is the\n"
    "column count in the header of its A file.\n";

// printf format: the threshold of the overview goes in.
const char* const kDetailsFormat =
    "Outcomes:\n"
    "  separated at m = M with K components\n"
    "  maximum reached at m = M with F flagged\n"
    "  cannot open\n"
    "  cannot read: REASON\n"
    "  cannot separate: matrix is empty\n"
    "  no independent component found at m = M\n"
    "  cannot write FILE\n"
    "  nothing tried                (the component range was empty)\n"
    "  unfinished at m = M          (the log ends inside an attempt)\n"
    "Any of them followed by \", results half replaced\" when a stopped run left A, S\n"
    "and W of two runs: the next batch over its index puts them back whole.\n"
    "\n"
    "A log that is not in the programs' format is reported on standard error with\n"
    "its name and line, and the summary goes on.\n"
    "\n"
    "--plot draws one line per input, or, when more than %d inputs have attempts to\n"
    "draw, an overview in two panels: the inputs by the component count of their\n"
    "last attempt (separated, maximum reached, otherwise), and the median and the\n"
    "10%% to 90%% band of the flagged counts across the inputs at each component\n"
    "count. --plot-each keeps one line per input. --plot runs gnuplot (Debian\n"
    "package gnuplot-nox) from PATH and replaces FILE only when the picture is\n"
    "complete.\n"
    "\n"
    "Example:\n"
    "  printf '1 3 1 4 20\\n' | ica_batch && ica_summary --plot summary.svg\n";

// These follow what summarise() returns: with one bad log among ten, the other nine rows are still
// printed, but the status is 1. This text is not a format either, so a percent sign in it would be
// written once.
const char* const kExitStatuses =
    "  0  every log was read, and the plot, if asked for, was drawn\n"
    "  1  a log could not be read or is not in the format, there is no log, or the\n"
    "     plot could not be drawn (gnuplot missing or failed)\n"
    "  2  command-line error\n";

}  // namespace

// The raw strings are mdoc and keep backslashes as typed: the one ending a line in the list of
// settings stays in the text, where roff joins that line to the next. csv and plot-each have a
// null for the value's name, as they take none and are only asked for with has(). Two things are
// written by hand and must follow the code: the CSV columns, part of which summary_csv takes from
// setting_table(), and the limit of 30 inputs, which the details text takes from kMostInputLines.
const std::vector<OptionSpec> kSummaryOptions = {
    {"csv", 0, nullptr, "print the summary as CSV with a header row",
     R"(Print the summary as comma-separated values, RFC 4180 with CRLF line ends,
with a header row and the columns
.Bl -tag -width "last_component_count"
.It input
the input's name;
.It log
the log's name;
.It outcome
the outcome's words alone:
.Ql separated ,
.Ql maximum reached ,
.Ql cannot open ,
.Ql cannot read ,
.Ql cannot separate ,
.Ql no independent component found ,
.Ql cannot write ,
.Ql nothing tried ,
.Ql unfinished
or
.Ql not started ,
followed by
.Ql ", not converged"
as in the table;
.It detail
the reason of
.Ql cannot read ,
of
.Ql cannot separate
but an empty matrix,
the file of
.Ql cannot write ;
.It last_component_count
.Ar M ,
the component count of the last attempt;
.It result_components
.Ar K
of a separated input;
.It attempts
the attempts made;
.It flagged
the flagged elements of the last attempt;
.It flagged_error_sum
their error sum;
.It total_error_sum
the error sum of all elements of the last attempt;
.It nonlinearity
the code of the non-linearity;
.It threshold , approach , seed , max_iterations , tolerance , relative_threshold , \
fine_tune , stabilization , step , sample_size , max_fine_tune
the settings the log records, those the run set with
.Fl -threshold ,
.Fl -approach ,
.Fl -seed ,
.Fl -max-iterations ,
.Fl -tolerance ,
.Fl -relative-threshold ,
.Fl -fine-tune ,
.Fl -stabilization ,
.Fl -step ,
.Fl -sample-size
and
.Fl -max-fine-tune ;
.It not_converged
the attempts that did not converge, 0 when none.
.El
.Pp
A field is empty where the table has
.Ql - ,
and a setting is empty when the log does not record it: the run did not set
it, or kept the program's own approach.
A log of an input that did not open records no settings, not even the
non-linearity.
)"},
    {"plot", 0, "FILE",
     "draw the flagged count of each attempt against the\n"
     "component count into FILE.svg or FILE.png: one line per\n"
     "input, or an overview for a large batch",
     R"(Draw the flagged count of each attempt against the component count into
.Ar file ,
an SVG or PNG picture chosen by its ending,
.Pa .svg
or
.Pa .png .
Up to 30 inputs with attempts to draw, the picture has one line per input.
Beyond 30 a line per input is a tangle, and the picture is an overview of the
batch instead, in two panels on one component axis:
.Bl -bullet
.It
a bar chart of the inputs by the component count of their last attempt,
stacked by outcome: separated, maximum reached, and ended otherwise (no
independent component found, cannot write, unfinished); the inputs without an
attempt are counted in its title;
.It
the median of the flagged counts of the inputs that made an attempt at each
component count, as a line, in a band from their 10th to their 90th
percentile.
The percentile is taken between the closest ranks: with the
.Ar n
counts sorted,
.Ar x Ns [0]
to
.Ar x Ns [ Ns Ar n Ns \-1],
the
.Ar p
percentile lies at rank
.Ar h No = ( Ns Ar n Ns \-1) Ns Ar p Ns /100 ,
linearly between
.Ar x Ns [floor( Ns Ar h Ns )]
and the next value.
.El
.Pp
The y axis of the flagged counts is logarithmic when the counts span more than
two orders of magnitude; a count of 0, and a percentile below one half, then sit
on the bottom line, marked 0.
The plot is drawn by the gnuplot program, found on
.Ev PATH
(Debian package gnuplot-nox) before any log is read;
.Ar file
is replaced only when the picture is complete.
)"},
    {"plot-each", 0, nullptr, "with --plot: one line per input however many there are",
     R"(With
.Fl -plot ,
draw one line per input however many inputs there are.
The key names the inputs of up to 20 lines; beyond that the lines have no key.
Without
.Fl -plot
it is a command-line error.
)"},
    directory_option("read the logs in DIR and take FILE from there",
                     R"(Work in
.Ar dir ,
as if started there: the logs are read there, and a relative
.Ar file
is written there.
)"),
};

const ProgramText& summary_program() {
  // Both statics are built on the first call, and `details` has to come first: `program` is given
  // the pointer details.c_str(), which holds only while that string lives unchanged. Being static,
  // both last until the program ends, so the returned reference may be kept. Formatting puts
  // kMostInputLines in place of %d and turns each doubled percent sign into one, so the band reads
  // "10% to 90%"; a percent sign added to kDetailsFormat has to be doubled too.
  static const std::string details = format_text(kDetailsFormat, kMostInputLines);
  static const ProgramText program = {"ica_summary", "", kDescription, details.c_str(),
                                      kExitStatuses, ""};
  return program;
}

}  // namespace ica
