/*
 * Places channels on the flat head, fits thin-plate splines through their values and evaluates
 * them cell by cell. place_channels keeps one channel per place, since two equal points would give
 * fit_splines two equal rows to solve. The weights of a set are one per point followed by three
 * plane terms; the fit, value_at and scalp_grids all rely on that order. A fit with a fault has no
 * weights: scalp_grids then returns no grids, and spline_value has nothing to index.
 */
#include "pictures/scalp_map.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ica {

namespace {

// The thin-plate spline's kernel, r^2 log r. EEGLAB's griddata 'v4' uses r^2 (log r - 1) without
// the plane: an electrode outside the outline (Iz) then raises a peak as high as its own at the
// far side of the head.
double kernel_of(ScalpPoint a, ScalpPoint b) {
  const double distance = std::hypot(a.x - b.x, a.y - b.y);
  // The kernel tends to 0 with the distance, but computing it there would give 0 times minus
  // infinity, a NaN. The diagonal of the fit's matrix is therefore 0.
  return distance > 0 ? distance * distance * std::log(distance) : 0;
}

// The weights of one set: a per point, then the plane's constant, x and y terms.
double value_at(const std::vector<double>& weights, const std::vector<ScalpPoint>& points,
                ScalpPoint at) {
  const std::size_t n = points.size();
  double value = weights[n] + weights[n + 1] * at.x + weights[n + 2] * at.y;
  for (std::size_t i = 0; i < n; ++i) value += weights[i] * kernel_of(at, points[i]);
  return value;
}

bool same_place(ScalpPoint a, ScalpPoint b) {
  return std::hypot(a.x - b.x, a.y - b.y) < 1e-9;
}

}  // namespace

ChannelPlacement place_channels(const std::vector<std::string>& labels,
                                const std::vector<NamedPosition>* positions) {
  ChannelPlacement placement;
  for (int channel = 0; channel < static_cast<int>(labels.size()); ++channel) {
    // When positions are given, a label they lack goes to unknown and is not looked up among the
    // standard ones.
    const std::optional<HeadDirection> direction = positions != nullptr
                                                       ? position_of(*positions, labels[channel])
                                                       : standard_position(labels[channel]);
    if (!direction) {
      placement.unknown.push_back(channel);
      continue;
    }
    const ScalpPoint point = projected(*direction);
    bool doubled = false;
    for (const PlacedChannel& earlier : placement.placed) {
      // Compared with placed channels only, so the first channel at a place keeps it and each
      // later one there is doubled. Every channel ends in exactly one of the three lists.
      doubled = doubled || same_place(earlier.point, point);
    }
    if (doubled) {
      placement.doubled.push_back(channel);
    } else {
      placement.placed.push_back({channel, point});
    }
  }
  return placement;
}

