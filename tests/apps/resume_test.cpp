// A stopped batch loses nothing: runs killed at exact steps of their writing and then resumed
// leave every file, and show the console text from the first input not yet complete on, as a
// run never stopped does; a checkpoint of another batch is refused and nothing is touched.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/file_names.h"
#include "support/batch_programs.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

struct ResumedBatch {
  const TestedBatchProgram& program;
  std::vector<std::string> answers;  // as options
  std::vector<std::string> inputs;   // the input file names
  const char* checkpoint;
};

ResumedBatch single_index_batch() {
  ResumedBatch batch{kTestedIcaBatch,
                     {"--start-index=1", "--end-index=8", "--min-components=1",
                      "--max-components=4", "--nonlinearity=tanh"},
                     {},
                     "Checkpoint_1_8.txt"};
  for (int index = 1; index <= 8; ++index)
    batch.inputs.push_back(input_names({index, {}}).input_matrix);
  return batch;
}

ResumedBatch grid_batch() {
  ResumedBatch batch{kTestedIcaCoordBatch,
                     {"--start-index=1", "--end-index=4", "--start-coord=0", "--end-coord=1",
                      "--min-components=1", "--max-components=4", "--nonlinearity=tanh"},
                     {},
                     "Checkpoint_1_4.txt"};
  for (int index = 1; index <= 4; ++index) {
    for (int coord = 0; coord <= 1; ++coord) {
      batch.inputs.push_back(input_names({index, coord}).input_matrix);
    }
  }
  return batch;
}

void write_inputs(const ResumedBatch& batch, const fs::path& directory) {
  int variant = 0;
  for (const std::string& name : batch.inputs) {
    ++variant;
    write_file(directory / name,
               matrix_file_text(mixture(3 + variant % 2, 3 + variant % 2, 6000, variant)));
  }
}

// Runs the batch, killed just before its `rename`-th rename; false when it ended before.
bool run_killed(const ResumedBatch& batch, const fs::path& directory,
                const std::vector<std::string>& arguments, int rename) {
  // A sanitizer's runtime wants to come first; the preloaded library does. The options the
  // sanitizer build runs with stay.
  const char* const sanitizer_options = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      std::string("ASAN_OPTIONS=") +
      (sanitizer_options != nullptr ? std::string(sanitizer_options) + ":" : "") +
      "verify_asan_link_order=0";
  RunningProgram running =
      start_program(batch.program.path, directory, "", RunAs::test_user, arguments,
                    {"LD_PRELOAD=" ICA_KILL_AT_RENAME_LIBRARY,
                     "ICA_KILL_AT_RENAME=" + std::to_string(rename), asan_options});
  return finish_program(running).exit_status == 128 + SIGKILL;
}

// The name of the input a checkpoint says comes next; nullopt without a checkpoint.
std::optional<std::string> next_input_of(const fs::path& checkpoint, bool grid) {
  if (!fs::exists(checkpoint)) return std::nullopt;
  const std::string text = read_file(checkpoint);
  const std::string key = "next input : ";
  const std::size_t at = text.find(key);
  EXPECT_NE(at, std::string::npos) << text;
  std::string numbers = text.substr(at + key.size());
  numbers = numbers.substr(0, numbers.find('\n'));
  if (grid) numbers.replace(numbers.find(' '), 1, "_");
  return "X_" + numbers + ".txt";
}

TEST(Resume, AKilledBatchResumedEqualsARunNeverStopped) {
  for (const ResumedBatch& batch : {single_index_batch(), grid_batch()}) {
    SCOPED_TRACE(batch.program.name);
    ScratchDirectory uninterrupted;
    write_inputs(batch, uninterrupted.path);
    const ProgramRun reference =
        run_program(batch.program.path, uninterrupted.path, "", with(batch.answers, {"--jobs=1"}));
    ASSERT_EQ(reference.exit_status, 0) << reference.errors;
    const std::map<std::string, std::string> expected = directory_contents(uninterrupted.path);
    EXPECT_EQ(expected.count(batch.checkpoint), 0u) << "a finished batch removes its checkpoint";

    int resumed_part_way = 0;  // runs that went on from a checkpoint past the first input
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
      // Renames come two for each input's results, and now and then one for the checkpoint: the
      // kills fall between the results of one input, and between inputs, early and late.
      for (int rename : {2, 5, 9, 14}) {
        SCOPED_TRACE(std::string(jobs) + ", killed before rename " + std::to_string(rename));
        ScratchDirectory stopped;
        write_inputs(batch, stopped.path);
        const std::vector<std::string> arguments = with(batch.answers, {jobs});
        if (!run_killed(batch, stopped.path, arguments, rename)) {
          ADD_FAILURE() << "the run ended before it was killed";
          continue;
        }
        const std::optional<std::string> next =
            next_input_of(stopped.path / batch.checkpoint, is_grid(batch.program));
        if (next && *next != batch.inputs.front()) ++resumed_part_way;
        const ProgramRun resumed =
            run_program(batch.program.path, stopped.path, "", with(arguments, {"--resume"}));
        EXPECT_EQ(resumed.exit_status, 0) << resumed.errors;
        EXPECT_EQ(resumed.errors, "");
        EXPECT_EQ(directory_contents(stopped.path), expected);
        // The trace from the first input the checkpoint did not count as complete.
        const std::size_t from =
            next ? reference.console.find("[ " + *next + " ]") : std::string(kOpeningBanner).size();
        ASSERT_NE(from, std::string::npos);
        EXPECT_EQ(resumed.console, kOpeningBanner + reference.console.substr(from));
      }
    }
    EXPECT_GT(resumed_part_way, 0) << "no run was resumed from a checkpoint";
  }
}

