/*
 * Builds gnuplot scripts as text from the attempts in run logs, either with one line per input or
 * as a two-panel picture of the whole batch. summary_plot_script is the entry: draws_overview
 * counts the inputs that have something to draw, and one of the two script builders then runs.
 * Both builders put their data inline, ahead of the commands that plot it. They share the axis
 * helpers and the verdict of needs_log_scale, which must govern the drawn values and the y range
 * alike. Nothing is executed here, and an empty string means there is nothing to draw.
 */
#include "summary/summary_plot.h"

#include <algorithm>

#include "files/text.h"
#include "summary/overview_statistics.h"

namespace ica {

namespace {

// The key stops being readable beyond this many lines.
const std::size_t kMostKeyEntries = 20;
// Integer tics on the x axis up to this many component counts.
const int kMostUnitTics = 20;
// Where a count of 0 sits on the log scale: the bottom line, whose tic says 0.
const double kLogScaleFloor = 0.5;

// The half unit on either side keeps the range from being empty when there is a single count, and
// leaves room for the boxes centred on the outermost counts: 2 to 5 gives [1.5:5.5].
std::string component_axis(int lowest_count, int highest_count) {
  std::string axis = "set xlabel 'component count m'\n";
  axis += format_text("set xrange [%f:%f]\n", lowest_count - 0.5, highest_count + 0.5);
  // Without this line gnuplot spaces the tics itself, which on a short range can put them between
  // whole counts.
  if (highest_count - lowest_count <= kMostUnitTics) axis += "set xtics 1\n";
  return axis;
}

// The added tic is right only because drawn_flagged lifts zeros to the same floor; change one and
// the other must follow. The star leaves the upper end to gnuplot.
std::string flagged_axis(bool log_scale) {
  if (log_scale) {
    return "set ylabel 'flagged elements (log scale)'\n"
           "set logscale y\n" +
           format_text("set yrange [%g:*]\nset ytics add ('0' %g)\n", kLogScaleFloor,
                       kLogScaleFloor);
  }
  return "set ylabel 'flagged elements'\nset yrange [0:*]\n";
}

// A flagged value as drawn: on the log scale nothing goes below the bottom line.
double drawn_flagged(double value, bool log_scale) {
  // A 0 is drawn at 0.5, while a count of 1 or more passes unchanged, so the two stay apart in the
  // picture.
  return log_scale ? std::max(value, kLogScaleFloor) : value;
}

}  // namespace

// Compares the largest with the smallest positive count over all the inputs; zeros have no place
// on a log scale and take no part.
bool needs_log_scale(const std::vector<InputSummary>& inputs) {
  int smallest = 0;
  int largest = 0;
  for (const InputSummary& input : inputs) {
    for (const LoggedAttempt& attempt : attempts_with_totals(input)) {
      if (attempt.error_count <= 0) continue;
      // Here 0 means that no positive count has been seen yet, which is unambiguous because zeros
      // were skipped above.
      smallest = smallest == 0 ? attempt.error_count : std::min(smallest, attempt.error_count);
      largest = std::max(largest, attempt.error_count);
    }
  }
  // The first test also guards the division when nothing was flagged. Counts from 3 to 299 give 99
  // and stay linear; from 3 to 300 they give 100 and turn logarithmic.
  return smallest > 0 && largest / smallest >= 100;
}

std::string per_input_script(const std::vector<InputSummary>& inputs, PlotFormat format) {
  const bool log_scale = needs_log_scale(inputs);
  std::string data;
  std::string plot;
  std::size_t lines = 0;
  int lowest_count = 0;
  int highest_count = 0;
  for (const InputSummary& input : inputs) {
    const std::vector<LoggedAttempt> attempts = attempts_with_totals(input);
    // Skipped before it takes a number, so the blocks stay numbered without gaps and the first one
    // drawn opens the plot command.
    if (attempts.empty()) continue;
    const std::string block = format_text("$input_%zu", lines);
    data += block + " << EOD\n";
    for (const LoggedAttempt& attempt : attempts) {
      // The count of lines stays 0 throughout the first drawn input, so the second condition is
      // needed to start the range at its first attempt only.
      if (lines == 0 && &attempt == &attempts.front()) {
        lowest_count = highest_count = attempt.component_count;
      }
      lowest_count = std::min(lowest_count, attempt.component_count);
      highest_count = std::max(highest_count, attempt.component_count);
      data += format_text("%d %.10g\n", attempt.component_count,
                          drawn_flagged(attempt.error_count, log_scale));
    }
    data += "EOD\n";
    // Later inputs continue the same plot command over an escaped line break; a second plot
    // command would start a new picture.
    plot += (lines == 0 ? "plot " : ", \\\n     ") + block + " with linespoints title " +
            gnuplot_quoted(input.log.input_name);
    ++lines;
  }
  if (lines == 0) return "";

  // The data blocks come first because gnuplot must know a block before a plot command names it.
  std::string script = data;
  script += terminal_command(format, 900, 560);
  script += "set title 'Flagged elements per attempt'\n";
  script += "set grid\n";
  script += component_axis(lowest_count, highest_count);
  script += flagged_axis(log_scale);
  script += lines <= kMostKeyEntries ? "set key outside right top\n" : "set key off\n";
  script += plot + "\n";
  return script;
}

std::string overview_script(const std::vector<InputSummary>& inputs, PlotFormat format) {
  const std::vector<FlaggedSpread> spread = flagged_spread(inputs);
  if (spread.empty()) return "";
  const StopHistogram stops = stop_histogram(inputs);
  const bool log_scale = needs_log_scale(inputs);

  // Taking the ends of the spread relies on its ascending order by count. The stop counts then
  // widen the range, since both panels share it.
  int lowest_count = spread.front().component_count;
  int highest_count = spread.back().component_count;
  bool any_other_end = false;
  // The bars are stacked: each series is drawn to the sum of itself and those below it.
  std::string script = "$stops << EOD\n";
  for (const StopCount& count : stops.counts) {
    lowest_count = std::min(lowest_count, count.component_count);
    highest_count = std::max(highest_count, count.component_count);
    any_other_end = any_other_end || count.other > 0;
    // With 5 separated, 2 at the maximum and 1 ended otherwise at m = 4, the line reads 4 5 7 8.
    script += format_text("%d %d %d %d\n", count.component_count, count.separated,
                          count.separated + count.maximum_reached,
                          count.separated + count.maximum_reached + count.other);
  }
  script += "EOD\n$flagged << EOD\n";
  for (const FlaggedSpread& count : spread) {
    script += format_text(
        "%d %.10g %.10g %.10g\n", count.component_count, drawn_flagged(count.low, log_scale),
        drawn_flagged(count.median, log_scale), drawn_flagged(count.high, log_scale));
  }
  script += "EOD\n";

  script += terminal_command(format, 900, 800);
  script += format_text("set multiplot layout 2,1 title 'Batch of %zu inputs'\n", inputs.size());
  // The same margins in both panels keep their component axes one above the other.
  script += "set lmargin 12\nset rmargin 30\n";
  script += "set grid\nset key outside right top\n";
  script += component_axis(lowest_count, highest_count);

  std::string stops_title = "Inputs by the component count of their last attempt";
  if (stops.without_attempt > 0) {
    stops_title += format_text(" (%d without an attempt not shown)", stops.without_attempt);
  }
  script += "set title " + gnuplot_quoted(stops_title) + "\n";
  script += "set ylabel 'inputs'\nset yrange [0:*]\n";
  script += "set style fill solid 0.8 border -1\nset boxwidth 0.7\n";
  script += "plot ";
  // The tallest series is drawn first: each box starts at the axis, so the shorter ones painted
  // later leave only the top part of it visible. In another order they would be hidden.
  if (any_other_end) {
    script +=
        "$stops using 1:4 with boxes lc rgb '#999999' "
        "title 'ended otherwise', \\\n     ";
  }
  script +=
      "$stops using 1:3 with boxes lc rgb '#d95f02' title 'maximum reached', \\\n"
      "     $stops using 1:2 with boxes lc rgb '#1b9e77' title 'separated'\n";

  script += "set title 'Flagged elements per attempt across the inputs'\n";
  // Set only after the upper panel is drawn; a log scale would otherwise apply to its input counts
  // too, whose range starts at 0.
  script += flagged_axis(log_scale);
  script += "set style fill transparent solid 0.35 noborder\n";
  // The band between columns 2 and 4 goes first so that the median line lies on top of it.
  script +=
      "plot $flagged using 1:2:4 with filledcurves lc rgb '#3182bd' "
      "title '10% to 90% of the inputs', \\\n"
      "     $flagged using 1:3 with linespoints lw 2 pt 7 lc rgb '#08519c' title 'median'\n";
  script += "unset multiplot\n";
  return script;
}

bool draws_overview(const std::vector<InputSummary>& inputs, bool plot_each) {
  if (plot_each) return false;
  // Inputs without attempts do not count: of 31 inputs, one of them without attempts, 30 remain
  // and each still gets its line.
  const auto with_lines =
      std::count_if(inputs.begin(), inputs.end(),
                    [](const InputSummary& input) { return !attempts_with_totals(input).empty(); });
  return with_lines > kMostInputLines;
}

std::string summary_plot_script(const std::vector<InputSummary>& inputs, PlotFormat format,
                                bool plot_each) {
  return draws_overview(inputs, plot_each) ? overview_script(inputs, format)
                                           : per_input_script(inputs, format);
}

}  // namespace ica
