#include "batch/freed_memory.h"

#include <malloc.h>

namespace ica {

void reuse_freed_matrix_memory() {
  // Blocks below 512 MiB come from the heaps where they fit, and up to 1 GiB of free heap stays.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

bool inputs_outgrow_thread_heaps(std::uint64_t input_file_size) {
  return input_file_size >= kInputsOutgrowingThreadHeaps;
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

}  // namespace ica
