// The gnuplot helpers every drawing program shares.
#include <gtest/gtest.h>

#include "pictures/gnuplot.h"

namespace ica {

namespace {

TEST(Gnuplot, FormatComesFromTheExtension) {
  EXPECT_EQ(ica::plot_format_of("batch.svg"), PlotFormat::svg);
  EXPECT_EQ(ica::plot_format_of("out/batch.png"), PlotFormat::png);
  EXPECT_EQ(ica::plot_format_of("batch.pdf"), std::nullopt);
  EXPECT_EQ(ica::plot_format_of("svg"), std::nullopt);
}

}  // namespace

}  // namespace ica
