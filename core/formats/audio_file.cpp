/*
 * Decodes the bytes of a sound file into a matrix with a row per channel and a column per frame,
 * and encodes such a matrix back into bytes, both through libsndfile. The library works on memory:
 * its callbacks reach a MemoryFile, which holds a position and either the input or the growing
 * output. Reading collects the samples block by block and fills the matrix only once the decoder's
 * error state, the promised frame count and the finiteness of the samples have been checked.
 * Writing scales the matrix to its peak, and the bytes are complete only after the sound file is
 * closed.
 */
#include "formats/audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace ica {

namespace {

// A file in memory for libsndfile's virtual I/O: the bytes read, or those written so far.
struct MemoryFile {
  // Used only while `output` is null. It is a view, so the caller's bytes must outlive the sound
  // file.
  std::string_view input;
  std::string* output = nullptr;
  sf_count_t position = 0;

  sf_count_t size() const {
    return static_cast<sf_count_t>(output ? output->size() : input.size());
  }
};

MemoryFile& memory(void* user_data) {
  return *static_cast<MemoryFile*>(user_data);
}

sf_count_t memory_length(void* user_data) {
  return memory(user_data).size();
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* user_data) {
  MemoryFile& file = memory(user_data);
  // A `whence` other than SEEK_CUR and SEEK_END counts from the start.
  const sf_count_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.size() : 0;
  // A seek before the start fails and leaves the position alone. One past the end is allowed: a
  // read there gets nothing, and a write fills the gap with zero bytes.
  if (base + offset < 0) return -1;
  file.position = base + offset;
  return file.position;
}

sf_count_t memory_read(void* destination, sf_count_t count, void* user_data) {
  MemoryFile& file = memory(user_data);
  // The position may lie past the end, which would make the difference negative.
  const sf_count_t available = std::max<sf_count_t>(0, file.size() - file.position);
  const sf_count_t got = std::min(count, available);
  // A file being written reads back its own output.
  const char* source = file.output ? file.output->data() : file.input.data();
  if (got > 0) std::memcpy(destination, source + file.position, static_cast<std::size_t>(got));
  file.position += std::max<sf_count_t>(got, 0);
  return std::max<sf_count_t>(got, 0);
}

sf_count_t memory_write(const void* source, sf_count_t count, void* user_data) {
  MemoryFile& file = memory(user_data);
  if (!file.output) return 0;
  const auto end = static_cast<std::size_t>(file.position + count);
  // Grows only when the write ends past the present size, so going back to overwrite earlier
  // bytes, such as a header, keeps all that follows.
  if (file.output->size() < end) file.output->resize(end);
  std::memcpy(&(*file.output)[static_cast<std::size_t>(file.position)], source,
              static_cast<std::size_t>(count));
  file.position += count;
  return count;
}

sf_count_t memory_tell(void* user_data) {
  return memory(user_data).position;
}

// The order is that of the members of SF_VIRTUAL_IO: length, seek, read, write, tell.
SF_VIRTUAL_IO memory_io() {
  return {memory_length, memory_seek, memory_read, memory_write, memory_tell};
}

// Closes the sound file on every path.
struct SoundFile {
  SNDFILE* handle = nullptr;
  SoundFile() = default;
  // A copy would hold the same handle and close it a second time.
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;
  ~SoundFile() {
    if (handle) sf_close(handle);
  }
  // Closes now; the error libsndfile reports for the close, 0 when none.
  int close() {
    const int status = handle ? sf_close(handle) : 0;
    // Keeps the destructor from closing the handle again.
    handle = nullptr;
    return status;
  }
};

// Samples pass through a buffer of this many frames in both directions; the buffer's size in
// samples is this times the channels.
constexpr sf_count_t kFramesPerBlock = 4096;

struct ExtensionFormat {
  const char* extension;
  AudioFormat format;
};

// The order here is the order in which audio_extensions lists them. Extensions stand in lower case
// without the dot and are compared exactly, so the caller brings them into that form.
const ExtensionFormat kFormats[] = {
    {"wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "16-bit PCM WAV"}},
    {"flac", {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "16-bit FLAC"}},
    {"ogg", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis"}},
    {"oga", {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis"}},
    {"opus", {SF_FORMAT_OGG | SF_FORMAT_OPUS, "Ogg Opus"}},
    {"mp3", {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MPEG layer III"}},
    {"aiff", {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "16-bit PCM AIFF"}},
    {"aif", {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "16-bit PCM AIFF"}},
    {"au", {SF_FORMAT_AU | SF_FORMAT_PCM_16, "16-bit PCM AU"}},
    {"snd", {SF_FORMAT_AU | SF_FORMAT_PCM_16, "16-bit PCM AU"}},
    {"caf", {SF_FORMAT_CAF | SF_FORMAT_PCM_16, "16-bit PCM CAF"}},
    {"w64", {SF_FORMAT_W64 | SF_FORMAT_PCM_16, "16-bit PCM Wave64"}},
    {"rf64", {SF_FORMAT_RF64 | SF_FORMAT_PCM_16, "16-bit PCM RF64"}},
};

// Builds the number from its most significant byte down, which in little-endian order is the last
// one: the bytes 0x44 0xAC give 0xAC44, or 44100. The caller makes sure that `size` bytes are
// there from `at`.
std::uint64_t unsigned_at(std::string_view bytes, std::size_t at, int size, bool little_endian) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at + (little_endian ? size - 1 - i : i)]);
    value = (value << 8) | byte;
  }
  return value;
}

// The frames the header of a WAV, AIFF or AU file states, where libsndfile silently takes the
// frames the file holds instead; nullopt for other files and for a header that states none.
std::optional<std::uint64_t> stated_frames(std::string_view bytes) {
  // A size field with all bits set counts as no statement of the length.
  constexpr std::uint64_t kUnknown = 0xFFFFFFFF;
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE") {
    std::uint64_t block_align = 0;
    int format = 0;
    // Chunks begin after the 12 bytes of "RIFF", size and "WAVE"; each has a 4-byte name and a
    // 4-byte size before its content. The walk ends when no whole chunk header is left.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
      const std::string_view id = bytes.substr(at, 4);
      const std::uint64_t size = unsigned_at(bytes, at + 4, 4, true);
      // The first 14 bytes of the content reach to the end of the block size, which is the last
      // field needed.
      if (id == "fmt " && at + 8 + 14 <= bytes.size()) {
        format = static_cast<int>(unsigned_at(bytes, at + 8, 2, true));
        block_align = unsigned_at(bytes, at + 8 + 12, 2, true);
      }
      // Only uncompressed frames have one block each.
      const bool frame_blocks =
          format == 1 || format == 3 || format == 6 || format == 7 || format == 0xFFFE;
      if (id == "data") {
        // A "data" chunk that comes before any "fmt " also ends here, as `format` is still 0.
        if (!frame_blocks || block_align == 0 || size == kUnknown) return std::nullopt;
        // With 4 bytes to a block, as in 16-bit stereo, a stated size of 400 gives 100 frames,
        // however many bytes really follow.
        return size / block_align;
      }
      // Chunks are padded to an even length, and the pad byte is not in the size: after a size of
      // 5 the next chunk begins 14 bytes on.
      at += 8 + size + (size & 1);
    }
    return std::nullopt;
  }
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "FORM" &&
      (bytes.substr(8, 4) == "AIFF" || bytes.substr(8, 4) == "AIFC")) {
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
      // AIFF numbers are big-endian, unlike those of RIFF.
      const std::uint64_t size = unsigned_at(bytes, at + 4, 4, false);
      if (bytes.substr(at, 4) == "COMM") {
        if (at + 8 + 6 > bytes.size()) return std::nullopt;
        // The frame count follows the 2-byte channel count.
        return unsigned_at(bytes, at + 8 + 2, 4, false);
      }
      at += 8 + size + (size & 1);
    }
    return std::nullopt;
  }
  if (bytes.size() >= 24 && bytes.substr(0, 4) == ".snd") {
    const std::uint64_t size = unsigned_at(bytes, 8, 4, false);
    const std::uint64_t encoding = unsigned_at(bytes, 12, 4, false);
    const std::uint64_t channels = unsigned_at(bytes, 20, 4, false);
    // Bytes per sample by encoding: 3, 4 and 5 take 2, 3 and 4 bytes. Any encoding not listed
    // gives 0, and then no frame count is derived.
    const std::uint64_t sample_bytes = encoding == 1 || encoding == 2 || encoding == 27 ? 1
                                       : encoding >= 3 && encoding <= 5 ? encoding - 1
                                       : encoding == 6                  ? 4
                                       : encoding == 7                  ? 8
                                                                        : 0;
    if (size == kUnknown || sample_bytes == 0 || channels == 0) return std::nullopt;
    return size / (sample_bytes * channels);
  }
  return std::nullopt;
}

