// Another process holding the lock of a batch's inputs, for tests of batches side by side: POSIX
// record locks are a process's own, and a test that reads the lock file would drop its own.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace ica {

// Forks a process that takes the lock of `start` to `end` in `directory` and holds it until this
// is destroyed.
struct OtherBatch {
  OtherBatch(const std::filesystem::path& directory, int start, int end);
  ~OtherBatch();
  OtherBatch(const OtherBatch&) = delete;
  OtherBatch& operator=(const OtherBatch&) = delete;

  pid_t pid = -1;
  int to_child = -1;
};

}  // namespace ica
