// EEGLAB data sets for the tests, composed with libmatio as EEGLAB's pop_saveset lays them out:
// the struct of eeg_emptyset in one variable EEG or as variables of its own, the data inside as
// single or double or in an .fdt beside (float32, the channels of a sample together).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ica {

// A value put in place of what a field would hold, for data sets that are wrong.
struct FixtureValue {
  enum Kind { number, text, int16_matrix, cell, double_matrix };
  Kind kind = number;
  double value = 0;  // number, and every element of a matrix
  std::string characters{};
  std::size_t rows{1};
  std::size_t cols{1};
};

struct FixtureEvent {
  std::string type;  // the type as text, unless `numbered`
  bool numbered = false;
  double code = 0;  // the type as a number
  double latency = 1;
  double duration = 0;
  std::string extra{};  // a field `code` of every event holds this, when not empty
};

struct EeglabFixture {
  enum class Layout { struct_variable, fields_as_variables };
  enum class Samples { single_inside, double_inside, data_file };
  Layout layout = Layout::struct_variable;
  Samples samples = Samples::single_inside;
  int version = 0x0100;  // MAT_FT_MAT5; MAT_FT_MAT73 for HDF5
  bool compressed = false;
  double rate = 256;
  std::vector<std::string> labels;        // chanlocs(c).labels; none for an empty chanlocs
  bool positions = true;                  // chanlocs with theta, radius and X, Y, Z
  std::vector<std::vector<double>> data;  // channels x samples
  std::vector<FixtureEvent> events;
  std::string data_file;  // EEG.data for Samples::data_file; default: the .set's name, .fdt
  std::vector<std::pair<std::string, FixtureValue>> replaced;  // fields written otherwise
  bool write_data_file = true;                                 // whether the .fdt is written
};

// Writes `fixture` as `path` (and its .fdt beside); throws when libmatio fails.
void write_eeglab_fixture(const std::filesystem::path& path, const EeglabFixture& fixture);

// A fixture of `channels` x `samples` values that float32 keeps exactly, with labels and events.
EeglabFixture small_eeglab_fixture(int channels = 3, int samples = 40);

// What libmatio reads of the variable EEG of `path`, field `field`, as doubles (for numbers and
// numeric matrices), its dimensions in `rows` and `cols`; throws when it is not there.
std::vector<double> eeglab_numbers(const std::filesystem::path& path, const std::string& field,
                                   std::size_t& rows, std::size_t& cols);

// The text of field `field` of element `index` of the struct array EEG.`array` ("chanlocs",
// "event"); "<number>" in shortest form for a number; throws when it is not there.
std::string eeglab_element_field(const std::filesystem::path& path, const std::string& array,
                                 std::size_t index, const std::string& field);

}  // namespace ica
