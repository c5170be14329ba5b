// The picture of scalp maps: one small map per component on a head seen from above (nose up,
// ears at the sides), the electrodes as dots, in a grid of maps; a diverging colour scale
// symmetric about 0, each map scaled to its largest magnitude.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pictures/gnuplot.h"
#include "pictures/scalp_map.h"

namespace ica {

// The cells a side of the grid each map is drawn from: some 3 pixels a cell.
inline constexpr int kScalpGridSize = 60;

struct TopographyPicture {
  std::string mixing_file;                             // in the picture as a quoted title only
  std::vector<ScalpGrid> maps;                         // per component, in order
  std::vector<ScalpPoint> electrodes;                  // the placed channels
  std::vector<std::optional<double>> variance_shares;  // percent, per component; may be empty
};

// The number of maps a row of the picture holds for `maps` maps.
int maps_per_row(int maps);

// A gnuplot script with the data inline that writes the picture to standard output.
std::string topography_script(const TopographyPicture& picture, PlotFormat format);

}  // namespace ica
