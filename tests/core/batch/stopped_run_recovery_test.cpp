#include "batch/stopped_run_recovery.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "batch/batch_lock.h"
#include "support/other_batch.h"
#include "support/scratch_directory.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

TEST(RecoverStoppedRuns, PutsBackTheInputsOfItsOwnIndicesOnlyAndTellsIt) {
  // The batch works in the working directory: the scratch directory while the test lasts.
  struct InScratch {
    ScratchDirectory scratch;
    fs::path previous = fs::current_path();
    InScratch() { fs::current_path(scratch.path); }
    ~InScratch() { fs::current_path(previous); }
  } directory;
  // Input 1: A renamed in, S not yet. Grid input 2_0: stopped while writing its partial files.
  // Input 3: all in place, the kept copies not yet removed. Input 12: another batch's, writing.
  // Input 25: a stopped run's, of indices no batch holds.
  write_file("A_1.txt", "old A");
  ASSERT_EQ(::link("A_1.txt", "A_1.txt.replaced"), 0);
  fs::remove("A_1.txt");
  write_file("A_1.txt", "new A");
  write_file("S_1.txt", "old S");
  write_file("S_1.txt.partial", "new S");
  write_file("A_2_0.txt", "old A");
  write_file("A_2_0.txt.partial", "new A");
  write_file("A_3.txt", "new A");
  write_file("A_3.txt.replaced", "old A");
  write_file("S_3.txt", "new S");
  write_file("A_12.txt.partial", "being written");
  write_file("S_25.txt", "old S");
  write_file("S_25.txt.partial", "new S");
  {
    const OtherBatch other(".", 11, 20);
    BatchLocking locking = lock_batch_inputs(1, 10);
    ASSERT_EQ(locking.fault, "");
    std::ostringstream console;
    recover_stopped_runs(1, 10, console);
    EXPECT_EQ(console.str(),
              "stopped run: new results completed  [ X_1.txt ]\n"
              "stopped run: new results completed  [ X_3.txt ]\n"
              "stopped run: unfinished results removed  [ X_2_0.txt ]\n");
  }
  std::map<std::string, std::string> after = directory_contents(".");
  after.erase(".ica_batch.lock");
  EXPECT_EQ(after, (std::map<std::string, std::string>{{"A_1.txt", "new A"},
                                                       {"S_1.txt", "new S"},
                                                       {"A_2_0.txt", "old A"},
                                                       {"A_3.txt", "new A"},
                                                       {"S_3.txt", "new S"},
                                                       {"A_12.txt.partial", "being written"},
                                                       {"S_25.txt", "old S"},
                                                       {"S_25.txt.partial", "new S"}}));
}

}  // namespace

}  // namespace ica
