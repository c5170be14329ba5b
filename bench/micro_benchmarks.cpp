// The reader, the writer and the reconstruction check, each beside its baseline: the floor of
// reading bytes and converting them with std::from_chars, an fscanf("%f") loop, fprintf("%f\t"),
// and a full product followed by a comparison loop.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "files/matrix_file.h"
#include "search/reconstruction_check.h"

namespace ica {

namespace {

constexpr int kRows = 16;
constexpr int kColumns = 100000;

// Row r swings by 4 around -0.5 * r, so the values lie between -11.5 and 4. They depend on nothing
// but the position, so every run measures the same numbers.
itpp::mat sample_matrix(int rows, int columns) {
  itpp::mat x(rows, columns);
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < rows; ++r) x(r, c) = 4.0 * std::sin(0.001 * c * (r + 1) + r) - 0.5 * r;
  }
  return x;
}

// One text file of the benchmark size, written once by the writer under test, removed at exit.
struct SampleFile {
  std::string name;
  SampleFile() {
    char pattern[] = "/tmp/ica-bench-XXXXXX";
    // mkstemp creates the file and puts its name into the pattern. Only the name is needed
    // afterwards, so the descriptor is closed and the writer is given the name.
    const int descriptor = ::mkstemp(pattern);
    if (descriptor < 0) std::abort();
    ::close(descriptor);
    name = pattern;
    if (!write_matrix(name, sample_matrix(kRows, kColumns)).ok()) std::abort();
  }
  ~SampleFile() { std::remove(name.c_str()); }
};

// The file is made on the first call and shared by the reading benchmarks. Each of them calls this
// once before its loop, since the first call would otherwise be timed.
const SampleFile& sample_file() {
  static const SampleFile file;
  return file;
}

// Counts a nominal ten bytes a value, 16,000,000 an iteration, and not the file's measured size.
// Reader, writer and baselines use the same figure, so their rates compare directly.
void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kColumns * 10);
}

void BM_ReadMatrix(benchmark::State& state) {
  sample_file();  // written before the timing starts
  for (auto _ : state) {
    std::FILE* stream = std::fopen(sample_file().name.c_str(), "r");
    // The matrix lives for one iteration, so allocating and freeing it are part of the time, as
    // opening and closing the file are.
    MatrixText x = read_matrix(stream);
    std::fclose(stream);
    if (!x.fault.empty()) std::abort();
    benchmark::DoNotOptimize(x.matrix._data());
  }
  set_bytes(state);
}

// The floor: the bytes in one read, then from_chars over every token into floats.
void BM_ReadBytesAndFromChars(benchmark::State& state) {
  sample_file();  // written before the timing starts
  for (auto _ : state) {
    std::FILE* stream = std::fopen(sample_file().name.c_str(), "r");
    std::fseek(stream, 0, SEEK_END);
    const long size = std::ftell(stream);
    std::fseek(stream, 0, SEEK_SET);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (std::fread(text.data(), 1, text.size(), stream) != text.size()) std::abort();
    std::fclose(stream);
    std::vector<double> values;
    // The two extra places are for the row and column counts at the head of the file, which this
    // loop converts like any other token: 1,600,002 in all.
    values.reserve(static_cast<std::size_t>(kRows) * kColumns + 2);
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
      while (p != end && (*p == ' ' || *p == '\t' || *p == '\n')) ++p;
      // The separators after the last value bring p to the end inside the inner loop; without this
      // test an empty range would be converted and a false zero added.
      if (p == end) break;
      float value = 0;
      // from_chars skips no white space, hence the loop above, and returns where the number ended,
      // which is where the next round goes on.
      p = std::from_chars(p, end, value).ptr;
      values.push_back(value);
    }
    benchmark::DoNotOptimize(values.data());
  }
  set_bytes(state);
}

