// GDF recordings: the structure of a file checked before the biosignal library reads it, and the
// files written, which MNE-Python, the library and read_biosignal all read.
#pragma once

#include <cstdint>
#include <string>

#include <itpp/base/mat.h>

#include "files/input_file.h"
#include "formats/recording_header.h"

namespace ica {

struct GdfLayout {
  int channels = 0;
  std::int64_t samples = 0;  // per channel
  std::string fault;         // "where: what", empty when the library may read the file
};

// The header of the GDF 2 or 3 file `file` checked, every field and range, with a data part that
// fills the file as its layout says, then an event table or nothing: the library trusts what a
// header says. Channels of different sample rates are refused, naming them.
GdfLayout check_gdf(const InputFile& file);

// Whether GDF has a code (PhysDimCode) for `unit`, "µ" written as "u"; the units it has none for
// are written as none.
bool gdf_codes_unit(const std::string& unit);

struct GdfWrite {
  std::string bytes;
  // What readers will show other than the header gave it: the codes given to events' texts.
  std::string warning;
  std::string fault;
};

// The GDF 2.20 file of `matrix` (finite values, a channel per row) with `header`'s labels, units,
// transducers, rate, patient, recording, start and events: 64-bit float samples in one data
// record, whose duration is a fraction that states the rate exactly, and no tagged header fields,
// which MNE-Python cannot read. An event keeps its text where that is a code: a whole number from
// 1 to 65535, or the library's description of one of GDF's standard codes. GDF keeps no other
// text that MNE-Python reads, so each other text is given a code of its own from 1 to 255, which
// `warning` lists.
GdfWrite format_gdf(const itpp::mat& matrix, const RecordingHeader& header);

}  // namespace ica
