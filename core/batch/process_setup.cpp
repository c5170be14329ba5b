#include "batch/process_setup.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>

namespace ica {

void reuse_freed_matrix_memory() {
  // Blocks below 512 MiB come from the heaps where they fit, and up to 1 GiB of free heap stays.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

void share_freed_memory_between_threads() {
  mallopt(M_ARENA_MAX, 1);
}

bool keeps_too_much(MemorySize resident, MemorySize estimated_in_use, MemorySize budget) {
  return resident > estimated_in_use &&
         resident - estimated_in_use > budget / (kFreedMemoryShare - 1);
}

void give_back_freed_memory() {
  malloc_trim(0);
}

int available_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

}  // namespace ica
