// The picture of one input: its components (rows of the S file) and, when given, its mixtures
// (rows of the X file), one strip per row over a range of samples, reduced for display.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <itpp/base/mat.h>

#include "pictures/gnuplot.h"

namespace ica {

// The picture's width in pixels, and the number of columns a long recording is reduced to.
inline constexpr int kPictureWidth = 1000;

// The samples FROM (included) to TO (excluded), counted from 0.
struct SampleRange {
  int from = 0;
  int to = 0;
};

// The value of --samples=FROM:TO; either side may be left out: FROM then means 0, TO the end.
struct SampleRangeText {
  std::optional<int> from;
  std::optional<int> to;
  std::string fault;  // empty when the text is a range that selects at least one sample
};

SampleRangeText parse_sample_range(const std::string& text);

struct ResolvedRange {
  SampleRange range;
  std::string fault;  // empty when the range lies within the samples
};

// The range `text` selects among `sample_count` samples.
ResolvedRange resolve_sample_range(const SampleRangeText& text, int sample_count);

struct SamplePoint {
  int sample = 0;
  double value = 0;
};

// Row `row` of `matrix` over `range` as drawn `columns` wide. With at most `columns` samples,
// every sample. With more, the samples are split into `columns` runs of nearly equal length, and
// each run gives its minimum and its maximum (the first of each where values repeat), in sample
// order, or one point where they are the same sample: a spike of a single sample stays visible.
std::vector<SamplePoint> reduce_for_display(const itpp::mat& matrix, int row, SampleRange range,
                                            int columns);

struct LoadedMatrix {
  itpp::mat matrix;
  std::string fault;  // empty when read; otherwise names the file and says why not
};

// Reads the matrix text file `file_name` with the project's reader.
LoadedMatrix load_matrix_file(const std::string& file_name);

// One matrix whose rows are drawn: its file name goes in the picture as a quoted title only.
struct StripSource {
  std::string file_name;
  const itpp::mat* matrix = nullptr;  // nullptr: not drawn
  // A name per row for its strip's axis ("Fp1") instead of "channel 3"; nullptr for none.
  const std::vector<std::string>* row_labels = nullptr;
  // A title per row above its strip instead of one title above the matrix; nullptr for none.
  const std::vector<std::string>* row_titles = nullptr;
};

// A gnuplot script with the data inline that writes the picture to standard output: the strips
// of `mixtures` (when given) above those of `components`, all over `range` on one sample axis,
// or, with a `sample_rate`, on one axis of seconds.
std::string component_plot_script(const StripSource& components, const StripSource& mixtures,
                                  SampleRange range, PlotFormat format, double sample_rate = 0);

}  // namespace ica
