/*
 * Describes the two programs under test as data and spells out what a run on input 1 is given and
 * should print. The helpers take a BatchProgram and draw on its fields, so a test can be written
 * once for both programs. A fixed synthetic mixture supplies something to separate.
 */
#include "batch_program.h"

#include <cmath>

#include "program_run.h"

namespace ica {

const BatchProgram kIcaBatch = {
    "ica_batch", ICA_BATCH_PATH,
    "start file index : end file endex : min component count : max component count : ", "", "1"};
const BatchProgram kIcaCoordBatch = {"ica_coord_batch", ICA_COORD_BATCH_PATH,
                                     "start file index : end file endex : start coord : "
                                     "end coord : min component count : max component count : ",
                                     "0 0", "1_0"};

// GoogleTest finds this by argument lookup and shows the name in its messages; without it a
// parameter would appear as raw bytes.
void PrintTo(const BatchProgram& program, std::ostream* out) {
  *out << program.name;
}

// The prefix X gives X_1.txt for the index program and X_1_0.txt for the grid program.
std::string file_name(const BatchProgram& program, const char* prefix) {
  return std::string(prefix) + "_" + program.name_suffix + ".txt";
}

// Counts 2 to 10 with non-linearity 20 give "1 1 2 10 20" or, with coordinates, "1 1 0 0 2 10 20".
std::string answers(const BatchProgram& program, const std::string& min, const std::string& max,
                    const std::string& nonlinearity) {
  std::string text = "1 1 ";
  if (*program.coordinates != '\0') text += std::string(program.coordinates) + " ";
  return text + min + " " + max + " " + nonlinearity + "\n";
}

std::string framed(const BatchProgram& program, const std::string& walk_text) {
  return std::string(kOpeningBanner) + program.questions + kNonlinearityMenu + walk_text +
         kClosingBanner;
}

Rows full_rank_mixture(int columns) {
  const double mixing[3][3] = {{1.0, 0.5, 0.3}, {0.2, 1.0, 0.4}, {0.3, 0.1, 1.0}};
  Rows x(3, std::vector<double>(static_cast<size_t>(columns)));
  for (int c = 0; c < columns; ++c) {
    const double sources[3] = {3.0 * std::sin(2.0 * M_PI * c / 25.0),
                               std::sin(2.0 * M_PI * c / 17.0) >= 0 ? 3.0 : -3.0,
                               6.0 * ((c % 10) / 10.0 - 0.5)};
    for (int r = 0; r < 3; ++r) {
      x[static_cast<size_t>(r)][static_cast<size_t>(c)] =
          mixing[r][0] * sources[0] + mixing[r][1] * sources[1] + mixing[r][2] * sources[2];
    }
  }
  return x;
}

std::string header_of(const std::filesystem::path& path) {
  const std::string text = read_file(path);
  // Without a line break find returns npos, and the whole text is the header.
  return text.substr(0, text.find('\n'));
}

}  // namespace ica
