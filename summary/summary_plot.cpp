#include "summary_plot.h"

#include <algorithm>

#include "text.h"

namespace {

// The key stops being readable beyond this many lines.
const std::size_t kMostKeyEntries = 20;
// Integer tics on the x axis up to this many component counts.
const int kMostUnitTics = 20;

// The attempts that reached the totals line: an unfinished last attempt has none.
std::vector<Attempt> plotted_attempts(const InputSummary& input) {
  std::vector<Attempt> attempts;
  for (std::size_t i = 0; i < input.attempts.size(); ++i) {
    const bool unfinished = input.outcome == Outcome::unfinished && i + 1 == input.attempts.size();
    if (input.attempts[i].component_found && !unfinished) attempts.push_back(input.attempts[i]);
  }
  return attempts;
}

}  // namespace

bool needs_log_scale(const std::vector<InputSummary>& inputs) {
  int smallest = 0;
  int largest = 0;
  for (const InputSummary& input : inputs) {
    for (const Attempt& attempt : plotted_attempts(input)) {
      if (attempt.error_count <= 0) continue;
      smallest = smallest == 0 ? attempt.error_count : std::min(smallest, attempt.error_count);
      largest = std::max(largest, attempt.error_count);
    }
  }
  return smallest > 0 && largest / smallest >= 100;
}

std::string gnuplot_script(const std::vector<InputSummary>& inputs, ica::PlotFormat format) {
  const bool log_scale = needs_log_scale(inputs);
  std::string data;
  std::string plot;
  std::size_t lines = 0;
  int lowest_count = 0;
  int highest_count = 0;
  for (const InputSummary& input : inputs) {
    const std::vector<Attempt> attempts = plotted_attempts(input);
    if (attempts.empty()) continue;
    const std::string block = format_text("$input_%zu", lines);
    data += block + " << EOD\n";
    for (const Attempt& attempt : attempts) {
      if (lines == 0 && &attempt == &attempts.front()) {
        lowest_count = highest_count = attempt.component_count;
      }
      lowest_count = std::min(lowest_count, attempt.component_count);
      highest_count = std::max(highest_count, attempt.component_count);
      // On the log scale a count of 0 sits on the bottom line, whose tic says 0.
      if (log_scale && attempt.error_count == 0) {
        data += format_text("%d 0.5\n", attempt.component_count);
      } else {
        data += format_text("%d %d\n", attempt.component_count, attempt.error_count);
      }
    }
    data += "EOD\n";
    plot += (lines == 0 ? "plot " : ", \\\n     ") + block + " with linespoints title " +
            ica::gnuplot_quoted(input.input_name);
    ++lines;
  }
  if (lines == 0) return "";

  std::string script = data;
  script += ica::terminal_command(format, 900, 560);
  script += "set title 'Flagged elements per attempt'\n";
  script += "set xlabel 'component count m'\n";
  script += "set grid\n";
  script += format_text("set xrange [%f:%f]\n", lowest_count - 0.5, highest_count + 0.5);
  if (highest_count - lowest_count <= kMostUnitTics) script += "set xtics 1\n";
  if (log_scale) {
    script += "set ylabel 'flagged elements (log scale)'\n";
    script += "set logscale y\nset yrange [0.5:*]\nset ytics add ('0' 0.5)\n";
  } else {
    script += "set ylabel 'flagged elements'\n";
    script += "set yrange [0:*]\n";
  }
  script += lines <= kMostKeyEntries ? "set key outside right top\n" : "set key off\n";
  script += plot + "\n";
  return script;
}
