// Drawing with gnuplot: the program found in PATH, run without a shell on a script that carries
// its data inline, and its picture moved over the target file only once complete.
#pragma once

#include <optional>
#include <string>

#include "files/fault.h"

namespace ica {

enum class PlotFormat { svg, png };

// The format a picture file name asks for by its extension; nullopt for any other name.
std::optional<PlotFormat> plot_format_of(const std::string& file_name);
// The refusal of a name plot_format_of takes no format from, given to `option`, as the drawing
// programs give it.
std::string unknown_plot_format(const std::string& file_name, const std::string& option = "--plot");

// The terminal command for a picture of `width` x `height` pixels written to standard output.
std::string terminal_command(PlotFormat format, int width, int height);

// `text` as a gnuplot string that no character of it can leave: single quotes, with control
// characters (a line end would end the command) replaced by '?'.
std::string gnuplot_quoted(const std::string& text);

struct FoundGnuplot {
  std::string program;
  std::string fault;  // empty when found
};

// gnuplot in `search_path` (nullptr when PATH is unset), to draw `picture_file`.
FoundGnuplot find_gnuplot(const char* search_path, const std::string& picture_file);

// Runs `gnuplot` on `script` and moves its picture into place as `output_file` only when it
// succeeded, on the disk when this returns; `output_file` is left as it was otherwise, and when it
// is no file the program may replace (a link, a directory, a read-only file) gnuplot is not run.
Status draw_plot(const std::string& gnuplot, const std::string& script,
                 const std::string& output_file);

}  // namespace ica
