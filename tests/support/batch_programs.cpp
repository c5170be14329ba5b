#include "batch_programs.h"

#include "scratch_directory.h"

namespace ica {

const TestedBatchProgram kTestedIcaBatch = {
    "ica_batch",
    ICA_BATCH_PATH,
    "start file index : end file endex : min component count : max component count : ",
    {"start file index :", "end file endex :", "min component count :", "max component count :",
     "select :"},
    "  printf '1 3 1 4 20\\n' | ica_batch\n",
    "",
    "1"};
const TestedBatchProgram kTestedIcaCoordBatch = {
    "ica_coord_batch",
    ICA_COORD_BATCH_PATH,
    "start file index : end file endex : start coord : end coord : min component count : "
    "max component count : ",
    {"start file index :", "end file endex :", "start coord :", "end coord :",
     "min component count :", "max component count :", "select :"},
    "  printf '1 2 0 1 1 4 20\\n' | ica_coord_batch\n",
    "0 0",
    "1_0"};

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

void PrintTo(const TestedBatchProgram& program, std::ostream* out) {
  *out << program.name;
}

std::string file_name(const TestedBatchProgram& program, const char* prefix) {
  return std::string(prefix) + "_" + program.name_suffix + ".txt";
}

std::string answers(const TestedBatchProgram& program, const std::string& min,
                    const std::string& max, const std::string& nonlinearity) {
  std::string text = "1 1 ";
  if (*program.coordinates != '\0') text += std::string(program.coordinates) + " ";
  return text + min + " " + max + " " + nonlinearity + "\n";
}

std::string framed(const TestedBatchProgram& program, const std::string& walk_text) {
  return std::string(kOpeningBanner) + program.questions + kNonlinearityMenu + walk_text +
         kClosingBanner;
}

std::string header_of(const std::filesystem::path& path) {
  const std::string text = read_file(path);
  return text.substr(0, text.find('\n'));
}

}  // namespace ica
