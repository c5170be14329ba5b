// What the fuzz targets of the recording readers share: the report of a broken promise, a scratch
// directory of the process's own (the readers read by name), the end of a library's child at once
// on a sanitizer's report, and the promise every read of a recording keeps.
#pragma once

#include <pthread.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/biosignal_file.h"
#include "formats/edf_file.h"

namespace ica::fuzzing {

// The reader a target drives, as its reports name it; each target defines it.
extern const char* const kReader;

[[noreturn]] inline void broken(const char* promise) {
  std::fprintf(stderr, "%s broke its contract: %s\n", kReader, promise);
  std::abort();
}

inline void write_bytes(const std::string& name, const char* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  if (!out) broken("the fuzz input could not be written to a file");
}

// The reader runs the library in a child process, which inherits the fuzzer's death callback: a
// sanitizer report there would be saved as a crash of the target, though the child's death is
// the refusal the reader promises. The child ends at once instead, as the reader expects.
extern "C" void __sanitizer_set_death_callback(void (*callback)());
inline void end_child_at_once() {
  ::_exit(1);
}
inline void in_child() {
  __sanitizer_set_death_callback(end_child_at_once);
}

struct ScratchFiles {
  std::string directory;
  std::vector<std::string> names;
};

inline ScratchFiles& scratch_files() {
  static ScratchFiles files;
  return files;
}

// Runs when libFuzzer ends the run; a crash leaves the directory with the input in it.
inline void remove_scratch_directory() {
  const ScratchFiles& files = scratch_files();
  for (const std::string& name : files.names) {
    std::remove((files.directory + "/" + name).c_str());
  }
  ::rmdir(files.directory.c_str());
}

// Makes the directory of the run for `target`, before its first read: `names` are every file a run
// writes in it, `fixed` the files (name and bytes) that stay as they are written now. The children
// forked from here on end at once on a sanitizer's report.
inline std::string make_scratch_directory(
    const std::string& target, const std::vector<std::string>& names,
    const std::vector<std::pair<std::string, std::string>>& fixed) {
  if (::pthread_atfork(nullptr, nullptr, in_child) != 0) broken("no handler for the children");
  ScratchFiles& files = scratch_files();
  files.directory = "/tmp/" + target + ".XXXXXX";
  if (::mkdtemp(files.directory.data()) == nullptr) broken("no scratch directory");
  files.names = names;
  std::atexit(remove_scratch_directory);
  for (const auto& [name, bytes] : fixed) {
    write_bytes(files.directory + "/" + name, bytes.data(), bytes.size());
  }
  return files.directory;
}

// A recording that keeps the readers' promise (finite values, a label and a unit per channel, a
// sample rate in range, events of finite times in onset order), or a refusal without values.
inline void check_recording(const BiosignalRead& read) {
  if (!read.fault.empty()) {
    if (read.matrix.size() != 0) broken("a refusal came with values");
    return;
  }
  const RecordingHeader& header = read.header;
  if (read.matrix.rows() < 1 || read.matrix.cols() < 1) broken("no values without a refusal");
  if (static_cast<int>(header.labels.size()) != read.matrix.rows() ||
      header.units.size() != header.labels.size()) {
    broken("not a label and a unit per channel");
  }
  if (!(header.sample_rate >= kLowestSampleRate && header.sample_rate <= kHighestSampleRate)) {
    broken("a sample rate out of range");
  }
  for (int i = 0; i < read.matrix.size(); ++i) {
    if (!std::isfinite(read.matrix._data()[i])) broken("a value that is not finite");
  }
  for (std::size_t e = 0; e < header.events.size(); ++e) {
    const RecordingEvent& event = header.events[e];
    if (!std::isfinite(event.onset) || !std::isfinite(event.duration) || event.duration < 0) {
      broken("an event without a finite onset and duration");
    }
    if (e > 0 && event.onset < header.events[e - 1].onset) broken("events out of onset order");
  }
}

}  // namespace ica::fuzzing