void BM_ReadFscanf(benchmark::State& state) {
  sample_file();  // written before the timing starts
  for (auto _ : state) {
    std::FILE* stream = std::fopen(sample_file().name.c_str(), "r");
    int rows = 0;
    int columns = 0;
    if (std::fscanf(stream, "%d %d", &rows, &columns) != 2) std::abort();
    itpp::mat x(rows, columns);
    // The values come row by row, the order in which they stand in the file; %f skips the tabs and
    // newlines between them.
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        float value = 0;
        if (std::fscanf(stream, "%f", &value) != 1) std::abort();
        x(r, c) = value;
      }
    }
    std::fclose(stream);
    benchmark::DoNotOptimize(x._data());
  }
  set_bytes(state);
}

void BM_WriteMatrix(benchmark::State& state) {
  // Made outside the loop, so that only the writing is timed. /dev/null takes the bytes without a
  // disk, which leaves the formatting and the stream's own work.
  const itpp::mat x = sample_matrix(kRows, kColumns);
  for (auto _ : state) {
    std::FILE* stream = std::fopen("/dev/null", "w");
    if (!write_matrix(stream, x).ok()) std::abort();
    std::fclose(stream);
  }
  set_bytes(state);
}

void BM_WriteFprintf(benchmark::State& state) {
  const itpp::mat x = sample_matrix(kRows, kColumns);
  for (auto _ : state) {
    std::FILE* stream = std::fopen("/dev/null", "w");
    std::fprintf(stream, "%d %d\n", x.rows(), x.cols());
    for (int r = 0; r < x.rows(); ++r) {
      for (int c = 0; c < x.cols(); ++c) std::fprintf(stream, "%f\t", x(r, c));
      std::fprintf(stream, "\n");
    }
    std::fclose(stream);
  }
  set_bytes(state);
}

struct CheckInput {
  itpp::mat x;
  itpp::mat mixing;
  itpp::mat components;
};

// Built once, on the first call, and shared by both check benchmarks, so that they judge the same
// data and its large product is not timed.
const CheckInput& check_input() {
  static const CheckInput input = [] {
    CheckInput made;
    made.components = sample_matrix(kRows, kColumns);
    made.mixing.set_size(kRows, kRows);
    for (int r = 0; r < kRows; ++r) {
      // Ones on the diagonal and small weights from 0 to 0.2 beside it: r = 1, k = 2 gives 0.05 *
      // 3 = 0.15, and r = 1, k = 4 gives 0.
      for (int k = 0; k < kRows; ++k) made.mixing(r, k) = r == k ? 1.0 : 0.05 * ((r + k) % 5);
    }
    // Starts as the exact product, so that the differences to find are the ones added next: 1031
    // of them, one in every 97th column. As 97 is 6 * 16 + 1, each falls one row below the one
    // before, and all rows get some.
    made.x = made.mixing * made.components;
    // Some elements off by more than the threshold, so that the flagged branch runs too.
    for (int c = 0; c < kColumns; c += 97) made.x(c % kRows, c) += 0.5;
    return made;
  }();
  return input;
}

// Hands over the two factors, where the baseline below has to form their product first.
void BM_CheckWithoutProduct(benchmark::State& state) {
  const CheckInput& input = check_input();
  for (auto _ : state) {
    const ReconstructionError error =
        check_reconstruction_of_product(input.x, input.mixing, input.components);
    benchmark::DoNotOptimize(error.total_error_sum);
  }
}

void BM_CheckFullProductThenCompare(benchmark::State& state) {
  const CheckInput& input = check_input();
  for (auto _ : state) {
    // A new stream for each iteration, so that the text of earlier checks does not pile up in it.
    std::ostringstream dots;
    // The product is formed inside the timed loop on purpose: it is the cost that the other check
    // is compared with.
    const ReconstructionError error =
        check_formed_reconstruction(input.x, input.mixing * input.components, dots);
    benchmark::DoNotOptimize(error.total_error_sum);
  }
}

}  // namespace

// One unit for all, so that each benchmark can be read directly against its baseline.
BENCHMARK(BM_ReadMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytesAndFromChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFscanf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFprintf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckWithoutProduct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckFullProductThenCompare)->Unit(benchmark::kMillisecond);

}  // namespace ica

BENCHMARK_MAIN();
