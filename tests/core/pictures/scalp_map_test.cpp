// Scalp maps: the channels placed on the head, the spline through their values and the grid
// masked to the head.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pictures/scalp_map.h"

namespace ica {

namespace {

// A 64-channel cap of the 10-10 system, as recordings name its channels.
const std::vector<std::string> kCap = {
    "Fp1", "Fpz", "Fp2", "AF7", "AF3", "AFz", "AF4", "AF8", "F7",  "F5",  "F3",  "F1",  "Fz",
    "F2",  "F4",  "F6",  "F8",  "FT7", "FC5", "FC3", "FC1", "FCz", "FC2", "FC4", "FC6", "FT8",
    "T7",  "C5",  "C3",  "C1",  "Cz",  "C2",  "C4",  "C6",  "T8",  "TP7", "CP5", "CP3", "CP1",
    "CPz", "CP2", "CP4", "CP6", "TP8", "P7",  "P5",  "P3",  "P1",  "Pz",  "P2",  "P4",  "P6",
    "P8",  "PO7", "PO3", "POz", "PO4", "PO8", "O1",  "Oz",  "O2",  "Iz",  "TP9", "TP10"};

std::vector<ScalpPoint> cap_points() {
  const ChannelPlacement placement = place_channels(kCap, nullptr);
  std::vector<ScalpPoint> points;
  for (const PlacedChannel& channel : placement.placed) points.push_back(channel.point);
  return points;
}

TEST(ScalpMap, PlacesKnownChannelsAndNamesTheOthers) {
  const std::vector<std::string> labels = {"EEG Fp1-Ref", "T3",  "ECG",        "T7",
                                           "EEG Cz-Ref",  "EOG", "EEG Fp1-A2", "O2"};
  const ChannelPlacement standard = place_channels(labels, nullptr);
  std::vector<int> placed;
  for (const PlacedChannel& channel : standard.placed) placed.push_back(channel.channel);
  EXPECT_EQ(placed, (std::vector<int>{0, 1, 4, 7}));
  EXPECT_EQ(standard.unknown, (std::vector<int>{2, 5}));
  EXPECT_EQ(standard.doubled, (std::vector<int>{3, 6}));  // T7 where T3 is, Fp1 again
  EXPECT_NEAR(standard.placed[1].point.x, -1, 1e-12);

  // With a position file, its positions only: the standard ones are not looked up.
  const std::vector<NamedPosition> cap = {{"ECG", {0, -1, -1}}, {"Cz", {0, 0, 1}}};
  const ChannelPlacement custom = place_channels(labels, &cap);
  placed.clear();
  for (const PlacedChannel& channel : custom.placed) placed.push_back(channel.channel);
  EXPECT_EQ(placed, (std::vector<int>{2, 4}));
  EXPECT_EQ(custom.unknown, (std::vector<int>{0, 1, 3, 5, 6, 7}));
  EXPECT_NEAR(custom.placed[0].point.y, -1.5, 1e-12);  // 135 degrees from the vertex
}

TEST(ScalpMap, SplinePassesThroughTheValuesAtTheElectrodes) {
  const std::vector<ScalpPoint> points = cap_points();
  ASSERT_EQ(points.size(), kCap.size());
  std::vector<std::vector<double>> values(2, std::vector<double>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i) {
    values[0][i] = std::sin(3.0 * i) * 40;  // a scattered pattern
    values[1][i] = points[i].x - 2 * points[i].y;
  }
  const SplineFit fit = fit_splines(points, values);
  ASSERT_EQ(fit.fault, "");
  for (int set = 0; set < 2; ++set) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(spline_value(fit, set, points[i]), values[set][i], 1e-9) << kCap[i];
    }
  }
  // Values on a plane stay on it between the electrodes, where a nearest-neighbour map steps.
  for (const ScalpPoint between : {ScalpPoint{0.13, -0.21}, ScalpPoint{-0.6, 0.55}}) {
    EXPECT_NEAR(spline_value(fit, 1, between), between.x - 2 * between.y, 1e-9);
  }
}

