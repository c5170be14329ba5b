#include "batch/freed_memory.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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

// The allocator's arenas, as malloc_info lists them.
int arena_count() {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  malloc_info(0, stream);
  std::fclose(stream);
  const std::string info(text, size);
  std::free(text);
  int count = 0;
  for (std::size_t at = info.find("<heap nr="); at != std::string::npos;
       at = info.find("<heap nr=", at + 1)) {
    ++count;
  }
  return count;
}

// Threads started after it allocate from the arenas there are, never from one of their own.
TEST(ShareFreedMemoryBetweenThreads, LeavesNewThreadsWithoutArenasOfTheirOwn) {
  share_freed_memory_between_threads();
  const int before = arena_count();
  ASSERT_GE(before, 1);
  for (int i = 0; i < 4; ++i) {
    std::thread([] {
      void* block = std::malloc(1 << 20);
      ASSERT_NE(block, nullptr);
      static_cast<char*>(block)[0] = 1;
      std::free(block);
    }).join();
  }
  EXPECT_EQ(arena_count(), before);
}

}  // namespace

}  // namespace ica
