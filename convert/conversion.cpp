/*
 * Converts a matrix file by way of memory: the input is decoded into an itpp matrix, encoded as a
 * string of bytes in the output's format, and put in the output's place. convert_file drives the
 * steps, reading through read_input, and relies on the format kinds already set in the request,
 * which file_kind_of derives from names. Faults travel as strings, empty for success, and get the
 * name of the file they concern in front at the end. The .mat format goes its own way in both
 * directions, because libmatio works on file names and not on bytes.
 */
#include "convert/conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/output_file.h"
#include "files/text.h"
#include "formats/csv_file.h"
#include "formats/mat_file.h"
#include "formats/matrix_text.h"
#include "formats/npy_file.h"

namespace ica {

namespace {

// Only a dot after the last slash counts: "runs.v2/data" gives "" and "dir/A.b.CSV" gives "csv".
// The letters are folded by hand, so the locale has no say in the result.
std::string lower_extension(const std::string& file_name) {
  const std::size_t slash = file_name.rfind('/');
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = file_name.substr(dot + 1);
  for (char& ch : extension) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return extension;
}

// After a read error, bytes still holds what came before it, so fault has to be looked at first.
struct ReadBytes {
  std::string bytes;
  std::string fault;
};

// A directory opens for reading too, and is refused here; -1 with the fault otherwise.
int open_for_reading(const std::string& name, std::string& fault) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fault = std::string("cannot open: ") + std::strerror(errno);
    return -1;
  }
  struct stat info;
  // A failing fstat is no fault here: the descriptor is handed on, and reading from it tells what
  // is wrong.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fault = "cannot read: is a directory";
    return -1;
  }
  return fd;
}

ReadBytes read_whole_file(const std::string& name) {
  ReadBytes result;
  const int fd = open_for_reading(name, result.fault);
  if (fd < 0) return result;
  char block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    // A signal that arrives before any data ends read() with EINTR; nothing is lost by calling it
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.fault = "read error after " + std::to_string(result.bytes.size()) +
                     " bytes: " + std::strerror(errno);
      break;
    }
    if (got == 0) break;
    // A block may come back partly filled, as from a pipe, so only a count of 0 means the end of
    // the file.
    result.bytes.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return result;
}

// sample_rate stays 0 unless the input is audio.
struct Input {
  itpp::mat matrix;
  int sample_rate = 0;
  std::string fault;
};

Input read_input(const ConversionRequest& request) {
  Input input;
  if (request.input_kind.format == FileFormat::mat) {
    // libmatio opens the file by name and reports what it cannot open in its own words; the
    // converter's are said first.
    const int fd = open_for_reading(request.input, input.fault);
    if (fd < 0) return input;
    ::close(fd);
    MatrixRead read = read_mat(request.input, request.variable);
    input.matrix = std::move(read.matrix);
    input.fault = std::move(read.fault);
    return input;
  }
  ReadBytes file = read_whole_file(request.input);
  // Bytes cut short by a read error never reach a parser, which might take them for a smaller
  // matrix.
  if (!file.fault.empty()) {
    input.fault = file.fault;
    return input;
  }
  MatrixRead read;
  switch (request.input_kind.format) {
    case FileFormat::matrix_text:
      read = parse_matrix_text(file.bytes);
      break;
    case FileFormat::csv:
      read = parse_csv(file.bytes, request.csv_layout);
      break;
    case FileFormat::npy:
      read = parse_npy(file.bytes);
      break;
    case FileFormat::audio: {
      AudioRead audio = parse_audio(file.bytes);
      input.sample_rate = audio.sample_rate;
      read.matrix = std::move(audio.matrix);
      read.fault = std::move(audio.fault);
      break;
    }
    // Not reached, as .mat input has returned above; the label completes the list of formats.
    case FileFormat::mat:
      break;
  }
  input.matrix = std::move(read.matrix);
  input.fault = std::move(read.fault);
  return input;
}

}  // namespace

