/*
 * Forks a child that takes a lock and keeps it while the parent goes on. One pipe brings the
 * child's '1' or '0' back to the constructor, which waits for it; the other keeps the child
 * blocked until the destructor closes the writing end.
 */
#include "support/other_batch.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "batch/batch_lock.h"

namespace ica {

OtherBatch::OtherBatch(const std::filesystem::path& directory, int start, int end) {
  int ready[2];
  int go[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0) {
    ADD_FAILURE() << "no pipe";
    return;
  }
  pid = ::fork();
  // The child closes its own copy of go[1], or its read would never see end of file.
  if (pid == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    char held = '0';
    if (::chdir(directory.c_str()) == 0) {
      BatchLocking locking = lock_batch_inputs(start, end);
      held = locking.fault.empty() && locking.lock.holds() ? '1' : '0';
      (void)!::write(ready[1], &held, 1);
      char done;
      (void)!::read(go[0], &done, 1);
      locking.lock.release();
    } else {
      (void)!::write(ready[1], &held, 1);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(go[0]);
  to_child = go[1];
  char held = '0';
  EXPECT_EQ(::read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, '1') << "the other batch could not take its lock";
  ::close(ready[0]);
}

OtherBatch::~OtherBatch() {
  // After a failed pipe or fork pid is -1, and waitpid(-1) would reap an unrelated child.
  if (pid <= 0) return;
  ::close(to_child);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace ica
