// Times the matrix reader on one input against reading its bytes alone: from the page cache (a
// first read puts the file there), the best of a few runs each, and from the disk itself, past the
// page cache (O_DIRECT), which is what a first run over fresh data waits for.
// Usage: read_time X_FILE [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "files/matrix_file.h"
#include "files/text.h"

namespace ica {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads the whole file through a small buffer and keeps nothing, as `cat FILE > /dev/null` does:
// the speed at which the system hands over the bytes.
bool read_bytes(const char* name, std::size_t& size) {
  std::FILE* const stream = std::fopen(name, "rb");
  if (stream == nullptr) return false;
  std::vector<char> buffer(std::size_t{1} << 20);
  size = 0;
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), stream)) != 0;) {
    size += got;
  }
  std::fclose(stream);
  return true;
}

// The seconds that reading the whole file from the disk takes, past the page cache; nothing when
// the file system takes no direct reads (tmpfs).
std::optional<double> disk_read_seconds(const char* name) {
  const int descriptor = ::open(name, O_RDONLY | O_DIRECT);
  if (descriptor < 0) return std::nullopt;
  constexpr std::size_t kBlock = std::size_t{16} << 20;
  void* buffer = nullptr;
  if (posix_memalign(&buffer, 4096, kBlock) != 0) {
    ::close(descriptor);
    return std::nullopt;
  }
  const Clock::time_point start = Clock::now();
  ssize_t got = 0;
  while ((got = ::read(descriptor, buffer, kBlock)) > 0) {
  }
  const double seconds = seconds_since(start);
  std::free(buffer);
  ::close(descriptor);
  if (got < 0) return std::nullopt;
  return seconds;
}

}  // namespace

int read_time_main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_time X_FILE [RUNS]\n");
    return 2;
  }
  const char* const name = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::size_t size = 0;
  if (!read_bytes(name, size)) {
    std::fprintf(stderr, "read_time: cannot read %s\n", name);
    return 1;
  }
  double best_bytes = 1e300;
  double best_read = 1e300;
  double best_parse = 1e300;
  double best_one_part = 1e300;
  std::pair<int, int> shape;
  for (int run = 0; run < runs; ++run) {
    Clock::time_point start = Clock::now();
    read_bytes(name, size);
    best_bytes = std::min(best_bytes, seconds_since(start));

    std::FILE* const stream = std::fopen(name, "r");
    start = Clock::now();
    {
      // Read into its place, as the programs do: the library's matrix has no move, and an
      // assignment would time a copy of it too.
      const MatrixText read = read_matrix(stream);
      best_read = std::min(best_read, seconds_since(start));
      std::fclose(stream);
      if (!read.fault.empty()) {
        std::fprintf(stderr, "read_time: %s: %s\n", name, read.fault.c_str());
        return 1;
      }
      shape = {read.row_count, read.column_count};
    }
  }
  {
    const std::optional<std::string> text = read_text_file(name);
    if (!text) return 1;
    for (int run = 0; run < runs; ++run) {
      Clock::time_point start = Clock::now();
      {
        const MatrixText parsed = parse_matrix(*text);
        best_parse = std::min(best_parse, seconds_since(start));
      }
      start = Clock::now();
      {
        const MatrixText parsed = parse_matrix_in_parts(*text, Precision::single, 1);
        best_one_part = std::min(best_one_part, seconds_since(start));
      }
    }
  }
  double best_disk = 1e300;
  for (int run = 0; run < runs; ++run) {
    if (const std::optional<double> seconds = disk_read_seconds(name)) {
      best_disk = std::min(best_disk, *seconds);
    }
  }
  const bool disk = best_disk < 1e300;
  const double base = disk ? best_disk : best_bytes;
  std::printf("input %d x %d (%.0f MiB), best of %d runs\n", shape.first, shape.second,
              static_cast<double>(size) / (1 << 20), runs);
  std::printf("| part | seconds | over the disk's read |\n|---|---|---|\n");
  if (disk) {
    std::printf("| the bytes from the disk, past the page cache (O_DIRECT) | %.3f | 1.00 |\n",
                best_disk);
  }
  std::printf("| the bytes from the page cache, as cat FILE > /dev/null | %.3f | %.2f |\n",
              best_bytes, best_bytes / base);
  std::printf(
      "| the matrix reader, file in the page cache: the bytes into memory, then the values "
      "| %.3f | %.2f |\n",
      best_read, best_read / base);
  std::printf("| the values alone, of the text in memory | %.3f | %.2f |\n", best_parse,
              best_parse / base);
  std::printf("| the values alone, in one thread | %.3f | %.2f |\n", best_one_part,
              best_one_part / base);
  return 0;
}

}  // namespace ica

int main(int argc, char** argv) {
  return ica::read_time_main(argc, argv);
}
