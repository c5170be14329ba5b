/*
 * Writes small EEGLAB datasets with libmatio and reads single fields back from such files. Writing
 * turns the fixture into a list of named MATLAB values, swaps in the replacements a test asks for,
 * and saves the list either as one struct variable or as separate variables, with the samples
 * inside or in a float32 file alongside. Each value made here is owned by the struct or cell it is
 * put into, and freeing the outer value frees those within. Reading needs the struct layout,
 * because it looks for a variable named EEG.
 */
#include "support/eeglab_fixtures.h"

#include <matio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace ica {

namespace {

namespace fs = std::filesystem;

// With option 0 libmatio copies the data, so passing the address of a parameter or of a local
// vector is fine here and in the functions below.
matvar_t* number(double value) {
  std::size_t dims[2] = {1, 1};
  return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &value, 0);
}

// A 0 by 0 double, which is what MATLAB writes as [].
matvar_t* empty() {
  std::size_t dims[2] = {0, 0};
  return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, nullptr, 0);
}

// MATLAB keeps characters as UTF-16; the fixtures' texts are ASCII.
matvar_t* text(const std::string& characters) {
  std::vector<std::uint16_t> units(characters.begin(), characters.end());
  // An empty text is 0 by 0, as '' is in MATLAB; any other is a single row.
  std::size_t dims[2] = {characters.empty() ? 0u : 1u, characters.size()};
  return Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UINT16, 2, dims,
                       units.empty() ? nullptr : units.data(), 0);
}

// Makes a 1 by `count` struct array and takes ownership of `values`, which holds all fields of the
// first element, then all of the second, and so on. With the four event fields, value 6 is field 6
// % 4 = 2, the duration, of element 6 / 4 = 1, the second event. A list in another order would put
// values under the wrong names.
matvar_t* structs(const std::vector<const char*>& fields, std::size_t count,
                  const std::vector<matvar_t*>& values) {
  std::size_t dims[2] = {1, count};
  matvar_t* made = Mat_VarCreateStruct(nullptr, 2, dims, const_cast<const char**>(fields.data()),
                                       static_cast<unsigned>(fields.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    Mat_VarSetStructFieldByIndex(made, i % fields.size(), i / fields.size(), values[i]);
  }
  return made;
}

matvar_t* value_of(const FixtureValue& value) {
  switch (value.kind) {
    case FixtureValue::number:
      return number(value.value);
    case FixtureValue::text:
      return text(value.characters);
    case FixtureValue::int16_matrix: {
      // Every element gets the same number, its fraction dropped by the cast.
      std::vector<std::int16_t> values(value.rows * value.cols,
                                       static_cast<std::int16_t>(value.value));
      std::size_t dims[2] = {value.rows, value.cols};
      return Mat_VarCreate(nullptr, MAT_C_INT16, MAT_T_INT16, 2, dims, values.data(), 0);
    }
    case FixtureValue::double_matrix: {
      std::vector<double> values(value.rows * value.cols, value.value);
      std::size_t dims[2] = {value.rows, value.cols};
      return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, values.data(), 0);
    }
    case FixtureValue::cell: {
      std::size_t dims[2] = {1, 1};
      matvar_t* cell = Mat_VarCreate(nullptr, MAT_C_CELL, MAT_T_CELL, 2, dims, nullptr, 0);
      // The cell now owns the number, so only the cell is to be freed.
      Mat_VarSetCell(cell, 0, number(value.value));
      return cell;
    }
  }
  return nullptr;
}

matvar_t* channel_locations(const EeglabFixture& fixture) {
  if (fixture.labels.empty()) return empty();
  // The order here must match the order of the pushes below: label, type, eight position values,
  // urchan and ref, twelve for each channel.
  const std::vector<const char*> fields = {"labels",  "type",       "theta",  "radius",
                                           "X",       "Y",          "Z",      "sph_theta",
                                           "sph_phi", "sph_radius", "urchan", "ref"};
  std::vector<matvar_t*> values;
  for (std::size_t c = 0; c < fixture.labels.size(); ++c) {
    // Channels sit 30 degrees apart: channel 3 has theta 90, X about 0, Y 85 and sph_theta -90.
    // The divisor 57.29... turns degrees into radians.
    const double angle = 30.0 * static_cast<double>(c);
    values.push_back(text(fixture.labels[c]));
    values.push_back(text("EEG"));
    for (const double position :
         {angle, 0.4, 85 * std::cos(angle / 57.29577951308232),
          85 * std::sin(angle / 57.29577951308232), 20.0, -angle, 18.0, 85.0}) {
      // Without positions the fields still exist but hold [], so the struct array keeps its shape.
      values.push_back(fixture.positions ? number(position) : empty());
    }
    values.push_back(number(static_cast<double>(c + 1)));
    values.push_back(text(""));
  }
  return structs(fields, fixture.labels.size(), values);
}

