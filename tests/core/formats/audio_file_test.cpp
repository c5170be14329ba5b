// Audio through libsndfile: channels as rows, the sample rate, the one normalising factor on
// output, a WAV and FLAC round trip through the text format within one quantisation step, and
// the refusals.
#include "formats/audio_file.h"

#include <gtest/gtest.h>
#include <itpp/base/specmat.h>
#include <sndfile.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "formats/matrix_text.h"
#include "support/format_fixtures.h"
#include "support/program_run.h"

namespace ica {

namespace {

// A libsndfile format joins the container and the sample encoding in one integer. With 16-bit PCM
// the samples can be compared as short values.
constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

TEST(ParseAudio, ReadsChannelsAsRowsWithTheRate) {
  // The first channel holds both ends of the 16-bit range, -32768 and 32767, where a wrong divisor
  // or a wrapped sign would show.
  const std::vector<std::vector<short>> channels = {{0, 16384, -32768, 32767, 5},
                                                    {1, -1, 100, -100, 0}};
  for (const int format : {kWav, kFlac, SF_FORMAT_AIFF | SF_FORMAT_PCM_16}) {
    SCOPED_TRACE(format);
    ScratchDirectory directory;
    // The name has no extension and parse_audio gets just the bytes, so the kind of file has to be
    // found from the content.
    const auto path = directory.path / "a";
    ASSERT_EQ(write_audio_file(path, format, 22050, channels), "");
    const AudioRead got = parse_audio(read_file(path));
    ASSERT_EQ(got.fault, "");
    EXPECT_EQ(got.sample_rate, 22050);
    ASSERT_EQ(got.matrix.rows(), 2);
    ASSERT_EQ(got.matrix.cols(), 5);
    for (int c = 0; c < 2; ++c) {
      // Samples are divided by 32768, so 16384 reads as 0.5 and -32768 as -1, while 32767 stays
      // just below 1. Dividing by a power of two is exact in a double, which allows == here.
      for (int i = 0; i < 5; ++i) EXPECT_EQ(got.matrix(c, i), channels[c][i] / 32768.0);
    }
  }
}

TEST(FormatAudio, ScalesEverythingByOneFactorToFullScale) {
  itpp::mat matrix(2, 3);
  // Row by row: 0.5, -2, 1 and 0.25, 0, -1. The largest magnitude is 2, so the one factor is 1 /
  // 2, and 0.5 becomes 0.25 of full scale, which is 8192. The second row is scaled by the peak of
  // the first, so the ratio between the channels is kept.
  const double values[] = {0.5, -2, 1, 0.25, 0, -1};
  for (int i = 0; i < 6; ++i) matrix(i / 3, i % 3) = values[i];
  const AudioWrite written = format_audio(matrix, *audio_format_of_extension("wav"), 8000);
  ASSERT_EQ(written.fault, "");
  EXPECT_EQ(written.scale, 0.5);
  ScratchDirectory directory;
  write_file(directory.path / "a.wav", written.bytes);
  int rate = 0;
  // libsndfile writes full scale, 1.0 and -1.0, as the ends of the 16-bit range, as it reads them.
  const std::vector<std::vector<short>> want = {{8192, -32768, 16384}, {4096, 0, -16384}};
  EXPECT_EQ(read_audio_file(directory.path / "a.wav", rate), want);
  EXPECT_EQ(rate, 8000);
  // Here the peak is positive: 3 becomes 1.0, which would be 32768 and does not fit a short, so it
  // is held at 32767. The other sample, -1.5, becomes -0.5 and is written as -16384.
  itpp::mat positive_peak(1, 2);
  positive_peak(0, 0) = 3;
  positive_peak(0, 1) = -1.5;
  write_file(directory.path / "c.wav",
             format_audio(positive_peak, *audio_format_of_extension("wav"), 8000).bytes);
  EXPECT_EQ(read_audio_file(directory.path / "c.wav", rate),
            std::vector<std::vector<short>>({{32767, -16384}}));

  // A silent matrix has a peak of 0, which cannot be divided by. Its factor stays 1 and the zeros
  // are written as they are.
  const AudioWrite silence =
      format_audio(itpp::zeros(1, 4), *audio_format_of_extension("wav"), 8000);
  ASSERT_EQ(silence.fault, "");
  EXPECT_EQ(silence.scale, 1.0);
  write_file(directory.path / "b.wav", silence.bytes);
  EXPECT_EQ(read_audio_file(directory.path / "b.wav", rate),
            std::vector<std::vector<short>>({{0, 0, 0, 0}}));
}

TEST(FormatAudio, RoundTripThroughTextIsWithinOneQuantisationStep) {
  // The fixed seed gives the same samples in every run.
  std::mt19937 random(5);
  std::vector<std::vector<short>> channels(3, std::vector<short>(1000));
  for (auto& channel : channels) {
    // The remainder runs from 0 to 65534, so the samples run from -32767 to 32767. The lowest
    // value, -32768, does not come up and is set by hand below.
    for (short& sample : channel)
      sample = static_cast<short>(static_cast<int>(random() % 65535) - 32767);
  }
  channels[1][17] = 32767;  // a full-scale recording
  // This sample reads as -1.0, so the peak of the recording is exactly 1 and so is the factor on
  // output. The samples written can then be compared with the originals without undoing a scale.
  channels[2][3] = -32768;
  for (const auto& [extension, format] : {std::pair{"wav", kWav}, std::pair{"flac", kFlac}}) {
    SCOPED_TRACE(extension);
    ScratchDirectory directory;
    ASSERT_EQ(write_audio_file(directory.path / "in", format, 44100, channels), "");
    const AudioRead read = parse_audio(read_file(directory.path / "in"));
    ASSERT_EQ(read.fault, "");
    const MatrixRead text = parse_matrix_text(format_matrix_text(read.matrix));
    ASSERT_EQ(text.fault, "");
    const AudioWrite written =
        format_audio(text.matrix, *audio_format_of_extension(extension), read.sample_rate);
    ASSERT_EQ(written.fault, "");
    write_file(directory.path / "out", written.bytes);
    int rate = 0;
    const std::vector<std::vector<short>> back = read_audio_file(directory.path / "out", rate);
    EXPECT_EQ(rate, 44100);
    // The sizes are checked before the loops index both sets of samples by the same numbers.
    ASSERT_EQ(back.size(), channels.size());
    int worst = 0;
    for (std::size_t c = 0; c < channels.size(); ++c) {
      ASSERT_EQ(back[c].size(), channels[c].size());
      for (std::size_t i = 0; i < channels[c].size(); ++i) {
        // Both shorts are promoted to int before the subtraction, so even 32767 - (-32768) does
        // not overflow.
        worst = std::max(worst, std::abs(back[c][i] - channels[c][i]));
      }
    }
    EXPECT_LE(worst, 1);
  }
}

// Vorbis does not give back the exact samples, so the values are left out of the comparison. The
// number of samples must still be the 4800 that went in.
TEST(FormatAudio, LossyFormatsKeepChannelsSamplesAndRate) {
  itpp::mat matrix(2, 4800);
  for (int i = 0; i < matrix.cols(); ++i) {
    matrix(0, i) = std::sin(i * 0.05);
    matrix(1, i) = 0.5 * std::cos(i * 0.02);
  }
  const AudioWrite written = format_audio(matrix, *audio_format_of_extension("ogg"), 48000);
  ASSERT_EQ(written.fault, "");
  const AudioRead back = parse_audio(written.bytes);
  ASSERT_EQ(back.fault, "");
  EXPECT_EQ(back.sample_rate, 48000);
  EXPECT_EQ(back.matrix.rows(), 2);
  EXPECT_EQ(back.matrix.cols(), 4800);
}

// A recording cut short is refused, naming the frames its header promises and those it holds;
// the whole file is read. FLAC states its frames too, but where a cut frame ends is the
// decoder's to say.
TEST(ParseAudio, RefusesARecordingCutShort) {
  constexpr int kFrames = 500;
  std::vector<std::vector<short>> channels(3, std::vector<short>(kFrames));
  for (int c = 0; c < 3; ++c) {
    // The factor c + 7 gives the three channels different ramps, and the remainder keeps the
    // samples below 2000.
    for (int i = 0; i < kFrames; ++i) channels[c][i] = static_cast<short>((i * (c + 7)) % 2000);
  }
  struct Case {
    const char* what;
    int format;
    std::size_t header;      // the bytes before the first frame
    std::size_t frame_size;  // the bytes of one frame; 0 for a compressed one
  };
  const Case cases[] = {
      {"WAV", kWav, 44, 6},
      {"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 54, 6},
      {"AU", SF_FORMAT_AU | SF_FORMAT_PCM_16, 24, 6},
      {"FLAC", kFlac, 0, 0},
  };
  ScratchDirectory directory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = directory.path / "a";
    ASSERT_EQ(write_audio_file(path, c.format, 8000, channels), "");
    const std::string whole = read_file(path);
    const AudioRead read = parse_audio(whole);
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(read.matrix.cols(), kFrames);
    // A WAV of 44 + 500 * 6 = 3044 bytes cut to half has 1522 bytes and holds (1522 - 44) / 6 =
    // 246 whole frames. A frame is 3 channels of 2 bytes. Even a quarter of the file is longer
    // than its header, so the subtraction below does not wrap around.
    for (const double share : {0.99, 0.75, 0.5, 0.25}) {
      const std::size_t cut = static_cast<std::size_t>(static_cast<double>(whole.size()) * share);
      SCOPED_TRACE(cut);
      const AudioRead got = parse_audio(whole.substr(0, cut));
      // A recording cut short gives no matrix at all, not the frames that could still be read.
      EXPECT_EQ(got.matrix.size(), 0);
      if (c.frame_size == 0) {
        EXPECT_NE(got.fault, "");
        continue;
      }
      // Confirms the header and frame sizes of the table against the real file before the held
      // frames are worked out from them. Bytes after the last frame are allowed.
      ASSERT_GE(whole.size(), c.header + kFrames * c.frame_size);
      const std::string held = std::to_string((cut - c.header) / c.frame_size);
      EXPECT_EQ(got.fault, "frame " + held + ": the header promises " + std::to_string(kFrames) +
                               " frames, the file holds " + held + ": it is cut short");
    }
  }
}

TEST(Audio, Refusals) {
  // FLAC holds at most 8 channels, so the ninth makes libsndfile turn the format down before
  // anything is written.
  EXPECT_EQ(format_audio(itpp::ones(9, 10), *audio_format_of_extension("flac"), 8000).fault,
            "libsndfile cannot write 9 channels at 8000 Hz as 16-bit FLAC");
  ScratchDirectory directory;
  ASSERT_EQ(write_audio_file(directory.path / "a.wav", kWav, 8000, {{1, 2, 3}}), "");
  const std::string wav = read_file(directory.path / "a.wav");
  for (const std::string& bytes :
       {std::string("2 3\n1 2 3\n4 5 6\n"), wav.substr(0, 20), std::string()}) {
    const AudioRead got = parse_audio(bytes);
    // rfind with position 0 tests that the message starts with this text. What follows the bracket
    // is left open, so the test does not hang on the words of the library.
    EXPECT_EQ(got.fault.rfind("header: not an audio file libsndfile can read (", 0), 0u)
        << got.fault;
    EXPECT_EQ(got.matrix.size(), 0);
  }
}

TEST(AudioFormat, ComesFromTheExtension) {
  EXPECT_EQ(audio_format_of_extension("wav")->format, kWav);
  EXPECT_EQ(audio_format_of_extension("flac")->format, kFlac);
  EXPECT_EQ(audio_format_of_extension("aif")->format, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  EXPECT_EQ(audio_format_of_extension("ogg")->format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  // The extension is matched without its dot and in lower case, so "WAV" finds no format although
  // "wav" does.
  for (const char* other : {"txt", "mat", "raw", "WAV", ""}) {
    EXPECT_FALSE(audio_format_of_extension(other).has_value()) << other;
  }
}

}  // namespace

}  // namespace ica
