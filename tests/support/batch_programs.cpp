/*
 * Holds the fixed texts of the two batch programs and assembles from them the input a test pipes
 * in and the console output it expects. The coordinates entry of a program's description decides,
 * through is_grid, both the form of file names and whether range answers include coordinates.
 */
#include "support/batch_programs.h"

#include "support/scratch_directory.h"

namespace ica {

const TestedBatchProgram kTestedIcaBatch = {
    "ica_batch",
    ICA_BATCH_PATH,
    "start file index : end file endex : min component count : max component count : ",
    {"start file index :", "end file endex :", "min component count :", "max component count :",
     "select :"},
    "  printf '1 3 1 4 20\\n' | ica_batch\n",
    ""};
const TestedBatchProgram kTestedIcaCoordBatch = {
    "ica_coord_batch",
    ICA_COORD_BATCH_PATH,
    "start file index : end file endex : start coord : end coord : min component count : "
    "max component count : ",
    {"start file index :", "end file endex :", "start coord :", "end coord :",
     "min component count :", "max component count :", "select :"},
    "  printf '1 2 0 1 1 4 20\\n' | ica_coord_batch\n",
    "0 0"};

const char* const kOpeningBanner =
    "=====================================\n"
    "           FastICA / IT++            \n"
    "=====================================\n";
const char* const kClosingBanner =
    "=====================================\n"
    "                End                  \n"
    "=====================================\n";
const char* const kNonlinearityMenu =
    "nonlinear_function_type \n"
    "- FICA_NONLIN_POW3 : 10\n"
    "- FICA_NONLIN_TANH : 20\n"
    "- FICA_NONLIN_GAUSS : 30\n"
    " select : ";

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; failure messages then show the name instead of raw bytes.
void PrintTo(const TestedBatchProgram& program, std::ostream* out) {
  *out << program.name;
}

bool is_grid(const TestedBatchProgram& program) {
  return *program.coordinates != '\0';
}

// Prefix "S" and index 1 give "S_1_0.txt" for the grid program and "S_1.txt" otherwise.
std::string file_name(const TestedBatchProgram& program, const char* prefix, int index) {
  return std::string(prefix) + "_" + std::to_string(index) + (is_grid(program) ? "_0" : "") +
         ".txt";
}

std::string range_answers(const TestedBatchProgram& program, const std::string& start,
                          const std::string& end) {
  std::string text = start + " " + end + " ";
  if (is_grid(program)) text += std::string(program.coordinates) + " ";
  return text;
}

// For the grid program, min 1, max 4 and nonlinearity 20 give "1 1 0 0 1 4 20" and a newline.
std::string answers(const TestedBatchProgram& program, const std::string& min,
                    const std::string& max, const std::string& nonlinearity) {
  return range_answers(program, "1", "1") + min + " " + max + " " + nonlinearity + "\n";
}

// The questions run straight into the menu and `walk_text`, because piped answers are not echoed;
// `walk_text` has to bring its own line breaks.
std::string framed(const TestedBatchProgram& program, const std::string& walk_text) {
  return std::string(kOpeningBanner) + program.questions + kNonlinearityMenu + walk_text +
         kClosingBanner;
}

std::string header_of(const std::filesystem::path& path) {
  const std::string text = read_file(path);
  // Without a newline, find gives npos and substr returns the whole text.
  return text.substr(0, text.find('\n'));
}

}  // namespace ica
