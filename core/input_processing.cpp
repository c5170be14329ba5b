/*
 * Takes one input from its matrix file to its result files. The run log is created first, then the
 * matrix is loaded and reported, and then rising component counts are tried until an attempt ends
 * the search or the range runs out. Each attempt is computed without output and shown afterwards,
 * so computing and reporting stay separate. The log is not held open throughout: the loading
 * report closes it, and every attempt reopens it by name.
 */
#include "input_processing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <utility>

#include <itpp/signal/fastica.h>

#include "library_guard.h"
#include "matrix_file.h"
#include "reconstruction_check.h"
#include "result_files.h"
#include "run_log.h"
#include "text.h"

namespace ica {

namespace {

// A directory opens for reading on this platform and fails only at the first read; it is as
// unreadable as a missing file, so it gets the same report.
std::FILE* open_input(const std::string& name) {
  std::FILE* input = std::fopen(name.c_str(), "r");
  if (input == nullptr) return nullptr;
  struct stat status;
  // The check runs on the descriptor already open, so it concerns the very file that will be read,
  // even if the name is replaced meanwhile.
  if (::fstat(::fileno(input), &status) != 0 || S_ISDIR(status.st_mode)) {
    std::fclose(input);
    return nullptr;
  }
  return input;
}

// The library can only multiply the results back when it kept at least one component; anything
// else would be handed to BLAS, which ends the whole process on mismatched shapes.
bool forms_product_of_shape(const itpp::mat& mixing, const itpp::mat& components,
                            const itpp::mat& x) {
  // For X of 4 x 1000 and 3 kept components, mixing must be 4 x 3 and components 3 x 1000. The
  // first test turns away the empty matrices that stand for a refused separation.
  return mixing.cols() >= 1 && mixing.rows() == x.rows() && mixing.cols() == components.rows() &&
         components.cols() == x.cols();
}

}  // namespace

void report_missing_log(const std::string& log_name, std::ostream& console) {
  console << format_text("cannot create log  [ %s ]\n", log_name.c_str());
}

// Closes the log whatever the result, so the caller must not use the handle afterwards. A failure
// can only go to the console, as the log is no longer there to write to.
void close_log_reporting(std::FILE* log, const std::string& log_name, std::ostream& console) {
  if (!close_run_log(log)) console << format_text("cannot write log  [ %s ]\n", log_name.c_str());
}

// Limits the operator's range to at least 1 and at most the column count: 0 to 10 over 4 columns
// becomes 1 to 4. A minimum of 5 over 3 columns gives first 5 and last 3, an empty range in which
// no attempt is made.
CountRange search_count_range(const RunParameters& parameters, int column_count) {
  return {std::max(parameters.min_component_count, 1),
          std::min(parameters.max_component_count, column_count)};
}

// Runs one separation and judges it without printing or writing anything, which leaves the caller
// free to decide when the outcome is shown. The requested count may exceed what the library keeps;
// kept_count records the actual number.
AttemptOutcome separate_and_check(const itpp::mat& x, int component_count,
                                  const RunParameters& parameters, int approach) {
  itpp::Fast_ICA solver(x);
  solver.set_non_linearity(parameters.nonlinearity);
  solver.set_approach(approach);
  // The library never keeps more components than X has rows, but allocates m x m and
  // m x columns matrices up front; above the row count m changes nothing but that allocation,
  // which for counts in the thousands exhausts memory.
  solver.set_nrof_independent_components(std::min(component_count, x.rows()));
  const bool separated = separate_within_library_limits(solver);

  AttemptOutcome outcome;
  // A separation the library refused part way leaves nothing to read back.
  itpp::mat mixing = separated ? solver.get_mixing_matrix() : itpp::mat();
  itpp::mat components = separated ? solver.get_independent_components() : itpp::mat();
  outcome.kept_count = components.rows();
  // Returning here leaves found_component and ends_search both false; the search loop stops on the
  // first of them.
  if (!forms_product_of_shape(mixing, components, x)) return outcome;
  outcome.found_component = true;
  outcome.error = check_reconstruction_of_product(x, mixing, components);
  // Either a reconstruction without errors or the operator's maximum count ends the search. The
  // test uses the requested count, not the one reduced to the row count above.
  outcome.ends_search =
      outcome.error.error_count == 0 || component_count == parameters.max_component_count;
  // Only the attempt that ends the search has its matrices written, so for the others they are
  // dropped here instead of being carried along.
  if (outcome.ends_search) {
    outcome.mixing = std::move(mixing);
    outcome.components = std::move(components);
  }
  return outcome;
}

void write_attempt_heading(int component_count, std::FILE* log, std::ostream& console) {
  const std::string count_line = format_text("Number of ICs : %d\n", component_count);
  console << count_line;
  write_log_text(log, count_line);
  console << "separate ica : \n";
  write_log_text(log, "Separate ICA\n");
}

// Reports a finished attempt and, if it ended the search, writes the result files. The log stays
// open and remains the caller's to close.
void write_attempt_outcome(const AttemptOutcome& outcome, const InputNames& names, std::FILE* log,
                           std::ostream& console) {
  console << "Compute Error\n";
  write_log_text(log, "Compute Error\n");
  if (!outcome.found_component) {
    console << "no independent component found\n";
    write_log_text(log, "no independent component found\n\n");
    return;
  }
  const ReconstructionError& error = outcome.error;
  // One dot for each counted error, so an error_count of 3 prints three dots ahead of the totals.
  console << std::string(static_cast<std::size_t>(error.error_count), '.');
  write_log_text(log, log_totals_line(error));
  console << format_text("%f  %f", error.total_error_sum, error.error_sum) << "//\n";
  // An attempt that does not end the search carries empty matrices, so it must leave before the
  // results are written.
  if (!outcome.ends_search) return;
  // An empty name means both files were written; otherwise it tells which one failed, and the
  // failure is reported without stopping the batch.
  const std::string failed = write_results(names.mixing_result, outcome.mixing,
                                           names.component_result, outcome.components);
  if (!failed.empty()) {
    console << format_text("cannot write  [ %s ]\n", failed.c_str());
    write_log_text(log, format_text("cannot write [ %s ]\n", failed.c_str()));
  }
}

void search_component_count(const itpp::mat& x, int column_count, const InputNames& names,
                            const RunParameters& parameters, int approach, std::ostream& console) {
  const CountRange counts = search_count_range(parameters, column_count);
  for (int m = counts.first; m <= counts.last; ++m) {
    // Opening and closing the log around each attempt means that earlier attempts are already
    // handed over to the file when a long separation starts. If it can't be reopened, the search
    // is given up for this input.
    std::FILE* log = reopen_run_log(names.run_log);
    if (log == nullptr) {
      report_missing_log(names.run_log, console);
      return;
    }
    write_attempt_heading(m, log, console);
    const AttemptOutcome outcome = separate_and_check(x, m, parameters, approach);
    write_attempt_outcome(outcome, names, log, console);
    close_log_reporting(log, names.run_log, console);
    if (!outcome.found_component || outcome.ends_search) return;
    // The loop bound is at most INT_MAX, so stopping here keeps ++m from overflowing.
    if (m == counts.last) return;
  }
}

// Reports nothing itself: opened stays false when the file could not be opened, and a problem in
// the text is left in x.fault for the caller to examine.
LoadedInput load_input(const std::string& input_name) {
  LoadedInput input;
  std::FILE* stream = open_input(input_name);
  if (stream == nullptr) return input;
  input.opened = true;
  input.x = read_matrix(stream);
  std::fclose(stream);
  return input;
}

// Must agree with the checks in report_loaded_input, which turn away the same inputs with a
// message; this one is silent and can be asked before anything is shown.
bool is_separable(const LoadedInput& input) {
  return input.opened && input.x.fault.empty() && input.x.matrix.rows() > 0 &&
         input.x.matrix.cols() > 0;
}

// Takes over the open log and closes it on every path, so the caller must not touch it afterwards.
// True means that the search may go on.
bool report_loaded_input(const InputNames& names, const RunParameters& parameters,
                         const LoadedInput& input, std::FILE* log, std::ostream& console) {
  const char* input_name = names.input_matrix.c_str();
  if (!input.opened) {
    console << format_text("cannot open  [ %s ]\n", input_name);
    write_log_text(log, format_text("cannot open [ %s ]\n", input_name));
    close_log_reporting(log, names.run_log, console);
    return false;
  }
  console << format_text("[ %s ]\n", input_name);
  write_log_text(log, format_text("[ %s ]\n\n", input_name));
  write_log_text(log, format_text("nonlinearity function : %d\n", parameters.nonlinearity));
  const MatrixText& x = input.x;
  if (!x.fault.empty()) {
    console << format_text("cannot read  [ %s ] : %s\n", input_name, x.fault.c_str());
    write_log_text(log, format_text("cannot read [ %s ] : %s\n", input_name, x.fault.c_str()));
    close_log_reporting(log, names.run_log, console);
    return false;
  }
  if (x.matrix.rows() == 0 || x.matrix.cols() == 0) {
    console << format_text("cannot separate  [ %s ] : matrix is empty\n", input_name);
    write_log_text(log, format_text("cannot separate [ %s ] : matrix is empty\n", input_name));
    close_log_reporting(log, names.run_log, console);
    return false;
  }
  close_log_reporting(log, names.run_log, console);
  return true;
}

// The log comes first: when it can't be created the input is skipped, and its result files are
// then left as they were.
std::FILE* begin_input(const InputNames& names) {
  std::FILE* log = create_run_log(names.run_log);
  if (log != nullptr) remove_partial_results(names.mixing_result, names.component_result);
  return log;
}

void process_input(const InputNames& names, const RunParameters& parameters, int approach,
                   std::ostream& console) {
  std::FILE* log = begin_input(names);
  if (log == nullptr) {
    report_missing_log(names.run_log, console);
    return;
  }
  const LoadedInput input = load_input(names.input_matrix);
  // The log is already closed at this point whichever way the call went, so neither branch has to
  // close it.
  if (!report_loaded_input(names, parameters, input, log, console)) return;
  search_component_count(input.x.matrix, input.x.column_count, names, parameters, approach,
                         console);
}

}  // namespace ica
