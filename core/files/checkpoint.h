// The checkpoint of a batch: after every input that is complete, what a stopped run needs to go
// on exactly where it was, written atomically beside the inputs, with a checksum over the rest of
// the file so that a file cut short, damaged or edited is told from one the batch wrote.
#pragma once

#include <string>
#include <string_view>

#include "files/fault.h"
#include "files/file_names.h"
#include "files/generator_state.h"

namespace ica {

struct Checkpoint {
  std::string program;   // which batch program wrote it
  std::string answers;   // the operator's answers, as they would be typed
  std::string settings;  // every setting that changes a file, as the command line gave them
  InputIndex next;       // the first input not yet complete
  GeneratorState state;  // the generator state it starts from
};

std::string checkpoint_text(const Checkpoint& checkpoint);

struct CheckpointReading {
  Checkpoint checkpoint;
  std::string fault;  // empty when the text is a checkpoint whose checksum matches
};
// Reads a checkpoint's text; one of the earlier version, which had no checksum, is refused as
// such.
CheckpointReading read_checkpoint(std::string_view text);

// The text of the checkpoint file `name`, read without following a link and without waiting on a
// FIFO or a device, which are refused as not regular files.
struct CheckpointFile {
  bool found = false;  // false when there is no file of that name
  std::string text;
  std::string fault;  // empty when the file was read
};
CheckpointFile read_checkpoint_file(const std::string& name);

// Writes the checkpoint under a temporary name and renames it into place, so that a run stopped
// at any moment leaves the previous checkpoint or this one, never a part of either. Before the
// rename everything written to the file system, the files of the inputs it calls complete among
// them, goes to the disk: after a power loss too a checkpoint is whole and its inputs are there.
// A checkpoint name that is not a regular file (a link, a FIFO) is refused and left as it is.
Status write_checkpoint(const std::string& name, const Checkpoint& checkpoint);

}  // namespace ica
