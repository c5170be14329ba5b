/*
 * Builds small data files with known contents: .npy, EDF and BDF byte by byte in memory, audio
 * through libsndfile and .mat through libmatio on disk. The EDF path starts from an EdfFixture:
 * edf_annotation_samples turns annotation text into samples, polysomnography fills a whole
 * recording with them, and edf_fixture lays the struct out as bytes, passing each sample through
 * packed. patched can then overwrite finished bytes at a chosen offset, and edf_physical gives the
 * value that a stored sample stands for. The functions share no state, so they can be called in
 * any order.
 */
#include "support/format_fixtures.h"

#include <matio.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <stdexcept>

namespace ica {

// The length field has 2 bytes in major version 1 and 4 in the others, so a version 1 header must
// stay below 65536 bytes. The dictionary is taken as it is, which lets a test pass a malformed
// one.
std::string npy_file(const std::string& dictionary, const std::string& data, int major) {
  const std::size_t length_size = major == 1 ? 2 : 4;
  std::string header = dictionary;
  const std::size_t unpadded = 8 + length_size + header.size() + 1;
  // Pads so that magic, version, length field and header together end on a multiple of 64. A
  // dictionary of 60 characters in version 1 gives 8 + 2 + 60 + 1 = 71, so 57 blanks follow and
  // the data starts at byte 128. The outer remainder turns a padding of 64 into 0.
  header.append((64 - unpadded % 64) % 64, ' ');
  header += '\n';
  std::string bytes = "\x93NUMPY";
  bytes += static_cast<char>(major);
  bytes += '\0';
  // The length counts the padding and the newline, so it is taken after both are appended; it is
  // little-endian whatever the byte order of the data.
  for (std::size_t i = 0; i < length_size; ++i) {
    bytes += static_cast<char>((header.size() >> (8 * i)) & 0xff);
  }
  return bytes + header + data;
}

// The value 0x0102 in 2 bytes becomes 02 01 in little-endian order and 01 02 in big-endian order.
// `size` may be at most 8, since a larger one would shift beyond the 64 bits.
std::string packed(const std::vector<std::uint64_t>& values, int size, bool little_endian) {
  std::string bytes;
  for (const std::uint64_t value : values) {
    for (int i = 0; i < size; ++i) {
      const int shift = 8 * (little_endian ? i : size - 1 - i);
      bytes += static_cast<char>((value >> shift) & 0xff);
    }
  }
  return bytes;
}

std::string packed_doubles(const std::vector<double>& values, bool little_endian) {
  std::vector<std::uint64_t> bits(values.size());
  // Copies the bit patterns rather than converting the numbers, so NaNs and signed zeros keep
  // their exact bits.
  std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
  return packed(bits, 8, little_endian);
}

std::string packed_floats(const std::vector<float>& values, bool little_endian) {
  std::vector<std::uint64_t> bits;
  for (const float value : values) {
    // The pattern goes through a 32-bit integer first, so that it lands in the low 4 bytes of the
    // 64-bit value, where packed takes it from.
    std::uint32_t narrow;
    std::memcpy(&narrow, &value, sizeof narrow);
    bits.push_back(narrow);
  }
  return packed(bits, 4, little_endian);
}

// Needs at least one channel, and each must be as long as the first, whose length sets the number
// of frames.
std::string write_audio_file(const std::filesystem::path& path, int format, int sample_rate,
                             const std::vector<std::vector<short>>& channels) {
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = static_cast<int>(channels.size());
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // Without a handle, libsndfile reports the error of the last failed open under a null pointer.
  if (!file) return sf_strerror(nullptr);
  const std::size_t frames = channels.front().size();
  std::vector<short> interleaved;
  for (std::size_t i = 0; i < frames; ++i) {
    // libsndfile wants the samples of a frame together: the channels {1, 2} and {3, 4} become 1,
    // 3, 2, 4.
    for (const std::vector<short>& channel : channels) interleaved.push_back(channel[i]);
  }
  const sf_count_t written =
      sf_writef_short(file, interleaved.data(), static_cast<sf_count_t>(frames));
  // The error text is fetched before sf_close, which ends the handle. A failure to close is
  // reported when the write itself raised none, so the first fault wins.
  std::string fault = written == static_cast<sf_count_t>(frames) ? "" : sf_strerror(file);
  if (sf_close(file) != 0 && fault.empty()) fault = "sf_close failed";
  return fault;
}

std::vector<std::vector<short>> read_audio_file(const std::filesystem::path& path,
                                                int& sample_rate) {
  // libsndfile expects the format field to be zero when it opens a file for reading, and fills the
  // struct from the header.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) throw std::runtime_error(std::string("sf_open: ") + sf_strerror(nullptr));
  std::vector<short> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_short(file, interleaved.data(), info.frames);
  sf_close(file);
  std::vector<std::vector<short>> channels(static_cast<std::size_t>(info.channels));
  // Runs over the frames really read, so a file cut short gives shorter channels instead of
  // trailing zeros.
  for (sf_count_t i = 0; i < got; ++i) {
    for (int c = 0; c < info.channels; ++c) {
      channels[c].push_back(interleaved[static_cast<std::size_t>(i * info.channels + c)]);
    }
  }
  sample_rate = info.samplerate;
  return channels;
}

namespace {

// Converts each element as an assignment would: integer types drop the fraction, 2.7 becoming 2,
// and float rounds to the nearest value.
template <typename Stored>
std::vector<Stored> converted(const std::vector<double>& values) {
  return std::vector<Stored>(values.begin(), values.end());
}

// `data` must hold as many elements of `type` as the extents multiply to, because libmatio takes
// the count from them. The third extent counts just for the cube, which passes rank 3.
matvar_t* matrix_variable(const MatFixture& fixture, matio_classes class_type, matio_types type,
                          void* data, int rank = 2) {
  std::size_t dims[3] = {static_cast<std::size_t>(fixture.rows),
                         static_cast<std::size_t>(fixture.cols), 2};
  return Mat_VarCreate(fixture.name.c_str(), class_type, type, rank, dims, data, 0);
}

}  // namespace

void write_mat_fixture(const std::filesystem::path& path, const std::vector<MatFixture>& variables,
                       int version) {
  mat_t* file = Mat_CreateVer(path.c_str(), nullptr, static_cast<mat_ft>(version));
  if (!file) throw std::runtime_error("Mat_CreateVer failed");
  for (const MatFixture& fixture : variables) {
    // Mat_VarCreate copies the data, so the buffers only have to live until then.
    std::vector<double> doubles = fixture.column_major;
    std::vector<float> singles = converted<float>(fixture.column_major);
    std::vector<std::int16_t> shorts = converted<std::int16_t>(fixture.column_major);
    // A double holds integers exactly up to 2^53, so larger 64-bit values have to come through
    // `integers`.
    std::vector<std::int64_t> longs =
        fixture.integers.empty() ? converted<std::int64_t>(fixture.column_major) : fixture.integers;
    // Each imaginary part is 1, so a complex matrix cannot pass for a real one.
    std::vector<double> imaginary(fixture.column_major.size(), 1.0);
    mat_complex_split_t split{doubles.data(), imaginary.data()};
    std::vector<double> cube_values(static_cast<std::size_t>(fixture.rows) * fixture.cols * 2, 1.0);
    std::string characters = "text";
    matvar_t* variable = nullptr;
    switch (fixture.kind) {
      case MatFixture::double_matrix:
        variable = matrix_variable(fixture, MAT_C_DOUBLE, MAT_T_DOUBLE, doubles.data());
        break;
      case MatFixture::single_matrix:
        variable = matrix_variable(fixture, MAT_C_SINGLE, MAT_T_SINGLE, singles.data());
        break;
      case MatFixture::int16_matrix:
        variable = matrix_variable(fixture, MAT_C_INT16, MAT_T_INT16, shorts.data());
        break;
      case MatFixture::int64_matrix:
        variable = matrix_variable(fixture, MAT_C_INT64, MAT_T_INT64, longs.data());
        break;
      case MatFixture::complex_matrix: {
        std::size_t dims[2] = {static_cast<std::size_t>(fixture.rows),
                               static_cast<std::size_t>(fixture.cols)};
        variable = Mat_VarCreate(fixture.name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &split,
                                 MAT_F_COMPLEX);
        break;
      }
      // The cube has rows x cols x 2 elements, all 1; its column_major values are not used.
      case MatFixture::cube:
        variable = matrix_variable(fixture, MAT_C_DOUBLE, MAT_T_DOUBLE, cube_values.data(), 3);
        break;
      case MatFixture::text: {
        std::size_t dims[2] = {1, characters.size()};
        variable = Mat_VarCreate(fixture.name.c_str(), MAT_C_CHAR, MAT_T_UINT8, 2, dims,
                                 characters.data(), 0);
        break;
      }
      // A 1 x 1 struct with one field, to which no value is given.
      case MatFixture::structure: {
        std::size_t dims[2] = {1, 1};
        const char* fields[] = {"field"};
        variable = Mat_VarCreateStruct(fixture.name.c_str(), 2, dims, fields, 1);
        break;
      }
    }
    // The variable and the file are released by hand before the throw, since libmatio's handles
    // have no destructors. Variables written earlier stay in the file.
    if (!variable || Mat_VarWrite(file, variable, MAT_COMPRESSION_NONE) != 0) {
      if (variable) Mat_VarFree(variable);
      Mat_Close(file);
      throw std::runtime_error("cannot write fixture variable " + fixture.name);
    }
    Mat_VarFree(variable);
  }
  Mat_Close(file);
}

}  // namespace ica

