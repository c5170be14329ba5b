// What a batch program sets up about its own process before the first input: the allocator's
// handling of matrix memory, the BLAS's threads, and how many CPUs it may use.
#pragma once

#include <optional>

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

// Makes the BLAS compute each call on the thread that makes it. The batch's parallelism is over
// attempts, one per worker; a threaded BLAS (OpenBLAS's pthread or OpenMP build) would start its
// own threads for every call on top, and on the matrices of a separation those cost more than
// they save, even for one attempt alone. Sets OpenBLAS's count for the process, and OpenMP's for
// the calling thread, which an OpenMP build follows: call it at program start and at the start of
// every thread that separates, before its first separation. Nothing to do for the reference BLAS.
void use_one_blas_thread();

// How many threads the BLAS uses for a call from this thread, when it tells (OpenBLAS does).
std::optional<int> blas_thread_count();

// False for a BLAS that gives wrong results when threads call it at the same time: OpenBLAS's
// serial build (Debian's libopenblas0-serial 0.3.21, measured: --jobs 4 gave other digits than
// --jobs 1 in most runs). The reference BLAS and OpenBLAS's threaded builds take such calls.
bool blas_takes_calls_side_by_side();

// The number of CPUs the process may run on, from its affinity mask; at least 1.
int available_cpu_count();

}  // namespace ica
