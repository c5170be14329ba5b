/*
 * Builds the gnuplot script as text; nothing is run here. The data blocks come first, because a
 * plot can only name a block already defined, then the terminal and shared settings, then one plot
 * per map inside a multiplot. Positions are counted in pixels from the top left and turned by
 * screen into gnuplot's fractions, which start at the bottom, hence the 1 - screen(...) for
 * heights. Colours run from -1 to 1 in every plot, so each map is divided by its own largest
 * magnitude when its block is written.
 */
#include "pictures/topography_plot.h"

#include <algorithm>
#include <cmath>

#include "files/text.h"

namespace ica {

namespace {

// Used for both width and height; with equal x and y ranges this keeps the head round.
constexpr int kMapPixels = 170;
constexpr int kCellWidth = 190;
constexpr int kTitlePixels = 24;
constexpr int kRowGapPixels = 6;
constexpr int kTopPixels = 36;
constexpr int kColourBoxPixels = 90;
constexpr int kMostMapsPerRow = 8;
// The map's axes reach past the outline for the nose, the ears and the row of electrodes below
// the outline's height.
constexpr double kAxisReach = 1.3;

// ColorBrewer's RdBu, blue for negative, as MNE-Python and EEGLAB draw scalp maps.
constexpr const char* kPalette =
    "set palette defined (-1 '#2166ac', -0.667 '#67a9cf', -0.333 '#d1e5f0', 0 '#f7f7f7', "
    "0.333 '#fddbc7', 0.667 '#ef8a62', 1 '#b2182b')\n";

// The outline, the nose and the ears, as line segments separated by blank lines.
std::string head_block() {
  std::string block = "$head << EOD\n";
  constexpr int kSteps = 120;
  // The last step repeats the first point, which closes the circle.
  for (int i = 0; i <= kSteps; ++i) {
    const double angle = 2 * M_PI * i / kSteps;
    block += format_text("%.5f %.5f\n", std::cos(angle), std::sin(angle));
  }
  // The nose's base points are about 1 from the centre, so they meet the outline. The leading
  // blank line keeps gnuplot from joining it to the circle.
  block += "\n-0.18 0.984\n0 1.15\n0.18 0.984\n";
  // Half an ellipse from bottom to top, bulging from x 0.995 to 1.07; side -1 mirrors it for the
  // other ear.
  for (const double side : {-1.0, 1.0}) {
    block += "\n";
    for (int i = 0; i <= 16; ++i) {
      const double angle = -M_PI / 2 + M_PI * i / 16;
      block += format_text("%.5f %.5f\n", side * (0.995 + 0.075 * std::cos(angle)),
                           0.17 * std::sin(angle));
    }
  }
  return block + "EOD\n";
}

double screen(int pixels, int total) {
  return static_cast<double>(pixels) / total;
}

}  // namespace

int maps_per_row(int maps) {
  const int square = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(maps))));
  // At least 4 in a row when there are that many, then roughly square, up to 8: 3 maps give 3, 5
  // give 4, 20 give 5 and 100 give 8. The outer max makes it 1 for no maps, so it can be divided
  // by.
  return std::max(1, std::min({maps, kMostMapsPerRow, std::max(4, square)}));
}