namespace ica {

namespace {

// Cuts or fills `text` to exactly `width` characters, so "uV" in 8 gets six blanks. The header is
// read by position, and one field of another width would shift all those after it.
std::string padded(const std::string& text, std::size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

}  // namespace

std::string edf_fixture(const EdfFixture& fixture) {
  const std::size_t count = fixture.signals.size();
  // The number of records written comes from the first signal, a started record being dropped: 256
  // samples at 64 per record give 4. The text in fixture.records changes the header alone, so the
  // two can be made to disagree.
  int records = 0;
  if (!fixture.signals.empty() && fixture.signals[0].samples_per_record > 0) {
    records =
        static_cast<int>(fixture.signals[0].digital.size()) / fixture.signals[0].samples_per_record;
  }
  // The literal is split because B is a hexadecimal digit and would otherwise be taken into the
  // \xff escape.
  std::string bytes = fixture.bdf ? std::string(
                                        "\xff"
                                        "BIOSEMI")
                                  : padded("0", 8);
  bytes += padded(fixture.patient, 80);
  bytes += padded(fixture.recording, 80);
  bytes += padded(fixture.start_date, 8);
  bytes += padded(fixture.start_time, 8);
  // The header's own size: 256 bytes for the fixed part and 256 per signal, 1792 for six signals.
  bytes += padded(std::to_string(256 * (count + 1)), 8);
  bytes += padded(fixture.reserved.empty() && fixture.bdf ? "24BIT" : fixture.reserved, 44);
  bytes += padded(fixture.records.empty() ? std::to_string(records) : fixture.records, 8);
  bytes += padded(fixture.duration, 8);
  bytes += padded(std::to_string(count), 4);
  // The signal headers are stored field by field: all labels first, then all transducers, and so
  // on. Hence one loop per field instead of one per signal.
  for (const auto& signal : fixture.signals) bytes += padded(signal.label, 16);
  for (const auto& signal : fixture.signals) bytes += padded(signal.transducer, 80);
  for (const auto& signal : fixture.signals) bytes += padded(signal.unit, 8);
  for (const auto& signal : fixture.signals) bytes += padded(signal.physical_minimum, 8);
  for (const auto& signal : fixture.signals) bytes += padded(signal.physical_maximum, 8);
  for (const auto& signal : fixture.signals) {
    bytes += padded(std::to_string(signal.digital_minimum), 8);
  }
  for (const auto& signal : fixture.signals) {
    bytes += padded(std::to_string(signal.digital_maximum), 8);
  }
  for (const auto& signal : fixture.signals) bytes += padded(signal.prefiltering, 80);
  for (const auto& signal : fixture.signals) {
    bytes += padded(std::to_string(signal.samples_per_record), 8);
  }
  for (std::size_t s = 0; s < count; ++s) bytes += padded("", 32);
  const int size = fixture.bdf ? 3 : 2;
  for (int record = 0; record < records; ++record) {
    for (const auto& signal : fixture.signals) {
      for (int i = 0; i < signal.samples_per_record; ++i) {
        const std::size_t at = static_cast<std::size_t>(record) * signal.samples_per_record + i;
        // A signal with fewer samples than the first one's records call for is filled up with
        // zeros.
        const long value = at < signal.digital.size() ? signal.digital[at] : 0;
        // The cast keeps the two's complement pattern, whose low bytes are the stored sample: -2
        // becomes FE FF in EDF and FE FF FF in BDF.
        bytes += packed({static_cast<std::uint64_t>(value)}, size, true);
      }
    }
  }
  return bytes;
}

// With physical limits -3276.8 and 3276.7 over -32768 to 32767 a step is 0.1, so the digital value
// 300 gives 30. The digital limits must differ, and both physical texts must be numbers, or
// std::stod throws.
double edf_physical(const EdfFixtureSignal& signal, long digital) {
  const double physical_minimum = std::stod(signal.physical_minimum);
  const double physical_maximum = std::stod(signal.physical_maximum);
  return physical_minimum + (digital - signal.digital_minimum) *
                                (physical_maximum - physical_minimum) /
                                (signal.digital_maximum - signal.digital_minimum);
}

// Works on its own copy. Text that fits before the end leaves the length as it was; 8 characters
// at 236, for example, replace an EDF header's record count. An offset past the end throws.
std::string patched(std::string bytes, std::size_t at, const std::string& text) {
  bytes.replace(at, text.size(), text);
  return bytes;
}

std::vector<long> edf_annotation_samples(const std::vector<std::string>& lists,
                                         int samples_per_record, bool bdf) {
  const std::size_t size = bdf ? 3 : 2;
  std::vector<long> samples;
  for (std::string list : lists) {
    // An overlong list would push the annotations of the following records out of place, so it
    // throws instead of being cut.
    if (list.size() > size * samples_per_record) throw std::runtime_error("annotations too long");
    list.resize(size * samples_per_record, '\0');
    for (std::size_t at = 0; at < list.size(); at += size) {
      long value = 0;
      for (std::size_t b = 0; b < size; ++b) {
        // The first byte is the lowest, to match packed: "+0" is 2B 30 and becomes 0x302B. Going
        // through unsigned char keeps a byte above 0x7f from spreading its sign over the higher
        // bits.
        value |= static_cast<long>(static_cast<unsigned char>(list[at + b])) << (8 * b);
      }
      samples.push_back(value);
    }
  }
  return samples;
}

EdfFixture polysomnography() {
  constexpr int kRate = 64;
  constexpr int kSeconds = 4;
  const double mixing[3][3] = {{1, 0.6, -0.3}, {0.4, 1, 0.5}, {-0.2, 0.3, 1}};
  std::vector<long> eeg[3];
  for (int n = 0; n < kRate * kSeconds; ++n) {
    // Alpha, a sawtooth drift and a sparse train of blinks, in tenths of a microvolt.
    const double sources[3] = {300 * std::sin(2 * M_PI * 10 * n / kRate),
                               200 * ((n * 7 % kRate) / static_cast<double>(kRate) - 0.5),
                               n % 50 < 4 ? 900.0 : -60.0};
    for (int c = 0; c < 3; ++c) {
      double value = 0;
      for (int k = 0; k < 3; ++k) value += mixing[c][k] * sources[k];
      eeg[c].push_back(std::lround(value));
    }
  }
  // A NUL inside a literal would end it when it is appended, so the terminator is a string of its
  // own.
  const std::string nul(1, '\0');
  std::vector<std::string> lists;
  for (int second = 0; second < kSeconds; ++second) {
    // Each record opens with an entry that gives its start time and has no text, as EDF+ requires;
    // the real annotations follow it.
    lists.push_back("+" + std::to_string(second) + "\x14\x14" + nul);
  }
  lists[0] += "+0.5\x14Lights off\x14" + nul;
  lists[2] +=
      "+2.25\x15"
      "1.5\x14"
      "Arousal\x14" +
      nul;
  EdfFixture fixture;
  fixture.reserved = "EDF+C";
  const std::string eeg_filter = "HP:0.3Hz LP:35Hz N:50Hz";
  // C3 comes first and so sets the record count: 256 samples at 64 per record are 4 records. The 1
  // Hz signals therefore carry 4 samples each, and the annotations 30 samples, or 60 bytes, per
  // record.
  fixture.signals = {
      {"C3", "uV", "-3276.8", "3276.7", -32768, 32767, kRate, eeg[0], "AgAgCl cup electrode",
       eeg_filter},
      {"C4", "uV", "-3276.8", "3276.7", -32768, 32767, kRate, eeg[1], "AgAgCl cup electrode",
       eeg_filter},
      {"O2", "uV", "-3276.8", "3276.7", -32768, 32767, kRate, eeg[2], "AgAgCl cup electrode",
       eeg_filter},
      {"SaO2", "%", "0", "100", 0, 100, 1, {97, 96, 94, 97}, "pulse oximeter"},
      {"Position", "", "0", "4", 0, 4, 1, {1, 1, 2, 2}, "position sensor"},
      {"EDF Annotations", "", "-1", "1", -32768, 32767, 30, edf_annotation_samples(lists, 30)},
  };
  return fixture;
}

}  // namespace ica
