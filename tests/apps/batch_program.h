// What the end-to-end tests of both programs share: which program, its questions, its file
// names and answers, and input matrices the library separates in a known way.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace ica {

using Rows = std::vector<std::vector<double>>;

struct BatchProgram {
  const char* name;
  const char* path;
  const char* questions;    // every question before the non-linearity menu, as shown
  const char* coordinates;  // answers for the coordinate range, empty when not asked
  const char* name_suffix;  // what follows the index in every file name of input 1
};

extern const BatchProgram kIcaBatch;
extern const BatchProgram kIcaCoordBatch;

void PrintTo(const BatchProgram& program, std::ostream* out);

inline std::string program_name(const ::testing::TestParamInfo<BatchProgram>& info) {
  return info.param.name;
}

std::string file_name(const BatchProgram& program, const char* prefix);

// The answers for input 1 alone, in the program's question order.
std::string answers(const BatchProgram& program, const std::string& min, const std::string& max,
                    const std::string& nonlinearity = "20");

std::string framed(const BatchProgram& program, const std::string& walk_text);

// Three non-Gaussian sources of amplitude 3 mixed by a fixed full-rank matrix: no two principal
// directions can reproduce it within the threshold, all three reproduce it exactly.
Rows full_rank_mixture(int columns);

// The first line of a file.
std::string header_of(const std::filesystem::path& path);

}  // namespace ica
