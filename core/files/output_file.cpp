/*
 * Checks, opens and fills output files, turning each failed system call into a Status that carries
 * the reason and a file name. Names are judged with lstat, so a link is seen as itself and not as
 * what it points to. An in-place output is either emptied or created exclusively, with a retry
 * when the name changes in between. A replacement runs in a fixed order: the constructor creates
 * the temporary file, write() or stream() fills it, finish() closes it and replace_target()
 * renames it. An open descriptor_ marks a file still being written; a closed one with temporary_
 * still set marks a file ready to rename.
 */
#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "files/durability.h"
#include "files/file_names.h"

namespace ica {

namespace {

// Reads errno, so it has to be called before any other call that could change it, such as a close
// or an unlink.
Status errno_failure(const std::string& name) {
  return failure(std::strerror(errno), name);
}

// Why the entry `status` describes is no output of the program's own; empty when it is one.
std::string refusal_of(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return "is a symbolic link; it is left as it is";
  if (S_ISDIR(status.st_mode)) return "is a directory";
  if (!S_ISREG(status.st_mode)) return "is not a regular file; it is left as it is";
  return "";
}

// Inode numbers are unique only within one file system, so the device has to match as well.
bool same_file(const struct stat& left, const struct stat& right) {
  return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

// With O_EXCL an entry already there, even a dangling link, gives EEXIST, so these flags never
// open or alter an existing file.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// The existing regular file `name`, of one name only, opened and emptied; sets `vanished` when it
// went away in between.
OpenedOutput truncate_existing(const std::string& name, const struct stat& seen, bool& vanished) {
  // Without blocking: what took its place since it was seen may be a FIFO.
  const int descriptor =
      ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  vanished = descriptor < 0 && errno == ENOENT;
  if (descriptor < 0) return {-1, errno_failure(name)};
  struct stat opened;
  Status status;
  // The identity is compared before the truncation, which is why the open does not use O_TRUNC: a
  // file swapped in since the look would already have been emptied.
  if (::fstat(descriptor, &opened) != 0) {
    status = errno_failure(name);
  } else if (!same_file(opened, seen)) {
    status = failure("was replaced while it was opened; it is left as it is", name);
  } else if (::ftruncate(descriptor, 0) != 0) {
    status = errno_failure(name);
  } else {
    // Non-blocking mode was wanted for the open alone; the caller gets a descriptor with ordinary
    // writes.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    return {descriptor, {}};
  }
  ::close(descriptor);
  return {-1, status};
}

}  // namespace

Status check_output_name(const std::string& name, bool* exists) {
  struct stat status;
  const bool found = ::lstat(name.c_str(), &status) == 0;
  if (exists != nullptr) *exists = found;
  // A missing name is a good output name; any other lstat error, such as a path component that is
  // no directory, is a fault.
  if (!found) return errno == ENOENT ? Status{} : errno_failure(name);
  const std::string refused = refusal_of(status);
  if (!refused.empty()) return failure(refused, name);
  // A rename would silently replace a file the user made read-only.
  if (::access(name.c_str(), W_OK) != 0) {
    return failure("exists and is not writable; it is left as it is", name);
  }
  return {};
}

OpenedOutput open_output_in_place(const std::string& name, bool known_absent) {
  if (known_absent) {
    const int descriptor = ::open(name.c_str(), kCreateFlags, 0666);
    if (descriptor >= 0) return {descriptor, {}};
    // EEXIST means the caller's knowledge is out of date, so the name goes through the full look
    // below.
    if (errno != EEXIST) return {-1, errno_failure(name)};
  }
  // A second round only when another program created the file between the look and the
  // creation.
  for (int round = 0; round < 2; ++round) {
    struct stat seen;
    if (::lstat(name.c_str(), &seen) == 0) {
      const std::string refused = refusal_of(seen);
      if (!refused.empty()) return {-1, failure(refused, name)};
      if (seen.st_nlink == 1) {
        bool vanished = false;
        OpenedOutput opened = truncate_existing(name, seen, vanished);
        // A file that vanished is no fault: control drops to the exclusive creation below, as it
        // does after the unlink of a name with several links.
        if (!vanished) return opened;
      } else if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
        return {-1, errno_failure(name)};
      }
    } else if (errno != ENOENT) {
      return {-1, errno_failure(name)};
    }
    const int descriptor = ::open(name.c_str(), kCreateFlags, 0666);
    if (descriptor >= 0) return {descriptor, {}};
    if (errno != EEXIST) return {-1, errno_failure(name)};
  }
  return {-1, failure(std::strerror(EEXIST), name)};
}

OpenedStream open_output_stream_in_place(const std::string& name, bool known_absent) {
  const OpenedOutput opened = open_output_in_place(name, known_absent);
  OpenedStream stream{nullptr, opened.status};
  if (opened.descriptor < 0) return stream;
  stream.stream = ::fdopen(opened.descriptor, "w");
  if (stream.stream == nullptr) {
    // fdopen takes over the descriptor only on success, so on failure it is closed here, after
    // errno has been read.
    stream.status = failure(std::strerror(errno), name);
    ::close(opened.descriptor);
  }
  return stream;
}

ReplacementFile::ReplacementFile(std::string target, TemporaryName naming)
    : target_(std::move(target)) {
  // Process ids are reused, so a name of a killed run may be met: the next one is tried.
  constexpr int kUniqueNamesTried = 100;
  const int names = naming == TemporaryName::fixed ? 1 : kUniqueNamesTried;
  for (int attempt = 0; attempt < names; ++attempt) {
    temporary_ = naming == TemporaryName::fixed ? partial_name(target_)
                                                : unique_partial_name(target_, attempt);
    descriptor_ = ::open(temporary_.c_str(), kCreateFlags, 0666);
    if (descriptor_ >= 0) return;
    if (errno != EEXIST || naming == TemporaryName::fixed) break;
  }
  status_ = errno_failure(temporary_);
  // After EEXIST the file under this name belongs to another writer; a name kept here would make
  // the destructor unlink it.
  temporary_.clear();
}

ReplacementFile::~ReplacementFile() {
  discard();
}

// The source is left with no name, descriptor or stream, so its destructor neither closes nor
// unlinks what moved here.
ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, "")),
      descriptor_(std::exchange(other.descriptor_, -1)),
      stream_(std::exchange(other.stream_, nullptr)),
      status_(std::move(other.status_)) {}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed and its temporary removed before its members are overwritten.
    discard();
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, "");
    descriptor_ = std::exchange(other.descriptor_, -1);
    stream_ = std::exchange(other.stream_, nullptr);
    status_ = std::move(other.status_);
  }
  return *this;
}

