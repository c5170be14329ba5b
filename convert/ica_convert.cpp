// ica_convert: converts a matrix between the matrix text files of the batch programs, CSV, NumPy
// .npy, MATLAB .mat, biosignal recordings and the audio formats of libsndfile.
#include <iostream>
#include <optional>

#include "command_line/standard_output.h"
#include "convert/convert_command_line.h"
#include "formats/conversion.h"

namespace {

int convert(int argc, char** argv) {
  const ica::CommandLine<ica::ConversionRequest> command_line =
      ica::parse_convert_command_line(argc, argv, std::cout, std::cerr);
  if (command_line.exit_status) return *command_line.exit_status;
  if (const std::optional<int> refused =
          ica::enter_directory(ica::kConvertProgram, command_line.directory, std::cerr)) {
    return *refused;
  }
  const ica::Conversion conversion = ica::convert_file(command_line.options);
  if (!conversion.fault.empty()) {
    std::cerr << "ica_convert: " << conversion.fault << "\n";
    return ica::kExitFailure;
  }
  if (!conversion.warning.empty())
    std::cerr << "ica_convert: warning: " << conversion.warning << "\n";
  if (!command_line.quiet) {
    std::cout << ica::conversion_report(command_line.options, conversion) << std::flush;
  }
  return ica::kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  ica::StandardOutputWatch standard_output;
  return standard_output.checked("ica_convert", convert(argc, argv));
}
