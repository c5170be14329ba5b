#include "files/checkpoint.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <system_error>
#include <vector>

#include "files/durability.h"
#include "files/output_file.h"
#include "files/text.h"

namespace ica {

namespace {

const std::string kFormat = "ICA batch checkpoint 1";
const std::string kProgram = "program : ";
const std::string kAnswers = "answers : ";
const std::string kSettings = "settings : ";
const std::string kNext = "next input : ";
const std::string kState = "generator state : ";

std::string next_text(const InputIndex& where) {
  return where.coord ? format_text("%d %d", where.index, *where.coord)
                     : format_text("%d", where.index);
}

std::optional<InputIndex> parse_next(const std::string& text) {
  const std::size_t blank = text.find(' ');
  InputIndex where;
  const std::optional<int> index = parse_printed_int(text.substr(0, blank));
  if (!index) return std::nullopt;
  where.index = *index;
  if (blank != std::string::npos) {
    where.coord = parse_printed_int(text.substr(blank + 1));
    if (!where.coord) return std::nullopt;
  }
  return where;
}

std::optional<GeneratorState> parse_state(const std::string& text) {
  std::vector<int> values;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    int value = 0;
    const std::from_chars_result read = std::from_chars(p, end, value);
    if (read.ec != std::errc()) return std::nullopt;
    values.push_back(value);
    p = read.ptr;
    if (p != end && *p++ != ' ') return std::nullopt;
  }
  if (values.empty()) return std::nullopt;
  GeneratorState state(static_cast<int>(values.size()));
  for (int i = 0; i < state.size(); ++i) state(i) = values[static_cast<std::size_t>(i)];
  return state;
}

}  // namespace

std::string checkpoint_text(const Checkpoint& checkpoint) {
  std::string state;
  for (int i = 0; i < checkpoint.state.size(); ++i) {
    state += (i == 0 ? "" : " ") + std::to_string(checkpoint.state(i));
  }
  return kFormat + "\n" + kProgram + checkpoint.program + "\n" + kAnswers + checkpoint.answers +
         "\n" + kSettings + checkpoint.settings + "\n" + kNext + next_text(checkpoint.next) + "\n" +
         kState + state + "\n";
}

CheckpointReading read_checkpoint(std::string_view text) {
  CheckpointReading reading;
  std::istringstream lines{std::string(text)};
  std::string line;
  const std::string* const keys[] = {&kProgram, &kAnswers, &kSettings, &kNext, &kState};
  std::string values[5];
  if (!std::getline(lines, line) || line != kFormat) {
    reading.fault = "not a checkpoint of this version";
    return reading;
  }
  for (int i = 0; i < 5; ++i) {
    if (!std::getline(lines, line) || line.compare(0, keys[i]->size(), *keys[i]) != 0) {
      reading.fault = "line " + std::to_string(i + 2) + " is not \"" + *keys[i] + "...\"";
      return reading;
    }
    values[i] = line.substr(keys[i]->size());
  }
  Checkpoint& checkpoint = reading.checkpoint;
  checkpoint.program = values[0];
  checkpoint.answers = values[1];
  checkpoint.settings = values[2];
  const std::optional<InputIndex> next = parse_next(values[3]);
  const std::optional<GeneratorState> state = parse_state(values[4]);
  if (!next || !state) {
    reading.fault = !next ? "the next input is not an index" : "the generator state is damaged";
    return reading;
  }
  checkpoint.next = *next;
  checkpoint.state = *state;
  return reading;
}

Status write_checkpoint(const std::string& name, const Checkpoint& checkpoint) {
  // Judged first, so that nothing is written for a name that cannot be replaced.
  Status status = check_output_name(name);
  if (!status.ok()) return failure(status.fault, name);
  // A partial checkpoint left by a killed run is ours to replace; a link under its name is
  // removed, never written through.
  ::unlink(partial_name(name).c_str());
  ReplacementFile file(name, TemporaryName::fixed);
  status = file.status();
  if (status.ok()) status = file.write(checkpoint_text(checkpoint));
  if (status.ok()) status = file.finish(Durability::deferred);
  // One sync for the checkpoint and for every file written before it, the results and logs it
  // calls complete among them; then the rename, with the directory, so that a power loss leaves
  // the previous checkpoint or this one, and the inputs either calls complete.
  if (status.ok()) status = sync_file_system_of(name);
  if (status.ok()) status = file.replace_target(Durability::immediate);
  return failure(status.fault, name);
}

}  // namespace ica
