// What the C library's allocator does with the memory the batch frees: the input-sized matrices
// of every iteration of the library, and what each worker thread keeps between attempts.
#pragma once

#include "batch/memory_budget.h"

namespace ica {

// Keeps freed matrix memory in the process instead of returning it to the system at once: the
// library allocates and frees input-sized temporaries in every iteration, and mapping them anew
// each time costs page faults that serialise the worker threads. Blocks larger than a worker's
// heap go to the store of large blocks (batch/large_blocks.h). Call once at program start.
void reuse_freed_matrix_memory();

// Has every thread allocate from one arena of the allocator, so that what one thread frees the
// next can reuse: with an arena per thread, each keeps what its largest attempt freed, and the
// process holds several times what runs at once. Call before the threads start; a batch under
// a memory limit does, at some cost in speed. The store of large blocks then serves no more.
void share_freed_memory_between_threads();

// Whether the freed memory the allocator keeps takes so much room beside the batch's estimate of
// what it holds that it must go back to the system: every worker thread keeps what its largest
// attempt freed, and together they could exceed the budget many times over. Too much is more than
// the share of the room beside the budget that budget_within_limit leaves for it.
bool keeps_too_much(MemorySize resident, MemorySize estimated_in_use, MemorySize budget);

// Gives the freed memory the allocator keeps back to the system.
void give_back_freed_memory();

}  // namespace ica
