// libFuzzer target for the BrainVision header and marker file: any bytes are parsed as a header
// and as a marker file. A header taken keeps the reader's promise (1 to 4096 channels, a rate
// within 0.001..1000000 Hz, a data file named without a folder, every resolution a finite number
// other than 0) and decodes a fixed data file into finite values or a refusal without values; a
// marker file taken gives events of finite onsets in onset order. A crash or a broken promise
// fails the run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/brainvision_file.h"

namespace ica {
namespace {

void broken(const char* promise) {
  std::fprintf(stderr, "the BrainVision reader broke its promise: %s\n", promise);
  std::abort();
}

void check_header(std::string_view text) {
  const BrainVisionHeader header = parse_brainvision_header(text);
  if (!header.fault.empty()) {
    if (!header.channels.empty()) broken("a refused header carries channels");
    return;
  }
  if (header.channels.empty() || header.channels.size() > 4096) broken("a channel count");
  if (!(header.sample_rate >= 1e-3 && header.sample_rate <= 1e6)) broken("a sample rate");
  if (header.data_file.empty() || header.data_file.find('/') != std::string::npos ||
      header.marker_file.find('/') != std::string::npos) {
    broken("a companion outside the folder");
  }
  for (const BrainVisionChannel& channel : header.channels) {
    if (!std::isfinite(channel.resolution) || channel.resolution == 0) broken("a resolution");
    if (channel.unit.empty()) broken("a channel without a unit");
  }
  // Whole samples of 1 to 8 channels of either sample size (840 x 4 bytes).
  static const std::string data = [] {
    std::string bytes(3360, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
    return bytes;
  }();
  const MatrixText samples = decode_brainvision_samples(header, data);
  if (!samples.fault.empty()) {
    if (samples.matrix.size() != 0) broken("a refusal carries values");
    return;
  }
  if (samples.matrix.rows() != static_cast<int>(header.channels.size())) broken("a row count");
  for (int i = 0; i < samples.matrix.size(); ++i) {
    if (!std::isfinite(samples.matrix._data()[i])) broken("a value is not finite");
  }
}

void check_markers(std::string_view text) {
  const BrainVisionMarkers markers = parse_brainvision_markers(text, 500);
  if (!markers.fault.empty()) {
    if (!markers.events.empty()) broken("a refused marker file carries events");
    return;
  }
  for (std::size_t e = 0; e < markers.events.size(); ++e) {
    const RecordingEvent& event = markers.events[e];
    if (!std::isfinite(event.onset) || !(event.duration >= 0)) broken("an event's time");
    if (e > 0 && markers.events[e - 1].onset > event.onset) broken("events out of order");
  }
}

}  // namespace
}  // namespace ica

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ica::check_header(text);
  ica::check_markers(text);
  return 0;
}