// A single electrode's weight, the rest 0: the map's largest value is at that electrode (within
// a cell of the grid), the interpolation neither moves it nor makes a larger one elsewhere.
TEST(ScalpMap, SingleElectrodePatternPeaksAtThatElectrode) {
  const std::vector<ScalpPoint> points = cap_points();
  const char* electrodes[] = {"Cz", "Fp1", "O2", "C3", "P4", "FT8", "T7", "AF3", "CP1"};
  std::vector<std::vector<double>> patterns;
  std::vector<std::size_t> indices;
  for (const char* electrode : electrodes) {
    const std::size_t index =
        static_cast<std::size_t>(std::find(kCap.begin(), kCap.end(), electrode) - kCap.begin());
    ASSERT_LT(index, kCap.size());
    indices.push_back(index);
    patterns.emplace_back(points.size(), 0.0);
    patterns.back()[index] = 2.5;
  }
  const SplineFit fit = fit_splines(points, patterns);
  ASSERT_EQ(fit.fault, "");
  const int size = 60;
  const std::vector<ScalpGrid> grids = scalp_grids(fit, size);
  ASSERT_EQ(grids.size(), patterns.size());
  for (std::size_t e = 0; e < grids.size(); ++e) {
    SCOPED_TRACE(electrodes[e]);
    const ScalpGrid& grid = grids[e];
    int best_column = -1, best_row = -1;
    for (int row = 0; row < size; ++row) {
      for (int column = 0; column < size; ++column) {
        if (!std::isnan(grid.at(column, row)) &&
            (best_column < 0 || grid.at(column, row) > grid.at(best_column, best_row))) {
          best_column = column;
          best_row = row;
        }
      }
    }
    const ScalpPoint peak = grid.point(best_column, best_row);
    const ScalpPoint electrode = points[indices[e]];
    EXPECT_LE(std::hypot(peak.x - electrode.x, peak.y - electrode.y), 2.0 / size)
        << "peak at " << peak.x << ", " << peak.y;
    // Within the outline, the grid holds the electrode's own value near it.
    if (std::hypot(electrode.x, electrode.y) < 0.9) {
      EXPECT_NEAR(grid.at(best_column, best_row), 2.5, 0.1);
    }
  }
}

// An electrode outside the outline (Iz, below the height of Oz) whose neighbours within it are 0
// leaves the map near 0: a spline without a plane (EEGLAB's 'v4') rises there to more than the
// electrode's own value, at the front of the head.
TEST(ScalpMap, ElectrodeOutsideTheOutlineRaisesNoPeakFarFromIt) {
  const std::vector<ScalpPoint> points = cap_points();
  std::vector<double> pattern(points.size(), 0.0);
  pattern[std::find(kCap.begin(), kCap.end(), "Iz") - kCap.begin()] = 2.5;
  const SplineFit fit = fit_splines(points, {pattern});
  ASSERT_EQ(fit.fault, "");
  const ScalpGrid grid = scalp_grids(fit, 60).at(0);
  for (std::size_t cell = 0; cell < grid.values.size(); ++cell) {
    if (!std::isnan(grid.values[cell])) {
      EXPECT_LT(std::fabs(grid.values[cell]), 0.25) << cell;
    }
  }
}

TEST(ScalpMap, GridIsMaskedToTheHeadsOutline) {
  const SplineFit fit = fit_splines(cap_points(), {std::vector<double>(kCap.size(), 1.0)});
  ASSERT_EQ(fit.fault, "");
  const int size = 20;
  const ScalpGrid grid = scalp_grids(fit, size).at(0);
  ASSERT_EQ(grid.values.size(), 400u);
  int inside = 0;
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const ScalpPoint at = grid.point(column, row);
      const bool within = at.x * at.x + at.y * at.y <= 1;
      EXPECT_EQ(std::isnan(grid.at(column, row)), !within) << column << " " << row;
      if (within) {
        ++inside;
        EXPECT_NEAR(grid.at(column, row), 1, 0.05);  // a constant stays near the constant
      }
    }
  }
  EXPECT_NEAR(inside, M_PI * 100, 12);
  EXPECT_NEAR(grid.point(0, 0).x, -0.95, 1e-12);
  EXPECT_NEAR(grid.point(19, 10).y, 0.05, 1e-12);
}

TEST(ScalpMap, RefusesTooFewPoints) {
  const std::vector<ScalpPoint> two = {{0, 0}, {0.5, 0}};
  EXPECT_EQ(fit_splines(two, {{1, 2}}).fault,
            "2 channels have a known position: a scalp map needs 3");
  EXPECT_EQ(fit_splines({{0, 0}}, {{1}}).fault,
            "1 channel has a known position: a scalp map needs 3");
  EXPECT_EQ(fit_splines({}, {}).fault, "0 channels have a known position: a scalp map needs 3");
}

}  // namespace

}  // namespace ica
