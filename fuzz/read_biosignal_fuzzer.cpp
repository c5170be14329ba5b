// libFuzzer target for the biosignal reader: the first byte picks EDF, BDF, GDF or BrainVision,
// the rest is the file (for BrainVision the header, beside a fixed data and marker file). Any
// bytes either yield a recording that keeps the reader's promise (finite values, a label and a
// unit per channel, a sample rate within the bounds read, events of finite times in onset order)
// or a refusal with a reason and no values; a crash, a hang or output of the library's own fails
// the run.
#include <cstdint>
#include <string>

#include "formats/biosignal_file.h"
#include "recording_fuzzing.h"

namespace ica {

const char* const fuzzing::kReader = "read_biosignal";

namespace {

const std::string& scratch_directory() {
  // Eight 16-bit samples of two channels, and markers that say nothing.
  static const std::string directory = fuzzing::make_scratch_directory(
      "read_biosignal_fuzzer", {"rec.edf", "rec.bdf", "rec.gdf", "rec.vhdr", "rec.eeg", "rec.vmrk"},
      {{"rec.eeg", std::string(32, '\x01')},
       {"rec.vmrk", "Brain Vision Data Exchange Marker File, Version 1.0\n"}});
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
  fuzzing::write_bytes(name, reinterpret_cast<const char*>(data + 1), size - 1);
  fuzzing::check_recording(read_biosignal(name, chosen.format));
  return 0;
}

}  // namespace
}  // namespace ica

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return ica::check_input(data, size);
}
