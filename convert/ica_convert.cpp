// ica_convert: converts a matrix between the matrix text files of the batch programs, CSV, NumPy
// .npy, MATLAB .mat, biosignal recordings and the audio formats of libsndfile.
#include <iostream>

#include "command_line/program_entry.h"
#include "convert/convert_command_line.h"
#include "formats/conversion.h"

namespace {

int convert(const ica::CommandLine<ica::ConversionRequest>& command_line) {
  const ica::Conversion conversion = ica::convert_file(command_line.options);
  if (!conversion.fault.empty()) {
    std::cerr << "ica_convert: " << conversion.fault << "\n";
    if (!conversion.advice.empty()) std::cerr << "ica_convert: " << conversion.advice << "\n";
    return ica::kExitFailure;
  }
  for (const std::string& warning : conversion.warnings)
    std::cerr << "ica_convert: warning: " << warning << "\n";
  if (!command_line.quiet) {
    std::string notes = conversion.notes;
    // Each line of what was done before writing names the input it was done to.
    for (std::size_t at = 0; at < notes.size(); at = notes.find('\n', at) + 1) {
      notes.insert(at, command_line.options.input + ": ");
    }
    std::cout << notes << ica::conversion_report(command_line.options, conversion) << std::flush;
  }
  return ica::kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parse = [](int count, const char* const* arguments) {
    return ica::parse_convert_command_line(count, arguments, std::cout, std::cerr);
  };
  return ica::run_program(ica::kConvertProgram, argc, argv, parse, convert);
}
