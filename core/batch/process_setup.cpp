#include "batch/process_setup.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <optional>

#include "batch/large_blocks.h"

namespace ica {

void reuse_freed_matrix_memory() {
  // Blocks below 512 MiB come from the heaps where they fit, and up to 1 GiB of free heap stays.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Larger blocks, which a worker's heap cannot hold, are kept by the store instead, up to a
  // quarter of the machine's memory; a batch gives them back as it gives back the heap's.
  if (const std::optional<MemorySize> memory = physical_memory()) {
    keep_large_blocks_for_reuse(static_cast<std::size_t>(*memory / 4));
  }
}

void share_freed_memory_between_threads() {
  mallopt(M_ARENA_MAX, 1);
  // In the one arena the main heap holds and reuses large blocks too, and what it keeps is what
  // the limit's accounting knows.
  stop_serving_large_blocks();
}

bool keeps_too_much(MemorySize resident, MemorySize estimated_in_use, MemorySize budget) {
  return resident > estimated_in_use &&
         resident - estimated_in_use > budget / (kFreedMemoryShare - 1);
}

void give_back_freed_memory() {
  malloc_trim(0);
  give_back_kept_large_blocks();
}

namespace {

// Looked up at run time: the BLAS is whatever libblas.so.3 resolves to, and the OpenMP runtime is
// there only when a library brought it. Both are dependencies of IT++, in the global scope.
template <typename Function>
Function* loaded_function(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void use_one_blas_thread() {
  using SetCount = void(int);
  using GetCount = int();
  // Only the first call sets the process's count: the workers' calls then only read it.
  GetCount* const openblas_count = loaded_function<GetCount>("openblas_get_num_threads");
  SetCount* const set_openblas_count = loaded_function<SetCount>("openblas_set_num_threads");
  if (openblas_count != nullptr && set_openblas_count != nullptr && openblas_count() != 1) {
    set_openblas_count(1);
  }
  if (SetCount* const set_openmp_count = loaded_function<SetCount>("omp_set_num_threads")) {
    set_openmp_count(1);
  }
}

std::optional<int> blas_thread_count() {
  using GetCount = int();
  GetCount* const openblas_count = loaded_function<GetCount>("openblas_get_num_threads");
  if (openblas_count == nullptr) return std::nullopt;
  return openblas_count();
}

bool blas_takes_calls_side_by_side() {
  using GetParallel = int();
  // 0 is the serial build, built for one caller at a time: calls made side by side change each
  // other's results.
  GetParallel* const openblas_parallel = loaded_function<GetParallel>("openblas_get_parallel");
  return openblas_parallel == nullptr || openblas_parallel() != 0;
}

int available_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

}  // namespace ica
