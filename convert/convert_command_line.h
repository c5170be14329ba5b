// The command line of ica_convert: its options and the two operands, checked against each other
// and turned into a conversion request.
#pragma once

#include <ostream>

#include "conversion.h"

namespace ica {

struct ConvertCommandLine {
  bool exit_now = false;  // --help, --version or an error was handled: nothing to convert
  int exit_status = 0;
  ConversionRequest request;
};

// Parses `argv` as GNU programs do (options and operands in any order, "--" ends the options,
// long options abbreviated while unambiguous, "--rate=HZ" or "--rate HZ"); help and version text
// go to `out`, errors with a short usage to `errors`, with exit status 2.
ConvertCommandLine parse_convert_command_line(int argc, const char* const* argv, std::ostream& out,
                                              std::ostream& errors);

}  // namespace ica
