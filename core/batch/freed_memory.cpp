#include "batch/freed_memory.h"

#include <malloc.h>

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

}  // namespace ica
