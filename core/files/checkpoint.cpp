#include "files/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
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

const std::string kFormat = "ICA batch checkpoint 2";
// Had no checksum: cannot be told from a file damaged or edited since.
const std::string kEarlierFormat = "ICA batch checkpoint 1";
const std::string kProgram = "program : ";
const std::string kAnswers = "answers : ";
const std::string kSettings = "settings : ";
const std::string kNext = "next input : ";
const std::string kState = "generator state : ";
const std::string kChecksum = "checksum : ";
// Far beyond any checkpoint: its generator state is a few kilobytes.
constexpr std::size_t kLongestCheckpoint = 1 << 20;

// 64-bit FNV-1a: not to withstand a forger, but so that no edit or damage goes unseen by chance.
std::string checksum_of(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return format_text("%016llx", static_cast<unsigned long long>(hash));
}

// The text before the checksum line when that line holds its checksum.
std::optional<std::string_view> checked_body(std::string_view text, std::string& fault) {
  if (text.empty() || text.back() != '\n') {
    fault = "it is cut short";
    return std::nullopt;
  }
  const std::size_t line_start = text.rfind('\n', text.size() - 2);
  const std::size_t start = line_start == std::string_view::npos ? 0 : line_start + 1;
  const std::string_view line = text.substr(start, text.size() - 1 - start);
  if (line.compare(0, kChecksum.size(), kChecksum) != 0) {
    fault = "it is cut short: it has no checksum line";
    return std::nullopt;
  }
  const std::string_view body = text.substr(0, start);
  if (line.substr(kChecksum.size()) != checksum_of(body)) {
    fault = "its checksum does not match its text: it was damaged or changed";
    return std::nullopt;
  }
  return body;
}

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
  const std::string body = kFormat + "\n" + kProgram + checkpoint.program + "\n" + kAnswers +
                           checkpoint.answers + "\n" + kSettings + checkpoint.settings + "\n" +
                           kNext + next_text(checkpoint.next) + "\n" + kState + state + "\n";
  return body + kChecksum + checksum_of(body) + "\n";
}

CheckpointReading read_checkpoint(std::string_view text) {
  CheckpointReading reading;
  const std::string_view first_line = text.substr(0, text.find('\n'));
  if (first_line == kEarlierFormat) {
    reading.fault =
        "it was written by an earlier version, without a checksum, so it cannot be told from a "
        "damaged file";
    return reading;
  }
  if (first_line != kFormat) {
    reading.fault = "it is not a checkpoint";
    return reading;
  }
  const std::optional<std::string_view> body = checked_body(text, reading.fault);
  if (!body) return reading;
  std::istringstream lines{std::string(*body)};
  std::string line;
  std::getline(lines, line);
  const std::string* const keys[] = {&kProgram, &kAnswers, &kSettings, &kNext, &kState};
  std::string values[5];
  for (int i = 0; i < 5; ++i) {
    if (!std::getline(lines, line) || line.compare(0, keys[i]->size(), *keys[i]) != 0) {
      reading.fault = "line " + std::to_string(i + 2) + " is not \"" + *keys[i] + "...\"";
      return reading;
    }
    values[i] = line.substr(keys[i]->size());
  }
  if (std::getline(lines, line)) {
    reading.fault = "line 7 is not \"" + kChecksum + "...\"";
    return reading;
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

CheckpointFile read_checkpoint_file(const std::string& name) {
  CheckpointFile file;
  // Not blocking: a FIFO without a writer would hold the batch for ever before it is refused.
  const int descriptor =
      ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    file.found = errno != ENOENT;
    if (file.found) file.fault = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return file;
  }
  file.found = true;
  struct stat status;
  if (::fstat(descriptor, &status) != 0) {
    file.fault = std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    file.fault = "it is not a regular file";
  } else if (static_cast<std::uint64_t>(status.st_size) > kLongestCheckpoint) {
    file.fault = "it is too long to be a checkpoint";
  } else {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) file.fault = std::strerror(errno);
      if (got <= 0) break;
      file.text.append(buffer, static_cast<std::size_t>(got));
      if (file.text.size() > kLongestCheckpoint) {
        file.fault = "it is too long to be a checkpoint";
        break;
      }
    }
  }
  ::close(descriptor);
  if (!file.fault.empty()) file.text.clear();
  return file;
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
