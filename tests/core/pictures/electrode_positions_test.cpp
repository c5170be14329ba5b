// The standard electrode positions: the names recordings give them, where the 10-20 definition
// puts them on the flat head, and how close they come to MNE-Python's montage of a real head.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pictures/electrode_positions.h"
#include "support/program_run.h"

namespace ica {

namespace {

TEST(ElectrodePositions, LabelsAsRecordingsWriteThemNameTheirElectrode) {
  struct LabelCase {
    const char* label;
    const char* name;
    bool standard;  // whether the name has a standard position
  };
  const LabelCase cases[] = {
      {"Fp1", "fp1", true},
      {"FP1", "fp1", true},
      {"fp1", "fp1", true},
      {" Cz\t", "cz", true},
      {"FCz", "fcz", true},
      {"EEG Fp1-Ref", "fp1", true},
      {"EEG FP1-REF", "fp1", true},
      {"EEG Fp1", "fp1", true},
      {"EEG:O2", "o2", true},
      {"POL Fz", "fz", true},
      {"Fp1-A1", "fp1", true},
      {"C3-M2", "c3", true},
      {"Pz - LE", "pz", true},
      {"Oz-AVG", "oz", true},
      {"Fc5.", "fc5", true},  // PhysioNet's EEG Motor Movement/Imagery files
      {"T9..", "t9", true},
      {"T3", "t7", true},
      {"EEG T4-Ref", "t8", true},
      {"t5", "p7", true},
      {"T6-A2", "p8", true},
      {"T7", "t7", true},
      {"P8", "p8", true},
      {"AF10", "af10", true},
      {"Nz", "nz", true},
      {"Fp1-F3", "fp1-f3", false},  // bipolar: between two electrodes
      {"EEG Fpz-Cz", "fpz-cz", false},
      {"ECG", "ecg", false},
      {"EOG left", "eog left", false},
      {"EEG", "eeg", false},
      {"C7", "c7", false},
      {"Fp", "fp", false},
      {"", "", false},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(electrode_name(c.label), c.name);
    EXPECT_EQ(standard_position(c.label).has_value(), c.standard);
  }
  // The variants stand where the plain name does.
  const ScalpPoint t7 = projected(*standard_position("T7"));
  const ScalpPoint t3 = projected(*standard_position("EEG T3-Ref"));
  EXPECT_EQ(t3.x, t7.x);
  EXPECT_EQ(t3.y, t7.y);
}

// The definition's landmarks seen from above, the head's outline of radius 1 at the height of
// Fpz, T7, Oz and T8: each 10 % of the nasion-inion arc is a quarter of the outline's radius.
TEST(ElectrodePositions, StandardPositionsLieWhereTheTenTwentyArcsPutThem) {
  // On the outline, `azimuth` degrees from the right ear towards the nose.
  const auto outline_x = [](double azimuth) { return std::cos(azimuth * M_PI / 180); };
  const auto outline_y = [](double azimuth) { return std::sin(azimuth * M_PI / 180); };
  struct PlaceCase {
    const char* name;
    double x, y;
  };
  const PlaceCase cases[] = {
      {"Cz", 0, 0},
      {"Fz", 0, 0.5},
      {"FCz", 0, 0.25},
      {"Pz", 0, -0.5},
      {"Fpz", 0, 1},
      {"Oz", 0, -1},
      {"T7", -1, 0},
      {"T8", 1, 0},
      {"C3", -0.5, 0},
      {"C2", 0.25, 0},
      {"C6", 0.75, 0},
      // Fp1, F7, T7, P7 and O1 at 10, 30, 50, 70, 90 % of the half outline from Fpz to Oz.
      {"Fp1", outline_x(108), outline_y(108)},
      {"F7", outline_x(144), outline_y(144)},
      {"P8", outline_x(-36), outline_y(-36)},
      {"O2", outline_x(-72), outline_y(-72)},
      {"FT7", outline_x(162), outline_y(162)},
      {"Nz", 0, 1.25},
      {"Iz", 0, -1.25},
      {"T10", 1.25, 0},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HeadDirection> direction = standard_position(c.name);
    ASSERT_TRUE(direction.has_value());
    const ScalpPoint point = projected(*direction);
    EXPECT_NEAR(point.x, c.x, 1e-12);
    EXPECT_NEAR(point.y, c.y, 1e-12);
  }
  // A row's electrodes run from the outline to the midline in order, odd left, even right, each
  // the mirror of its partner.
  const std::vector<std::vector<std::pair<const char*, const char*>>> rows = {
      {{"AF7", "AF8"}, {"AF5", "AF6"}, {"AF3", "AF4"}, {"AF1", "AF2"}},
      {{"F7", "F8"}, {"F5", "F6"}, {"F3", "F4"}, {"F1", "F2"}},
      {{"FT7", "FT8"}, {"FC5", "FC6"}, {"FC3", "FC4"}, {"FC1", "FC2"}},
      {{"TP7", "TP8"}, {"CP5", "CP6"}, {"CP3", "CP4"}, {"CP1", "CP2"}},
      {{"P7", "P8"}, {"P5", "P6"}, {"P3", "P4"}, {"P1", "P2"}},
      {{"PO7", "PO8"}, {"PO5", "PO6"}, {"PO3", "PO4"}, {"PO1", "PO2"}},
  };
  for (const auto& row : rows) {
    double distance_from_midline = 1.5;
    for (const auto& [left, right] : row) {
      SCOPED_TRACE(left);
      const ScalpPoint l = projected(*standard_position(left));
      const ScalpPoint r = projected(*standard_position(right));
      EXPECT_LT(l.x, 0);
      EXPECT_NEAR(r.x, -l.x, 1e-12);
      EXPECT_NEAR(r.y, l.y, 1e-12);
      EXPECT_LT(-l.x, distance_from_midline - 0.1);
      distance_from_midline = -l.x;
    }
  }
}

TEST(ElectrodePositions, ProjectionKeepsTheAngleFromTheVertex) {
  struct ProjectionCase {
    HeadDirection direction;
    double x, y;
  };
  const ProjectionCase cases[] = {
      {{0, 0, 5}, 0, 0},     // the vertex, at any length
      {{0, 0.1, 0}, 0, 1},   // the nose's height on the outline
      {{-2, 0, 0}, -1, 0},   // the left ear's
      {{1, 0, -1}, 1.5, 0},  // 135 degrees from the vertex
      {{1, 1, std::sqrt(2.0)}, 0.5 * std::sqrt(0.5), 0.5 * std::sqrt(0.5)},
      {{0, 0, -1}, 0, 0},  // straight down: no azimuth, drawn at the centre
  };
  for (const ProjectionCase& c : cases) {
    const ScalpPoint point = projected(c.direction);
    EXPECT_NEAR(point.x, c.x, 1e-12) << c.direction.x << " " << c.direction.y;
    EXPECT_NEAR(point.y, c.y, 1e-12) << c.direction.x << " " << c.direction.y;
  }
}

// MNE-Python's standard_1005 montage measures the positions on an average real head, which is no
// sphere: the idealised positions stay within 13 degrees of it (half the 22.5 degrees between
// rows, and less than the 18 between neighbours on the outline), 7 degrees in the median.
TEST(ElectrodePositions, AgreeWithMnePythonsStandardMontage) {
  const char* python = "/usr/bin/python3";
  ScratchDirectory scratch;
  const ProgramRun run =
      run_program(python, scratch.path, "",
                  {"-c",
                   "import mne\n"
                   "m = mne.channels.make_standard_montage('standard_1005')\n"
                   "for name, p in m.get_positions()['ch_pos'].items(): print(name, *p)\n"});
  if (run.exit_status != 0) {
    GTEST_SKIP() << "MNE-Python (Debian package python3-mne) is not installed for " << python
                 << ": " << run.errors.substr(0, 200);
  }
  std::istringstream lines(run.console);
  std::vector<double> angles;
  std::string name;
  double x, y, z;
  while (lines >> name >> x >> y >> z) {
    const std::optional<HeadDirection> ours = standard_position(name);
    if (!ours) continue;
    SCOPED_TRACE(name);
    const double length = std::sqrt(x * x + y * y + z * z);
    const double our_length = std::sqrt(ours->x * ours->x + ours->y * ours->y + ours->z * ours->z);
    const double cosine = (x * ours->x + y * ours->y + z * ours->z) / (length * our_length);
    const double angle = std::acos(std::min(1.0, cosine)) * 180 / M_PI;
    EXPECT_LT(angle, 13);
    if (std::fabs(x) > 0.005) {
      EXPECT_EQ(x < 0, ours->x < 0);  // the side
    }
    angles.push_back(angle);
  }
  ASSERT_GE(angles.size(), 80u) << "the montage names most of the standard positions";
  std::sort(angles.begin(), angles.end());
  EXPECT_LT(angles[angles.size() / 2], 7);
}

}  // namespace

}  // namespace ica
