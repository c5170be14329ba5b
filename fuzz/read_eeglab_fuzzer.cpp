// libFuzzer target for the EEGLAB data set reader: the input is the .set, beside a fixed .fdt of
// two channels of three samples. Any bytes either yield a recording that keeps the reader's
// promise (finite values, a label and a unit per channel, a rate in range, events in onset order
// with finite onsets and durations, the same header when only the header is read) or a refusal
// with a reason and no values; a crash or a hang of libmatio in its child, or of the reader,
// fails the run.
#include <cstdint>
#include <string>

#include "formats/eeglab_file.h"
#include "recording_fuzzing.h"

namespace ica {

const char* const fuzzing::kReader = "read_eeglab";

namespace {

const std::string& scratch_directory() {
  static const std::string directory = [] {
    // Six float32 samples of 1.5, little-endian.
    std::string samples;
    for (int i = 0; i < 6; ++i) samples += std::string("\x00\x00\xc0\x3f", 4);
    return fuzzing::make_scratch_directory("read_eeglab_fuzzer", {"rec.set", "rec.fdt"},
                                           {{"rec.fdt", samples}});
  }();
  return directory;
}

int check_input(const std::uint8_t* data, std::size_t size) {
  const std::string name = scratch_directory() + "/rec.set";
  fuzzing::write_bytes(name, reinterpret_cast<const char*>(data), size);
  const BiosignalRead read = read_eeglab(name);
  fuzzing::check_recording(read);
  if (read.fault.empty()) {
    const BiosignalRead header = read_eeglab(name, true);
    if (!header.fault.empty() || header.matrix.size() != 0 ||
        header.header.labels != read.header.labels ||
        header.header.events.size() != read.header.events.size()) {
      fuzzing::broken("the header alone is not the header of the whole");
    }
  }
  return 0;
}

}  // namespace
}  // namespace ica

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ica::check_input(data, size);
}