// Resets all it releases, so a repeated call does nothing. Its calls may change errno, so callers
// build their Status first.
void ReplacementFile::discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);  // closes the descriptor too
  } else if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
  stream_ = nullptr;
  descriptor_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::FILE* ReplacementFile::stream() {
  if (stream_ == nullptr && descriptor_ >= 0) stream_ = ::fdopen(descriptor_, "w");
  return stream_;
}

Status ReplacementFile::write(std::string_view bytes) {
  // Without a creation fault, a negative descriptor means the file was already finished or moved
  // away, reported as EBADF.
  if (descriptor_ < 0) return status_.ok() ? failure(std::strerror(EBADF), target_) : status_;
  while (!bytes.empty()) {
    const ssize_t put = ::write(descriptor_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno_failure(temporary_);
    // A regular file takes at least one byte unless it has no room.
    if (put == 0) return failure(std::strerror(ENOSPC), temporary_);
    // A short write goes on with the rest: if 4096 of 10000 bytes were taken, the next round
    // offers 5904.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

Status ReplacementFile::finish(Durability durability) {
  if (descriptor_ < 0) return status_.ok() ? failure(std::strerror(EBADF), target_) : status_;
  Status finished;
  // Flushing comes first because a sync reaches only what the system has already been given.
  if (stream_ != nullptr && std::fflush(stream_) != 0) {
    finished = errno_failure(temporary_);
  } else if (stream_ != nullptr && std::ferror(stream_)) {
    // The writer was told when the write failed; only the fact is left here.
    finished = failure("a write to it failed", temporary_);
  }
  struct stat written;
  struct stat named;
  if (finished.ok()) {
    if (::fstat(descriptor_, &written) != 0 || ::lstat(temporary_.c_str(), &named) != 0) {
      finished = errno_failure(temporary_);
    } else if (!same_file(written, named)) {
      finished = failure("was replaced while it was written", temporary_);
    }
  }
  if (finished.ok() && durability == Durability::immediate) {
    finished = sync_file(descriptor_, temporary_);
  } else if (finished.ok()) {
    start_writeback(descriptor_);
  }
  // fclose closes the descriptor as well, so just one of the two is called. A close error counts
  // only when no earlier fault is there to report.
  const int closed = stream_ != nullptr ? std::fclose(stream_) : ::close(descriptor_);
  if (closed != 0 && finished.ok()) finished = errno_failure(temporary_);
  stream_ = nullptr;
  descriptor_ = -1;
  if (!finished.ok()) discard();
  return finished;
}

// With the name emptied, discard() has nothing to unlink, and a later replace_target() is refused.
std::string ReplacementFile::keep_temporary() {
  return std::exchange(temporary_, "");
}

Status ReplacementFile::replace_target(Durability durability) {
  if (temporary_.empty() || descriptor_ >= 0) {
    return status_.ok() ? failure("is not finished", target_) : status_;
  }
  // Checked again because the target may have changed while the temporary file was being written.
  const Status replaceable = check_output_name(target_);
  if (!replaceable.ok()) {
    discard();
    return replaceable;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const Status refused = errno_failure(target_);
    discard();
    return refused;
  }
  temporary_.clear();
  if (durability == Durability::immediate) return sync_directory_of(target_);
  return {};
}

}  // namespace ica
