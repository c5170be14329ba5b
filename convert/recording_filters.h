// The filters ica_convert applies to every channel before writing: a high-, low- or band-pass
// and the notches, designed at the rate of the input once it is read.
#pragma once

#include <vector>

#include "formats/conversion.h"

namespace ica {

struct RecordingFilters {
  double highpass = 0;  // hertz; 0 for none
  double lowpass = 0;   // hertz; 0 for none
  std::vector<double> notches;

  bool any() const { return highpass > 0 || lowpass > 0 || !notches.empty(); }
};

// The step that designs the filters at the channels' rate and applies them, the pass band
// first; its notes describe each filter, a line each.
ChannelStep filter_step(const RecordingFilters& filters);

}  // namespace ica
