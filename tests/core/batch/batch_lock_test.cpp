#include "batch/batch_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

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
  const OtherBatch other(".", 1, 10);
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
    const BatchLocking locking = lock_batch_inputs(c.start, c.end);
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

// Whoever may write the directory may lock the file, whatever the umask of the batch that made
// it: a second user's batch could not run beside the first otherwise.
TEST(BatchLock, TheLockFileIsWritableByEveryoneWhoMayWriteTheDirectory) {
  struct Case {
    fs::perms directory;
    fs::perms lock_file;  // with the umask 022
  };
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  const fs::perms group = fs::perms::group_read | fs::perms::group_write;
  const fs::perms others = fs::perms::others_read | fs::perms::others_write;
  const Case cases[] = {
      {fs::perms::owner_all, owner | fs::perms::group_read | fs::perms::others_read},
      {fs::perms::owner_all | fs::perms::group_all, owner | group | fs::perms::others_read},
      {fs::perms::all, owner | group | others},
      {fs::perms::all | fs::perms::sticky_bit, owner | group | others},
  };
  const mode_t umask = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.directory));
    InScratch directory;
    fs::permissions(".", c.directory);
    {
      const BatchLocking locking = lock_batch_inputs(1, 2);
      ASSERT_EQ(locking.fault, "");
      EXPECT_EQ(fs::symlink_status(batch_lock_name()).permissions(), c.lock_file);
    }
    fs::permissions(".", fs::perms::owner_all);
  }
  ::umask(umask);
}

// A batch that ends removes the lock file under a lock of all of it, which another batch meets
// for a moment: that one takes the new file, and is not refused.
TEST(BatchLock, ABatchMeetingTheLockFileAsItIsRemovedTakesANewOne) {
  InScratch directory;
  int locked[2];
  int go[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(go), 0);
  write_file(batch_lock_name(), "");
  const pid_t ending = ::fork();
  if (ending == 0) {
    // As BatchLock::release does it: the whole file locked, then removed and closed.
    const int descriptor = ::open(batch_lock_name().c_str(), O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    char ready = descriptor >= 0 && ::fcntl(descriptor, F_SETLK, &whole) == 0 ? '1' : '0';
    (void)!::write(locked[1], &ready, 1);
    char done;
    (void)!::read(go[0], &done, 1);
    // Long enough for the other to meet the lock of the whole file, most of the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::unlink(batch_lock_name().c_str());
    ::_exit(0);
  }
  char ready = '0';
  ASSERT_EQ(::read(locked[0], &ready, 1), 1);
  ASSERT_EQ(ready, '1');
  BatchLocking locking;
  std::thread starting([&locking] { locking = lock_batch_inputs(3, 4); });
  (void)!::write(go[1], "1", 1);
  starting.join();
  int status = 0;
  ::waitpid(ending, &status, 0);
  EXPECT_EQ(locking.fault, "");
  EXPECT_TRUE(locking.lock.holds());
  // Its lock is on the file under the name: a third batch over its indices is refused.
  const pid_t third = ::fork();
  if (third == 0) ::_exit(lock_batch_inputs(4, 5).fault.empty() ? 0 : 1);
  ::waitpid(third, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  for (int descriptor : {locked[0], locked[1], go[0], go[1]}) ::close(descriptor);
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
    const OtherBatch other(".", 5, 6);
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
      const BatchLocking locking = lock_batch_inputs(1, 2);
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
  const BatchLocking locking = lock_batch_inputs(1, 2);
  fs::permissions(".", fs::perms::owner_all);
  EXPECT_EQ(locking.fault, "");
  EXPECT_FALSE(locking.lock.holds());
}

}  // namespace

}  // namespace ica
