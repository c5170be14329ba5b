/*
 * Keeps a batch's place, the next input and the generator state, in a file that outlives a stopped
 * run. A resume reads it before the first input, each completed input may renew it, and the end of
 * the batch removes it. The three share the record's `ours` flag, which a resume or a successful
 * write sets and which lets the removal skip reading the file.
 */
#include "batch/batch_checkpoint.h"

#include <cstdio>

#include "files/durability.h"
#include "search/generator.h"

namespace ica {

namespace {

// Why `found` is not a checkpoint the batch of `expected` can go on from; empty when it is.
std::string refusal(const Checkpoint& found, const Checkpoint& expected,
                    const std::function<bool(const InputIndex&)>& in_range) {
  if (found.program != expected.program) {
    return "it is the checkpoint of " + found.program + ", not of " + expected.program;
  }
  if (found.answers != expected.answers) {
    return "its batch had the answers " + found.answers + ", not " + expected.answers;
  }
  if (found.settings != expected.settings) {
    return "its batch had the settings " + found.settings + ", not " + expected.settings;
  }
  if (!in_range(found.next)) return "its next input is not in the range";
  return generator_state_fault(found.state);
}

}  // namespace

ResumePoint resume_point(BatchCheckpoint& record,
                         const std::function<bool(const InputIndex&)>& in_range) {
  ResumePoint point;
  const CheckpointFile file = read_checkpoint_file(record.name);
  if (!file.found) return point;
  std::string reason = file.fault;
  CheckpointReading reading;
  if (reason.empty()) {
    reading = read_checkpoint(file.text);
    reason = reading.fault;
  }
  // Each check runs only while no reason is set, so the first fault is the one told and a
  // checkpoint that failed to parse is never compared.
  if (reason.empty()) reason = refusal(reading.checkpoint, record.checkpoint, in_range);
  if (!reason.empty()) {
    point.fault = "cannot resume from " + record.name + ": " + reason;
    return point;
  }
  point.next = reading.checkpoint.next;
  point.state = reading.checkpoint.state;
  record.ours = true;
  return point;
}

std::string record_after_input(BatchCheckpoint& record, const std::optional<InputIndex>& next,
                               const GeneratorState& state, std::ostream& console) {
  if (!next) return "";
  const auto now = std::chrono::steady_clock::now();
  // With an interval of 1000 ms and a write at 0, an input done at 400 is skipped and one at 1100
  // recorded.
  if (record.written && now - *record.written < record.interval) return "";
  record.checkpoint.next = *next;
  record.checkpoint.state = state;
  console << std::flush;
  const Status saved = record.writer(record.name, record.checkpoint);
  // Set after a failed write too, so a failing disk is tried once an interval, not after every
  // input.
  record.written = now;
  record.ours = record.ours || saved.ok();
  if (saved.ok() || record.fault_told) return "";
  record.fault_told = true;
  return record.checkpoint.program + ": cannot write the checkpoint " + record.name + ": " +
         saved.fault + "\n";
}

void remove_finished_checkpoint(const BatchCheckpoint& record) {
  if (!record.ours) {
    const CheckpointFile file = read_checkpoint_file(record.name);
    if (!file.found || !file.fault.empty()) return;
    const CheckpointReading reading = read_checkpoint(file.text);
    // Settings are not compared: a checkpoint that differs only in them is removed too.
    if (!reading.fault.empty() || reading.checkpoint.program != record.checkpoint.program ||
        reading.checkpoint.answers != record.checkpoint.answers) {
      return;
    }
  }
  if (std::remove(record.name.c_str()) == 0) sync_directory_of(record.name);
}

}  // namespace ica
