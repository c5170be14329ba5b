// The checkpoint policy of a batch: when it writes its checkpoint, what --resume accepts from one,
// which checkpoint is the batch's own, and when that goes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "files/checkpoint.h"
#include "files/fault.h"
#include "files/file_names.h"
#include "files/generator_state.h"

namespace ica {

// Checkpoints are written after inputs that are complete, but not more often than this: each
// waits until everything written before it is on the disk, which would slow a batch of many small
// inputs, and a stopped run that resumes redoes at most what this interval held.
constexpr std::chrono::milliseconds kCheckpointInterval{1000};

// Writes a checkpoint; the stand-in of a test may fail on purpose.
using CheckpointWriter = std::function<Status(const std::string& name, const Checkpoint&)>;

// The checkpoint of one batch as it goes.
struct BatchCheckpoint {
  std::string name;
  Checkpoint checkpoint;  // the program, answers and settings of this batch
  std::chrono::milliseconds interval = kCheckpointInterval;
  CheckpointWriter writer = write_checkpoint;
  // None before the first record: the first complete input is recorded at once.
  std::optional<std::chrono::steady_clock::time_point> written;
  bool ours = false;  // this batch wrote it or resumed from it, so it removes it at its end
  bool fault_told = false;
};

// Where a resumed batch goes on: nothing when there is no checkpoint (the batch starts from its
// first input), or the next input and the generator state, or why the checkpoint cannot be gone
// on from: damaged, unreadable, or of another batch.
struct ResumePoint {
  std::optional<InputIndex> next;
  std::optional<GeneratorState> state;
  std::string fault;  // "cannot resume from NAME: reason", for standard error with exit status 2
};
// Reads the batch's checkpoint; `in_range` tells whether an input is one of the batch's. Touches
// nothing; marks the checkpoint ours when the batch goes on from it.
ResumePoint resume_point(BatchCheckpoint& record,
                         const std::function<bool(const InputIndex&)>& in_range);

// Records that every input before `next` is complete, with the generator state after them,
// unless the last record is more recent than the interval; nothing after the last input. Flushes
// `console` first, so that what the checkpoint calls complete has been shown. Returns what
// standard error is to show: the first fault, once.
std::string record_after_input(BatchCheckpoint& record, const std::optional<InputIndex>& next,
                               const GeneratorState& state, std::ostream& console);

// For a batch that went through all its inputs: removes its checkpoint when it is its own, or when
// it is one of a stopped batch of the same program and answers, whose inputs this batch has all
// written anew (going on from it would mix two runs). A checkpoint of the other program, which
// shares the name, stays.
void remove_finished_checkpoint(const BatchCheckpoint& record);

}  // namespace ica