matvar_t* events(const EeglabFixture& fixture) {
  if (fixture.events.empty()) return empty();
  std::vector<const char*> fields = {"type", "latency", "duration", "urevent"};
  // Elements of a struct array share their fields, so the first event alone decides whether all of
  // them get a "code" field.
  const bool extra = !fixture.events.front().extra.empty();
  if (extra) fields.push_back("code");
  std::vector<matvar_t*> values;
  for (std::size_t e = 0; e < fixture.events.size(); ++e) {
    const FixtureEvent& event = fixture.events[e];
    values.push_back(event.numbered ? number(event.code) : text(event.type));
    values.push_back(number(event.latency));
    values.push_back(number(event.duration));
    // MATLAB counts from 1, hence e + 1.
    values.push_back(number(static_cast<double>(e + 1)));
    if (extra) values.push_back(text(event.extra));
  }
  return structs(fields, fixture.events.size(), values);
}

// The first channel sets the length for all; the loops that use this count index every channel up
// to it, so no channel may be shorter.
std::size_t sample_count(const EeglabFixture& fixture) {
  return fixture.data.empty() ? 0 : fixture.data.front().size();
}

matvar_t* samples(const EeglabFixture& fixture, const std::string& data_file) {
  // The field then holds the name of the file in place of a matrix.
  if (fixture.samples == EeglabFixture::Samples::data_file) return text(data_file);
  const std::size_t channels = fixture.data.size();
  const std::size_t count = sample_count(fixture);
  std::size_t dims[2] = {channels, count};
  if (fixture.samples == EeglabFixture::Samples::single_inside) {
    std::vector<float> values(channels * count);
    for (std::size_t t = 0; t < count; ++t) {
      for (std::size_t c = 0; c < channels; ++c) {
        // MATLAB stores matrices by column, so the channels of one sample lie together: with 8
        // channels, channel 3 of sample 2 is at 3 + 2 * 8 = 19.
        values[c + t * channels] = static_cast<float>(fixture.data[c][t]);
      }
    }
    return Mat_VarCreate(nullptr, MAT_C_SINGLE, MAT_T_SINGLE, 2, dims, values.data(), 0);
  }
  std::vector<double> values(channels * count);
  for (std::size_t t = 0; t < count; ++t) {
    for (std::size_t c = 0; c < channels; ++c) values[c + t * channels] = fixture.data[c][t];
  }
  return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, values.data(), 0);
}