SplineFit fit_splines(const std::vector<ScalpPoint>& points,
                      const std::vector<std::vector<double>>& values) {
  SplineFit fit;
  const std::size_t n = points.size();
  if (n < 3) {
    fit.fault = std::to_string(n) + (n == 1 ? " channel has" : " channels have") +
                " a known position: a scalp map needs 3";
    return fit;
  }
  // [K P; P' 0] [w; c] = [v; 0] with K_ij = kernel_of(p_i, p_j) and P_i = (1, x_i, y_i), by
  // Gaussian elimination with partial pivoting on the system beside its right-hand sides.
  const std::size_t size = n + 3;
  // Starts as zeros, and the lower right 3 x 3 block and the last three entries of each right-hand
  // side stay so. Those rows demand that the weights sum to 0 and have no x or y moment, which
  // leaves the linear part to the plane.
  std::vector<std::vector<double>> system(size, std::vector<double>(size + values.size()));
  double largest = 1;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      system[i][j] = kernel_of(points[i], points[j]);
      // Gives the pivot test its scale. It starts at 1, the size of the plane's constant column,
      // so the threshold is at least 1e-12.
      largest = std::max(largest, std::fabs(system[i][j]));
    }
    const double plane[3] = {1, points[i].x, points[i].y};
    for (std::size_t t = 0; t < 3; ++t) system[i][n + t] = system[n + t][i] = plane[t];
    for (std::size_t k = 0; k < values.size(); ++k) system[i][size + k] = values[k][i];
  }
  for (std::size_t column = 0; column < size; ++column) {
    // The search for a larger pivot is needed, not just more accurate: the diagonal starts at 0,
    // so the first column has no usable pivot in its own row.
    std::size_t pivot = column;
    for (std::size_t row = column + 1; row < size; ++row) {
      if (std::fabs(system[row][column]) > std::fabs(system[pivot][column])) pivot = row;
    }
    // Measured against the largest entry, since rounding seldom leaves an exact 0 when the points
    // are on one line. Written as a negation so that a NaN pivot is refused too.
    if (!(std::fabs(system[pivot][column]) > 1e-12 * largest)) {
      fit.fault = "the channels' positions lie on one line: no map spreads between them";
      return fit;
    }
    // The right-hand sides are in the same rows and move along. Swapping rows does not reorder the
    // unknowns, so weight i still belongs to point i.
    std::swap(system[pivot], system[column]);
    for (std::size_t row = column + 1; row < size; ++row) {
      const double factor = system[row][column] / system[column][column];
      if (factor == 0) continue;
      // Runs past the square part, so all sets of values are eliminated in one pass.
      for (std::size_t j = column; j < system[row].size(); ++j) {
        system[row][j] -= factor * system[column][j];
      }
    }
  }
  fit.weights.assign(values.size(), std::vector<double>(size));
  for (std::size_t k = 0; k < values.size(); ++k) {
    // Back substitution from the last unknown up, each using the weights already found below it.
    // The index is unsigned, so it is tested before it is decremented.
    for (std::size_t i = size; i-- > 0;) {
      double sum = system[i][size + k];
      for (std::size_t j = i + 1; j < size; ++j) sum -= system[i][j] * fit.weights[k][j];
      fit.weights[k][i] = sum / system[i][i];
    }
  }
  fit.points = points;
  return fit;
}

double spline_value(const SplineFit& fit, int set, ScalpPoint at) {
  return value_at(fit.weights[set], fit.points, at);
}

ScalpPoint ScalpGrid::point(int column, int row) const {
  // Centres lie half a cell in from the edge: with size 4 the columns are at -0.75, -0.25, 0.25
  // and 0.75.
  return {-1 + (2 * column + 1) / static_cast<double>(size),
          -1 + (2 * row + 1) / static_cast<double>(size)};
}

std::vector<ScalpGrid> scalp_grids(const SplineFit& fit, int size) {
  ScalpGrid mask{size, std::vector<double>(static_cast<std::size_t>(size) * size, NAN)};
  // The kernel between each cell inside the outline and each point, computed once for all maps.
  std::vector<std::size_t> inside;
  std::vector<ScalpPoint> cells;
  std::vector<double> kernel;
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const ScalpPoint at = mask.point(column, row);
      // Decided by the cell's centre, and a centre exactly on the outline is kept. Skipped cells
      // keep the NaN of the mask that every grid is copied from.
      if (at.x * at.x + at.y * at.y > 1) continue;
      inside.push_back(static_cast<std::size_t>(row) * size + column);
      cells.push_back(at);
      for (const ScalpPoint& point : fit.points) kernel.push_back(kernel_of(at, point));
    }
  }
  std::vector<ScalpGrid> grids(fit.weights.size(), mask);
  const std::size_t n = fit.points.size();
  for (std::size_t k = 0; k < fit.weights.size(); ++k) {
    const std::vector<double>& weights = fit.weights[k];
    for (std::size_t cell = 0; cell < inside.size(); ++cell) {
      double value = weights[n] + weights[n + 1] * cells[cell].x + weights[n + 2] * cells[cell].y;
      // Each inside cell has n kernels in a row, in the order of fit.points: with 3 points, cell 2
      // starts at index 6. The sum is that of value_at without computing the logarithms again for
      // each map.
      for (std::size_t i = 0; i < n; ++i) value += weights[i] * kernel[cell * n + i];
      grids[k].values[inside[cell]] = value;
    }
  }
  return grids;
}

}  // namespace ica
