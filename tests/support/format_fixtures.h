// Binary fixtures of the convert tests, built in code: .npy bytes as NumPy lays them out, audio
// files written with libsndfile and .mat files written with libmatio.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ica {

// A .npy file with the header dictionary `dictionary` (padded with blanks and a newline to a
// multiple of 64 bytes, as NumPy pads it) and the data bytes `data`.
std::string npy_file(const std::string& dictionary, const std::string& data, int major = 1);

// `values` stored as `size`-byte numbers (their low bytes) in the given byte order.
std::string packed(const std::vector<std::uint64_t>& values, int size, bool little_endian);

// `bytes` with the bytes from `at` replaced by `text`, as a damaged file has them.
std::string patched(std::string bytes, std::size_t at, const std::string& text);

// Doubles or floats stored in the given byte order.
std::string packed_doubles(const std::vector<double>& values, bool little_endian = true);
std::string packed_floats(const std::vector<float>& values, bool little_endian = true);

// Writes an audio file with libsndfile: `format` is SF_FORMAT_* major | subtype, `channels` the
// 16-bit samples of each channel. Empty on success, else libsndfile's error.
std::string write_audio_file(const std::filesystem::path& path, int format, int sample_rate,
                             const std::vector<std::vector<short>>& channels);

// Reads an audio file with libsndfile as 16-bit samples, a channel per row; sample_rate is set.
std::vector<std::vector<short>> read_audio_file(const std::filesystem::path& path,
                                                int& sample_rate);

// One variable of a .mat fixture.
struct MatFixture {
  enum Kind {
    double_matrix,
    single_matrix,
    int16_matrix,
    int64_matrix,
    complex_matrix,
    cube,
    text,
    structure
  };
  std::string name;
  Kind kind;
  int rows = 0;
  int cols = 0;
  std::vector<double> column_major{};    // the values, for the matrix kinds
  std::vector<std::int64_t> integers{};  // for int64_matrix instead, when not empty
};

// Writes the variables into a new .mat file of the given libmatio version (MAT_FT_*); throws
// when libmatio fails.
void write_mat_fixture(const std::filesystem::path& path, const std::vector<MatFixture>& variables,
                       int version);

}  // namespace ica

namespace ica {

// One signal of an EDF or BDF fixture: its header fields and its digital samples, record after
// record (samples_per_record of them each).
struct EdfFixtureSignal {
  std::string label;
  std::string unit;
  std::string physical_minimum;  // the header's text, as a writer of the format would put it
  std::string physical_maximum;
  long digital_minimum;
  long digital_maximum;
  int samples_per_record;
  std::vector<long> digital;
  std::string transducer = "";
  std::string prefiltering = "";
};

// An EDF (or, with `bdf`, a BDF) file laid out byte by byte as the formats' published
// descriptions give it, without the project's writer: the fixed header of 256 bytes, 256 more per
// signal field by field, then the data records of 16-bit (BDF: 24-bit) little-endian samples.
// `records` is the header's text; "" counts the records from the samples.
struct EdfFixture {
  std::string patient = "MCH-0234567 F 02-MAY-1951 Haagse_Harry";
  std::string recording = "Startdate 02-MAR-2002 PSG-1234/2002 NN Telemetry03";
  std::string start_date = "02.03.02";
  std::string start_time = "14.27.00";
  std::string reserved = "";
  std::string records = "";
  std::string duration = "1";
  std::vector<EdfFixtureSignal> signals;
  bool bdf = false;
};
std::string edf_fixture(const EdfFixture& fixture);

// The physical value of the digital sample `digital` of `signal`, on the line through its ranges.
double edf_physical(const EdfFixtureSignal& signal, long digital);

// The digital samples of an EDF+ annotation signal whose data records hold `lists` (the
// annotation lists of each record, "+0\x14\x14\0..."), padded with NULs to
// `samples_per_record` samples of 2 bytes (BDF: 3) each, so that edf_fixture writes those bytes.
std::vector<long> edf_annotation_samples(const std::vector<std::string>& lists,
                                         int samples_per_record, bool bdf = false);

// A sleep recording as clinical exporters write it: EDF+C in records of a second, the EEG (C3,
// C4, O2 in uV, 64 Hz, each a mixture of the same three sources) before the pulse oximeter's SaO2
// (%) and the body position (no unit) at 1 Hz, transducers and prefilterings filled in, and an
// annotation signal with "Lights off" at 0.5 s and an "Arousal" of 1.5 s at 2.25 s; 4 seconds.
EdfFixture polysomnography();

}  // namespace ica
