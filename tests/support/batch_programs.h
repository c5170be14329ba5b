// The two batch programs as the end-to-end tests see them: where each is, what it asks and
// shows, its file names and answers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace ica {

struct TestedBatchProgram {
  const char* name;
  const char* path;
  const char* questions;  // every question before the non-linearity menu, as shown
  std::vector<std::string> help_questions;  // as --help lists them, in dialogue order
  const char* help_example;                 // the piped-answers line of --help
  const char* coordinates;  // answers for the coordinate range, empty when not asked
};

extern const TestedBatchProgram kTestedIcaBatch;
extern const TestedBatchProgram kTestedIcaCoordBatch;

void PrintTo(const TestedBatchProgram& program, std::ostream* out);

inline std::string program_name(const ::testing::TestParamInfo<TestedBatchProgram>& info) {
  return info.param.name;
}

// Dialogue texts that frame every run.
extern const char* const kOpeningBanner;
extern const char* const kClosingBanner;
extern const char* const kNonlinearityMenu;

// Whether the program walks a grid: every input has a coordinate besides its index.
bool is_grid(const TestedBatchProgram& program);

// The file `prefix` of input `index`, at coordinate 0 for the grid program.
std::string file_name(const TestedBatchProgram& program, const char* prefix, int index = 1);

// The answers to the range questions for the inputs `start` to `end`, at coordinate 0 for the
// grid program, each followed by a space.
std::string range_answers(const TestedBatchProgram& program, const std::string& start,
                          const std::string& end);
// The answers for input 1 alone, in the program's question order.
std::string answers(const TestedBatchProgram& program, const std::string& min,
                    const std::string& max, const std::string& nonlinearity = "20");

std::string framed(const TestedBatchProgram& program, const std::string& walk_text);

// The first line of a file.
std::string header_of(const std::filesystem::path& path);

}  // namespace ica
