// The walks of both programs: which inputs are processed, in which order, under which names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/batch_programs.h"
#include "support/program_run.h"

namespace ica {

namespace {

// One run of a program: `answers` is the text it is given as replies to its prompts, and `inputs`
// is what the test turns into the expected console text and log files. An empty `inputs` means
// that nothing is processed.
struct WalkCase {
  const char* what;
  const TestedBatchProgram& program;
  const char* answers;
  std::vector<std::string> inputs;  // the name after "X_" of each input processed, in order
};

TEST(Walk, ProcessesEveryInputOfTheRangeInOrder) {
  // The first two answers are the index range; the grid program takes the coordinate range next,
  // so "1 2 0 1" gives 1_0, 1_1, 2_0, 2_1. Cases ending at 2147483647, the largest 32-bit int,
  // catch a loop that increments past its end.
  const WalkCase cases[] = {
      {"ascending range", kTestedIcaBatch, "3 5 1 4 20\n", {"3", "4", "5"}},
      {"negative indices", kTestedIcaBatch, "-1 0 1 4 20\n", {"-1", "0"}},
      {"one answer per line", kTestedIcaBatch, "7\n7\n1\n4\n20\n", {"7"}},
      {"end below start", kTestedIcaBatch, "5 3 1 4 20\n", {}},
      {"end at the largest index",
       kTestedIcaBatch,
       "2147483646 2147483647 1 4 20\n",
       {"2147483646", "2147483647"}},
      {"grid, index outer and coordinate inner",
       kTestedIcaCoordBatch,
       "1 2 0 1 1 4 20\n",
       {"1_0", "1_1", "2_0", "2_1"}},
      {"grid with an empty coordinate range", kTestedIcaCoordBatch, "1 3 5 4 1 4 20\n", {}},
      {"grid with an empty index range", kTestedIcaCoordBatch, "3 1 0 4 1 4 20\n", {}},
      {"grid with a negative coordinate", kTestedIcaCoordBatch, "3 3 -2 -2 1 4 20\n", {"3_-2"}},
      {"grid ends at the largest coordinate and index",
       kTestedIcaCoordBatch,
       "2147483647 2147483647 2147483646 2147483647 1 4 20\n",
       {"2147483647_2147483646", "2147483647_2147483647"}},
  };
  // The sequential walk and the parallel one must select the same inputs in the same order.
  for (const WalkCase& c : cases) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--jobs", "1"}, std::vector<std::string>{"--jobs", "4"}}) {
      SCOPED_TRACE(std::string(c.what) + " with --jobs " + arguments[1]);
      ScratchDirectory scratch;
      const ProgramRun result = run_program(c.program.path, scratch.path, c.answers, arguments);
      std::string walk;
      std::vector<std::string> logs;
      // No X_ file is created, so opening each input fails, and the failures themselves show the
      // walk and its order.
      for (const std::string& input : c.inputs) {
        walk += "cannot open  [ X_" + input + ".txt ]\n";
        const std::string log = "Log_" + input + ".txt";
        EXPECT_EQ(read_file(scratch.path / log),
                  "ICA log file of cannot open [ X_" + input + ".txt ]\n");
        logs.push_back(log);
      }
      // Only the log names are sorted, to match the directory listing; `walk` keeps the processing
      // order. Equal lists also mean that no other file was left.
      std::sort(logs.begin(), logs.end());
      EXPECT_EQ(result.console, framed(c.program, walk));
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(directory_entries(scratch.path), logs);
    }
  }
}

}  // namespace

}  // namespace ica
