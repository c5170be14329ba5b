#include "batch/process_setup.h"

#include <dlfcn.h>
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

// A threaded BLAS started with several threads (OPENBLAS_NUM_THREADS, or the core count) runs
// one per caller afterwards, on the calling thread and on a worker started later, which OpenMP
// gives the default count again. With a BLAS that has no threads there is nothing to change.
TEST(UseOneBlasThread, LeavesOneThreadPerCaller) {
  using SetCount = void(int);
  using GetCount = int();
  auto* const set_openblas_count =
      reinterpret_cast<SetCount*>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
  auto* const openmp_count =
      reinterpret_cast<GetCount*>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
  auto* const openblas_parallel =
      reinterpret_cast<GetCount*>(dlsym(RTLD_DEFAULT, "openblas_get_parallel"));
  if (set_openblas_count != nullptr) {
    set_openblas_count(3);
    // The serial build has only the caller's thread, whatever it is asked for.
    ASSERT_EQ(blas_thread_count(),
              openblas_parallel != nullptr && openblas_parallel() == 0 ? 1 : 3);
  } else {
    EXPECT_EQ(blas_thread_count(), std::nullopt);
  }
  use_one_blas_thread();
  auto expect_one_thread = [&] {
    if (set_openblas_count != nullptr) {
      EXPECT_EQ(blas_thread_count(), 1);
    }
    if (openmp_count != nullptr) {
      EXPECT_EQ(openmp_count(), 1);
    }
  };
  expect_one_thread();
  std::thread worker([&] {
    use_one_blas_thread();
    expect_one_thread();
  });
  worker.join();
}

}  // namespace

}  // namespace ica
