// The plot of a batch summary: flagged elements against the component count, drawn by gnuplot.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "run_log_summary.h"

namespace ica {

enum class PlotFormat { svg, png };

// The format a plot file name asks for by its extension; nullopt for any other name.
std::optional<PlotFormat> plot_format_of(const std::string& file_name);

// A gnuplot script that draws one line per input with its data inline and writes the picture
// to standard output. Empty when no input has an attempt with totals.
std::string gnuplot_script(const std::vector<InputSummary>& inputs, PlotFormat format);

// True when the flagged counts span orders of magnitude, so the plot uses a log scale.
bool needs_log_scale(const std::vector<InputSummary>& inputs);

// The first executable `name` in the directories of `search_path` (a PATH value).
std::optional<std::string> find_program(const std::string& name, const std::string& search_path);

// Runs `gnuplot` on `script` without a shell and moves its picture into place as `output_file`
// only when it succeeded; `output_file` is left as it was otherwise. Reports faults on `errors`.
bool draw_plot(const std::string& gnuplot, const std::string& script,
               const std::string& output_file, std::ostream& errors);

}  // namespace ica
