/*
 * Maps a file name to a format by its lower-cased last extension alone, without opening the file;
 * biosignal and audio extensions are looked up in their own modules.
 */
#include "formats/file_kind.h"

#include "files/text.h"

namespace ica {

namespace {

std::string lower_extension(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  const std::size_t dot = file_name.rfind('.');
  // A dot before the last slash belongs to a folder: "runs.v2/data" has no extension, while
  // "runs.v2/A.CSV" gives "csv".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return lower_case(std::string_view(file_name).substr(dot + 1));
}

}  // namespace

bool is_recording(const FileKind& kind) {
  return kind.format == FileFormat::biosignal;
}

std::optional<FileKind> file_kind_of(const std::string& file_name) {
  const std::string extension = lower_extension(file_name);
  // Asked first, so an extension the biosignal lookup accepts never reaches the comparisons below.
  if (const std::optional<BiosignalFormat> biosignal = biosignal_format_of_extension(extension)) {
    return FileKind{FileFormat::biosignal, {}, *biosignal};
  }
  if (extension == "txt") return FileKind{FileFormat::matrix_text, {}};
  if (extension == "csv") return FileKind{FileFormat::csv, {}};
  if (extension == "npy") return FileKind{FileFormat::npy, {}};
  if (extension == "mat") return FileKind{FileFormat::mat, {}};
  if (const std::optional<AudioFormat> audio = audio_format_of_extension(extension)) {
    return FileKind{FileFormat::audio, *audio};
  }
  // Callers must test for this before using the kind.
  return std::nullopt;
}

std::string known_extensions() {
  return ".txt .csv .npy .mat " + biosignal_extensions() + " " + audio_extensions();
}

}  // namespace ica
