// The options every program shares, end to end: --help, --version, -C and the refusal of an
// unknown option, the same way in each program, from the shared command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

// Runs each program of one table through the options they share and compares exit status, standard
// output and standard error with what the table predicts. A row's usage text serves twice: as the
// start of the help and as the second line of a refusal. The refusal test also appends the row's
// operands, so that the bad option is all that is wrong with the command line. The runs take place
// in fresh scratch directories, which must still be empty afterwards.
struct Program {
  const char* name;
  const char* path;
  const char* usage;
  std::vector<std::string> operands;  // a command line that is whole but for the files it names
};

// Each usage ends in its newline because it is compared verbatim, in the help and in a refusal. A
// program whose usage names no operands has an empty list here.
const Program kPrograms[] = {
    {"ica_batch", ICA_BATCH_PATH, "Usage: ica_batch [OPTION]...\n", {}},
    {"ica_coord_batch", ICA_COORD_BATCH_PATH, "Usage: ica_coord_batch [OPTION]...\n", {}},
    {"ica_convert",
     ICA_CONVERT_PATH,
     "Usage: ica_convert [OPTION]... IN OUT\n",
     {"X_1.txt", "out.csv"}},
    {"ica_summary", ICA_SUMMARY_PATH, "Usage: ica_summary [OPTION]...\n", {}},
    {"ica_plot",
     ICA_PLOT_PATH,
     "Usage: ica_plot [OPTION]... --plot=FILE S_FILE [X_FILE]\n",
     {"--plot=a.svg", "S_1.txt"}},
    {"ica_components",
     ICA_COMPONENTS_PATH,
     "Usage: ica_components [OPTION]... X A S\n",
     {"X_1.txt", "A_1.txt", "S_1.txt"}},
    {"ica_clean",
     ICA_CLEAN_PATH,
     "Usage: ica_clean [OPTION]... --exclude=LIST X A S OUT\n",
     {"--exclude=1", "X_1.txt", "A_1.txt", "S_1.txt", "out.txt"}},
};

// The two lines after a refusal's reason.
std::string usage_and_pointer(const Program& program) {
  return std::string(program.usage) + "Try '" + program.name + " --help' for more information.\n";
}

TEST(SharedOptions, HelpAndVersionOnStandardOutputWithinEightyColumns) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    ScratchDirectory scratch;
    const ProgramRun help = run_program(program.path, scratch.path, "", {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.errors, "");
    // rfind with position 0 can match only at the start, so a result of 0 means that the help
    // begins with the usage.
    EXPECT_EQ(help.console.rfind(program.usage, 0), 0u) << help.console;
    for (const char* part : {"  -h, --help ", "      --version ", "  -C, --directory=DIR ",
                             "Exit status:\n  0 ", "\n  2 "}) {
      EXPECT_TRUE(contains(help.console, part)) << part;
    }
    for (std::size_t at = 0; at < help.console.size();) {
      const std::size_t end = help.console.find('\n', at);
      // The newline is not counted: a line of exactly 80 bytes passes, one of 81 fails.
      EXPECT_LE(end - at, 80u) << help.console.substr(at, end - at);
      at = end + 1;
    }
    const ProgramRun version = run_program(program.path, scratch.path, "", {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.errors, "");
    EXPECT_EQ(version.console.rfind(std::string(program.name) + " ", 0), 0u) << version.console;
    // One look covers both runs, as help and version share this directory.
    EXPECT_TRUE(directory_entries(scratch.path).empty());
  }
}

TEST(SharedOptions, RefusalsBeforeAnythingIsReadOrWritten) {
  struct Refusal {
    std::vector<std::string> arguments;
    std::string reason;
  };
  const Refusal refusals[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"-C", "missing"}, "cannot change to missing: No such file or directory"},
  };
  for (const Program& program : kPrograms) {
    for (const Refusal& refusal : refusals) {
      SCOPED_TRACE(std::string(program.name) + " " + refusal.arguments.front());
      ScratchDirectory scratch;
      std::vector<std::string> arguments = refusal.arguments;
      // None of these files exists in the scratch directory. A program that opened its operands
      // before refusing the option would report a different reason and fail the exact comparison
      // below.
      arguments.insert(arguments.end(), program.operands.begin(), program.operands.end());
      const ProgramRun wrong = run_program(program.path, scratch.path, "", arguments);
      EXPECT_EQ(wrong.exit_status, 2);
      EXPECT_EQ(wrong.console, "");
      EXPECT_EQ(wrong.errors, std::string(program.name) + ": " + refusal.reason + "\n" +
                                  usage_and_pointer(program));
      EXPECT_TRUE(directory_entries(scratch.path).empty());
    }
  }
}

}  // namespace

}  // namespace ica
