// The files the programs write, each opened as their own: an output name holds nothing or a
// regular file the program may write, never a link, a directory, a FIFO or a device, and nothing
// is ever written through one name into a file that has another. A file is written in place (a
// run log, which grows as its search goes) or beside its target and renamed over it once complete
// (results, the checkpoint, converted files, pictures), so that the target is the old file or the
// new one, never a part of either.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "files/fault.h"

namespace ica {

// Whether `name` may be written as an output: nothing is there, or a regular file the program may
// write. The fault says what is there instead ("is a symbolic link; it is left as it is"). Sets
// `exists`, when given, to whether a file is there.
Status check_output_name(const std::string& name, bool* exists = nullptr);

struct OpenedOutput {
  int descriptor = -1;  // open for writing at the start of an empty file; -1 on a fault
  Status status;
};

// Opens `name` to be written from its start: a regular file is truncated, a missing one created,
// and one that has other names too (a hard link) is replaced by a new file, so that they keep
// their content. Refused, without opening it, when check_output_name refuses the name; a FIFO
// or a device is never opened, so nothing can block. An existing file is truncated without
// O_CREAT, which locks the directory against every other creation in it even when the file is
// there: a parallel batch creates many logs at once in one directory. A caller that knows nothing
// is there (`known_absent`) has it created without a look first.
OpenedOutput open_output_in_place(const std::string& name, bool known_absent = false);

// open_output_in_place, as a stream for writing ("w").
struct OpenedStream {
  std::FILE* stream = nullptr;  // nullptr on a fault
  Status status;
};
OpenedStream open_output_stream_in_place(const std::string& name, bool known_absent = false);

enum class TemporaryName {
  // partial_name(target), created exclusively: a second writer of the same target fails instead
  // of mixing in, and what a killed run left is found by name.
  fixed,
  // unique_partial_name(target, ...), for programs that may run side by side on one target.
  unique,
};

enum class Durability {
  deferred,   // on the disk once the caller syncs the file system (the batch's checkpoint)
  immediate,  // on the disk when finish() and replace_target() return
};

// A new version of `target`, written beside it under a temporary name and renamed over it only
// when complete. The temporary file is created exclusively and not through a link, and removed on
// every path unless it replaced the target.
class ReplacementFile {
 public:
  ReplacementFile(std::string target, TemporaryName naming);
  ~ReplacementFile();
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Empty unless the temporary file could not be created; `file` is the name tried.
  const Status& status() const { return status_; }
  const std::string& target() const { return target_; }
  const std::string& temporary_name() const { return temporary_; }
  // Open for writing until finish(); -1 when it could not be created.
  int descriptor() const { return descriptor_; }
  // A buffered stream over the descriptor, made on the first call; nullptr when it cannot be.
  // Written either through it or through write(), not both.
  std::FILE* stream();

  // Writes all of `bytes`; on a short write the fault is the system's reason (ENOSPC on a full
  // disk), never an error left over from an earlier call.
  Status write(std::string_view bytes);

  // Ends the writing: what is buffered goes to the system, with Durability::immediate to the
  // disk, and the file is closed, still under its temporary name, which must still be its own
  // (a library that writes by name is handed temporary_name() and may have written it). On a
  // fault the temporary file is removed.
  Status finish(Durability durability);

  // Leaves the finished file under its temporary name, for a caller that renames it in steps of
  // its own; returns that name. The file is no longer removed here.
  std::string keep_temporary();

  // Renames the finished file over the target, which check_output_name must still accept; with
  // Durability::immediate the directory's entries go to the disk too. On a fault the target is
  // left as it was and the temporary file is removed.
  Status replace_target(Durability durability);

 private:
  void discard();

  std::string target_;
  std::string temporary_;  // empty once renamed over the target or removed
  int descriptor_ = -1;
  std::FILE* stream_ = nullptr;
  Status status_;
};

}  // namespace ica
