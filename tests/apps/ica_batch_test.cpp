// The index walk of ica_batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

// The prompts follow one another without line breaks because the answers come from supplied text,
// whose newlines are not echoed to the console.
const char* const kQuestions =
    "start file index : end file endex : min component count : max component count : ";

struct WalkCase {
  const char* what;
  const char* answers;
  std::vector<int> indices;  // the inputs processed, in order; all of them are missing
};

TEST(IcaBatchWalk, ProcessesEveryIndexOfTheRangeInOrder) {
  // In the last case the end is the largest int, so a walk that steps its index past the end
  // before stopping would overflow.
  const WalkCase cases[] = {
      {"ascending range", "3 5 1 4 20\n", {3, 4, 5}},
      {"negative indices", "-1 0 1 4 20\n", {-1, 0}},
      {"one answer per line", "7\n7\n1\n4\n20\n", {7}},
      {"end below start", "5 3 1 4 20\n", {}},
      {"end at the largest index", "2147483646 2147483647 1 4 20\n", {2147483646, 2147483647}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const ProgramRun result = run_program(ICA_BATCH_PATH, scratch.path, c.answers);
    std::string walk;
    std::vector<std::string> logs;
    for (int index : c.indices) {
      const std::string input = "X_" + std::to_string(index) + ".txt";
      // The console line has two spaces after "open", the log line one; both are matched exactly.
      walk += "cannot open  [ " + input + " ]\n";
      const std::string log = "Log_" + std::to_string(index) + ".txt";
      EXPECT_EQ(read_file(scratch.path / log), "ICA log file of cannot open [ " + input + " ]\n");
      logs.push_back(log);
    }
    // Vector equality depends on order, and this order is textual: Log_10.txt would precede
    // Log_9.txt.
    std::sort(logs.begin(), logs.end());
    EXPECT_EQ(result.console,
              std::string(kOpeningBanner) + kQuestions + kNonlinearityMenu + walk + kClosingBanner);
    EXPECT_EQ(result.exit_status, 0);
    // Comparing the whole listing also rules out stray files; for 5 to 3 the directory must stay
    // empty.
    EXPECT_EQ(directory_entries(scratch.path), logs);
  }
}

}  // namespace
