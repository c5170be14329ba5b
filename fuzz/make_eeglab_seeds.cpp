// Writes the seeds of the EEGLAB reader's fuzz target into DIR: small data sets in the layouts
// EEGLAB saves (the struct in one variable EEG, or its fields as variables; samples inside as
// single or double, or in rec.fdt beside, which the target provides; MAT 5 and compressed v7),
// composed with libmatio, and one written by the project's own writer. They are binary, so they
// are made here rather than kept in the repository.
// Usage: make_eeglab_seeds DIR
#include <matio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/eeglab_file.h"

namespace {

matvar_t* number(double value) {
  std::size_t dims[2] = {1, 1};
  return Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &value, 0);
}

matvar_t* text(const char* characters) {
  std::size_t dims[2] = {1, std::strlen(characters)};
  return Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UINT8, 2, dims, const_cast<char*>(characters), 0);
}

matvar_t* structs(std::vector<const char*> fields, std::size_t count,
                  const std::vector<matvar_t*>& values) {
  std::size_t dims[2] = {1, count};
  matvar_t* made =
      Mat_VarCreateStruct(nullptr, 2, dims, fields.data(), static_cast<unsigned>(fields.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    Mat_VarSetStructFieldByIndex(made, i % fields.size(), i / fields.size(), values[i]);
  }
  return made;
}

enum class Samples { single, twice, data_file };

std::vector<std::pair<const char*, matvar_t*>> fields(Samples samples) {
  std::size_t dims[2] = {2, 3};
  float singles[6] = {1, -2, 3.5F, 0, 1e3F, -0.25F};
  double doubles[6] = {1, -2, 3.5, 0, 1e3, -0.25};
  matvar_t* data = samples == Samples::single
                       ? Mat_VarCreate(nullptr, MAT_C_SINGLE, MAT_T_SINGLE, 2, dims, singles, 0)
                   : samples == Samples::twice
                       ? Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, doubles, 0)
                       : text("rec.fdt");
  return {
      {"nbchan", number(2)},
      {"trials", number(1)},
      {"pnts", number(3)},
      {"srate", number(128)},
      {"data", data},
      {"chanlocs", structs({"labels"}, 2, {text("Fp1"), text("Cz")})},
      {"event", structs({"type", "latency", "duration"}, 2,
                        {text("S  1"), number(2), number(0), number(7), number(1.5), number(1)})}};
}

bool write_seed(const std::string& path, Samples samples, bool one_variable, bool compressed) {
  mat_t* file = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
  if (!file) return false;
  const matio_compression compression = compressed ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE;
  bool written = true;
  std::vector<std::pair<const char*, matvar_t*>> all = fields(samples);
  if (one_variable) {
    std::vector<const char*> names;
    std::vector<matvar_t*> values;
    for (const auto& field : all) {
      names.push_back(field.first);
      values.push_back(field.second);
    }
    matvar_t* eeg = structs(names, 1, values);
    eeg->name = ::strdup("EEG");
    written = Mat_VarWrite(file, eeg, compression) == 0;
    Mat_VarFree(eeg);
  } else {
    for (const auto& [name, value] : all) {
      value->name = ::strdup(name);
      written = Mat_VarWrite(file, value, compression) == 0 && written;
      Mat_VarFree(value);
    }
  }
  return Mat_Close(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_eeglab_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool written = write_seed(dir + "/struct_single", Samples::single, true, false) &&
                 write_seed(dir + "/struct_fdt", Samples::data_file, true, false) &&
                 write_seed(dir + "/fields_double", Samples::twice, false, false) &&
                 write_seed(dir + "/fields_fdt_v7", Samples::data_file, false, true) &&
                 write_seed(dir + "/struct_double_v7", Samples::twice, true, true);
  ica::RecordingHeader header;
  header.sample_rate = 256;
  header.labels = {"Fp1"};
  header.events = {{0.5, 0, "blink"}};
  itpp::mat data(1, 2);
  data(0, 0) = 1;
  data(0, 1) = -1;
  ica::EeglabDecomposition decomposition;
  decomposition.mixing = itpp::mat(1, 1);
  decomposition.mixing(0, 0) = 2;
  decomposition.unmixing = itpp::mat(1, 1);
  decomposition.unmixing(0, 0) = 0.5;
  written =
      written && ica::write_eeglab(dir + "/written", "written", data, header, decomposition).ok();
  if (!written) std::fprintf(stderr, "make_eeglab_seeds: libmatio could not write the seeds\n");
  return written ? 0 : 1;
}
