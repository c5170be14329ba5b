// The command line of ica_convert: its options and the two operands, checked against each other
// and turned into a conversion request.
#pragma once

#include <ostream>
#include <vector>

#include "command_line/command_line.h"
#include "formats/conversion.h"

namespace ica {

// What --help and --version tell of ica_convert, and the name its refusals begin with.
extern const ProgramText kConvertProgram;
// Its options, which its manual page's entries are made from too.
extern const std::vector<OptionSpec> kConvertOptions;

// Parses `argv` with the command line every program shares; help and version text go to `out`,
// errors with the usage line to `errors`.
CommandLine<ConversionRequest> parse_convert_command_line(int argc, const char* const* argv,
                                                          std::ostream& out, std::ostream& errors);

}  // namespace ica
