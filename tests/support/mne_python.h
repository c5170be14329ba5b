// MNE-Python, the other side of the recordings' round trips, run as Debian's python3-mne has it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace ica {

// Empty when MNE-Python can be run, else why not, for the message of a skipped test.
std::string mne_python_unavailable();

// Runs the Python `script` in `directory` with MNE-Python importable, for 300 s at most; its
// output as it printed it.
ProgramRun run_mne_python(const std::filesystem::path& directory, const std::string& script);

struct MneAnnotation {
  double onset = 0;
  double duration = 0;
  std::string description;
};

// What a script printed of a recording MNE-Python read, a line each: "rate<TAB>HZ", a channel as
// "LABEL<TAB>VALUE VALUE ...", an annotation as "event<TAB>ONSET DURATION DESCRIPTION" (blanks or
// a tab between the fields).
struct MneRecording {
  double rate = 0;
  std::vector<std::string> labels;
  std::vector<std::vector<double>> values;  // a row per label
  std::vector<MneAnnotation> annotations;
};
MneRecording parse_mne_recording(const std::string& console);

}  // namespace ica
