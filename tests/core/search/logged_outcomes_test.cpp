// The logs that process_input itself writes for each outcome, read back by the run log's reader
// as they were meant.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <sstream>
#include <string>

#include "files/run_log.h"
#include "search/input_processing.h"
#include "support/mixtures.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    InputNames names = input_names({7, std::nullopt});
    for (std::string* name :
         {&names.input_matrix, &names.run_log, &names.mixing_result, &names.component_result}) {
      *name = (scratch.path / *name).string();
    }
    if (!c.input.empty()) write_file(names.input_matrix, c.input);
    if (c.result_blocked) std::filesystem::create_directory(names.component_result);
    InputSettings settings;
    settings.search.min_component_count = c.min;
    settings.search.max_component_count = c.max;
    settings.search.nonlinearity = 20;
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
    if (!reading.content.attempts.empty() && reading.content.attempts.back().component_found) {
      // The console shows the same last totals, with the sums in the same digits.
      const LoggedAttempt& last = reading.content.attempts.back();
      char sums[128];
      std::snprintf(sums, sizeof sums, "%f  %f//\n", last.total_error_sum, last.error_sum);
      EXPECT_NE(console.str().find(sums), std::string::npos) << console.str();
    }
  }
}

}  // namespace

}  // namespace ica