// The four matrix extensions are tried before the audio ones, so they win should both know a name.
std::optional<FileKind> file_kind_of(const std::string& file_name) {
  const std::string extension = lower_extension(file_name);
  if (extension == "txt") return FileKind{FileFormat::matrix_text, {}};
  if (extension == "csv") return FileKind{FileFormat::csv, {}};
  if (extension == "npy") return FileKind{FileFormat::npy, {}};
  if (extension == "mat") return FileKind{FileFormat::mat, {}};
  if (const std::optional<AudioFormat> audio = audio_format_of_extension(extension)) {
    return FileKind{FileFormat::audio, *audio};
  }
  return std::nullopt;
}

// The literal part has to be kept in step with the comparisons in file_kind_of.
std::string known_extensions() {
  return ".txt .csv .npy .mat " + audio_extensions();
}

// Meant for a conversion without a fault; one row of 400 values reads "1 channel x 400 samples".
std::string conversion_report(const ConversionRequest& request, const Conversion& conversion) {
  std::string report =
      request.input + " -> " + request.output + ": " + std::to_string(conversion.rows) +
      (conversion.rows == 1 ? " channel x " : " channels x ") + std::to_string(conversion.columns) +
      (conversion.columns == 1 ? " sample" : " samples");
  if (request.output_kind.format == FileFormat::audio) {
    report += " at " + std::to_string(conversion.sample_rate) + " Hz, scaled by " +
              shortest_text(conversion.scale);
  }
  return report + "\n";
}

// The fault decides: rows, columns and the audio fields may already be filled in when a later step
// fails.
Conversion convert_file(const ConversionRequest& request) {
  Conversion result;
  const std::string in = request.input + ": ";
  const std::string out = request.output + ": ";
  // Judged before the input is read, so that a long read is not wasted.
  const Status replaceable = check_output_name(request.output);
  if (!replaceable.ok()) {
    result.fault = out + replaceable.fault;
    return result;
  }

  const Input input = read_input(request);
  if (!input.fault.empty()) {
    result.fault = in + input.fault;
    return result;
  }
  const itpp::mat& matrix = input.matrix;
  // A size of 0 covers no rows as well as no columns.
  if (matrix.size() == 0) {
    result.fault = in + "the matrix is empty: there is nothing to convert";
    return result;
  }
  result.rows = matrix.rows();
  result.columns = matrix.cols();

  // Created only once the matrix is in memory, so a refused input leaves no temporary file, and
  // the output may be the input itself.
  ReplacementFile replacement(request.output, TemporaryName::unique);
  if (!replacement.status().ok()) {
    result.fault = out + "cannot create the temporary file " + replacement.status().file + ": " +
                   replacement.status().fault;
    return result;
  }
  std::string bytes;
  std::string fault;
  switch (request.output_kind.format) {
    case FileFormat::matrix_text:
      bytes = format_matrix_text(matrix);
      break;
    case FileFormat::csv:
      bytes = format_csv(matrix, request.csv_layout);
      break;
    case FileFormat::npy:
      bytes = format_npy(matrix);
      break;
    case FileFormat::audio: {
      // A requested 8000 wins over an input's 44100; the samples are not resampled.
      result.sample_rate = request.sample_rate != 0 ? request.sample_rate : input.sample_rate;
      AudioWrite audio = format_audio(matrix, request.output_kind.audio, result.sample_rate);
      bytes = std::move(audio.bytes);
      fault = std::move(audio.fault);
      result.scale = audio.scale;
      break;
    }
    case FileFormat::mat:
      // libmatio writes by name: the file created exclusively is handed over to it, and finish()
      // checks that the name still is that file.
      fault = write_mat(replacement.temporary_name(), matrix,
                        request.variable.empty() ? kDefaultMatVariable : request.variable);
      break;
  }
  // For .mat, bytes is still empty and the content is already in the temporary file.
  if (fault.empty() && request.output_kind.format != FileFormat::mat) {
    const Status written = replacement.write(bytes);
    if (!written.ok()) fault = "write error: " + written.fault;
  }
  // Finished before the target is replaced, so that an error showing up only now still leaves the
  // old output in place.
  if (fault.empty()) {
    const Status finished = replacement.finish(Durability::immediate);
    if (!finished.ok()) fault = "write error: " + finished.fault;
  }
  if (!fault.empty()) {
    result.fault = out + fault;
    return result;
  }
  const Status replaced = replacement.replace_target(Durability::immediate);
  if (!replaced.ok()) result.fault = out + "cannot replace it: " + replaced.fault;
  return result;
}

}  // namespace ica
