// Electrode position files, for caps beyond the standard positions: a line per electrode, its
// label and x, y, z from the centre of the head (x towards the right ear, y towards the nose, z
// up, in any unit), the fields separated by commas or blanks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pictures/electrode_positions.h"

namespace ica {

struct NamedPosition {
  std::string label;
  HeadDirection direction;
};

struct PositionFile {
  std::vector<NamedPosition> positions;
  std::string fault;  // "FILE: line N: ...", empty when read
};

// The positions of the text of a position file named `file_name`. Blank lines and lines starting
// with '#' are skipped; a first line whose coordinates are no numbers is a header ("label,x,y,z").
// Refused: a line of other than four fields, a coordinate that is no finite number, a position at
// the centre, two lines of one electrode (by electrode_name), and a file of no positions.
PositionFile parse_positions(const std::string& text, const std::string& file_name);

// Reads and parses the position file `file_name`.
PositionFile read_positions(const std::string& file_name);

// The position of the electrode `label` names among `positions`; nullopt when none has it.
std::optional<HeadDirection> position_of(const std::vector<NamedPosition>& positions,
                                         const std::string& label);

}  // namespace ica
