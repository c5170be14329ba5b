// Entries planted at the names a batch writes (links, a FIFO, a directory) are never written
// through, never block and never end the batch: the input whose name it is reports it, every
// other file is written as usual, and nothing else in the directory or outside it changes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/batch_programs.h"
#include "support/mixtures.h"
#include "support/program_run.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

struct Planted {
  const char* what;
  void (*plant)(const fs::path& at, const fs::path& outside);
};

const Planted kPlanted[] = {
    {"a link to a file outside",
     [](const fs::path& at, const fs::path& outside) {
       fs::create_symlink(outside / "victim.txt", at);
     }},
    {"a dangling link",
     [](const fs::path& at, const fs::path& outside) {
       fs::create_symlink(outside / "not-there.txt", at);
     }},
    {"a link to an input",
     [](const fs::path& at, const fs::path&) { fs::create_symlink("X_2.txt", at); }},
    {"a FIFO",
     [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
    {"a directory", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
};

struct OutputKind {
  const char* name;                      // the entry planted, of input 1 or of the batch
  std::vector<const char*> not_written;  // what of input 1 the batch leaves out
  const char* console;                   // what the console tells of it; empty for nothing
  const char* errors;                    // what standard error tells of it
};

const OutputKind kKinds[] = {
    {"Log_1.txt", {"A_1.txt", "S_1.txt", "W_1.txt"}, "cannot create log  [ Log_1.txt ]\n", ""},
    {"A_1.txt", {"S_1.txt", "W_1.txt"}, "cannot write  [ A_1.txt ]\n", ""},
    {"S_1.txt", {"A_1.txt", "W_1.txt"}, "cannot write  [ S_1.txt ]\n", ""},
    {"W_1.txt", {"A_1.txt", "S_1.txt"}, "cannot write  [ W_1.txt ]\n", ""},
    {"Checkpoint_1_2.txt", {}, "", "ica_batch: cannot write the checkpoint Checkpoint_1_2.txt: "},
};

const std::vector<std::string> kEveryOutput = {"A_1.txt", "A_2.txt", "Log_1.txt", "Log_2.txt",
                                               "S_1.txt", "S_2.txt", "W_1.txt",   "W_2.txt"};

TEST(PlantedNames, AreRefusedAndLeftAsTheyAreWhileTheBatchGoesOn) {
  for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
    for (const OutputKind& kind : kKinds) {
      for (const Planted& planted : kPlanted) {
        SCOPED_TRACE(std::string(jobs) + ", " + planted.what + " at " + kind.name);
        ScratchDirectory directory;
        ScratchDirectory outside;
        write_file(outside.path / "victim.txt", "not the batch's\n");
        write_file(directory.path / "X_1.txt", matrix_file_text(full_rank_mixture(60)));
        write_file(directory.path / "X_2.txt", matrix_file_text(mixture(3, 3, 80, 1)));
        planted.plant(directory.path / kind.name, outside.path);
        const std::map<std::string, std::string> before = directory_contents(directory.path);
        const std::map<std::string, std::string> outside_before = directory_contents(outside.path);

        const ProgramRun run =
            run_program(ICA_BATCH_PATH, directory.path, "",
                        {"--start-index=1", "--end-index=2", "--min-components=1",
                         "--max-components=3", "--nonlinearity=tanh", "--unmixing", jobs});

        EXPECT_EQ(run.exit_status, 0);
        if (*kind.console != '\0') {
          EXPECT_TRUE(contains(run.console, kind.console)) << run.console;
        }
        EXPECT_TRUE(contains(run.console, "[ X_2.txt ]\n")) << run.console;
        if (*kind.errors == '\0') {
          EXPECT_EQ(run.errors, "");
        } else {
          EXPECT_EQ(run.errors.rfind(kind.errors, 0), 0u) << run.errors;
        }
        EXPECT_EQ(directory_contents(outside.path), outside_before);

        const std::map<std::string, std::string> after = directory_contents(directory.path);
        for (const auto& [name, contents] : before) {
          ASSERT_TRUE(after.count(name)) << name;
          EXPECT_EQ(after.at(name), contents) << name;
        }
        std::set<std::string> expected_new;
        for (const std::string& output : kEveryOutput) {
          if (before.count(output) == 0) expected_new.insert(output);
        }
        for (const char* left_out : kind.not_written) expected_new.erase(left_out);
        std::set<std::string> added;
        for (const auto& [name, contents] : after) {
          if (before.count(name) == 0) added.insert(name);
        }
        EXPECT_EQ(added, expected_new);
        for (const std::string& name : expected_new) {
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(directory.path / name))) << name;
        }
      }
    }
  }
}

// Asked to resume from a checkpoint name that holds a FIFO, the batch neither blocks on it nor
// reads it: it refuses to go on, touching nothing.
TEST(PlantedNames, AFifoAtTheCheckpointDoesNotBlockAResume) {
  ScratchDirectory directory;
  write_file(directory.path / "X_1.txt", matrix_file_text(full_rank_mixture(60)));
  ASSERT_EQ(::mkfifo((directory.path / "Checkpoint_1_2.txt").c_str(), 0644), 0);
  const std::map<std::string, std::string> before = directory_contents(directory.path);
  const ProgramRun run =
      run_program(ICA_BATCH_PATH, directory.path, "1 2 1 3 20\n\n", {"--resume"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_TRUE(contains(run.errors, "cannot resume from Checkpoint_1_2.txt: ")) << run.errors;
  EXPECT_EQ(directory_contents(directory.path), before);
}

}  // namespace

}  // namespace ica
