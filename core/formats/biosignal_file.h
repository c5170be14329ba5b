// Biosignal recordings (EDF, EDF+, BDF, GDF, BrainVision, EEGLAB) read through their one entry,
// a channel per row in the physical units the file states; GDF read through the BioSig library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <itpp/base/mat.h>

#include "files/fault.h"
#include "formats/channel_choice.h"
#include "formats/recording_header.h"

namespace ica {

enum class BiosignalFormat { edf, bdf, gdf, brainvision, eeglab };

// The format an extension names (lower case, without the dot: "edf", "bdf", "gdf", "vhdr",
// "set").
std::optional<BiosignalFormat> biosignal_format_of_extension(std::string_view extension);

// ".edf .bdf .gdf .vhdr .set", for messages and help.
std::string biosignal_extensions();

struct BiosignalRead {
  itpp::mat matrix;  // empty when only the header was asked for
  RecordingHeader header;
  std::string note;  // what was left out of the matrix, for a line of the report
  ChannelRefusal channels_refused = ChannelRefusal::none;  // when that is the fault
  std::string fault;  // "where: what" (the caller names the file), empty on success
};

// Reads the recording `file_name`, which must be of `format` by its content too, with its
// events. EDF, EDF+ and BDF are read here (formats/edf_file.h). For the others the library
// trusts what a header says, so the header's structure is checked here first (every field and
// range, a data part that fills the file as its layout says, BrainVision's data and marker files
// beside the header and named without a directory); the library then runs in a child process
// under CPU and wall-clock limits, so that a file it cannot take ends in a refusal, never in a
// crash, a hang or output of its own, and opens the very file that was checked. Channels of
// different sample rates are refused, naming them. With `header_only`, the samples are not read.
// `channels` picks channels as choose_channels does (formats/channel_choice.h); empty for all.
// EEGLAB data sets are read by read_eeglab (formats/eeglab_file.h).
BiosignalRead read_biosignal(const std::string& file_name, BiosignalFormat format,
                             bool header_only = false, std::string_view channels = {});

// The version of the BioSig library, for --version: "2.5.0".
std::string biosig_version();

}  // namespace ica
