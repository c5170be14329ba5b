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
#include "summary/summary_options.h"
#include "summary/summary_plot.h"

namespace ica {

namespace {

struct SummaryOptions {
  bool csv = false;
  std::string plot_file;  // empty: no plot
  PlotFormat plot_format = PlotFormat::svg;
  bool plot_each = false;
};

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
  const ProgramText& program = summary_program();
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
