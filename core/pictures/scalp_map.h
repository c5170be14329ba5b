// Scalp maps: the channels of a recording placed on the head, and a value per channel spread over
// the head between them by a thin-plate spline (the surface of least bending through the values,
// as EEGLAB's topoplot interpolates, with a plane), on a grid masked to the head's outline.
#pragma once

#include <string>
#include <vector>

#include "pictures/electrode_positions.h"
#include "pictures/position_file.h"

namespace ica {

struct PlacedChannel {
  int channel = 0;  // its row, counted from 0
  ScalpPoint point;
};

struct ChannelPlacement {
  std::vector<PlacedChannel> placed;  // in channel order
  std::vector<int> unknown;           // channels whose label names no known position
  std::vector<int> doubled;           // channels at the place of an earlier channel
};

// Where the channels `labels` name sit: at the standard positions, or with `positions` (not
// nullptr) at theirs only. A second channel at the place of another (T3 beside T7) is left out,
// as it would make the interpolation undefined.
ChannelPlacement place_channels(const std::vector<std::string>& labels,
                                const std::vector<NamedPosition>* positions);

// The splines through a value per point, for several sets of values at the same points.
struct SplineFit {
  std::vector<ScalpPoint> points;
  // Per set of values, a weight per point, then the plane's constant, x and y terms.
  std::vector<std::vector<double>> weights;
  std::string fault;  // when the points admit no spline
};

// The splines through `values` (per set, a value per point of `points`). Fewer than three points
// are refused, and so are points on one line, which leave the plane undefined across it.
SplineFit fit_splines(const std::vector<ScalpPoint>& points,
                      const std::vector<std::vector<double>>& values);

// The value of spline `set` of `fit` at `at`.
double spline_value(const SplineFit& fit, int set, ScalpPoint at);

// A square grid over the head, `size` cells a side from -1 to 1; cell (column, row), counted from
// the left and from the bottom, stands for the point at its centre.
struct ScalpGrid {
  int size = 0;
  std::vector<double> values;  // row after row from the bottom; NaN outside the outline

  ScalpPoint point(int column, int row) const;
  double at(int column, int row) const { return values[row * size + column]; }
};

// Each spline of `fit` on a grid of `size` cells a side, masked to the head's outline.
std::vector<ScalpGrid> scalp_grids(const SplineFit& fit, int size);

}  // namespace ica
