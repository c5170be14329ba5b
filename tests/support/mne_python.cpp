/*
 * Runs Python scripts through the system interpreter and turns the tab-separated text they print
 * into a rate, channel rows and annotations. A caller can first ask whether the import works, then
 * run a script under a time limit and hand its console text to the parser, which keeps no state
 * between calls.
 */
#include "support/mne_python.h"

#include <unistd.h>

#include <sstream>

namespace ica {

namespace {

// Debian's interpreter, which finds the packaged MNE-Python whatever else is on the PATH.
const char* const kPython = "/usr/bin/python3";

}  // namespace

std::string mne_python_unavailable() {
  // The import is tried on the first call alone; the static keeps the answer for the rest of the
  // process.
  static const std::string why = [] {
    if (::access(kPython, X_OK) != 0) return std::string(kPython) + " is not installed";
    const ScratchDirectory scratch;
    const ProgramRun run = run_program(kPython, scratch.path, "", {"-c", "import mne"});
    return run.exit_status == 0 ? std::string()
                                : "MNE-Python (python3-mne) is not installed: " + run.errors;
  }();
  return why;
}

// Under a time-out, as anything that could hang in a test.
ProgramRun run_mne_python(const std::filesystem::path& directory, const std::string& script) {
  return run_program("/usr/bin/timeout", directory, "", {"300", kPython, "-c", script});
}

MneRecording parse_mne_recording(const std::string& console) {
  MneRecording recording;
  std::istringstream lines(console);
  for (std::string line; std::getline(lines, line);) {
    const std::string first = line.substr(0, line.find('\t'));
    std::istringstream fields(line.size() > first.size() ? line.substr(first.size() + 1) : "");
    if (first == "rate") {
      fields >> recording.rate;
    } else if (first == "event") {
      MneAnnotation annotation;
      fields >> annotation.onset >> annotation.duration;
      std::getline(fields, annotation.description);
      // Reading the numbers leaves the separator in the stream: from "1.5 0 blink" getline takes "
      // blink", and dropping one character gives "blink".
      if (!annotation.description.empty()) annotation.description.erase(0, 1);
      recording.annotations.push_back(annotation);
    } else {
      // Label and row are added together, so labels[i] names values[i]; a line without a tab gets
      // an empty row.
      recording.labels.push_back(first);
      std::vector<double>& values = recording.values.emplace_back();
      for (double value; fields >> value;) values.push_back(value);
    }
  }
  return recording;
}

}  // namespace ica
