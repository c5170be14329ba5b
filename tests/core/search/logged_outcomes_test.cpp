// The logs that process_input itself writes for each outcome, read back by the run log's reader
// as they were meant.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "files/run_log.h"
#include "search/input_processing.h"
#include "support/mixtures.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

// The file names of input 7, in `scratch`.
InputNames names_in(const ScratchDirectory& scratch) {
  InputNames names = input_names({7, std::nullopt});
  for (std::string* name :
       {&names.input_matrix, &names.run_log, &names.mixing_result, &names.component_result}) {
    *name = (scratch.path / *name).string();
  }
  return names;
}

// Every outcome process_input logs, read back as the outcome it is.
TEST(ReadRunLog, ReadsBackWhatTheProcessingLogs) {
  struct Case {
    const char* what;
    std::string input;  // "" for a missing input
    int min;
    int max;
    bool result_blocked;  // a directory stands where S is written
    InputOutcome outcome;
    std::size_t attempts;
    std::optional<double> sample_size = std::nullopt;  // set: the library samples
  };
  const std::string full_rank = matrix_file_text(full_rank_mixture(50));
  const Case cases[] = {
      {"separated", full_rank, 1, 4, false, InputOutcome::separated, 3},
      {"maximum reached", full_rank, 1, 2, false, InputOutcome::maximum_reached, 2},
      {"search ended at the column count", "3 2\n1 5\n2 -4\n9 0\n", 1, 4, false,
       InputOutcome::maximum_reached, 2},
      {"cannot open", "", 1, 4, false, InputOutcome::cannot_open, 0},
      {"cannot read", "2 2\n1 2 x 4\n", 1, 4, false, InputOutcome::cannot_read, 0},
      {"cannot separate", "3 0\n", 1, 4, false, InputOutcome::cannot_separate, 0},
      // Every count is tried: an attempt that finds no component fails by itself.
      {"no independent component found", "3 4\n1 1 1 1\n2 2 2 2\n3 3 3 3\n", 1, 4, false,
       InputOutcome::no_component_found, 4},
      {"cannot write", full_rank, 3, 3, true, InputOutcome::cannot_write, 1},
      {"nothing tried", full_rank, 5, 3, false, InputOutcome::nothing_tried, 0},
      // The library's sampling ends the process on longer inputs; up to there it works.
      {"cannot separate, too long to sample", matrix_file_text(full_rank_mixture(1001)), 1, 4,
       false, InputOutcome::cannot_separate, 0, 0.5},
      {"sampled", matrix_file_text(full_rank_mixture(1000)), 3, 3, false, InputOutcome::separated,
       1, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const InputNames names = names_in(scratch);
    if (!c.input.empty()) write_file(names.input_matrix, c.input);
    if (c.result_blocked) std::filesystem::create_directory(names.component_result);
    InputSettings settings;
    settings.search.min_component_count = c.min;
    settings.search.max_component_count = c.max;
    settings.search.nonlinearity = 20;
    settings.search.options.sample_size = c.sample_size;
    std::ostringstream console;
    process_input(names, settings, console);
    const RunLogReading reading = read_run_log(names.input_matrix, read_file(names.run_log));
    ASSERT_EQ(reading.fault, "") << "line " << reading.fault_line << " of\n"
                                 << read_file(names.run_log);
    EXPECT_EQ(reading.content.outcome, c.outcome);
    EXPECT_EQ(reading.content.attempts.size(), c.attempts);
    if (c.outcome == InputOutcome::cannot_write) {
      EXPECT_EQ(reading.content.detail, names.component_result);
    }
    if (c.outcome == InputOutcome::cannot_separate) {
      EXPECT_EQ(reading.content.detail,
                c.sample_size ? "more than 1000 samples for a sample size below 1" : "");
    }
    if (!reading.content.attempts.empty() && reading.content.attempts.back().component_found) {
      // The console shows the same last totals, with the sums in the same digits.
      const LoggedAttempt& last = reading.content.attempts.back();
      char sums[128];
      std::snprintf(sums, sizeof sums, "%f  %f//\n", last.total_error_sum, last.error_sum);
      EXPECT_NE(console.str().find(sums), std::string::npos) << console.str();
    }
  }
}

// A separation the library stops at its iteration cap is told on the console and in the log,
// between the separation and the check, and read back; one that converges tells nothing. Five
// Gaussian sources among eight cannot be told apart within 20 iterations, one among four can.
TEST(ProcessInput, TellsTheAttemptsThatDidNotConverge) {
  struct Case {
    const char* what;
    int gaussian_sources;
    Approach approach;
    std::string line;  // the start of the line told; empty for none
  };
  const Case cases[] = {
      {"symmetric, not converged", 5, Approach::symmetric, "not converged within 20 iterations\n"},
      {"deflation, not converged", 5, Approach::deflation,
       "not converged within 20 iterations (component "},
      {"symmetric, converged", 1, Approach::symmetric, ""},
      {"deflation, converged", 1, Approach::deflation, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const InputNames names = names_in(scratch);
    write_file(names.input_matrix,
               matrix_file_text(gaussian_sources_mixture(c.gaussian_sources, 2000)));
    InputSettings settings;
    settings.search.min_component_count = 3 + c.gaussian_sources;
    settings.search.max_component_count = 3 + c.gaussian_sources;
    settings.search.nonlinearity = 20;
    settings.search.options.max_iterations = 20;
    settings.search.options.approach = c.approach;
    std::ostringstream console;
    process_input(names, settings, console);
    const std::string log = read_file(names.run_log);
    const std::string shown_start = "separate ica : \n";
    const std::string logged_start = "Separate ICA\n";
    const std::size_t shown = console.str().find(shown_start);
    const std::size_t logged = log.find(logged_start);
    ASSERT_NE(shown, std::string::npos) << console.str();
    ASSERT_NE(logged, std::string::npos) << log;
    const std::string after_shown = console.str().substr(shown + shown_start.size());
    const std::string after_logged = log.substr(logged + logged_start.size());
    const RunLogReading reading = read_run_log(names.input_matrix, log);
    ASSERT_EQ(reading.fault, "") << log;
    ASSERT_EQ(reading.content.attempts.size(), 1u);
    const LoggedAttempt& attempt = reading.content.attempts[0];
    if (c.line.empty()) {
      EXPECT_EQ(after_shown.rfind("Compute Error\n", 0), 0u) << console.str();
      EXPECT_EQ(after_logged.rfind("Compute Error\n", 0), 0u) << log;
      EXPECT_FALSE(attempt.not_converged);
      continue;
    }
    // The same line on both, right before the check.
    EXPECT_EQ(after_shown.rfind(c.line, 0), 0u) << console.str();
    const std::string told = after_shown.substr(0, after_shown.find('\n') + 1);
    EXPECT_EQ(after_logged.rfind(told + "Compute Error\n", 0), 0u) << log;
    ASSERT_TRUE(attempt.not_converged);
    EXPECT_EQ(attempt.not_converged->iteration_cap, 20);
    EXPECT_EQ(attempt.not_converged->component_count, c.approach == Approach::deflation ? 8 : 0);
  }
}

}  // namespace

}  // namespace ica
