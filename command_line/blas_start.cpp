/*
 * Works out whether a process has room for its BLAS under its limits, and words the refusal when
 * it has not. One pair of functions checks an environment for the one-thread settings and rebuilds
 * it with them; another adds the BLAS's buffers to what is already mapped and compares the sum
 * with each limit. The shortfall found goes to a message writer, which fills the caller's buffer
 * through a small bounded text class. Working memory is the stack or the caller's.
 */
#include "command_line/blas_start.h"

#include <cstring>
#include <iterator>

namespace ica {

namespace {

// The value every thread variable gets.
constexpr const char* kOneThread[] = {"OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1"};
// A variable listed only in kBlasThreadVariables would be stripped from the environment and never
// set again.
static_assert(std::size(kOneThread) == std::size(kBlasThreadVariables));

bool is_thread_variable(const char* entry) {
  for (const char* variable : kBlasThreadVariables) {
    const std::size_t length = std::strlen(variable);
    // An equal prefix proves that entry[length] is readable, at worst the terminator; the '='
    // keeps OMP_NUM_THREADS_X from matching.
    if (std::strncmp(entry, variable, length) == 0 && entry[length] == '=') return true;
  }
  return false;
}

// Appends to a text of fixed size, cutting it short rather than overrunning.
class FixedText {
 public:
  FixedText(char* text, std::size_t size) : text_(text), size_(size) {
    if (size_ > 0) text_[0] = '\0';
  }
  // Writing length_ + 1 < size_ avoids size_ - 1, which would wrap round at size 0. With size 4,
  // "abcdef" leaves "abc" and the terminator.
  FixedText& operator<<(const char* part) {
    while (*part != '\0' && length_ + 1 < size_) text_[length_++] = *part++;
    if (size_ > 0) text_[length_] = '\0';
    return *this;
  }
  FixedText& operator<<(std::uint64_t number) {
    // The largest 64-bit number has 20 digits, so they fit with the terminator.
    char digits[24];
    char* first = std::end(digits);
    *--first = '\0';
    // The digits are made from the last to the first; testing after the step lets 0 give "0".
    do {
      *--first = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    return *this << static_cast<const char*>(first);
  }

 private:
  char* text_;
  std::size_t size_;
  std::size_t length_ = 0;
};

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB << 10;

std::uint64_t rounded_up(std::uint64_t bytes, std::uint64_t unit) {
  // Adding unit - 1 before dividing could overflow; this cannot. 1025 bytes in KiB give 1 + 1 = 2.
  return bytes / unit + (bytes % unit != 0 ? 1 : 0);
}

}  // namespace

bool has_one_blas_thread(const char* const* environment) {
  for (const char* const wanted : kOneThread) {
    bool found = false;
    for (std::size_t i = 0; environment != nullptr && environment[i] != nullptr; ++i) {
      if (std::strcmp(environment[i], wanted) == 0) found = true;
    }
    if (!found) return false;
  }
  return true;
}

std::size_t with_one_blas_thread(const char* const* environment, const char** out) {
  std::size_t count = 0;
  for (std::size_t i = 0; environment != nullptr && environment[i] != nullptr; ++i) {
    if (!is_thread_variable(environment[i])) out[count++] = environment[i];
  }
  for (const char* const entry : kOneThread) out[count++] = entry;
  out[count] = nullptr;
  return count;
}

std::uint64_t blas_start_size(BlasBuild build) {
  const std::uint64_t first_call = blas_buffer_per_caller(build);
  return first_call == 0 ? 0 : blas_buffers_at_load(build) + first_call;
}

std::optional<StartShortfall> start_shortfall(
    const std::optional<std::uint64_t> (&limits)[kProcessLimitCount], const ProcessSizes& sizes,
    BlasBuild build, std::uint64_t to_map) {
  for (int i = 0; i < kProcessLimitCount; ++i) {
    if (!limits[i]) continue;
    // With 20 MiB mapped and 128 MiB to map, the slack of 8 MiB makes the need 156 MiB. A size
    // that is not known counts as 0.
    const std::uint64_t need =
        sizes.of(kProcessLimits[i].resource).value_or(0) + to_map + kStartSlack;
    if (*limits[i] < need) return StartShortfall{&kProcessLimits[i], *limits[i], need, build};
  }
  return std::nullopt;
}

void write_start_refusal(const char* program, const StartShortfall& shortfall, char* text,
                         std::size_t size) {
  const ProcessLimit& limit = *shortfall.limit;
  // The limit is rounded down and the need up, so the suggested setting is never below the need:
  // 156 MiB and one byte are told as 157 MiB or 159745 KiB.
  FixedText(text, size) << program << ": the " << limit.name << " limit of "
                        << shortfall.value / kMiB << " MiB (" << limit.command << " "
                        << shortfall.value / kKiB << ") is too small: "
                        << (blas_buffer_per_caller(shortfall.build) > 0
                                ? "with OpenBLAS, which maps 128 MiB for each thread calling it, "
                                : "")
                        << "the program needs at least " << rounded_up(shortfall.need, kMiB)
                        << " MiB (" << limit.command << " " << rounded_up(shortfall.need, kKiB)
                        << ")\n";
}

void write_restart_refusal(const char* program, const ProcessLimit& limit, char* text,
                           std::size_t size) {
  FixedText(text, size) << program << ": cannot restart with one BLAS thread under the "
                        << limit.name << " limit (" << limit.command
                        << "): run it with OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1\n";
}

}  // namespace ica
