// The command line of both programs, end to end: what each argument list prints where, with
// which exit status, and that only the dialogue touches the working directory.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_programs.h"
#include "support/program_run.h"

namespace ica {

namespace {

const TestedBatchProgram kPrograms[] = {kTestedIcaBatch, kTestedIcaCoordBatch};

// The libblas.so.3 this test process loaded (it links IT++ too), as the kernel maps it: the file
// every link leads to, with its full version in the name for the reference BLAS; and whether it
// is OpenBLAS. The programs run under the same environment and must name the same file.
struct LoadedBlas {
  std::string file;
  bool openblas = false;
};

LoadedBlas blas_of_this_process() {
  LoadedBlas blas;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t path = line.find('/');
    if (path == std::string::npos) continue;
    const std::string file = line.substr(path);
    const std::string name = file.substr(file.rfind('/') + 1);
    if (name.rfind("libblas.so.3", 0) == 0) {
      char resolved[PATH_MAX];
      blas.file = realpath(file.c_str(), resolved) != nullptr ? resolved : file;
    }
    if (name.rfind("libopenblas", 0) == 0) blas.openblas = true;
  }
  return blas;
}

// The two lines that end every rejection.
std::string usage_lines(const TestedBatchProgram& program) {
  const std::string name = program.name;
  return "Usage: " + name + " [OPTION]...\nTry '" + name + " --help' for more information.\n";
}

// The BLAS is read when the program runs, not when it was built: Debian's alternatives or
// LD_LIBRARY_PATH choose it.
TEST(CommandLine, VersionNamesTheBlasLoadedAtRunTime) {
  const LoadedBlas blas = blas_of_this_process();
  ASSERT_FALSE(blas.file.empty());
  for (const TestedBatchProgram& program : kPrograms) {
    SCOPED_TRACE(program.name);
    ScratchDirectory scratch;
    const ProgramRun run = run_program(program.path, scratch.path, "", {"--version"});
    EXPECT_EQ(run.exit_status, 0);
    const std::size_t start = run.console.find("\nBLAS in use: ");
    ASSERT_NE(start, std::string::npos) << run.console;
    const std::size_t end = run.console.find('\n', start + 1);
    const std::string named = run.console.substr(start + 14, end - start - 14);
    if (blas.openblas) {
      EXPECT_EQ(named.rfind("OpenBLAS ", 0), 0u) << named;
      EXPECT_TRUE(named.size() > blas.file.size() + 3 &&
                  named.substr(named.size() - blas.file.size() - 3) == " (" + blas.file + ")")
          << named;
    } else {
      EXPECT_EQ(named, blas.file);
    }
  }
}

TEST(CommandLine, OptionsPrintAndExitBeforeTheDialogue) {
  enum class Expect { kHelp, kVersion, kRejection };
  struct Case {
    std::vector<std::string> arguments;
    Expect expect;
    std::string message;  // the first line of a rejection, after the program name
  };
  const Case cases[] = {
      {{"--help"}, Expect::kHelp, ""},
      {{"-h"}, Expect::kHelp, ""},
      {{"--help", "--frobnicate"}, Expect::kHelp, ""},
      {{"--version"}, Expect::kVersion, ""},
      {{"--frobnicate"}, Expect::kRejection, "unrecognized option '--frobnicate'"},
      {{"-x"}, Expect::kRejection, "invalid option -- 'x'"},
      {{"-5"}, Expect::kRejection, "invalid option -- '5'"},
      {{"X_1.txt"}, Expect::kRejection, "extra operand 'X_1.txt'"},
      {{"--", "--help"}, Expect::kRejection, "extra operand '--help'"},
      {{"--help=yes"}, Expect::kRejection, ""},
      {{"--version=1"}, Expect::kRejection, ""},
  };
  for (const TestedBatchProgram& program : kPrograms) {
    for (const Case& test_case : cases) {
      std::string arguments;
      for (const std::string& argument : test_case.arguments) arguments += argument + " ";
      SCOPED_TRACE(std::string(program.name) + " " + arguments);
      ScratchDirectory directory;
      const ProgramRun run =
          run_program(program.path, directory.path, "1 1 1 1 20\n\n", test_case.arguments);
      EXPECT_TRUE(directory_entries(directory.path).empty());
      EXPECT_FALSE(contains(run.console, kOpeningBanner));
      switch (test_case.expect) {
        case Expect::kHelp: {
          EXPECT_EQ(run.exit_status, 0);
          EXPECT_EQ(run.errors, "");
          EXPECT_EQ(run.console.rfind(std::string("Usage: ") + program.name + " [OPTION]...\n", 0),
                    0u);
          size_t position = 0;
          for (const std::string& question : program.help_questions) {
            position = run.console.find("\n  " + question, position);
            EXPECT_NE(position, std::string::npos) << question << " missing or out of order";
          }
          for (const char* part :
               {"  -h, --help ", "      --version ", "0.1666666716337204", program.help_example,
                "Exit status:\n  0 ", "\n  1 ", "\n  2  command-line error", "Log_<index>"}) {
            EXPECT_TRUE(contains(run.console, part)) << part;
          }
          std::istringstream lines(run.console);
          for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 80u) << line;
          }
          break;
        }
        case Expect::kVersion:
          EXPECT_EQ(run.exit_status, 0);
          EXPECT_EQ(run.errors, "");
          EXPECT_EQ(run.console.rfind(std::string(program.name) + " " ICA_PROJECT_VERSION "\n", 0),
                    0u);
          EXPECT_TRUE(contains(run.console, "\nBuilt against IT++ " ICA_ITPP_VERSION ".\n"));
          break;
        case Expect::kRejection:
          EXPECT_EQ(run.exit_status, 2);
          EXPECT_EQ(run.console, "");
          if (test_case.message.empty()) {
            EXPECT_EQ(run.errors.rfind(std::string(program.name) + ": ", 0), 0u);
            EXPECT_TRUE(contains(run.errors, "\n" + usage_lines(program)));
          } else {
            EXPECT_EQ(run.errors, std::string(program.name) + ": " + test_case.message + "\n" +
                                      usage_lines(program));
          }
          break;
      }
    }
  }
}

