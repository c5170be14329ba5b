// libFuzzer target for the biosignal reader: the first byte picks EDF, BDF, GDF or BrainVision,
// the rest is the file (for BrainVision the header, beside a fixed data and marker file). Any
// bytes either yield a recording that keeps the reader's promise (finite values, a label per
// channel, a sample rate within the bounds read, events of finite times in onset order) or a
// refusal with a reason and no values; a crash, a hang or output of the library's own fails the
// run.
#include <pthread.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "formats/biosignal_file.h"

namespace ica {
namespace {

void broken(const char* promise) {
  std::fprintf(stderr, "read_biosignal broke its contract: %s\n", promise);
  std::abort();
}

void write_bytes(const std::string& name, const char* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  if (!out) broken("the fuzz input could not be written to a file");
}

char scratch_name[] = "/tmp/read_biosignal_fuzzer.XXXXXX";

// Runs when libFuzzer ends the run; a crash leaves the directory with the input in it.
void remove_scratch_directory() {
  for (const char* file : {"rec.edf", "rec.bdf", "rec.gdf", "rec.vhdr", "rec.eeg", "rec.vmrk"}) {
    std::remove((std::string(scratch_name) + "/" + file).c_str());
  }
  ::rmdir(scratch_name);
}

// The reader runs the library in a child process, which inherits the fuzzer's death callback: a
// sanitizer report there would be saved as a crash of the target, though the child's death is
// the refusal the reader promises. The child ends at once instead, as the reader expects.
extern "C" void __sanitizer_set_death_callback(void (*callback)());
void end_child_at_once() {
  ::_exit(1);
}
void in_child() {
  __sanitizer_set_death_callback(end_child_at_once);
}
const int child_set_up = ::pthread_atfork(nullptr, nullptr, in_child);

// A directory of the process's own, made once: the reader reads by name.
const std::string& scratch_directory() {
  static const std::string directory = [] {
    char* const name = scratch_name;
    if (::mkdtemp(name) == nullptr) broken("no scratch directory");
    std::atexit(remove_scratch_directory);
    // Eight 16-bit samples of two channels, and markers that say nothing.
    const std::string data(32, '\x01');
    write_bytes(std::string(name) + "/rec.eeg", data.data(), data.size());
    const std::string markers = "Brain Vision Data Exchange Marker File, Version 1.0\n";
    write_bytes(std::string(name) + "/rec.vmrk", markers.data(), markers.size());
    return std::string(name);
  }();
  return directory;
}

int check_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const struct {
    BiosignalFormat format;
    const char* name;
  } kFormats[] = {{BiosignalFormat::edf, "rec.edf"},
                  {BiosignalFormat::bdf, "rec.bdf"},
                  {BiosignalFormat::gdf, "rec.gdf"},
                  {BiosignalFormat::brainvision, "rec.vhdr"}};
  const auto& chosen = kFormats[data[0] % 4];
  const std::string name = scratch_directory() + "/" + chosen.name;
  write_bytes(name, reinterpret_cast<const char*>(data + 1), size - 1);
  const BiosignalRead read = read_biosignal(name, chosen.format);
  if (!read.fault.empty()) {
    if (read.matrix.size() != 0) broken("a refusal carries values");
    return 0;
  }
  if (read.matrix.rows() < 1 || read.matrix.cols() < 1) broken("a recording without values");
  if (static_cast<int>(read.header.labels.size()) != read.matrix.rows()) {
    broken("a channel without a label");
  }
  if (!(read.header.sample_rate >= 1e-3 && read.header.sample_rate <= 1e6)) {
    broken("a recording without a sample rate within 1e-3..1e6 Hz");
  }
  for (std::size_t e = 0; e < read.header.events.size(); ++e) {
    const RecordingEvent& event = read.header.events[e];
    if (!std::isfinite(event.onset) || !(event.duration >= 0) || !std::isfinite(event.duration)) {
      broken("an event without a finite onset and duration");
    }
    if (e > 0 && event.onset < read.header.events[e - 1].onset) broken("events out of order");
  }
  const double* const values = read.matrix._data();
  for (int i = 0; i < read.matrix.size(); ++i) {
    if (!std::isfinite(values[i])) broken("a value is not finite");
  }
  return 0;
}

}  // namespace
}  // namespace ica

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ica::check_input(data, size);
}
