/*
 * Builds a gnuplot script that draws matrix rows as a stack of strips over one range of samples. A
 * range is parsed from text first, while the matrix's length need not be known, and then resolved
 * against the sample count. The script builder relies on that: it needs a range that is not empty
 * and lies within the columns of the matrices it draws. It gathers the strips first, because the
 * picture's height depends on how many there are and how many carry titles, then writes their data
 * blocks and after them the plots that refer to those blocks.
 */
#include "pictures/component_plot.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files/input_file.h"
#include "files/matrix_file.h"
#include "files/text.h"

namespace ica {

namespace {

// Pixel layout of the picture, from the top: a margin, then per matrix a title band and its
// strips, then the sample axis.
const int kTopPixels = 10;
const int kTitlePixels = 26;
const int kStripPixels = 80;
// Also counted once below the last strip, between it and the axis.
const int kStripGapPixels = 8;
const int kAxisPixels = 52;
const int kLeftPixels = 84;
const int kRightPixels = 20;
// Head room above and below a strip's trace, as a share of its range.
const double kStripPadding = 0.08;

const char* const kMixtureColour = "#555555";
const char* const kComponentColour = "#1f4e9c";

// A sample number: decimal digits only, within 32 bits; empty is allowed and means "not given".
bool parse_sample_number(const std::string& text, std::optional<int>& number) {
  if (text.empty()) return true;
  // Signs and blanks fail here, and so does a second colon: 1:2:3 is split at its first colon,
  // leaving 2:3 as TO.
  if (text.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::optional<int> value = parse_number<int>(text);
  // Digits alone can still be too large for an int; `number` then keeps its old value.
  if (!value) return false;
  number = value;
  return true;
}

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// One row as drawn. `block` names the gnuplot data block and must be the same where the data is
// written and where it is plotted; an empty `title` reserves no title band.
struct Strip {
  std::string block;
  std::string label;
  const char* colour = "";
  std::string title;  // the first strip of a matrix names it
  std::vector<SamplePoint> points;
};

// Gnuplot's screen coordinates run from 0 at the bottom to 1 at the top, so the pixel count is
// turned over. In a picture 176 pixels high, 36 pixels from the top is 0.795.
double screen_height(int pixels_from_top, int height) {
  return 1.0 - static_cast<double>(pixels_from_top) / height;
}

// The y range and tics of a strip: its smallest and largest value, with some head room.
std::string strip_value_axis(const std::vector<SamplePoint>& points) {
  // `points` must not be empty, which a range of at least one sample ensures.
  double lowest = points.front().value;
  double highest = points.front().value;
  for (const SamplePoint& point : points) {
    lowest = std::min(lowest, point.value);
    highest = std::max(highest, point.value);
  }
  // A constant row would give a y range of no height, so it gets one unit on either side: a row of
  // 3s is drawn from 2 to 4 with a single tic at 3.
  if (lowest == highest) {
    return format_text("set yrange [%.9g:%.9g]\nset ytics (%.9g)\n", lowest - 1, highest + 1,
                       lowest);
  }
  // Values from 0 to 10 are drawn from -0.8 to 10.8, while the tics stay at the true extremes, 0
  // and 10.
  const double padding = (highest - lowest) * kStripPadding;
  return format_text("set yrange [%.9g:%.9g]\nset ytics (%.9g, %.9g)\n", lowest - padding,
                     highest + padding, lowest, highest);
}

void add_strips(const StripSource& source, const char* what, const char* row_name,
                const char* colour, SampleRange range, std::vector<Strip>& strips) {
  if (source.matrix == nullptr) return;
  for (int row = 0; row < source.matrix->rows(); ++row) {
    Strip strip;
    // Numbered by the strips gathered so far, not by row, so names stay unique across both
    // matrices: after two mixtures the first component is $strip_2.
    strip.block = format_text("$strip_%zu", strips.size());
    const auto named = [row](const std::vector<std::string>* names) {
      // A list shorter than the matrix is allowed; the rows beyond its end are treated as having
      // no name of their own.
      return names != nullptr && static_cast<std::size_t>(row) < names->size();
    };
    strip.label = named(source.row_labels) ? (*source.row_labels)[row]
                                           : format_text("%s %d", row_name, row + 1);
    strip.colour = colour;
    if (named(source.row_titles)) {
      strip.title = (*source.row_titles)[row];
    } else if (row == 0) {
      strip.title = std::string(what) + ": " + source.file_name;
    }
    strip.points = reduce_for_display(*source.matrix, row, range, kPictureWidth);
    strips.push_back(std::move(strip));
  }
}

}  // namespace

SampleRangeText parse_sample_range(const std::string& text) {
  SampleRangeText range;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || !parse_sample_number(text.substr(0, colon), range.from) ||
      !parse_sample_number(text.substr(colon + 1), range.to)) {
    // FROM may already be stored when TO turns out to be invalid, so both are cleared before the
    // fault is set.
    range = {};
    range.fault = "invalid sample range '" + text +
                  "': --samples needs FROM:TO, sample numbers counted from 0, TO excluded";
    return range;
  }
  // Catches 10:10 and :0 at once. An open end such as 10: passes, as it can be judged only against
  // the sample count.
  if (range.to && *range.to <= range.from.value_or(0)) {
    range.fault = "empty sample range '" + text + "': TO must be above FROM (TO is excluded)";
  }
  return range;
}

ResolvedRange resolve_sample_range(const SampleRangeText& text, int sample_count) {
  ResolvedRange resolved;
  resolved.range = {text.from.value_or(0), text.to.value_or(sample_count)};
  // The order is checked again because a left-out TO is known only now: 100: on 100 samples
  // becomes 100:100 and is refused.
  if (resolved.range.to > sample_count || resolved.range.from >= resolved.range.to) {
    resolved.fault =
        format_text("sample range %d:%d is not within the %d samples (0:%d)", resolved.range.from,
                    resolved.range.to, sample_count, sample_count);
  }
  return resolved;
}

std::vector<SamplePoint> reduce_for_display(const itpp::mat& matrix, int row, SampleRange range,
                                            int columns) {
  std::vector<SamplePoint> points;
  // Held in 64 bits for the products below: column 999 times 3,000,000 samples no longer fits in
  // 32.
  const std::int64_t count = range.to - range.from;
  if (count <= columns) {
    for (int sample = range.from; sample < range.to; ++sample) {
      points.push_back({sample, matrix(row, sample)});
    }
    return points;
  }
  for (std::int64_t column = 0; column < columns; ++column) {
    // One run's end is the next one's start, so no sample is lost or used twice. With 2500 samples
    // in 1000 columns, column 0 takes samples 0 and 1, column 1 takes 2 to 4. As there are more
    // samples than columns, no run is empty.
    const int first = range.from + static_cast<int>(column * count / columns);
    const int end = range.from + static_cast<int>((column + 1) * count / columns);
    int lowest = first;
    int highest = first;
    for (int sample = first + 1; sample < end; ++sample) {
      if (matrix(row, sample) < matrix(row, lowest)) lowest = sample;
      if (matrix(row, sample) > matrix(row, highest)) highest = sample;
    }
    // In sample order, so that the line drawn through the points does not run backwards.
    const int earlier = std::min(lowest, highest);
    const int later = std::max(lowest, highest);
    points.push_back({earlier, matrix(row, earlier)});
    if (later != earlier) points.push_back({later, matrix(row, later)});
  }
  return points;
}

LoadedMatrix load_matrix_file(const std::string& file_name) {
  LoadedMatrix loaded;
  // Opened as the batch opens its inputs: a FIFO would block the reading for ever.
  const InputFile input(file_name);
  if (!input.fault().empty()) {
    loaded.fault = "cannot open " + file_name + ": " + input.reason();
    return loaded;
  }
  // Closing the stream also closes the descriptor it wraps, so it is given a duplicate and the one
  // held by `input` is left alone.
  const int copy = ::dup(input.descriptor());
  const std::unique_ptr<std::FILE, CloseFile> file(copy < 0 ? nullptr : ::fdopen(copy, "r"));
  if (file == nullptr) {
    loaded.fault = "cannot open " + file_name + ": " + std::strerror(errno);
    // A failed fdopen does not take over the descriptor. It is closed after the message is built,
    // since close may change errno.
    if (copy >= 0) ::close(copy);
    return loaded;
  }
  MatrixText text = read_matrix(file.get());
  if (!text.fault.empty()) {
    loaded.fault = "cannot read " + file_name + ": " + text.fault;
    return loaded;
  }
  loaded.matrix = std::move(text.matrix);
  return loaded;
}

std::string component_plot_script(const StripSource& components, const StripSource& mixtures,
                                  SampleRange range, PlotFormat format, double sample_rate) {
  // Mixtures alone make no picture: without components the script is empty.
  if (components.matrix == nullptr) return "";
  std::vector<Strip> strips;
  add_strips(mixtures, "mixtures", "channel", kMixtureColour, range, strips);
  add_strips(components, "components", "IC", kComponentColour, range, strips);
  if (strips.empty()) return "";

  const int titles = static_cast<int>(std::count_if(
      strips.begin(), strips.end(), [](const Strip& strip) { return !strip.title.empty(); }));
  // Must add up to what the drawing loop below steps through. Two mixtures and three components
  // with one title per matrix give 10 + 2 * 26 + 5 * 88 + 52 = 554 pixels.
  const int height = kTopPixels + titles * kTitlePixels +
                     static_cast<int>(strips.size()) * (kStripPixels + kStripGapPixels) +
                     kAxisPixels;
  const int sample_count = components.matrix->cols();
  // The same test as in reduce_for_display, so the axis label mentions the reduction exactly when
  // it took place.
  const bool reduced = range.to - range.from > kPictureWidth;

  std::string script;
  // The blocks are defined ahead of the plots, as gnuplot must know a data block before plotting
  // it.
  for (const Strip& strip : strips) {
    script += strip.block + " << EOD\n";
    for (const SamplePoint& point : strip.points) {
      if (sample_rate > 0) {
        script += format_text("%.9g %.9g\n", point.sample / sample_rate, point.value);
      } else {
        script += format_text("%d %.9g\n", point.sample, point.value);
      }
    }
    script += "EOD\n";
  }
  script += terminal_command(format, kPictureWidth, height);
  script += "set multiplot\n";
  // Fixed margins shared by the strips keep a sample at the same horizontal place in each, however
  // wide the tic labels are.
  script += format_text("set lmargin at screen %.6f\nset rmargin at screen %.6f\n",
                        static_cast<double>(kLeftPixels) / kPictureWidth,
                        1.0 - static_cast<double>(kRightPixels) / kPictureWidth);
  if (sample_rate > 0) {
    script += format_text("set xrange [%.9g:%.9g]\n", range.from / sample_rate,
                          (range.to - 1) / sample_rate);
  } else {
    script += format_text("set xrange [%g:%g]\n", range.from - 0.5, range.to - 0.5);
  }
  script += "set grid xtics\nset key off\nset ytics nomirror\nset format y '%.3g'\n";

  // Pixels from the top of the picture to where the next title band or strip begins.
  int top = kTopPixels;
  for (std::size_t i = 0; i < strips.size(); ++i) {
    const Strip& strip = strips[i];
    if (!strip.title.empty()) {
      top += kTitlePixels;
      // Settings carry over from one plot to the next, so the first untitled strip after a titled
      // one has to unset the title.
      script += "set title " + gnuplot_quoted(strip.title) + "\n";
    } else if (i > 0 && !strips[i - 1].title.empty()) {
      script += "unset title\n";
    }
    script += format_text("set tmargin at screen %.6f\nset bmargin at screen %.6f\n",
                          screen_height(top, height), screen_height(top + kStripPixels, height));
    top += kStripPixels + kStripGapPixels;
    script += "set ylabel " + gnuplot_quoted(strip.label) + "\n";
    script += strip_value_axis(strip.points);
    // The last strip alone carries the axis numbers and label. The others get an empty format,
    // which hides the numbers but keeps the tics and their grid lines.
    if (i + 1 == strips.size() && sample_rate > 0) {
      script += "set format x '%g'\n";
      script += "set xlabel " +
                gnuplot_quoted(format_text(
                    "time (s), %.6g to %.6g of %.6g s at %.6g Hz%s", range.from / sample_rate,
                    (range.to - 1) / sample_rate, sample_count / sample_rate, sample_rate,
                    reduced ? ", as the minimum and maximum per column" : "")) +
                "\n";
    } else if (i + 1 == strips.size()) {
      script += "set format x '%.0f'\n";
      // TO is excluded, so the label names the sample before it: 0:2500 reads as 0 to 2499.
      script += "set xlabel " +
                gnuplot_quoted(
                    format_text("sample, %d to %d of %d%s", range.from, range.to - 1, sample_count,
                                reduced ? ", as the minimum and maximum per column" : "")) +
                "\n";
    } else {
      script += "set format x ''\n";
    }
    // A line through a single point would show nothing, so that point is drawn as a dot.
    script += "plot " + strip.block +
              (strip.points.size() > 1 ? " with lines" : " with points pt 7 ps 0.6") + " lc rgb '" +
              strip.colour + "'\n";
  }
  script += "unset multiplot\n";
  return script;
}

}  // namespace ica