// Without options, or with only the "--" that ends them, the dialogue runs as before, and its
// exit status tells a batch that ran from answers that could not be used.
TEST(CommandLine, DialogueRunsWithoutOptions) {
  struct Case {
    std::vector<std::string> arguments;
    std::string answers;  // after the range answers for input 1 alone, unless empty
    int exit_status;
  };
  const Case cases[] = {
      {{}, "1 1 20\n\n", 0}, {{"--"}, "1 1 20\n\n", 0}, {{}, "x\n\n", 1}, {{}, "1 1 99\n\n", 1},
      {{}, "", 1},
  };
  for (const TestedBatchProgram& program : kPrograms) {
    for (const Case& test_case : cases) {
      const std::string answers =
          test_case.answers.empty() ? "" : range_answers(program, "1", "1") + test_case.answers;
      SCOPED_TRACE(std::string(program.name) + " answers '" + answers + "'" +
                   (test_case.arguments.empty() ? "" : " after --"));
      ScratchDirectory directory;
      const ProgramRun run =
          run_program(program.path, directory.path, answers, test_case.arguments);
      EXPECT_EQ(run.exit_status, test_case.exit_status);
      EXPECT_EQ(run.errors, "");
      EXPECT_EQ(run.console.rfind(kOpeningBanner, 0), 0u);
      EXPECT_TRUE(contains(run.console, kClosingBanner));
      // A batch that ran left the log of its one missing input; a refused one left nothing.
      EXPECT_EQ(directory_entries(directory.path).size(), test_case.exit_status == 0 ? 1u : 0u);
    }
  }
}

}  // namespace

}  // namespace ica