TEST(Resume, WithoutACheckpointTheBatchStartsFromTheBeginning) {
  const ResumedBatch batch = single_index_batch();
  ScratchDirectory fresh;
  ScratchDirectory resumed;
  write_inputs(batch, fresh.path);
  write_inputs(batch, resumed.path);
  const ProgramRun expected = run_program(batch.program.path, fresh.path, "", batch.answers);
  const ProgramRun actual =
      run_program(batch.program.path, resumed.path, "", with(batch.answers, {"--resume"}));
  EXPECT_EQ(actual.exit_status, 0);
  EXPECT_EQ(actual.console, expected.console);
  EXPECT_EQ(directory_contents(resumed.path), directory_contents(fresh.path));
}

// The relative threshold is kept in the checkpoint: the batch goes on with it, and only with it.
TEST(Resume, ARelativeThresholdGoesOnFromTheCheckpoint) {
  const ResumedBatch batch = single_index_batch();
  const std::vector<std::string> arguments =
      with(batch.answers, {"--jobs=1", "--relative-threshold=0.05"});
  ScratchDirectory uninterrupted;
  write_inputs(batch, uninterrupted.path);
  ASSERT_EQ(run_program(batch.program.path, uninterrupted.path, "", arguments).exit_status, 0);
  ScratchDirectory stopped;
  write_inputs(batch, stopped.path);
  ASSERT_TRUE(run_killed(batch, stopped.path, arguments, 9));
  const std::string checkpoint = read_file(stopped.path / batch.checkpoint);
  EXPECT_NE(checkpoint.find("relative-threshold=0.05"), std::string::npos) << checkpoint;
  const ProgramRun resumed =
      run_program(batch.program.path, stopped.path, "", with(arguments, {"--resume"}));
  EXPECT_EQ(resumed.exit_status, 0) << resumed.errors;
  EXPECT_EQ(directory_contents(stopped.path), directory_contents(uninterrupted.path));
}

TEST(Resume, ACheckpointOfAnotherBatchIsRefusedAndNothingIsTouched) {
  const ResumedBatch batch = single_index_batch();
  ScratchDirectory directory;
  write_inputs(batch, directory.path);
  ASSERT_TRUE(run_killed(batch, directory.path, with(batch.answers, {"--jobs=1"}), 9));
  ASSERT_TRUE(fs::exists(directory.path / batch.checkpoint));
  const std::map<std::string, std::string> before = directory_contents(directory.path);
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Case cases[] = {
      {"other answers",
       ICA_BATCH_PATH,
       {"--start-index=1", "--end-index=8", "--min-components=1", "--max-components=3",
        "--nonlinearity=tanh"},
       "answers"},
      {"another setting", ICA_BATCH_PATH, with(batch.answers, {"--threshold=2"}), "settings"},
      {"a relative threshold", ICA_BATCH_PATH, with(batch.answers, {"--relative-threshold=0.05"}),
       "settings"},
      {"the other program",
       ICA_COORD_BATCH_PATH,
       {"--start-index=1", "--end-index=8", "--start-coord=0", "--end-coord=0",
        "--min-components=1", "--max-components=4", "--nonlinearity=tanh"},
       "ica_coord_batch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun refused =
        run_program(c.program, directory.path, "", with(c.arguments, {"--resume"}));
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_NE(refused.errors.find("cannot resume from " + std::string(batch.checkpoint)),
              std::string::npos)
        << refused.errors;
    EXPECT_NE(refused.errors.find(c.reason), std::string::npos) << refused.errors;
    EXPECT_EQ(directory_contents(directory.path), before);
  }
}

}  // namespace

}  // namespace ica