// Writes the samples in the same order as the matrix inside a set: all channels of sample 0, then
// all of sample 1.
void write_data_file(const fs::path& path, const EeglabFixture& fixture) {
  std::string bytes;
  for (std::size_t t = 0; t < sample_count(fixture); ++t) {
    for (const std::vector<double>& channel : fixture.data) {
      const float value = static_cast<float>(channel[t]);
      std::uint32_t bits;
      std::memcpy(&bits, &value, 4);
      // Shifting out the lowest byte first gives little-endian output on any host: 1.0 has the
      // bits 0x3F800000 and becomes the bytes 00 00 80 3F.
      for (int b = 0; b < 4; ++b) bytes += static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

void write_eeglab_fixture(const fs::path& path, const EeglabFixture& fixture) {
  // Unless the fixture names one, the data file takes the name of the set: "sub.set" gives
  // "sub.fdt".
  const std::string data_file =
      !fixture.data_file.empty() ? fixture.data_file : path.stem().string() + ".fdt";
  const bool outside = fixture.samples == EeglabFixture::Samples::data_file;
  const double count = static_cast<double>(sample_count(fixture));
  // A vector of pairs rather than a map, so that the fields are saved in the order given here.
  std::vector<std::pair<std::string, matvar_t*>> fields = {
      {"setname", text("fixture")},
      {"filename", text(path.filename().string())},
      {"filepath", text("C:\\data\\eeg")},
      {"subject", text("S01")},
      {"group", text("")},
      {"condition", text("")},
      {"session", empty()},
      {"comments", text("Original file: sub-01.vhdr")},
      {"nbchan", number(static_cast<double>(fixture.data.size()))},
      {"trials", number(1)},
      {"pnts", number(count)},
      {"srate", number(fixture.rate)},
      {"xmin", number(0)},
      {"xmax", number((count - 1) / fixture.rate)},
      {"times", empty()},
      {"data", samples(fixture, data_file)},
      {"icaact", empty()},
      {"icawinv", empty()},
      {"icasphere", empty()},
      {"icaweights", empty()},
      {"icachansind", empty()},
      {"chanlocs", channel_locations(fixture)},
      {"urchanlocs", empty()},
      {"chaninfo", structs({"plotrad", "shrink", "nosedir", "nodatchans", "icachansind"}, 1,
                           {empty(), empty(), text("+X"), empty(), empty()})},
      {"ref", text("common")},
      {"event", events(fixture)},
      {"urevent", empty()},
      {"eventdescription", empty()},
      {"epoch", empty()},
      {"epochdescription", empty()},
      {"reject", empty()},
      {"stats", empty()},
      {"specdata", empty()},
      {"specicaact", empty()},
      {"splinefile", text("")},
      {"icasplinefile", text("")},
      {"dipfit", empty()},
      {"history", text("EEG = pop_loadbv('sub-01.vhdr');")},
      {"saved", text("justloaded")},
      {"etc", empty()},
      {"datfile", text(outside ? data_file : "")},
      {"run", empty()},
  };
  for (const auto& [name, value] : fixture.replaced) {
    bool found = false;
    for (auto& field : fields) {
      if (field.first == name) {
        // The value being replaced is not yet owned by any struct, so it has to be freed here.
        Mat_VarFree(field.second);
        field.second = value_of(value);
        found = true;
      }
    }
    // A name that is not in the list becomes an additional field at the end, which lets a test add
    // fields as well as change them.
    if (!found) fields.emplace_back(name, value_of(value));
  }
  mat_t* file = Mat_CreateVer(path.c_str(), nullptr, static_cast<mat_ft>(fixture.version));
  if (!file) throw std::runtime_error("libmatio cannot create " + path.string());
  const matio_compression compression =
      fixture.compressed ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE;
  bool written = true;
  if (fixture.layout == EeglabFixture::Layout::struct_variable) {
    std::vector<const char*> names;
    std::vector<matvar_t*> values;
    for (const auto& field : fields) {
      names.push_back(field.first.c_str());
      values.push_back(field.second);
    }
    matvar_t* eeg = structs(names, 1, values);
    // Mat_VarFree releases the name with free, so it must come from strdup and not be a literal.
    eeg->name = ::strdup("EEG");
    written = Mat_VarWrite(file, eeg, compression) == 0;
    // This also frees every field value, so the entries of `fields` must not be used or freed
    // afterwards.
    Mat_VarFree(eeg);
  } else {
    for (const auto& [name, value] : fields) {
      value->name = ::strdup(name.c_str());
      // The write stands before `written` in the condition, so later variables are still written
      // and freed after a failure, while the failure itself is kept.
      written = Mat_VarWrite(file, value, compression) == 0 && written;
      Mat_VarFree(value);
    }
  }
  // Closed before the check, so that a failed write does not leave the file open when the
  // exception is thrown.
  Mat_Close(file);
  if (!written) throw std::runtime_error("libmatio cannot write " + path.string());
  // With write_data_file off, the set names a data file that this call does not create.
  if (outside && fixture.write_data_file) write_data_file(path.parent_path() / data_file, fixture);
}

// Builds a fixture whose samples reveal mixed-up channels: channel c stays within 5 of 100 * c.
// Sample 0 of channel 2 is (26 - 20) * 0.25 + 200 = 201.5.
EeglabFixture small_eeglab_fixture(int channels, int samples) {
  EeglabFixture fixture;
  const char* const names[] = {"Fp1", "Fp2", "Cz", "O1", "O2", "T7", "T8", "Pz"};
  for (int c = 0; c < channels; ++c) {
    // Past the eight names the labels are numbered from 1, so the ninth channel is "E9".
    fixture.labels.push_back(c < 8 ? names[c] : "E" + std::to_string(c + 1));
    std::vector<double> channel;
    for (int t = 0; t < samples; ++t) {
      // Quarters of microvolts, which float32 keeps exactly.
      channel.push_back(((t * 7 + c * 13) % 41 - 20) * 0.25 + 100 * c);
    }
    fixture.data.push_back(channel);
  }
  // Text types and a numeric one, so that both ways of writing an event's type are used.
  fixture.events = {
      {"boundary", false, 0, 1, 0, ""}, {"S  1", false, 0, 11.5, 0, ""}, {"", true, 7, 5, 4, ""}};
  return fixture;
}

namespace {

// Owns an open file and its EEG variable for the length of a scope. Pointers to fields point into
// that variable, so results have to be copied out before the object goes.
struct OpenedEeg {
  mat_t* file = nullptr;
  matvar_t* eeg = nullptr;
  explicit OpenedEeg(const fs::path& path) : file(Mat_Open(path.c_str(), MAT_ACC_RDONLY)) {
    if (file) eeg = Mat_VarRead(file, "EEG");
    if (!eeg) {
      // A destructor does not run when its constructor throws, so the file is closed by hand.
      if (file) Mat_Close(file);
      throw std::runtime_error(path.string() + " has no variable EEG");
    }
  }
  // A copy would free the same variable and close the same file a second time.
  OpenedEeg(const OpenedEeg&) = delete;
  OpenedEeg& operator=(const OpenedEeg&) = delete;
  ~OpenedEeg() {
    Mat_VarFree(eeg);
    Mat_Close(file);
  }
};

// Returns the elements in storage order, column by column, with singles widened to double. Other
// types, such as int16 or text, throw, and an empty matrix of doubles gives an empty list.
std::vector<double> numbers_of(const matvar_t* value) {
  std::vector<double> numbers;
  if (!value || value->rank != 2) throw std::runtime_error("not a matrix");
  const std::size_t count = value->dims[0] * value->dims[1];
  for (std::size_t i = 0; i < count; ++i) {
    if (value->data_type == MAT_T_DOUBLE) {
      numbers.push_back(static_cast<const double*>(value->data)[i]);
    } else if (value->data_type == MAT_T_SINGLE) {
      numbers.push_back(static_cast<const float*>(value->data)[i]);
    } else {
      throw std::runtime_error("neither double nor single");
    }
  }
  return numbers;
}

}  // namespace

// `rows` and `cols` receive the shape; the element at row r and column c is at r + c * rows in the
// result.
std::vector<double> eeglab_numbers(const fs::path& path, const std::string& field,
                                   std::size_t& rows, std::size_t& cols) {
  const OpenedEeg opened(path);
  const matvar_t* value = Mat_VarGetStructFieldByName(opened.eeg, field.c_str(), 0);
  if (!value) throw std::runtime_error("no field " + field);
  rows = value->dims[0];
  cols = value->dims[1];
  return numbers_of(value);
}

// Shows one field of one element, with `index` counted from 0. Text comes back as it is and
// numbers in angle brackets, so the number 7 is "<7>" while the text "7" stays "7".
std::string eeglab_element_field(const fs::path& path, const std::string& array, std::size_t index,
                                 const std::string& field) {
  const OpenedEeg opened(path);
  matvar_t* elements = Mat_VarGetStructFieldByName(opened.eeg, array.c_str(), 0);
  // An empty chanlocs or event is saved as a double [], not a struct, and ends here.
  if (!elements || elements->class_type != MAT_C_STRUCT) throw std::runtime_error("no " + array);
  const matvar_t* value = Mat_VarGetStructFieldByName(elements, field.c_str(), index);
  if (!value) throw std::runtime_error("no " + array + "." + field);
  if (value->class_type == MAT_C_CHAR) {
    std::string characters;
    const std::size_t count = value->dims[0] * value->dims[1];
    for (std::size_t i = 0; i < count; ++i) {
      // Characters may be held as 16-bit units or as bytes; narrowing a unit to char keeps ASCII
      // only.
      characters += value->data_type == MAT_T_UINT16
                        ? static_cast<char>(static_cast<const std::uint16_t*>(value->data)[i])
                        : static_cast<const char*>(value->data)[i];
    }
    return characters;
  }
  const std::vector<double> numbers = numbers_of(value);
  // An empty field gives "<0 numbers>".
  if (numbers.size() != 1) return "<" + std::to_string(numbers.size()) + " numbers>";
  char shown[32];
  // Seventeen digits tell any two doubles apart, so 0.1 shows as <0.10000000000000001>. The
  // longest such text has 24 characters, which fits the buffer with its brackets.
  std::snprintf(shown, sizeof shown, "<%.17g>", numbers.front());
  return shown;
}

}  // namespace ica
