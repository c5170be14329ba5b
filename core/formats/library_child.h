// A library call run in a child process, so that a file the library cannot take ends in a
// refusal, never in a crash, a hang or output of its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/recording_header.h"

namespace ica {

struct ChildLimits {
  long cpu_seconds = 30;
  // A child blocked in a system call uses no CPU time; the parent ends it after this long.
  long wall_seconds = 60;
};

struct ChildAnswer {
  std::string bytes;    // what the work returned, when it ended normally
  std::string failure;  // "it took too long", the signal that ended it, or "no answer"; empty
                        // when the work returned
};

// Runs `work` in a child with its standard output and error sent to /dev/null and the default
// actions of the crash signals, under `limits`; the parent waits for the bytes it returns.
ChildAnswer run_in_child(const std::function<std::string()>& work, const ChildLimits& limits);

// The bytes a child answers with: sizes, doubles and texts one after the other, in the machine's
// own byte order (parent and child are one program).
struct ChildMessage {
  std::string bytes;
  void put_size(std::uint64_t value) { bytes.append(reinterpret_cast<const char*>(&value), 8); }
  void put_double(double value) { bytes.append(reinterpret_cast<const char*>(&value), 8); }
  void put_text(std::string_view text) {
    put_size(text.size());
    bytes += text;
  }
  // One of a run of events, which begins with put_size of their count.
  void put_event(double onset, double duration, std::string_view description) {
    put_double(onset);
    put_double(duration);
    put_text(description);
  }
};

// Reads a ChildMessage back; once it runs short, `ok` is false and every value is empty.
struct ChildMessageReader {
  std::string_view bytes;
  bool ok = true;
  std::uint64_t size() {
    if (bytes.size() < 8) return ok = false, 0;
    std::uint64_t value;
    std::memcpy(&value, bytes.data(), 8);
    bytes.remove_prefix(8);
    return value;
  }
  double real() {
    if (bytes.size() < 8) return ok = false, 0;
    double value;
    std::memcpy(&value, bytes.data(), 8);
    bytes.remove_prefix(8);
    return value;
  }
  // A text as a view into the message, for a block of values too large to copy.
  std::string_view text_view() {
    const std::uint64_t length = size();
    if (!ok || bytes.size() < length) return ok = false, std::string_view();
    const std::string_view value = bytes.substr(0, length);
    bytes.remove_prefix(length);
    return value;
  }
  std::string text() { return std::string(text_view()); }
  // A run of events: their count, then each as put_event wrote it.
  std::vector<RecordingEvent> events() {
    std::vector<RecordingEvent> read;
    const std::uint64_t count = size();
    for (std::uint64_t e = 0; e < count && ok; ++e) {
      RecordingEvent event;
      event.onset = real();
      event.duration = real();
      event.description = text();
      read.push_back(std::move(event));
    }
    return read;
  }
};

}  // namespace ica
