#include "batch/batch_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "files/file_names.h"
#include "files/text.h"

namespace ica {

namespace {

// Index i is byte 1 + i - INT_MIN, so that every int has its own; byte 0 is nobody's, so that the
// lock of the whole file that a batch takes to remove it is told from any batch's indices.
off_t byte_of(int index) {
  return 1 + static_cast<off_t>(index) - static_cast<off_t>(INT_MIN);
}

struct flock region(short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;  // 0: to the end of any file
  return lock;
}

bool try_lock(int descriptor, short type, off_t start, off_t length) {
  struct flock lock = region(type, start, length);
  while (::fcntl(descriptor, F_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The holder of a lock in the region other than this process; l_type is F_UNLCK when none.
struct flock holder_of(int descriptor, off_t start, off_t length) {
  struct flock lock = region(F_WRLCK, start, length);
  if (::fcntl(descriptor, F_GETLK, &lock) != 0) lock.l_type = F_UNLCK;
  return lock;
}

bool same_file(int descriptor, const std::string& name) {
  struct stat opened;
  struct stat named;
  return ::fstat(descriptor, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::string indices_text(int first, int last) {
  return first == last ? format_text("index %d", first)
                       : format_text("indices %d to %d", first, last);
}

// A lock file made here may be locked by every user who may write the directory, whatever the
// umask: any of them can remove it anyway, and one who could not lock it could not run.
void open_to_the_directory_writers(int descriptor) {
  struct stat file;
  struct stat directory;
  if (::fstat(descriptor, &file) != 0 || ::stat(".", &directory) != 0) return;
  mode_t mode = file.st_mode & 07777;
  if ((directory.st_mode & S_IWGRP) != 0) mode |= S_IRGRP | S_IWGRP;
  if ((directory.st_mode & S_IWOTH) != 0) mode |= S_IROTH | S_IWOTH;
  if (mode != (file.st_mode & 07777)) ::fchmod(descriptor, mode);
}

// How long a batch waits for another that is removing the lock file as it ends: the few system
// calls between its lock of the whole file and its close.
constexpr int kRemovalWaits = 5000;
constexpr std::chrono::milliseconds kRemovalWait{1};

}  // namespace

struct BatchLockMaker {
  static void set(BatchLock& lock, int descriptor, bool made) {
    lock.descriptor_ = descriptor;
    lock.made_file_ = made;
  }
};

BatchLock::BatchLock(BatchLock&& other) noexcept {
  *this = std::move(other);
}

BatchLock& BatchLock::operator=(BatchLock&& other) noexcept {
  if (this != &other) {
    release();
    descriptor_ = other.descriptor_;
    made_file_ = other.made_file_;
    finished_ = other.finished_;
    other.descriptor_ = -1;
  }
  return *this;
}

void BatchLock::release() {
  if (descriptor_ < 0) return;
  // The whole file locked means no other batch holds any of it; one that opened it already and
  // locks its indices after the removal sees that its file is gone, and opens the new one.
  if ((made_file_ || finished_) && try_lock(descriptor_, F_WRLCK, 0, 0) &&
      same_file(descriptor_, batch_lock_name())) {
    ::unlink(batch_lock_name().c_str());
  }
  ::close(descriptor_);
  descriptor_ = -1;
}

BatchLocking lock_batch_inputs(int start_index, int end_index) {
  BatchLocking locking;
  const std::string name = batch_lock_name();
  int removals_waited = 0;
  for (;;) {
    bool made = true;
    // Never through a link, never waiting on a FIFO; made exclusively to know it is ours.
    int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int create_error = errno;
    if (descriptor >= 0) open_to_the_directory_writers(descriptor);
    if (descriptor < 0 &&
        (create_error == EEXIST || create_error == EACCES || create_error == EROFS)) {
      made = false;
      descriptor = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      // Removed by a batch that ended: made anew.
      if (descriptor < 0 && errno == ENOENT && create_error == EEXIST) continue;
      // A directory where nothing can be made: no batch can write there, so none can mix.
      if (descriptor < 0 && errno == ENOENT) return locking;
      // The same on a file system mounted read-only.
      if (descriptor < 0 && errno == EROFS) return locking;
    }
    if (descriptor < 0) {
      const std::string reason =
          errno == ELOOP ? std::string("it is a symbolic link")
          : errno == EACCES
              ? std::string(std::strerror(errno)) +
                    "; it must be writable by everyone who runs batches in this directory"
              : std::string(std::strerror(errno));
      locking.fault = "cannot lock " + name + ": " + reason;
      return locking;
    }
    BatchLock lock;
    BatchLockMaker::set(lock, descriptor, made);
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      locking.fault = "cannot lock " + name + ": it is not a regular file";
      return locking;
    }
    if (end_index >= start_index) {
      const off_t first = byte_of(start_index);
      const off_t length = byte_of(end_index) - first + 1;
      if (!try_lock(descriptor, F_WRLCK, first, length)) {
        const int error = errno;
        const struct flock holder = holder_of(descriptor, first, length);
        if (holder.l_type == F_UNLCK && error != EAGAIN && error != EACCES) {
          locking.fault = "cannot lock " + name + ": " + std::strerror(error);
          return locking;
        }
        // Gone meanwhile, or held whole by a batch about to remove it: tried again.
        if (holder.l_type == F_UNLCK ||
            (holder.l_start == 0 && ++removals_waited < kRemovalWaits)) {
          if (holder.l_type != F_UNLCK) std::this_thread::sleep_for(kRemovalWait);
          continue;
        }
        const off_t held_first = std::max(first, holder.l_start);
        const off_t held_last = holder.l_len == 0
                                    ? first + length - 1
                                    : std::min(first + length, holder.l_start + holder.l_len) - 1;
        const int index_first = static_cast<int>(held_first - 1 + static_cast<off_t>(INT_MIN));
        const int index_last = static_cast<int>(held_last - 1 + static_cast<off_t>(INT_MIN));
        locking.fault = "the inputs of " + indices_text(index_first, index_last) +
                        " are being written by another batch" +
                        (holder.l_pid > 0 ? format_text(" (process %d)", holder.l_pid) : "") +
                        " in this directory; wait for it to end, or choose another range";
        return locking;
      }
    }
    // A batch that ended may have removed the file between the open and the lock: its lock would
    // keep no other batch out.
    if (!same_file(descriptor, name)) continue;
    locking.lock = std::move(lock);
    return locking;
  }
}

}  // namespace ica
