#include "files/durability.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "files/file_names.h"

namespace ica {

namespace {

std::atomic<bool> early_writeback{false};

Status errno_failure(const std::string& name) {
  return failure(std::strerror(errno), name);
}

}  // namespace

Status sync_file(int descriptor, const std::string& name) {
  if (::fdatasync(descriptor) != 0) return errno_failure(name);
  return {};
}

void set_early_writeback(bool on) {
  early_writeback.store(on, std::memory_order_relaxed);
}

void start_writeback(int descriptor) {
  // Only a hint: a file system without it writes the data at the sync.
  if (early_writeback.load(std::memory_order_relaxed)) {
    ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
}

Status sync_directory_of(const std::string& file_name) {
  const std::string directory = directory_of(file_name);
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return errno_failure(directory);
  // Some file systems (FUSE, network ones) have no sync of a directory and say so with EINVAL;
  // they write their entries through anyway.
  Status synced;
  if (::fsync(descriptor) != 0 && errno != EINVAL) synced = errno_failure(directory);
  ::close(descriptor);
  return synced;
}

Status sync_file_system_of(const std::string& file_name) {
  const std::string directory = directory_of(file_name);
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return errno_failure(directory);
  Status synced;
  if (::syncfs(descriptor) != 0) synced = errno_failure(directory);
  ::close(descriptor);
  return synced;
}

}  // namespace ica
