/*
 * Finds gnuplot and runs it as a child process to turn a script into a picture file. The script
 * goes in through a temporary file as standard input, and the picture comes out on standard output
 * into a new file beside the target. The target is replaced as the last step, after gnuplot has
 * succeeded and its output is finished, so a failure before that leaves an earlier picture as it
 * was. The functions that choose the terminal and quote text serve the code that writes the
 * scripts.
 */
#include "pictures/gnuplot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files/output_file.h"
#include "files/text.h"

// POSIX leaves this declaration to the program; through it the child gets this process's
// environment.
extern char** environ;

namespace ica {

namespace {

bool ends_with(const std::string& text, const std::string& suffix) {
  // The length is compared first, as the subtraction would wrap round for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string errno_fault(const std::string& what) {
  // Reads errno, so it has to be called before anything else can change it.
  return what + ": " + std::strerror(errno);
}

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, CloseFile>;

// The script as a nameless temporary file, read from its start: gnuplot's standard input.
OwnedFile script_file_of(const std::string& script) {
  OwnedFile file(std::tmpfile());
  // The order matters: the flush moves the buffered text into the file, where the child can read
  // it, and the seek sets the file offset back to 0, which the child shares through its copy of
  // the descriptor.
  if (file == nullptr ||
      std::fwrite(script.data(), 1, script.size(), file.get()) != script.size() ||
      std::fflush(file.get()) != 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    return nullptr;
  }
  return file;
}

// Runs `gnuplot` with `script` as its standard input and `picture` as its standard output.
std::string run_gnuplot(const std::string& gnuplot, std::FILE* script, int picture,
                        const std::string& output_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These take effect in the child alone. Its standard error is not redirected, so gnuplot's own
  // messages go where this process's do.
  posix_spawn_file_actions_adddup2(&actions, ::fileno(script), 0);
  posix_spawn_file_actions_adddup2(&actions, picture, 1);
  char* const arguments[] = {const_cast<char*>(gnuplot.c_str()), nullptr};
  pid_t child = 0;
  // posix_spawn does not search PATH, so `gnuplot` has to be a path, as find_gnuplot returns it.
  const int spawned = posix_spawn(&child, gnuplot.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawn returns its error number instead of setting errno, where errno_fault looks for
    // it.
    errno = spawned;
    return errno_fault("cannot run " + gnuplot);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    // A signal can interrupt the wait while the child is still running; the loop then waits again.
    if (errno != EINTR) return errno_fault("cannot wait for " + gnuplot);
  }
  // A child ended by a signal has no exit code, so that case is tested first and counts as a
  // failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "gnuplot failed; " + output_file + " is left as it was";
  }
  struct stat written;
  // An exit code of 0 does not prove that there is a picture: an empty script gives gnuplot
  // nothing to draw.
  if (::fstat(picture, &written) != 0 || written.st_size == 0) {
    return "gnuplot drew nothing; " + output_file + " is left as it was";
  }
  return "";
}

}  // namespace

// The case of the ending counts: plot.svg is accepted, plot.SVG is not.
std::optional<PlotFormat> plot_format_of(const std::string& file_name) {
  if (ends_with(file_name, ".svg")) return PlotFormat::svg;
  if (ends_with(file_name, ".png")) return PlotFormat::png;
  return std::nullopt;
}

std::string unknown_plot_format(const std::string& file_name, const std::string& option) {
  return option + ": " + file_name + " does not end in .svg or .png";
}

// With noenhanced, characters such as _ and ^ in file names and labels are drawn as they are
// instead of as subscripts and superscripts.
std::string terminal_command(PlotFormat format, int width, int height) {
  return format == PlotFormat::svg
             ? format_text(
                   "set terminal svg size %d,%d dynamic noenhanced font 'sans,12' "
                   "background rgb 'white'\n",
                   width, height)
             : format_text("set terminal pngcairo size %d,%d noenhanced font 'sans,10'\n", width,
                           height);
}

std::string gnuplot_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Within single quotes gnuplot reads a doubled quote as one and leaves backslashes alone:
      // it's becomes 'it''s'.
      quoted += "''";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      // A line break would end the command in the middle of the text. The cast in the test keeps
      // the bytes of UTF-8 letters, which are negative where char is signed, from being taken for
      // control characters.
      quoted += '?';
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

namespace {

// The first executable `name` in the directories of `search_path` (a PATH value). Empty entries,
// which stand for the working directory, are skipped: that is where a batch's files live.
std::optional<std::string> find_program(const std::string& name, const std::string& search_path) {
  std::size_t start = 0;
  // With <= an empty PATH still gets one pass, which skips its empty entry; after the last entry
  // `start` is one past the size and the loop ends.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    const std::string directory = search_path.substr(start, end - start);
    if (!directory.empty()) {
      const std::string candidate = directory + "/" + name;
      struct stat status;
      // A directory can have execute permission as well, so the candidate must also be a regular
      // file.
      if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

FoundGnuplot find_gnuplot(const char* search_path, const std::string& picture_file) {
  // A null search path, as getenv gives for an unset variable, counts as empty and leads to the
  // fault below.
  const std::optional<std::string> found =
      find_program("gnuplot", search_path != nullptr ? search_path : "");
  if (!found) {
    return {"", "cannot draw " + picture_file +
                    ": gnuplot is not installed (none in PATH); install the Debian package "
                    "gnuplot-nox"};
  }
  return {*found, ""};
}

Status draw_plot(const std::string& gnuplot, const std::string& script,
                 const std::string& output_file) {
  const OwnedFile script_file = script_file_of(script);
  if (script_file == nullptr) {
    return failure(errno_fault("cannot write the plot script for " + output_file), output_file);
  }
  // Checked before gnuplot runs, so that an unsuitable output name is reported without drawing
  // first.
  const Status replaceable = check_output_name(output_file);
  if (!replaceable.ok()) return failure(output_file + ": " + replaceable.fault, output_file);
  ReplacementFile picture(output_file, TemporaryName::unique);
  if (!picture.status().ok()) {
    return failure("cannot create a file beside " + output_file + ": " + picture.status().fault,
                   output_file);
  }
  const std::string fault =
      run_gnuplot(gnuplot, script_file.get(), picture.descriptor(), output_file);
  if (!fault.empty()) return failure(fault, output_file);
  const std::string partial = picture.temporary_name();
  if (const Status finished = picture.finish(Durability::immediate); !finished.ok()) {
    return failure("cannot write " + partial + ": " + finished.fault, output_file);
  }
  // The one step that changes `output_file`; the new picture has been finished by now.
  if (const Status replaced = picture.replace_target(Durability::immediate); !replaced.ok()) {
    return failure("cannot replace " + output_file + ": " + replaced.fault, output_file);
  }
  return {};
}

}  // namespace ica
