// The plot of a batch summary: flagged elements against the component count, drawn by gnuplot.
#pragma once

#include <string>
#include <vector>

#include "gnuplot.h"
#include "run_log_summary.h"

// A gnuplot script that draws one line per input with its data inline and writes the picture
// to standard output. Empty when no input has an attempt with totals.
std::string gnuplot_script(const std::vector<InputSummary>& inputs, ica::PlotFormat format);

// True when the flagged counts span orders of magnitude, so the plot uses a log scale.
bool needs_log_scale(const std::vector<InputSummary>& inputs);
