// The parts of a manual page (mdoc) made from a program's option table: the entries of its
// options, and the page with each made part put between the two comment lines that mark it.
#pragma once

#include <string>
#include <vector>

#include "command_line/command_line.h"

namespace ica {

// What was made, or the fault that stopped it.
struct ManualText {
  std::string text;
  std::string fault;
};

// A value of --help as the page names it: "x" for "X", "name" for "NAME", but "N" stays, as the
// synopses of BSD's pages name a count.
std::string manual_argument(std::string value);

// The option as an entry's ".It" line names it: "Fl C Ar dir , Fl -directory Ns = Ns Ar dir".
std::string manual_option(const OptionSpec& option);

// Its long form alone, as a synopsis shows it: "Fl -rate Ns = Ns Ar hz".
std::string manual_long_option(const OptionSpec& option);

// The ".It" entries of the options of `group` (nullptr: of no group), in the table's order; an
// option without an entry of its own joins the ".It" line of the one before it. A fault names
// the first option that has no entry and none to join.
ManualText manual_entries(const std::vector<OptionSpec>& options, const char* group);

// The comment lines around the part `part` of a page ("the options"), made by make man.
std::string made_part_begin(const std::string& part);
inline constexpr const char* kMadePartEnd = ".\\\" End of what the option table made";

// `page` with the lines between the comment lines of `part` replaced by `lines`; a fault when
// the page lacks them.
ManualText with_made_part(const std::string& page, const std::string& part,
                          const std::string& lines);

// The page of a program whose options form one list: its part "the options" made of the entries
// of `options`, then of --help and --version.
ManualText with_option_entries(const std::string& page, const std::vector<OptionSpec>& options);

}  // namespace ica
