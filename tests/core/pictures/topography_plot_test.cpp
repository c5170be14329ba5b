// The picture of scalp maps: its grid of maps and the script that draws them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pictures/topography_plot.h"

namespace ica {

namespace {

int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(TopographyPlot, MapsFillRowsOfAtLeastFourAndAtMostEight) {
  const int cases[][2] = {{1, 1},  {3, 3},  {4, 4},  {5, 4},  {16, 4},
                          {17, 5}, {32, 6}, {49, 7}, {64, 8}, {200, 8}};
  for (const auto& [maps, per_row] : cases) EXPECT_EQ(maps_per_row(maps), per_row) << maps;
}

TEST(TopographyPlot, ScriptDrawsEachMapScaledWithOneColourBox) {
  ScalpGrid map{2, {0.5, NAN, -2, 1}};
  ScalpGrid flat{2, {0, 0, NAN, 0}};
  TopographyPicture picture{"A_'1'.txt", {map, flat, map}, {{0, 0}, {-1, 0.25}}, {12.345, {}}};
  const std::string script = topography_script(picture, PlotFormat::svg);
  EXPECT_EQ(count_of(script, "\nplot $map"), 3);
  EXPECT_EQ(count_of(script, "set colorbox user"), 1);
  EXPECT_EQ(count_of(script, "unset colorbox"), 1);
  // Scaled to the largest magnitude, the cells outside the outline left undrawn.
  EXPECT_NE(script.find("$map1 << EOD\n0 0 0.2500\n1 0 NaN\n0 1 -1.0000\n1 1 0.5000\nEOD\n"),
            std::string::npos);
  // A map of zeros is drawn as zeros, not divided by its largest magnitude.
  EXPECT_NE(script.find("$map2 << EOD\n0 0 0.0000\n1 0 0.0000\n0 1 NaN\n1 1 0.0000\nEOD\n"),
            std::string::npos);
  EXPECT_NE(script.find("$electrodes << EOD\n0.00000 0.00000\n-1.00000 0.25000\nEOD\n"),
            std::string::npos);
  // A share where one is known; the file name quoted so that it cannot end the string.
  EXPECT_NE(script.find("set title 'IC 1, 12.3 %'"), std::string::npos);
  EXPECT_NE(script.find("set title 'IC 2'"), std::string::npos);
  EXPECT_NE(script.find("set title 'IC 3'"), std::string::npos);
  EXPECT_NE(script.find("'scalp maps: the columns of A_''1''.txt, each scaled"), std::string::npos);
  EXPECT_EQ(topography_script({"A_1.txt", {}, {}, {}}, PlotFormat::png), "");
}

}  // namespace

}  // namespace ica
