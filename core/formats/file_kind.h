// The kinds of matrix file, told by the file name's extension.
#pragma once

#include <optional>
#include <string>

#include "formats/audio_file.h"
#include "formats/biosignal_file.h"

namespace ica {

enum class FileFormat { matrix_text, csv, npy, mat, audio, biosignal };

struct FileKind {
  FileFormat format;
  AudioFormat audio;            // what is written, for audio
  BiosignalFormat biosignal{};  // for biosignal recordings
};

// Whether a file of `kind` keeps a sample rate and channel labels.
bool is_recording(const FileKind& kind);

// The kind of file a name stands for by its extension, in any letter case; nullopt when the
// extension names none.
std::optional<FileKind> file_kind_of(const std::string& file_name);

// The extensions known, for messages and help: ".txt .csv .npy .mat .wav ...".
std::string known_extensions();

}  // namespace ica
