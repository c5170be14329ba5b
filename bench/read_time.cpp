// Times the matrix reader on one input against reading its bytes alone, both from the page cache
// (a first read puts the file there), the best of a few runs each.
// Usage: read_time X_FILE [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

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
  MatrixText read;
  for (int run = 0; run < runs; ++run) {
    Clock::time_point start = Clock::now();
    read_bytes(name, size);
    best_bytes = std::min(best_bytes, seconds_since(start));

    read = MatrixText();
    std::FILE* const stream = std::fopen(name, "r");
    start = Clock::now();
    read = read_matrix(stream);
    best_read = std::min(best_read, seconds_since(start));
    std::fclose(stream);
    if (!read.fault.empty()) {
      std::fprintf(stderr, "read_time: %s: %s\n", name, read.fault.c_str());
      return 1;
    }
  }
  {
    const std::optional<std::string> text = read_text_file(name);
    if (!text) return 1;
    for (int run = 0; run < runs; ++run) {
      read = MatrixText();
      Clock::time_point start = Clock::now();
      read = parse_matrix(*text);
      best_parse = std::min(best_parse, seconds_since(start));
      read = MatrixText();
      start = Clock::now();
      read = parse_matrix_in_parts(*text, Precision::single, 1);
      best_one_part = std::min(best_one_part, seconds_since(start));
    }
  }
  std::printf("input %d x %d (%.0f MiB), best of %d runs, file in the page cache\n", read.row_count,
              read.column_count, static_cast<double>(size) / (1 << 20), runs);
  std::printf("| part | seconds | over the bytes |\n|---|---|---|\n");
  std::printf("| the bytes, as cat FILE > /dev/null | %.3f | 1.00 |\n", best_bytes);
  std::printf("| the matrix reader: the bytes into memory, then the values | %.3f | %.2f |\n",
              best_read, best_read / best_bytes);
  std::printf("| the values alone, of the text in memory | %.3f | %.2f |\n", best_parse,
              best_parse / best_bytes);
  std::printf("| the values alone, in one thread | %.3f | %.2f |\n", best_one_part,
              best_one_part / best_bytes);
  return 0;
}

}  // namespace ica

int main(int argc, char** argv) {
  return ica::read_time_main(argc, argv);
}
