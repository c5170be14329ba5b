#include "batch/process_setup.h"

#include <gtest/gtest.h>

namespace ica {

namespace {

// Freed memory goes back once it takes more than the room a limit leaves beside the budget.
TEST(KeepsTooMuch, TellsWhenTheFreedMemoryKeptExceedsItsShare) {
  const MemorySize budget = MemorySize{700} << 20;  // a limit of 800 MiB, less an eighth
  const MemorySize share = MemorySize{100} << 20;   // the eighth left for freed memory
  struct Case {
    MemorySize resident;
    MemorySize in_use;
    bool too_much;
  };
  const Case cases[] = {
      {0, 0, false},
      {budget, budget, false},
      {share, 0, false},
      {share + 1, 0, true},
      {budget + share, budget, false},
      {budget + share + 1, budget, true},
      // Work reserved but not allocated yet keeps the resident size below the estimate.
      {MemorySize{10} << 20, budget, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keeps_too_much(c.resident, c.in_use, budget), c.too_much)
        << c.resident << " resident, " << c.in_use << " in use";
  }
}

}  // namespace

}  // namespace ica
