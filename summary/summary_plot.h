// The plot of a batch summary: flagged elements against the component count, drawn by gnuplot.
#pragma once

#include <string>
#include <vector>

#include "pictures/gnuplot.h"
#include "summary/run_log_summary.h"

namespace ica {

// Beyond this many inputs with attempts to draw, one line per input is a tangle: the plot is an
// overview instead, unless every line is asked for.
inline constexpr int kMostInputLines = 30;

// True when the flagged counts span orders of magnitude, so the plot uses a log scale.
bool needs_log_scale(const std::vector<InputSummary>& inputs);

// A gnuplot script that draws one line per input with its data inline and writes the picture
// to standard output. Empty when no input has an attempt with totals.
std::string per_input_script(const std::vector<InputSummary>& inputs, PlotFormat format);

// A gnuplot script for a large batch, two panels in one picture: how many inputs stopped at each
// component count, by outcome, and the median and 10% to 90% band of the flagged counts at each
// component count. Empty when no input has an attempt with totals.
std::string overview_script(const std::vector<InputSummary>& inputs, PlotFormat format);

// True when more than kMostInputLines inputs have attempts to draw and `plot_each` is not set.
bool draws_overview(const std::vector<InputSummary>& inputs, bool plot_each);

// The script of the picture `draws_overview` chooses.
std::string summary_plot_script(const std::vector<InputSummary>& inputs, PlotFormat format,
                                bool plot_each);

}  // namespace ica
