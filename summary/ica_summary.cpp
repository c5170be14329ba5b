// ica_summary: one line per input of a batch, read back from the run logs in the working
// directory, optionally as CSV and with a plot of the flagged elements per attempt: one line per
// input, or an overview for a large batch.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "command_line/program_entry.h"
#include "files/text.h"
#include "pictures/gnuplot.h"
#include "summary/run_log_summary.h"
#include "summary/summary_plot.h"

namespace ica {

namespace {

struct SummaryOptions {
  bool csv = false;
  std::string plot_file;  // empty: no plot
  PlotFormat plot_format = PlotFormat::svg;
  bool plot_each = false;
};

const std::vector<OptionSpec> kSummaryOptions = {
    {"csv", 0, nullptr, "print the summary as CSV with a header row"},
    {"plot", 0, "FILE",
     "draw the flagged count of each attempt against the\n"
     "component count into FILE.svg or FILE.png: one line per\n"
     "input, or an overview for a large batch"},
    {"plot-each", 0, nullptr, "with --plot: one line per input however many there are"},
    directory_option("read the logs in DIR and take FILE from there"),
};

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

const char* const kExitStatuses =
    "  0  every log was read, and the plot, if asked for, was drawn\n"
    "  1  a log could not be read or is not in the format, there is no log, or the\n"
    "     plot could not be drawn (gnuplot missing or failed)\n"
    "  2  command-line error\n";

CommandLine<SummaryOptions> parse_summary_command_line(int argc, const char* const* argv,
                                                       const ProgramText& program) {
  const Arguments arguments =
      parse_arguments(argc, argv, program, kSummaryOptions, std::cout, std::cerr);
  if (arguments.exit_status) return ended<SummaryOptions>(*arguments.exit_status);
  auto refuse = [&](const std::string& message) {
    return refused<SummaryOptions>(program, message, std::cerr);
  };
  CommandLine<SummaryOptions> command_line;
  if (!arguments.operands.empty()) return refuse("extra operand '" + arguments.operands[0] + "'");
  command_line.directory = arguments.value("directory");
  SummaryOptions& options = command_line.options;
  options.csv = arguments.has("csv");
  options.plot_each = arguments.has("plot-each");
  options.plot_file = arguments.value("plot").value_or("");
  if (arguments.has("plot")) {
    const std::optional<PlotFormat> format = plot_format_of(options.plot_file);
    if (!format) return refuse(unknown_plot_format(options.plot_file));
    options.plot_format = *format;
  } else if (options.plot_each) {
    return refuse("--plot-each needs --plot FILE");
  }
  return command_line;
}

int summarise(const ProgramText& program, const SummaryOptions& options) {
  std::string gnuplot;
  if (!options.plot_file.empty()) {
    // Before reading anything: a missing gnuplot is told at once, not after a long summary.
    const FoundGnuplot found = find_gnuplot(std::getenv("PATH"), options.plot_file);
    if (!found.fault.empty()) {
      std::cerr << program.name << ": " << found.fault << "\n";
      return kExitFailure;
    }
    gnuplot = found.program;
  }

  const BatchSummary batch = read_batch_summary(".");
  for (const std::string& fault : batch.faults) std::cerr << program.name << ": " << fault << "\n";
  // Neither a table of no rows nor a plot of nothing: the reason alone.
  if (!batch.found_logs) return kExitFailure;
  bool all_well = batch.faults.empty();
  std::cout << (options.csv ? summary_csv(batch.inputs) : summary_table(batch.inputs))
            << std::flush;

  if (!options.plot_file.empty()) {
    const std::string script =
        summary_plot_script(batch.inputs, options.plot_format, options.plot_each);
    if (script.empty()) {
      std::cerr << program.name << ": nothing to plot: no attempt in the logs; "
                << options.plot_file << " is left as it was\n";
      all_well = false;
    } else if (const Status drawn = draw_plot(gnuplot, script, options.plot_file); !drawn.ok()) {
      std::cerr << program.name << ": " << drawn.fault << "\n";
      all_well = false;
    }
  }
  return all_well ? kExitSuccess : kExitFailure;
}

int run(int argc, char** argv) {
  const std::string details = format_text(kDetailsFormat, kMostInputLines);
  const ProgramText program = {"ica_summary", "", kDescription, details.c_str(), kExitStatuses, ""};
  const auto parse = [&program](int count, const char* const* arguments) {
    return parse_summary_command_line(count, arguments, program);
  };
  const auto work = [&program](const CommandLine<SummaryOptions>& command_line) {
    return summarise(program, command_line.options);
  };
  return run_program(program, argc, argv, parse, work);
}

}  // namespace

}  // namespace ica

int main(int argc, char** argv) {
  return ica::run(argc, argv);
}