std::string topography_script(const TopographyPicture& picture, PlotFormat format) {
  const int count = static_cast<int>(picture.maps.size());
  if (count == 0) return "";
  const int columns = maps_per_row(count);
  // Rounds up, so 5 maps in 4 columns take 2 rows.
  const int rows = (count + columns - 1) / columns;
  const int row_pixels = kTitlePixels + kMapPixels + kRowGapPixels;
  const int width = columns * kCellWidth + kColourBoxPixels;
  const int height = kTopPixels + rows * row_pixels;

  std::string script = head_block();
  script += "$electrodes << EOD\n";
  for (const ScalpPoint& point : picture.electrodes) {
    script += format_text("%.5f %.5f\n", point.x, point.y);
  }
  script += "EOD\n";
  for (int k = 0; k < count; ++k) {
    const ScalpGrid& map = picture.maps[k];
    double largest = 0;
    for (const double value : map.values) {
      if (std::isfinite(value)) largest = std::max(largest, std::fabs(value));
    }
    // A map of zeros, or one with no finite cell, is divided by 1 instead of 0.
    if (!(largest > 0)) largest = 1;
    script += format_text("$map%d << EOD\n", k + 1);
    // Cell by cell, as gnuplot's matrix data warns of every cell outside the outline.
    for (int row = 0; row < map.size; ++row) {
      for (int column = 0; column < map.size; ++column) {
        const double value = map.at(column, row);
        // Masked cells are written as well, because an image needs the full rectangle of cells.
        script += std::isfinite(value) ? format_text("%d %d %.4f\n", column, row, value / largest)
                                       : format_text("%d %d NaN\n", column, row);
      }
    }
    script += "EOD\n";
  }

  script += terminal_command(format, width, height);
  script += kPalette;
  script += "set multiplot\n";
  // The file name is free text: it is quoted for gnuplot and passed as an argument, so a '%' in it
  // is not read as a format.
  script += format_text("set label 1 %s at screen 0.5, screen %.6f center front\n",
                        gnuplot_quoted("scalp maps: the columns of " + picture.mixing_file +
                                       ", each scaled to its largest magnitude")
                            .c_str(),
                        1 - screen(kTopPixels / 2, height));
  script += "set key off\nunset border\nunset xtics\nunset ytics\nunset colorbox\n";
  script += "set cbrange [-1:1]\n";
  script += format_text("set xrange [%g:%g]\nset yrange [%g:%g]\n", -kAxisReach, kAxisReach,
                        -kAxisReach, kAxisReach);
  // Taken from the first map and used for all, so the maps must share one size.
  const double step = 2.0 / std::max(1, picture.maps[0].size);
  for (int k = 0; k < count; ++k) {
    // Rows are 200 pixels high, so with 4 columns map k = 5 is in column 1 of row 1, with left 190
    // + 10 = 200 and top 36 + 200 + 24 = 260.
    const int left = (k % columns) * kCellWidth + (kCellWidth - kMapPixels) / 2;
    const int top = kTopPixels + (k / columns) * row_pixels + kTitlePixels;
    script += format_text(
        "set lmargin at screen %.6f\nset rmargin at screen %.6f\n"
        "set tmargin at screen %.6f\nset bmargin at screen %.6f\n",
        screen(left, width), screen(left + kMapPixels, width), 1 - screen(top, height),
        1 - screen(top + kMapPixels, height));
    std::string title = "IC " + std::to_string(k + 1);
    // The shares may be fewer than the maps, or lack a value; the title is then the number alone.
    if (k < static_cast<int>(picture.variance_shares.size()) && picture.variance_shares[k]) {
      title += format_text(", %.3g %%", *picture.variance_shares[k]);
    }
    script += "set title " + gnuplot_quoted(title) + " offset 0,-0.6\n";
    // One colour box serves all maps, as they share the range. It is drawn with the last plot, in
    // the strip right of the columns, from 60 to 210 pixels below the top, beside the first row.
    if (k + 1 == count) {
      script += format_text(
          "set colorbox user origin screen %.6f, screen %.6f size screen %.6f, screen %.6f\n"
          "set cbtics ('-1' -1, '0' 0, '1' 1) scale 0.5\n",
          screen(columns * kCellWidth + 20, width),
          1 - screen(kTopPixels + kTitlePixels + 150, height), screen(18, width),
          screen(150, height));
    }
    // Turns cell numbers into the centres that ScalpGrid::point gives: with 60 cells, column 0 is
    // at -1 + 1/60. The image comes first so that the head and the dots are drawn over it.
    script += format_text(
        "plot $map%d using (-1 + (2 * $1 + 1) * %.9g / 2):(-1 + (2 * $2 + 1) * %.9g / "
        "2):3 with image, $head with lines lw 1.5 lc rgb 'black', $electrodes with points pt 7 "
        "ps 0.35 lc rgb 'black'\n",
        k + 1, step, step);
  }
  script += "unset multiplot\n";
  return script;
}

}  // namespace ica
