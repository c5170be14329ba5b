// Every program, its standard output on a device that takes no byte: it fails with the reason,
// where the same run with an output that takes everything succeeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

namespace fs = std::filesystem;

// Runs `program` with `arguments` through the shell, its standard output sent to `device`.
ProgramRun run_into(const std::string& device, const std::string& program,
                    const std::vector<std::string>& arguments, const fs::path& directory,
                    const std::string& answers) {
  // After -c and its script, sh takes the next argument as $0 and the others as $@, so $0 is the
  // program. The quotes keep each argument whole, and exec puts the program in the shell's place,
  // so its exit status is the one returned. Only `device` becomes part of the script text, so it
  // must be a path that needs no quoting.
  std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > " + device, program};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  return run_program("/bin/sh", directory, answers, shell);
}

TEST(StandardOutput, EveryProgramFailsWhenItsOutputCannotBeWritten) {
  // /dev/full refuses each write with "no space left", which a system without that device cannot
  // imitate, so the test is skipped there.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
  struct Case {
    const char* what;
    const char* name;
    const char* path;
    std::vector<std::string> arguments;
    const char* answers;
  };
  const Case cases[] = {
      {"a batch that ran", "ica_batch", ICA_BATCH_PATH, {}, "1 2 1 2 20\n\n"},
      {"a batch given its answers",
       "ica_batch",
       ICA_BATCH_PATH,
       {"--start-index=1", "--end-index=2", "--min-components=1", "--max-components=2",
        "--nonlinearity=tanh", "--jobs=2"},
       ""},
      {"the grid program's help", "ica_coord_batch", ICA_COORD_BATCH_PATH, {"--help"}, ""},
      {"a grid batch", "ica_coord_batch", ICA_COORD_BATCH_PATH, {}, "1 1 0 0 1 2 20\n\n"},
      {"a conversion's report", "ica_convert", ICA_CONVERT_PATH, {"X_1.txt", "out.csv"}, ""},
      {"the converter's version", "ica_convert", ICA_CONVERT_PATH, {"--version"}, ""},
      {"the summary's help", "ica_summary", ICA_SUMMARY_PATH, {"--help"}, ""},
      {"a summary as CSV", "ica_summary", ICA_SUMMARY_PATH, {"--csv"}, ""},
      {"the plot program's help", "ica_plot", ICA_PLOT_PATH, {"--help"}, ""},
      {"the component figures' help", "ica_components", ICA_COMPONENTS_PATH, {"--help"}, ""},
      {"the cleaner's version", "ica_clean", ICA_CLEAN_PATH, {"--version"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    // The first line gives rows and columns: two channels of three samples.
    write_file(scratch.path / "X_1.txt", "2 3\n1 2 3\n4 5 7\n");
    // A log for the summary to read.
    ASSERT_EQ(run_program(ICA_BATCH_PATH, scratch.path, "1 1 1 2 20\n\n").exit_status, 0);
    // The control run comes first. Its success shows that the arguments, answers and files are
    // good, so that a failure of the second run, which differs only in the device, comes from the
    // output.
    const ProgramRun taken = run_into("/dev/null", c.path, c.arguments, scratch.path, c.answers);
    EXPECT_EQ(taken.exit_status, 0) << taken.errors;
    const ProgramRun lost = run_into("/dev/full", c.path, c.arguments, scratch.path, c.answers);
    // Status 1, not the 2 that a refused command line gives: the request was valid and its output
    // was lost.
    EXPECT_EQ(lost.exit_status, 1);
    EXPECT_EQ(lost.errors,
              std::string(c.name) + ": cannot write standard output: No space left on device\n");
  }
}

}  // namespace

}  // namespace ica
