// Batches side by side in one directory: one over inputs another batch is writing is refused
// before it asks or writes anything, naming the holder's process; other ranges run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/batch_programs.h"
#include "support/mixtures.h"
#include "support/other_batch.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> answers_over(int start, int end) {
  return {"--start-index=" + std::to_string(start), "--end-index=" + std::to_string(end),
          "--min-components=1", "--max-components=2", "--nonlinearity=tanh"};
}

TEST(ConcurrentBatches, ABatchOverInputsAnotherIsWritingIsRefusedBeforeAnything) {
  ScratchDirectory directory;
  for (int index = 1; index <= 12; ++index) {
    write_file(directory.path / ("X_" + std::to_string(index) + ".txt"),
               matrix_file_text(mixture(3, 3, 300, index)));
  }
  const OtherBatch held(directory.path, 1, 8, true);
  const std::string refusal = " are being written by another batch (process " +
                              std::to_string(held.pid) +
                              ") in this directory; wait for it to end, or choose another range\n";
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> arguments;
    std::string answers;  // typed, for the dialogue
    std::string held;
  };
  const Case cases[] = {
      {"an overlapping range", ICA_BATCH_PATH, with(answers_over(5, 10), {"--jobs=4"}), "",
       "indices 5 to 8"},
      {"the same range, resumed", ICA_BATCH_PATH, with(answers_over(1, 8), {"--resume"}), "",
       "indices 1 to 8"},
      {"the grid program over the same indices",
       ICA_COORD_BATCH_PATH,
       {"--start-index=8", "--end-index=9", "--start-coord=0", "--end-coord=1",
        "--min-components=1", "--max-components=2", "--nonlinearity=tanh"},
       "",
       "index 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::map<std::string, std::string> before = directory_contents(directory.path);
    const ProgramRun refused = run_program(c.program, directory.path, c.answers, c.arguments);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.console, "") << "refused before the banner and any question";
    EXPECT_EQ(refused.errors,
              std::string(fs::path(c.program).filename()) + ": the inputs of " + c.held + refusal);
    EXPECT_EQ(directory_contents(directory.path), before);
  }

  // Asked in the dialogue, the range is known with the answers: refused before any input.
  const std::map<std::string, std::string> before = directory_contents(directory.path);
  const ProgramRun asked = run_program(ICA_BATCH_PATH, directory.path, "3 4 1 2 20\n");
  EXPECT_EQ(asked.exit_status, 2);
  EXPECT_EQ(asked.errors, "ica_batch: the inputs of indices 3 to 4" + refusal);
  EXPECT_EQ(asked.console.find("[ X_"), std::string::npos) << asked.console;
  EXPECT_EQ(directory_contents(directory.path), before);

  // Another range runs side by side and leaves the lock file to the batch that holds it.
  const ProgramRun beside = run_program(ICA_BATCH_PATH, directory.path, "", answers_over(9, 12));
  EXPECT_EQ(beside.exit_status, 0) << beside.errors;
  EXPECT_EQ(beside.errors, "");
  EXPECT_TRUE(fs::exists(directory.path / "A_12.txt"));
  EXPECT_FALSE(fs::exists(directory.path / "A_1.txt"));
  EXPECT_TRUE(fs::exists(directory.path / ".ica_batch.lock"));
}

TEST(ConcurrentBatches, OnceTheHolderEndsTheRangeRunsAndTheLockFileGoes) {
  ScratchDirectory directory;
  write_file(directory.path / "X_1.txt", matrix_file_text(mixture(3, 3, 300, 1)));
  { const OtherBatch held(directory.path, 1, 1, true); }
  const ProgramRun run = run_program(ICA_BATCH_PATH, directory.path, "", answers_over(1, 1));
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(directory_entries(directory.path),
            (std::vector<std::string>{"A_1.txt", "Log_1.txt", "S_1.txt", "X_1.txt"}));
}

}  // namespace

}  // namespace ica