// The frames a file promises: what its header states, or what libsndfile counted from it except
// for the compressed streams, whose count is an estimate.
std::optional<std::uint64_t> promised_frames(std::string_view bytes, const SF_INFO& info) {
  // The header goes first, because for these files info.frames already reflects what is there and
  // would hide a cut.
  if (const std::optional<std::uint64_t> stated = stated_frames(bytes)) return stated;
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG || info.frames <= 0 ||
      info.frames == SF_COUNT_MAX) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(info.frames);
}

}  // namespace

std::string audio_extensions() {
  std::string text;
  for (const ExtensionFormat& entry : kFormats) {
    text += (text.empty() ? "." : " .") + std::string(entry.extension);
  }
  return text;
}

std::optional<AudioFormat> audio_format_of_extension(std::string_view extension) {
  for (const ExtensionFormat& entry : kFormats) {
    if (extension == entry.extension) return entry.format;
  }
  return std::nullopt;
}

AudioRead parse_audio(std::string_view bytes) {
  AudioRead result;
  // Declared before `sound`, so it is destroyed after it: closing the sound file may still call
  // back into this object.
  MemoryFile file{bytes};
  SF_VIRTUAL_IO io = memory_io();
  SF_INFO info{};
  SoundFile sound;
  sound.handle = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (!sound.handle) {
    result.fault =
        std::string("header: not an audio file libsndfile can read (") + sf_strerror(nullptr) + ")";
    return result;
  }
  const int channels = info.channels;
  std::vector<double> samples;  // interleaved, frame after frame
  std::vector<double> block(static_cast<std::size_t>(kFramesPerBlock) * channels);
  sf_count_t frames = 0;
  for (;;) {
    // Counts frames, not samples. Zero or less ends the loop for the end of the file and for an
    // error alike; sf_error tells them apart afterwards.
    const sf_count_t got = sf_readf_double(sound.handle, block.data(), kFramesPerBlock);
    if (got <= 0) break;
    // The matrix is indexed by int. Checked before the block is added, so the samples never grow
    // past the limit: for two channels, 1073741823 frames.
    if ((frames + got) * channels > INT32_MAX) {
      result.fault = "frame " + std::to_string(frames) + ": more samples than a matrix can hold";
      return result;
    }
    samples.insert(samples.end(), block.begin(), block.begin() + got * channels);
    frames += got;
  }
  if (sf_error(sound.handle) != SF_ERR_NO_ERROR) {
    result.fault = "frame " + std::to_string(frames) + ": " + sf_strerror(sound.handle);
    return result;
  }
  // A recording cut short is refused rather than read as a shorter one: its channels would no
  // longer be what the file says they are, and the cut could be anywhere.
  const std::optional<std::uint64_t> promised = promised_frames(bytes, info);
  // Only too few frames are refused; more than promised are kept.
  if (promised && static_cast<std::uint64_t>(frames) < *promised) {
    result.fault = "frame " + std::to_string(frames) + ": the header promises " +
                   std::to_string(*promised) + " frames, the file holds " + std::to_string(frames) +
                   ": it is cut short";
    return result;
  }
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Floating-point formats can hold infinities and NaN. The index gives the place: in stereo,
    // sample 7 is frame 3, channel 1.
    if (!std::isfinite(samples[i])) {
      result.fault = "frame " + std::to_string(i / channels) + ", channel " +
                     std::to_string(i % channels) + ": sample is not finite";
      return result;
    }
  }
  // Interleaved frames are the matrix column by column.
  result.matrix.set_size(channels, static_cast<int>(frames));
  std::copy(samples.begin(), samples.end(), result.matrix._data());
  result.sample_rate = info.samplerate;
  return result;
}

