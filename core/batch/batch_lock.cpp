#include "batch/batch_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "files/file_names.h"
#include "files/text.h"

namespace ica {

namespace {

// Byte 0 is the start-up's; index i is byte 1 + i - INT_MIN, so that every int has its own.
constexpr off_t kStartUpByte = 0;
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

}  // namespace

struct BatchLockMaker {
  static void set(BatchLock& lock, int descriptor, bool made) {
    lock.descriptor_ = descriptor;
    lock.made_file_ = made;
    lock.in_start_up_ = true;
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
    in_start_up_ = other.in_start_up_;
    finished_ = other.finished_;
    other.descriptor_ = -1;
  }
  return *this;
}

bool BatchLock::held_elsewhere(int index) const {
  if (descriptor_ < 0) return false;
  return holder_of(descriptor_, byte_of(index), 1).l_type != F_UNLCK;
}

void BatchLock::end_start_up() {
  if (descriptor_ < 0 || !in_start_up_) return;
  try_lock(descriptor_, F_UNLCK, kStartUpByte, 1);
  in_start_up_ = false;
}

void BatchLock::release() {
  if (descriptor_ < 0) return;
  // The whole file locked means no other batch holds or waits on any of it; one that opened it
  // already and locks it after the removal sees that its file is gone, and opens the new one.
  if ((made_file_ || finished_) && try_lock(descriptor_, F_WRLCK, 0, 0) &&
      same_file(descriptor_, batch_lock_name())) {
    ::unlink(batch_lock_name().c_str());
  }
  ::close(descriptor_);
  descriptor_ = -1;
}

BatchLocking lock_batch_inputs(int start_index, int end_index, std::chrono::milliseconds patience) {
  BatchLocking locking;
  const std::string name = batch_lock_name();
  const auto give_up = std::chrono::steady_clock::now() + patience;
  for (;;) {
    bool made = true;
    // Never through a link, never waiting on a FIFO; made exclusively to know it is ours.
    int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int create_error = errno;
    if (descriptor < 0 &&
        (create_error == EEXIST || create_error == EACCES || create_error == EROFS)) {
      made = false;
      descriptor = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      // Removed by a batch that ended: made anew.
      if (descriptor < 0 && errno == ENOENT && create_error == EEXIST) continue;
      // A directory where nothing can be made: no batch can write there, so none can mix.
      if (descriptor < 0 && errno == ENOENT) return locking;
    }
    if (descriptor < 0) {
      if (errno == EACCES || errno == EROFS) {
        locking.warning = "cannot lock " + name + ": " + std::strerror(errno) +
                          "; running without a lock against other batches";
      } else {
        locking.fault = "cannot lock " + name + ": " +
                        (errno == ELOOP ? std::string("it is a symbolic link")
                                        : std::string(std::strerror(errno)));
      }
      return locking;
    }
    BatchLock lock;
    BatchLockMaker::set(lock, descriptor, made);
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      locking.fault = "cannot lock " + name + ": it is not a regular file";
      return locking;
    }
    while (!try_lock(descriptor, F_WRLCK, kStartUpByte, 1)) {
      if (errno != EAGAIN && errno != EACCES) {
        locking.fault = "cannot lock " + name + ": " + std::strerror(errno);
        return locking;
      }
      if (std::chrono::steady_clock::now() >= give_up) {
        const struct flock holder = holder_of(descriptor, kStartUpByte, 1);
        locking.fault = format_text(
            "another batch (process %d) has not got through its start-up in %lld seconds",
            static_cast<int>(holder.l_pid),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::seconds>(patience).count()));
        return locking;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A batch that ended may have removed the file between the open and the lock.
    if (!same_file(descriptor, name)) continue;
    if (end_index >= start_index) {
      const off_t first = byte_of(start_index);
      const off_t length = byte_of(end_index) - first + 1;
      if (!try_lock(descriptor, F_WRLCK, first, length)) {
        const int error = errno;
        const struct flock holder = holder_of(descriptor, first, length);
        if (holder.l_type == F_UNLCK) {
          locking.fault = "cannot lock " + name + ": " + std::strerror(error);
          return locking;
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
    locking.lock = std::move(lock);
    return locking;
  }
}

}  // namespace ica
