// Audio files through libsndfile: a channel per row, a sample per column.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <itpp/base/mat.h>

namespace ica {

// What the audio reader got: the samples as libsndfile gives doubles (integer formats normalised
// to [-1, 1)) and the sample rate, or why not.
struct AudioRead {
  itpp::mat matrix;
  int sample_rate = 0;
  std::string fault;
};

// Reads any file libsndfile recognises by its content.
AudioRead parse_audio(std::string_view bytes);

// A libsndfile container with the encoding the converter writes into it.
struct AudioFormat {
  int format;        // SF_FORMAT_* major format | subtype
  const char* name;  // for messages: "16-bit PCM WAV"
};

// The format an output extension asks for (lower case, without the dot), or nullopt when it
// names no audio format. 16-bit PCM for WAV, FLAC, AIFF, AU, CAF, W64 and RF64; Vorbis, Opus
// and MPEG layer III for .ogg/.oga, .opus and .mp3.
std::optional<AudioFormat> audio_format_of_extension(std::string_view extension);

// The audio extensions, for messages: ".wav .flac ...".
std::string audio_extensions();

struct AudioWrite {
  std::string bytes;
  double scale = 1;  // what every value was multiplied by
  std::string fault;
};

// Encodes `matrix` (finite values) with a channel per row at `sample_rate`. Every value is scaled
// by one factor, so that the largest magnitude becomes full scale and the channels keep their
// relative levels; an all-zero matrix is written as it is.
AudioWrite format_audio(const itpp::mat& matrix, const AudioFormat& format, int sample_rate);

}  // namespace ica
