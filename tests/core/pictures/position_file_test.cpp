// Position files: what they may hold, and the refusal of what they may not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictures/position_file.h"
#include "support/scratch_directory.h"

namespace ica {

namespace {

// The text mixes what one file may hold: line ends with and without a carriage return, an empty
// line, a comment before the header, and a last line without an end.
TEST(PositionFile, ReadsCommasOrBlanksWithAHeaderAndComments) {
  // On a line with commas only these separate the fields, so the label "E 2" keeps its inner blank
  // and loses the one before the comma. Without commas, a run of tabs or blanks is one separator.
  const std::string text =
      "# a cap of our own, in millimetres\r\n"
      "label,x,y,z\r\n"
      "E1, -30.5, 70, 40\r\n"
      "\r\n"
      "E 2 ,30.5,70,40\r\n"
      "E3\t0 -1e2   0.5\n"
      "Cz 0 0 95";
  const PositionFile file = parse_positions(text, "cap.txt");
  ASSERT_EQ(file.fault, "");
  ASSERT_EQ(file.positions.size(), 4u);
  const char* labels[] = {"E1", "E 2", "E3", "Cz"};
  // Coordinates come back as written, in the file's own unit and not scaled to length 1; -1e2 is
  // read as -100.
  const double coordinates[][3] = {{-30.5, 70, 40}, {30.5, 70, 40}, {0, -100, 0.5}, {0, 0, 95}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(labels[i]);
    EXPECT_EQ(file.positions[i].label, labels[i]);
    EXPECT_EQ(file.positions[i].direction.x, coordinates[i][0]);
    EXPECT_EQ(file.positions[i].direction.y, coordinates[i][1]);
    EXPECT_EQ(file.positions[i].direction.z, coordinates[i][2]);
  }
  // Looked up as the channel labels name them.
  ASSERT_TRUE(position_of(file.positions, "EEG CZ-Ref").has_value());
  // The file says Cz, the channel EEG CZ-Ref: both are reduced to the same electrode name before
  // they are compared.
  EXPECT_EQ(position_of(file.positions, "EEG CZ-Ref")->z, 95);
  EXPECT_EQ(position_of(file.positions, "e3")->y, -100);
  EXPECT_FALSE(position_of(file.positions, "Fp1").has_value());
}

// One bad line refuses the whole file: positions stay empty even where a good Cz line came first,
// so a caller cannot draw from half a cap.
TEST(PositionFile, RefusesWhatPlacesNoElectrode) {
  struct RefusalCase {
    const char* what;
    std::string text;
    std::string fault;
  };
  // Without commas the blank in "EEG Fp1" splits the label, which makes five fields. A header is
  // skipped only ahead of the positions; further down its x is read as a coordinate. T3 is the
  // older name of T7, so the two clash although their coordinates differ.
  const RefusalCase cases[] = {
      {"empty", "", "cap.txt: holds no positions"},
      {"a header only", "label x y z\n", "cap.txt: holds no positions"},
      {"three fields", "Fp1 1 2\n", "cap.txt: line 1: 3 fields where a label and x, y, z make 4"},
      {"five fields", "Cz 0 0 1\nEEG Fp1 -3 9 2\n",
       "cap.txt: line 2: 5 fields where a label and x, y, z make 4"},
      {"no number", "Cz 0 0 1\nFp1 -3 nine 2\n",
       "cap.txt: line 2: 'nine' is not a finite number (y of Fp1)"},
      {"a header later", "Cz 0 0 1\nlabel x y z\n",
       "cap.txt: line 2: 'x' is not a finite number (x of label)"},
      {"not finite", "Cz 0 0 inf\n", "cap.txt: line 1: 'inf' is not a finite number (z of Cz)"},
      {"nan", "Cz nan 0 1\n", "cap.txt: line 1: 'nan' is not a finite number (x of Cz)"},
      {"no label", ", 1, 2, 3\n", "cap.txt: line 1: no label"},
      {"at the centre", "Cz 0 0 0\n",
       "cap.txt: line 1: Cz is at the centre of the head: it has no direction"},
      {"twice by another name", "T7 -1 0 0\nCz 0 0 1\nT3 -1 0 0.01\n",
       "cap.txt: line 3: T3 is placed on line 1 already"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const PositionFile file = parse_positions(c.text, "cap.txt");
    EXPECT_EQ(file.fault, c.fault);
    EXPECT_TRUE(file.positions.empty());
  }
}

// The fault begins with the path exactly as it was given.
TEST(PositionFile, ReadsAFileAndRefusesOneThatCannotBeRead) {
  ScratchDirectory scratch;
  write_file(scratch.path / "cap.txt", "Cz 0 0 1\nOz 0 -1 0\n");
  const PositionFile read = read_positions((scratch.path / "cap.txt").string());
  EXPECT_EQ(read.fault, "");
  EXPECT_EQ(read.positions.size(), 2u);
  const std::string missing = (scratch.path / "none.txt").string();
  EXPECT_EQ(read_positions(missing).fault, missing + ": cannot be read");
  // On Linux a directory can be opened like a file and only reading it fails, so a check of the
  // opening alone would not give this fault.
  EXPECT_EQ(read_positions(scratch.path.string()).fault,
            scratch.path.string() + ": cannot be read");
}

}  // namespace

}  // namespace ica
