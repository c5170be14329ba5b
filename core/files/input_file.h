// An input file opened as the programs open every input: a regular file only, opened without
// blocking, and held open so that what is checked is what is read.
#pragma once

#include <cstdint>
#include <string>

namespace ica {

struct BytesRead {
  std::string bytes;
  std::string fault;  // "read error after N bytes: why", empty on success
};

// Opened without blocking, as a FIFO without a writer would block the open itself; a FIFO, a
// device or a directory is refused, so that nothing can block or never end.
// Whether a symbolic link is opened as the file it leads to; a file that another names beside
// itself (a recording's data file) is taken only as itself, so that it cannot lead elsewhere.
enum class Links { followed, refused };

class InputFile {
 public:
  // A refused link is the fault "is a symbolic link".
  explicit InputFile(const std::string& name, Links links = Links::followed);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // "cannot open: why", "cannot read: is a directory", "cannot read: not a regular file"; empty
  // when the file is open.
  const std::string& fault() const { return fault_; }
  // The reason alone, for messages of another form: "No such file or directory", "Is a
  // directory", "not a regular file".
  const std::string& reason() const { return reason_; }
  int descriptor() const { return descriptor_; }
  std::uint64_t size() const { return size_; }  // when it was opened

  // The name by which a library that opens files by name reaches this very file, whatever
  // happens to the name it was opened by.
  std::string name_of_descriptor() const;

  // `length` bytes from `offset`, fewer only where the file ends.
  BytesRead read_at(std::uint64_t offset, std::size_t length) const;
  BytesRead read_all() const;

 private:
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
  std::string reason_;
  std::string fault_;
};

}  // namespace ica
