/*
 * Opens a file, accepts it only when it is regular, and reads it through the descriptor kept until
 * destruction. The constructor leaves either an open descriptor with its size or a fault with
 * descriptor -1, so fault() must be checked before reading. Reads pass their own offsets to pread,
 * so they do not move the file position or depend on one another.
 */
#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ica {

InputFile::InputFile(const std::string& name, Links links) {
  const int no_link = links == Links::refused ? O_NOFOLLOW : 0;
  const int descriptor =
      ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_link);
  if (descriptor < 0) {
    // ELOOP can also mean too long a chain of links when links are followed, so it counts as a
    // refusal only with O_NOFOLLOW.
    if (no_link != 0 && errno == ELOOP) {
      reason_ = "is a symbolic link";
      fault_ = reason_;
    } else {
      reason_ = std::strerror(errno);
      fault_ = "cannot open: " + reason_;
    }
    return;
  }
  struct stat status;
  if (::fstat(descriptor, &status) != 0) {
    reason_ = std::strerror(errno);
    fault_ = "cannot read: " + reason_;
  } else if (S_ISDIR(status.st_mode)) {
    reason_ = std::strerror(EISDIR);
    fault_ = "cannot read: is a directory";
  } else if (!S_ISREG(status.st_mode)) {
    reason_ = "not a regular file";
    fault_ = "cannot read: " + reason_;
  }
  // descriptor_ is still -1 here, so the destructor would not close this descriptor.
  if (!fault_.empty()) {
    ::close(descriptor);
    return;
  }
  descriptor_ = descriptor;
  size_ = static_cast<std::uint64_t>(status.st_size);
}

InputFile::~InputFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::string InputFile::name_of_descriptor() const {
  // Holds only within this process and while this object lives.
  return "/proc/self/fd/" + std::to_string(descriptor_);
}

BytesRead InputFile::read_at(std::uint64_t offset, std::size_t length) const {
  BytesRead read;
  read.bytes.resize(length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t part = ::pread(descriptor_, read.bytes.data() + got, length - got,
                                 static_cast<off_t>(offset + got));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) {
      read.fault =
          "read error after " + std::to_string(offset + got) + " bytes: " + std::strerror(errno);
      break;
    }
    // The end of the file is no fault: 100 bytes asked at offset 950 of a 1000-byte file give 50.
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  read.bytes.resize(got);
  return read;
}

BytesRead InputFile::read_all() const {
  BytesRead read;
  char block[1 << 16];
  for (;;) {
    // The offset is what has been gathered so far; size_ is not consulted, so a file that has
    // grown is read to its present end.
    const ssize_t got =
        ::pread(descriptor_, block, sizeof block, static_cast<off_t>(read.bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      read.fault = "read error after " + std::to_string(read.bytes.size()) +
                   " bytes: " + std::strerror(errno);
      break;
    }
    if (got == 0) break;
    read.bytes.append(block, static_cast<std::size_t>(got));
  }
  return read;
}

}  // namespace ica
