#include "batch/batch_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "files/file_names.h"
#include "support/other_batch.h"
#include "support/scratch_directory.h"

namespace ica {

namespace fs = std::filesystem;

namespace {

// The batch works in the working directory: the test's scratch directory while it lasts.
struct InScratch {
  ScratchDirectory scratch;
  fs::path previous = fs::current_path();
  InScratch() { fs::current_path(scratch.path); }
  ~InScratch() { fs::current_path(previous); }
};

TEST(BatchLock, ABatchOverInputsAnotherHoldsIsRefusedNamingItsProcess) {
  InScratch directory;
  const OtherBatch other(".", 1, 10, true);
  struct Case {
    int start;
    int end;
    const char* held;  // empty: runs side by side
  };
  const Case cases[] = {
      {5, 15, "indices 5 to 10"},
      {1, 10, "indices 1 to 10"},
      {-3, 1, "index 1"},
      {10, 10, "index 10"},
      {11, 20, ""},
      {-5, 0, ""},
      {3, 2, ""},  // no input at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end));
    const BatchLocking locking = lock_batch_inputs(c.start, c.end, std::chrono::milliseconds(0));
    if (*c.held == '\0') {
      EXPECT_EQ(locking.fault, "");
      EXPECT_TRUE(locking.lock.holds());
    } else {
      EXPECT_EQ(locking.fault, "the inputs of " + std::string(c.held) +
                                   " are being written by another batch (process " +
                                   std::to_string(other.pid) +
                                   ") in this directory; wait for it to end, or choose another "
                                   "range");
      EXPECT_FALSE(locking.lock.holds());
    }
  }
  EXPECT_TRUE(fs::exists(batch_lock_name())) << "the other batch still holds it";
}

TEST(BatchLock, TellsTheInputsAnotherBatchHolds) {
  InScratch directory;
  const OtherBatch other(".", 1, 10, true);
  BatchLocking locking = lock_batch_inputs(11, 20, std::chrono::milliseconds(0));
  ASSERT_EQ(locking.fault, "");
  EXPECT_TRUE(locking.lock.held_elsewhere(1));
  EXPECT_TRUE(locking.lock.held_elsewhere(10));
  EXPECT_FALSE(locking.lock.held_elsewhere(11)) << "its own";
  EXPECT_FALSE(locking.lock.held_elsewhere(0));
  EXPECT_FALSE(locking.lock.held_elsewhere(21));
}

TEST(BatchLock, NoBatchGetsPastItsStartWhileAnotherIsInItsStartUp) {
  InScratch directory;
  const OtherBatch other(".", 1, 10, false);
  const BatchLocking locking = lock_batch_inputs(20, 30, std::chrono::milliseconds(50));
  EXPECT_EQ(locking.fault, "another batch (process " + std::to_string(other.pid) +
                               ") has not got through its start-up in 0 seconds");
  EXPECT_FALSE(locking.lock.holds());
}

TEST(BatchLock, TheLockFileGoesWithTheLastBatchThatMadeItOrFinished) {
  InScratch directory;
  {
    BatchLocking locking = lock_batch_inputs(1, 2);
    ASSERT_EQ(locking.fault, "");
    EXPECT_TRUE(fs::exists(batch_lock_name()));
  }
  EXPECT_FALSE(fs::exists(batch_lock_name())) << "made by the batch, gone with it";

  // One a stopped batch left stays through a batch that is refused, and goes with one that
  // finishes.
  write_file(batch_lock_name(), "");
  {
    BatchLocking locking = lock_batch_inputs(1, 2);
    ASSERT_EQ(locking.fault, "");
  }
  EXPECT_TRUE(fs::exists(batch_lock_name()));
  {
    BatchLocking locking = lock_batch_inputs(1, 2);
    ASSERT_EQ(locking.fault, "");
    locking.lock.mark_finished();
  }
  EXPECT_FALSE(fs::exists(batch_lock_name()));

  // Not while another batch holds a part of it.
  {
    const OtherBatch other(".", 5, 6, true);
    BatchLocking locking = lock_batch_inputs(1, 2);
    ASSERT_EQ(locking.fault, "");
    locking.lock.mark_finished();
    locking.lock.release();
    EXPECT_TRUE(fs::exists(batch_lock_name()));
  }
}

TEST(BatchLock, WhatIsNoRegularFileAtItsNameIsRefusedWithoutWaitingAndLeftAlone) {
  struct Case {
    const char* what;
    void (*plant)();
    const char* fault;
  };
  const Case cases[] = {
      {"a link", [] { fs::create_symlink("elsewhere", batch_lock_name()); },
       "it is a symbolic link"},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo(batch_lock_name().c_str(), 0600), 0); },
       "it is not a regular file"},
      {"a directory", [] { fs::create_directory(batch_lock_name()); }, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InScratch directory;
    c.plant();
    const std::map<std::string, std::string> before = directory_contents(".");
    {
      const BatchLocking locking = lock_batch_inputs(1, 2, std::chrono::milliseconds(0));
      EXPECT_EQ(locking.fault, "cannot lock " + batch_lock_name() + ": " + c.fault);
      EXPECT_FALSE(locking.lock.holds());
    }
    EXPECT_EQ(directory_contents("."), before);
    EXPECT_FALSE(fs::exists("elsewhere"));
  }
}

TEST(BatchLock, ADirectoryWhereNothingCanBeMadeRunsWithoutALockAndSaysNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any directory";
  InScratch directory;
  fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
  const BatchLocking locking = lock_batch_inputs(1, 2, std::chrono::milliseconds(0));
  fs::permissions(".", fs::perms::owner_all);
  EXPECT_EQ(locking.fault, "");
  EXPECT_EQ(locking.warning, "");
  EXPECT_FALSE(locking.lock.holds());
}

}  // namespace

}  // namespace ica
