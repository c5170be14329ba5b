// The lock that keeps two batches from writing the same inputs of a directory at once: each batch
// holds a lock on its file indices in the one lock file of the directory for as long as it runs,
// and a batch whose indices overlap those of a running one is refused, with the holder's process
// id. Different ranges run side by side, and a batch touches the files of its own indices only,
// so none waits for another. The lock is on indices whichever the program: the two programs
// share the checkpoint name of an index range, and a grid batch's checkpoint holds no
// coordinates, so grid batches over the same indices are kept apart too.
//
// The locks are POSIX record locks (fcntl), which the system drops when the process ends however
// it ends, and which work on NFS: one byte of the lock file per index. Record locks are the
// process's and go when it closes any descriptor of the file: nothing else in a batch opens the
// lock file, whose name is none the programs read or write.
#pragma once

#include <string>

namespace ica {

// The locks a batch holds in the lock file of the working directory, released on every path.
class BatchLock {
 public:
  BatchLock() = default;  // holds nothing
  ~BatchLock() { release(); }
  BatchLock(BatchLock&& other) noexcept;
  BatchLock& operator=(BatchLock&& other) noexcept;
  BatchLock(const BatchLock&) = delete;
  BatchLock& operator=(const BatchLock&) = delete;

  bool holds() const { return descriptor_ >= 0; }
  // The batch went through all its inputs: a lock file no other batch holds goes with it, also
  // when a stopped batch had made it. Without this, only a lock file this batch made goes.
  void mark_finished() { finished_ = true; }
  // Drops every lock, and the lock file when it is to go and no other batch holds any of it.
  void release();

 private:
  friend struct BatchLockMaker;
  int descriptor_ = -1;
  bool made_file_ = false;
  bool finished_ = false;
};

struct BatchLocking {
  BatchLock lock;
  std::string fault;  // why the batch may not run: for standard error, exit status 2
};

// Takes the locks of the file indices `start_index` to `end_index` (none when the end lies below
// the start) in the working directory's lock file, made writable by everyone who may write the
// directory. Without its lock a batch could take a running batch's files for what a stopped run
// left, so a lock file it may not write refuses the batch; only in a directory where nothing can
// be created, where no batch can write its results either, it runs without one.
BatchLocking lock_batch_inputs(int start_index, int end_index);

}  // namespace ica
