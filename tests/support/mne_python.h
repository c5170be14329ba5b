// MNE-Python, the other side of the recordings' round trips, run as Debian's python3-mne has it.
#pragma once

#include <filesystem>
#include <string>

#include "support/program_run.h"

namespace ica {

// Empty when MNE-Python can be run, else why not, for the message of a skipped test.
std::string mne_python_unavailable();

// Runs the Python `script` in `directory` with MNE-Python importable, for 300 s at most; its
// output as it printed it.
ProgramRun run_mne_python(const std::filesystem::path& directory, const std::string& script);

}  // namespace ica
