// The memory estimate of an attempt against what the library really allocates: every allocation
// of this test program is counted, so the peak of one separation is measured, not guessed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include <itpp/base/random.h>
#include <itpp/signal/fastica.h>

#include "batch/memory_budget.h"
#include "search/separation_attempt.h"
#include "support/mixtures.h"

// GCC pairs the malloc and free below with the operators they implement and warns of a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Warray-bounds"

namespace {

// Each block carries its size in front, so that freeing knows what it gives back.
constexpr std::size_t kHeader = 16;
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

}  // namespace

void* operator new(std::size_t size) {
  char* block = static_cast<char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  live_bytes += size;
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
  return block + kHeader;
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  char* block = static_cast<char*>(pointer) - kHeader;
  live_bytes -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete[](void* pointer) noexcept {
  operator delete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  operator delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  operator delete(pointer);
}

namespace ica {

namespace {

TEST(AttemptMemoryEstimate, CoversTheMeasuredPeakOfTheLibrary) {
  struct Case {
    int rows;
    int columns;
    int component_count;
    Approach approach;
  };
  const Case cases[] = {
      {1, 4000, 1, Approach::symmetric},   {3, 300, 1, Approach::symmetric},
      {3, 300, 3, Approach::symmetric},    {6, 4000, 2, Approach::symmetric},
      {6, 4000, 6, Approach::symmetric},   {6, 4000, 6, Approach::deflation},
      {12, 3000, 9, Approach::symmetric},  {12, 3000, 12, Approach::symmetric},
      {24, 1000, 24, Approach::symmetric},
  };
  InputSettings settings;
  settings.search.nonlinearity = FICA_NONLIN_TANH;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns) +
                 ", m = " + std::to_string(c.component_count) +
                 (c.approach == Approach::deflation ? ", deflation" : ", symmetric"));
    const itpp::mat x =
        matrix_of(mixture(c.rows, c.rows, c.columns, 1)) + 0.01 * itpp::randu(c.rows, c.columns);
    settings.search.max_component_count = c.component_count;
    settings.search.program_approach = c.approach;
    const std::size_t before = live_bytes;
    peak_bytes = live_bytes;
    const AttemptOutcome outcome = separate_and_check(x, c.component_count, settings);
    const MemorySize measured = peak_bytes - before;
    ASSERT_TRUE(outcome.found_component);
    const MemorySize estimate = attempt_memory_estimate(c.rows, c.columns, c.component_count);
    EXPECT_GE(estimate, measured);
    // Far above the peak, the budget would run fewer attempts than fit.
    EXPECT_LE(estimate, measured * 3 / 2 + (MemorySize{64} << 10)) << "measured " << measured;
  }
}

}  // namespace

}  // namespace ica
