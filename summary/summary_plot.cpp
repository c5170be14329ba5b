#include "summary_plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text.h"

extern char** environ;

namespace ica {

namespace {

// The key stops being readable beyond this many lines.
const std::size_t kMostKeyEntries = 20;
// Integer tics on the x axis up to this many component counts.
const int kMostUnitTics = 20;

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A gnuplot single-quoted string: no escapes but '' inside; line ends would end the command.
std::string gnuplot_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "''";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      quoted += '?';
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The attempts that reached the totals line: an unfinished last attempt has none.
std::vector<Attempt> plotted_attempts(const InputSummary& input) {
  std::vector<Attempt> attempts;
  for (std::size_t i = 0; i < input.attempts.size(); ++i) {
    const bool unfinished = input.outcome == Outcome::unfinished && i + 1 == input.attempts.size();
    if (input.attempts[i].component_found && !unfinished) attempts.push_back(input.attempts[i]);
  }
  return attempts;
}

void report_errno(std::ostream& errors, const std::string& what, const std::string& name) {
  errors << "ica_summary: " << what << " " << name << ": " << std::strerror(errno) << "\n";
}

}  // namespace

std::optional<PlotFormat> plot_format_of(const std::string& file_name) {
  if (ends_with(file_name, ".svg")) return PlotFormat::svg;
  if (ends_with(file_name, ".png")) return PlotFormat::png;
  return std::nullopt;
}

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

std::string gnuplot_script(const std::vector<InputSummary>& inputs, PlotFormat format) {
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
            gnuplot_quoted(input.input_name);
    ++lines;
  }
  if (lines == 0) return "";

  std::string script = data;
  script += format == PlotFormat::svg
                ? "set terminal svg size 900,560 dynamic noenhanced font 'sans,12' background "
                  "rgb 'white'\n"
                : "set terminal pngcairo size 900,560 noenhanced font 'sans,10'\n";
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

std::optional<std::string> find_program(const std::string& name, const std::string& search_path) {
  std::size_t start = 0;
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    const std::string directory = search_path.substr(start, end - start);
    // An empty entry means the working directory, where a batch's files live: not searched.
    if (!directory.empty()) {
      const std::string candidate = directory + "/" + name;
      struct stat status;
      if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

bool draw_plot(const std::string& gnuplot, const std::string& script,
               const std::string& output_file, std::ostream& errors) {
  std::FILE* script_file = std::tmpfile();
  if (script_file == nullptr ||
      std::fwrite(script.data(), 1, script.size(), script_file) != script.size() ||
      std::fflush(script_file) != 0 || std::fseek(script_file, 0, SEEK_SET) != 0) {
    report_errno(errors, "cannot write the plot script for", output_file);
    if (script_file != nullptr) std::fclose(script_file);
    return false;
  }
  // The picture goes to a new file beside the target, renamed over it only when complete.
  std::string partial = output_file + ".XXXXXX";
  const int partial_fd = ::mkstemp(partial.data());
  if (partial_fd < 0) {
    report_errno(errors, "cannot create a file beside", output_file);
    std::fclose(script_file);
    return false;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(partial_fd, 0666 & ~mask);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ::fileno(script_file), 0);
  posix_spawn_file_actions_adddup2(&actions, partial_fd, 1);
  char* const arguments[] = {const_cast<char*>(gnuplot.c_str()), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, gnuplot.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  std::fclose(script_file);
  int status = 0;
  bool drawn = false;
  if (spawned != 0) {
    errno = spawned;
    report_errno(errors, "cannot run", gnuplot);
  } else if (::waitpid(child, &status, 0) < 0) {
    report_errno(errors, "cannot wait for", gnuplot);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    errors << "ica_summary: gnuplot failed; " << output_file << " is left as it was\n";
  } else {
    struct stat written;
    drawn = ::fstat(partial_fd, &written) == 0 && written.st_size > 0;
    if (!drawn)
      errors << "ica_summary: gnuplot drew nothing; " << output_file << " is left as it was\n";
  }
  if (::close(partial_fd) != 0) drawn = false;
  if (drawn && std::rename(partial.c_str(), output_file.c_str()) != 0) {
    report_errno(errors, "cannot replace", output_file);
    drawn = false;
  }
  if (!drawn) std::remove(partial.c_str());
  return drawn;
}

}  // namespace ica
