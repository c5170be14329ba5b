// Batches side by side in one directory: one over inputs another batch is writing is refused
// before it asks or writes anything, naming the holder's process; other ranges run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
  const OtherBatch held(directory.path, 1, 8);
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
  { const OtherBatch held(directory.path, 1, 1); }
  const ProgramRun run = run_program(ICA_BATCH_PATH, directory.path, "", answers_over(1, 1));
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(directory_entries(directory.path),
            (std::vector<std::string>{"A_1.txt", "Log_1.txt", "S_1.txt", "X_1.txt"}));
}

// Input 1 is being written by another batch, which holds its index; the batch over input 2 never
// takes its files for what a stopped run left, whoever runs it, and one that cannot take its lock
// does not run.
TEST(ConcurrentBatches, ABatchNeverTouchesTheFilesOfAnotherBatch) {
  struct InFlight {
    const char* what;
    std::map<std::string, std::string> files;  // of input 1, besides its input
  };
  const InFlight in_flights[] = {
      {"writing its partial files",
       {{"A_1.txt", "previous A"},
        {"S_1.txt", "previous S"},
        {"A_1.txt.partial", "new A"},
        {"S_1.txt.partial", "new S, half"}}},
      {"between its renames",
       {{"A_1.txt", "new A"},
        {"A_1.txt.replaced", "previous A"},
        {"S_1.txt", "previous S"},
        {"S_1.txt.partial", "new S"}}},
  };
  struct Beside {
    const char* what;
    RunAs user;
    bool lock_file_writable;  // by that user
    int exit_status;
    const char* errors;
  };
  const Beside besides[] = {
      {"the same user", RunAs::test_user, true, 0, ""},
      {"a second user", RunAs::unprivileged_user, true, 0, ""},
      {"a second user who may not write the lock file", RunAs::unprivileged_user, false, 2,
       "ica_batch: cannot lock .ica_batch.lock: Permission denied; it must be writable by "
       "everyone who runs batches in this directory\n"},
  };
  for (const InFlight& in_flight : in_flights) {
    for (const Beside& beside : besides) {
      SCOPED_TRACE(std::string(in_flight.what) + ", beside " + beside.what);
      if (beside.user == RunAs::unprivileged_user &&
          (::geteuid() != 0 || !unprivileged_user_unavailable().empty())) {
        continue;  // a second user needs root to be had
      }
      ScratchDirectory directory;
      fs::permissions(directory.path, fs::perms::all);
      for (int index : {1, 2}) {
        write_file(directory.path / ("X_" + std::to_string(index) + ".txt"),
                   matrix_file_text(mixture(3, 3, 300, index)));
      }
      for (const auto& [name, text] : in_flight.files) write_file(directory.path / name, text);
      const OtherBatch writing(directory.path, 1, 1);
      if (!beside.lock_file_writable) {
        fs::permissions(directory.path / ".ica_batch.lock",
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
      }
      const std::map<std::string, std::string> before = directory_contents(directory.path);
      const ProgramRun run =
          run_program(ICA_BATCH_PATH, directory.path, "", answers_over(2, 2), beside.user);
      EXPECT_EQ(run.exit_status, beside.exit_status) << run.errors;
      EXPECT_EQ(run.errors, beside.errors);
      EXPECT_FALSE(contains(run.console, "stopped run")) << run.console;
      std::map<std::string, std::string> after = directory_contents(directory.path);
      for (const auto& [name, text] : in_flight.files) {
        EXPECT_EQ(after[name], text) << name << " is the other batch's";
      }
      if (beside.exit_status == 0) {
        EXPECT_TRUE(fs::exists(directory.path / "A_2.txt"));
        for (const char* name : {"Log_2.txt", "A_2.txt", "S_2.txt"}) after.erase(name);
      }
      EXPECT_EQ(after, before) << "nothing else changed";
    }
  }
}

// Another program removes or replaces a partial file of the batch's own while it renames its
// results: that input's results are refused with a word on standard error, the previous ones
// stay, and the batch goes on.
TEST(ConcurrentBatches, APartialFileTakenAwayMidRunRefusesOnlyItsInput) {
  struct Case {
    const char* what;
    const char* tamper;
    bool replaced;
  };
  const Case cases[] = {
      {"S's partial file removed as A's is renamed", "remove:S_1.txt.partial", false},
      {"S's partial file replaced as A's is renamed", "replace:S_1.txt.partial", true},
      {"A's partial file removed as it is renamed", "remove:A_1.txt.partial", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory directory;
    for (int index : {1, 2}) {
      write_file(directory.path / ("X_" + std::to_string(index) + ".txt"),
                 matrix_file_text(mixture(3, 3, 300, index)));
    }
    const std::vector<std::string> answers = with(answers_over(1, 2), {"--jobs=1"});
    ASSERT_EQ(run_program(ICA_BATCH_PATH, directory.path, "", answers).exit_status, 0);
    const std::map<std::string, std::string> previous = directory_contents(directory.path);
    // Another search, so that its results differ from those in place.
    std::vector<std::string> other_search = answers;
    other_search[3] = "--max-components=3";
    // A sanitizer's runtime wants to come first; the preloaded library does. The options the
    // sanitizer build runs with stay.
    const char* const sanitizer_options = std::getenv("ASAN_OPTIONS");
    RunningProgram running = start_program(
        ICA_BATCH_PATH, directory.path, "", RunAs::test_user, other_search,
        {"LD_PRELOAD=" ICA_KILL_AT_RENAME_LIBRARY, "ICA_TAMPER_AT_RENAME=1",
         std::string("ICA_TAMPER=") + c.tamper,
         "ASAN_OPTIONS=" +
             (sanitizer_options != nullptr ? std::string(sanitizer_options) + ":" : "") +
             "verify_asan_link_order=0"});
    const ProgramRun run = finish_program(running);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    const std::string partial = std::string(c.tamper).substr(std::string(c.tamper).find(':') + 1);
    EXPECT_EQ(run.errors, "ica_batch: warning: X_1.txt: " + partial +
                              " is no longer the file written: another program removed or "
                              "replaced it; its results are not written\n");
    const std::string result = partial.substr(0, partial.size() - std::string(".partial").size());
    EXPECT_TRUE(contains(run.console, "[ " + result + " ]")) << run.console;
    std::map<std::string, std::string> after = directory_contents(directory.path);
    for (const char* name : {"A_1.txt", "S_1.txt"}) {
      EXPECT_EQ(after[name], previous.at(name)) << name << " is the previous run's";
    }
    EXPECT_NE(after["A_2.txt"], previous.at("A_2.txt")) << "the batch went on";
    EXPECT_EQ(after.count("A_1.txt.partial") + after.count("A_1.txt.replaced"), 0u);
    EXPECT_EQ(after.count(partial), c.replaced ? 1u : 0u) << "what took its place stays";
  }
}

}  // namespace

}  // namespace ica
