// A generated recording whose components are known, for the artefact rules: 30 s at 256 Hz of
// 20 components, 0 a blink every 3-5 s, 1 a heartbeat at 72 a minute, 2 muscle bursts (white
// noise, differenced, in bursts of 1 s), 3 a waxing 10 Hz rhythm and 16 of 1/f activity (AR(1)
// noise of unit variance), mixed into 20 channels of which 0 is frontal (Fp1) and 19 an ECG
// electrode. With `weak_blink`, Fp1 also holds a large slow sway and mains hum, so that the
// blink correlates with it below 0.7 unless both are band-passed.
#pragma once

#include <itpp/base/mat.h>

namespace ica {

constexpr double kArtefactRecordingRate = 256;

struct ArtefactRecording {
  itpp::mat components;
  itpp::mat mixtures;
};

ArtefactRecording artefact_recording(unsigned seed, bool weak_blink);

}  // namespace ica
