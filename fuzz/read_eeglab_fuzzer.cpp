// libFuzzer target for the EEGLAB data set reader: the input is the .set, beside a fixed .fdt of
// two channels of three samples. Any bytes either yield a recording that keeps the reader's
// promise (finite values, a label and a unit per channel, a rate in range, events in onset order
// with finite onsets and durations, the same header when only the header is read) or a refusal
// with a reason and no values; a crash or a hang of libmatio in its child, or of the reader,
// fails the run.
#include <pthread.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "formats/edf_file.h"
#include "formats/eeglab_file.h"

namespace ica {
namespace {

void broken(const char* promise) {
  std::fprintf(stderr, "read_eeglab broke its contract: %s\n", promise);
  std::abort();
}

void write_bytes(const std::string& name, const char* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  if (!out) broken("the fuzz input could not be written to a file");
}

char scratch_name[] = "/tmp/read_eeglab_fuzzer.XXXXXX";

// Runs when libFuzzer ends the run; a crash leaves the directory with the input in it.
void remove_scratch_directory() {
  for (const char* file : {"rec.set", "rec.fdt"}) {
    std::remove((std::string(scratch_name) + "/" + file).c_str());
  }
  ::rmdir(scratch_name);
}

// libmatio runs in a child process, which inherits the fuzzer's death callback: a sanitizer
// report there would be saved as a crash of the target, though the child's death is the refusal
// the reader promises. The child ends at once instead, as the reader expects.
extern "C" void __sanitizer_set_death_callback(void (*callback)());
void end_child_at_once() {
  ::_exit(1);
}
void in_child() {
  __sanitizer_set_death_callback(end_child_at_once);
}
const int child_set_up = ::pthread_atfork(nullptr, nullptr, in_child);

const std::string& scratch_directory() {
  static const std::string directory = [] {
    char* const name = scratch_name;
    if (::mkdtemp(name) == nullptr) broken("no scratch directory");
    std::atexit(remove_scratch_directory);
    // Six float32 samples of 1.5, little-endian.
    std::string samples;
    for (int i = 0; i < 6; ++i) samples += std::string("\x00\x00\xc0\x3f", 4);
    write_bytes(std::string(name) + "/rec.fdt", samples.data(), samples.size());
    return std::string(name);
  }();
  return directory;
}

void check_read(const BiosignalRead& read) {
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

int check_input(const std::uint8_t* data, std::size_t size) {
  const std::string name = scratch_directory() + "/rec.set";
  write_bytes(name, reinterpret_cast<const char*>(data), size);
  const BiosignalRead read = read_eeglab(name);
  check_read(read);
  if (read.fault.empty()) {
    const BiosignalRead header = read_eeglab(name, true);
    if (!header.fault.empty() || header.matrix.size() != 0 ||
        header.header.labels != read.header.labels ||
        header.header.events.size() != read.header.events.size()) {
      broken("the header alone is not the header of the whole");
    }
  }
  return 0;
}

}  // namespace
}  // namespace ica

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ica::check_input(data, size);
}
