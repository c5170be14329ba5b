#include "input_processing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include <itpp/signal/fastica.h>

#include "library_guard.h"
#include "matrix_file.h"
#include "reconstruction_check.h"
#include "result_files.h"
#include "run_log.h"
#include "text.h"

namespace {

// A directory opens for reading on this platform and fails only at the first read; it is as
// unreadable as a missing file, so it gets the same report.
std::FILE* open_input(const std::string& name) {
  std::FILE* input = std::fopen(name.c_str(), "r");
  if (input == nullptr) return nullptr;
  struct stat status;
  if (::fstat(::fileno(input), &status) != 0 || S_ISDIR(status.st_mode)) {
    std::fclose(input);
    return nullptr;
  }
  return input;
}

void report_missing_log(const std::string& log_name, std::ostream& console) {
  console << format_text("cannot create log  [ %s ]\n", log_name.c_str());
}

// The library can only multiply the results back when it kept at least one component; anything
// else would be handed to BLAS, which ends the whole process on mismatched shapes.
bool forms_product_of_shape(const itpp::mat& mixing, const itpp::mat& components,
                            const itpp::mat& x) {
  return mixing.cols() >= 1 && mixing.rows() == x.rows() && mixing.cols() == components.rows() &&
         components.cols() == x.cols();
}

}  // namespace

void search_component_count(const itpp::mat& x, int column_count, const InputNames& names,
                            const RunParameters& parameters, int approach, std::ostream& console) {
  const int last = std::min(parameters.max_component_count, column_count);
  for (int m = std::max(parameters.min_component_count, 1); m <= last; ++m) {
    itpp::Fast_ICA solver(x);
    std::FILE* log = reopen_run_log(names.run_log);
    if (log == nullptr) {
      report_missing_log(names.run_log, console);
      return;
    }
    const std::string count_line = format_text("Number of ICs : %d\n", m);
    console << count_line;
    write_log_text(log, count_line);
    console << "separate ica : \n";
    write_log_text(log, "Separate ICA\n");

    solver.set_non_linearity(parameters.nonlinearity);
    solver.set_approach(approach);
    // The library never keeps more components than X has rows, but allocates m x m and
    // m x columns matrices up front; above the row count m changes nothing but that allocation,
    // which for counts in the thousands exhausts memory.
    solver.set_nrof_independent_components(std::min(m, x.rows()));
    const bool separated = separate_within_library_limits(solver);

    console << "Compute Error\n";
    write_log_text(log, "Compute Error\n");
    // A separation the library refused part way leaves nothing to read back.
    const itpp::mat mixing = separated ? solver.get_mixing_matrix() : itpp::mat();
    const itpp::mat components = separated ? solver.get_independent_components() : itpp::mat();
    if (!forms_product_of_shape(mixing, components, x)) {
      console << "no independent component found\n";
      write_log_text(log, "no independent component found\n\n");
      std::fclose(log);
      return;
    }
    const ReconstructionError error = check_reconstruction(x, mixing * components, console);
    write_log_text(log, log_totals_line(error));
    console << format_text("%f  %f", error.total_error_sum, error.error_sum) << "//\n";

    if (error.error_count == 0 || m == parameters.max_component_count) {
      const std::string failed =
          write_results(names.mixing_result, mixing, names.component_result, components);
      if (!failed.empty()) {
        console << format_text("cannot write  [ %s ]\n", failed.c_str());
        write_log_text(log, format_text("cannot write [ %s ]\n", failed.c_str()));
      }
      std::fclose(log);
      return;
    }
    std::fclose(log);
    // The loop bound is at most INT_MAX, so stopping here keeps ++m from overflowing.
    if (m == last) return;
  }
}

void process_input(const InputNames& names, const RunParameters& parameters, int approach,
                   std::ostream& console) {
  std::FILE* log = create_run_log(names.run_log);
  if (log == nullptr) {
    report_missing_log(names.run_log, console);
    return;
  }
  remove_partial_results(names.mixing_result, names.component_result);
  const char* input_name = names.input_matrix.c_str();
  std::FILE* input = open_input(names.input_matrix);
  if (input == nullptr) {
    console << format_text("cannot open  [ %s ]\n", input_name);
    write_log_text(log, format_text("cannot open [ %s ]\n", input_name));
    std::fclose(log);
    return;
  }
  console << format_text("[ %s ]\n", input_name);
  write_log_text(log, format_text("[ %s ]\n\n", input_name));
  write_log_text(log, format_text("nonlinearity function : %d\n", parameters.nonlinearity));

  MatrixText x = read_matrix(input);
  std::fclose(input);
  if (!x.fault.empty()) {
    console << format_text("cannot read  [ %s ] : %s\n", input_name, x.fault.c_str());
    write_log_text(log, format_text("cannot read [ %s ] : %s\n", input_name, x.fault.c_str()));
    std::fclose(log);
    return;
  }
  if (x.matrix.rows() == 0 || x.matrix.cols() == 0) {
    console << format_text("cannot separate  [ %s ] : matrix is empty\n", input_name);
    write_log_text(log, format_text("cannot separate [ %s ] : matrix is empty\n", input_name));
    std::fclose(log);
    return;
  }
  std::fclose(log);
  search_component_count(x.matrix, x.column_count, names, parameters, approach, console);
}