AudioWrite format_audio(const itpp::mat& matrix, const AudioFormat& format, int sample_rate) {
  AudioWrite result;
  const int channels = matrix.rows();
  const int frames = matrix.cols();
  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = channels;
  info.format = format.format;
  const std::string what = std::to_string(channels) + (channels == 1 ? " channel" : " channels") +
                           " at " + std::to_string(sample_rate) + " Hz as " + format.name;
  // Refuses a combination of channels, rate and format before the encoder is opened, so no bytes
  // have been produced yet.
  if (!sf_format_check(&info)) {
    result.fault = "libsndfile cannot write " + what;
    return result;
  }
  MemoryFile file;
  // A set `output` turns the callbacks to writing; the encoded bytes grow directly in the result.
  file.output = &result.bytes;
  SF_VIRTUAL_IO io = memory_io();
  SoundFile sound;
  sound.handle = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  if (!sound.handle) {
    result.fault = "libsndfile cannot write " + what + " (" + sf_strerror(nullptr) + ")";
    return result;
  }
  // Makes libsndfile clip a value beyond the format's range, where converting it to an integer
  // could wrap it to the opposite sign.
  sf_command(sound.handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);

  double peak = 0;
  const double* const data = matrix._data();
  for (int i = 0; i < matrix.size(); ++i) peak = std::max(peak, std::fabs(data[i]));
  // A matrix of zeros, or an empty one, has no peak; 1 avoids dividing by zero and leaves the
  // scale at 1.
  if (peak == 0) peak = 1;
  // The factor that was applied, for the caller: with a peak of 4 the scale is 0.25, and samples
  // of -4 and 2 are written as -1 and 0.5.
  result.scale = 1 / peak;
  // Interleaved frames are the matrix column by column; dividing by the peak maps it exactly to
  // full scale.
  std::vector<double> block(static_cast<std::size_t>(kFramesPerBlock) * channels);
  for (sf_count_t first = 0; first < frames; first += kFramesPerBlock) {
    // The last block may be short: 10000 frames go out as 4096, 4096 and 1808.
    const sf_count_t count = std::min<sf_count_t>(kFramesPerBlock, frames - first);
    const double* source = data + first * channels;
    for (sf_count_t i = 0; i < count * channels; ++i) block[i] = source[i] / peak;
    // Fewer frames taken than given is a failure, and the bytes encoded up to then stay in the
    // result beside the fault.
    if (sf_writef_double(sound.handle, block.data(), count) != count) {
      result.fault = "frame " + std::to_string(first) + ": libsndfile cannot encode it (" +
                     sf_strerror(sound.handle) + ")";
      return result;
    }
  }
  // Closed here and not left to the destructor, since closing writes what the encoder still holds
  // and settles the header, and the destructor would drop its error.
  if (sound.close() != 0) {
    result.fault = "libsndfile cannot finish the " + std::string(format.name) + " file";
  }
  return result;
}

}  // namespace ica
