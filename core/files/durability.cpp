#include "files/durability.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_names.h"

namespace ica {

namespace {

Status errno_failure(const std::string& name) {
  return failure(std::strerror(errno), name);
}

}  // namespace

Status sync_file(int descriptor, const std::string& name) {
  if (::fdatasync(descriptor) != 0) return errno_failure(name);
  return {};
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
