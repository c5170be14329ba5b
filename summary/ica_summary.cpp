// ica_summary: one line per input of a batch, read back from the run logs in the working
// directory, optionally as CSV and with a plot of the flagged elements per attempt: one line per
// input, or an overview for a large batch.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "run_log_summary.h"
#include "summary_plot.h"
#include "text.h"

namespace ica {

namespace {

const char* const kUsage = "Usage: ica_summary [--csv] [--plot FILE.svg|FILE.png [--plot-each]]\n";

const char* const kDescription =
    "Reads the run logs Log_<index>.txt and Log_<index>_<coord>.txt that ica_batch and\n"
    "ica_coord_batch wrote in the working directory and prints one line per input, in index\n"
    "order (the single-index logs first, then the grid): the input, its outcome, the attempts\n"
    "made, and the flagged count and error sum of the last attempt. The component count K of\n"
    "a separated input is the column count in the header of its A file.\n";

// printf format: the threshold of the overview goes in.
const char* const kFooterFormat =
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
    "\n"
    "A log that is not in the programs' format is reported on standard error with its name\n"
    "and line, and the summary goes on.\n"
    "\n"
    "--plot draws one line per input, or, when more than %d inputs have attempts to draw,\n"
    "an overview in two panels: the inputs by the component count of their last attempt\n"
    "(separated, maximum reached, otherwise), and the median and the 10%% to 90%% band of\n"
    "the flagged counts across the inputs at each component count. --plot-each keeps one\n"
    "line per input. --plot runs gnuplot (Debian package gnuplot-nox) from PATH and\n"
    "replaces FILE only when the picture is complete.\n"
    "\n"
    "Example:\n"
    "  printf '1 3 1 4 20\\n' | ica_batch && ica_summary --plot summary.svg\n"
    "\n"
    "Exit status:\n"
    "  0  every log was read, and the plot, if asked for, was drawn\n"
    "  1  a log could not be read or is not in the format, there is no log, or the plot\n"
    "     could not be drawn (gnuplot missing or failed)\n"
    "  2  the command line is wrong";

std::optional<std::string> read_whole_file(const std::string& name) {
  std::error_code fault;
  if (!std::filesystem::is_regular_file(name, fault)) return std::nullopt;
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::string first_line_of(const std::string& name) {
  std::ifstream in(name);
  std::string line;
  std::getline(in, line);
  return line;
}

// Reads every log of the working directory; false when one could not be read or parsed.
bool read_batch(std::vector<InputSummary>& inputs) {
  std::vector<std::string> names;
  std::error_code listing_fault;
  for (const auto& entry : std::filesystem::directory_iterator(".", listing_fault)) {
    names.push_back(entry.path().filename().string());
  }
  if (listing_fault) {
    std::cerr << "ica_summary: cannot list the working directory: " << listing_fault.message()
              << "\n";
    return false;
  }
  bool all_read = true;
  for (const std::string& log_name : logs_in_index_order(names)) {
    const std::optional<std::string> text = read_whole_file(log_name);
    if (!text) {
      std::cerr << "ica_summary: cannot read " << log_name << "\n";
      all_read = false;
      continue;
    }
    LogReading reading = read_run_log(log_name, *text);
    if (!reading.in_format) {
      std::cerr << log_name << ":" << reading.fault_line << ": not a run log: " << reading.fault
                << "\n";
      all_read = false;
      continue;
    }
    // Only a separated input surely had its A written by the run of this log: a search that ends
    // at the input's column count writes nothing, so an A beside any other log may be older.
    if (reading.summary.outcome == Outcome::separated) {
      const std::optional<int> columns =
          column_count_of_header(first_line_of(mixing_result_of_log(log_name)));
      if (columns) reading.summary.result_component_count = *columns;
    }
    inputs.push_back(reading.summary);
  }
  if (names.empty() || inputs.empty()) {
    if (all_read) std::cerr << "ica_summary: no run log in the working directory\n";
    all_read = false;
  }
  return all_read;
}

int command_line_error(const std::string& message) {
  std::cerr << "ica_summary: " << message << "\n"
            << kUsage << "Try 'ica_summary --help' for more information.\n";
  return 2;
}

}  // namespace

int summary_main(int argc, char** argv) {
  CLI::App app(kDescription, "ica_summary");
  app.footer(format_text(kFooterFormat, kMostInputLines));
  app.set_help_flag("-h,--help", "print this help and exit");
  bool as_csv = false;
  std::string plot_file;
  bool plot_each = false;
  app.add_flag("--csv", as_csv, "print the summary as CSV with a header row");
  app.add_option("--plot", plot_file,
                 "draw the flagged count of each attempt against the component\n"
                 "count into FILE.svg or FILE.png: one line per input, or an\n"
                 "overview for more than " +
                     std::to_string(kMostInputLines) + " inputs")
      ->type_name("FILE");
  app.add_flag("--plot-each", plot_each, "with --plot: one line per input however many there are");
  app.set_version_flag("--version", std::string(ICA_SUMMARY_VERSION), "print the version and exit");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion&) {
    std::cout << "ica_summary " << ICA_SUMMARY_VERSION << "\n";
    return 0;
  } catch (const CLI::ParseError& fault) {
    return command_line_error(fault.what());
  }
  if (plot_each && plot_file.empty()) return command_line_error("--plot-each needs --plot FILE");

  std::optional<ica::PlotFormat> format;
  std::string gnuplot;
  if (!plot_file.empty()) {
    format = ica::plot_format_of(plot_file);
    if (!format) {
      return command_line_error("--plot: " + plot_file + " does not end in .svg or .png");
    }
    const ica::FoundGnuplot found = ica::find_gnuplot(std::getenv("PATH"), plot_file);
    if (!found.fault.empty()) {
      std::cerr << "ica_summary: " << found.fault << "\n";
      return 1;
    }
    gnuplot = found.program;
  }

  std::vector<InputSummary> inputs;
  bool all_well = read_batch(inputs);
  std::cout << (as_csv ? summary_csv(inputs) : summary_table(inputs)) << std::flush;

  if (format) {
    const std::string script = summary_plot_script(inputs, *format, plot_each);
    if (script.empty()) {
      std::cerr << "ica_summary: nothing to plot: no attempt in the logs; " << plot_file
                << " is left as it was\n";
      all_well = false;
    } else if (const ica::DrawnPlot drawn = ica::draw_plot(gnuplot, script, plot_file);
               !drawn.fault.empty()) {
      std::cerr << "ica_summary: " << drawn.fault << "\n";
      all_well = false;
    }
  }
  return all_well ? 0 : 1;
}

}  // namespace ica

int main(int argc, char** argv) {
  return ica::summary_main(argc, argv);
}
