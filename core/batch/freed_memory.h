// What the C library's allocator does with the memory the batch frees: the input-sized matrices
// of every iteration of the library, and what each worker thread keeps between attempts.
#pragma once

#include <cstdint>

#include "batch/memory_budget.h"

namespace ica {

// Keeps freed matrix memory in the process instead of returning it to the system at once: the
// library allocates and frees input-sized temporaries in every iteration, and mapping them anew
// each time costs page faults that serialise the worker threads. Call once at program start.
void reuse_freed_matrix_memory();

// Input files from this size on (about 2 million values of text) make attempts larger than the
// 64 MiB heap of a worker thread's own arena: such a heap cannot hold their input-sized blocks,
// so the allocator maps each anew and unmaps it when freed, in every iteration of the library
// (64 x 250000 on all cores: 34 million page faults and twice the time of one arena).
inline constexpr std::uint64_t kInputsOutgrowingThreadHeaps = std::uint64_t{16} << 20;

// Whether a batch whose inputs are about `input_file_size` bytes, as its first is, runs faster
// with one arena for every thread (share_freed_memory_between_threads): measured on the bench
// rows in docs/memory.md. Smaller inputs run faster with an arena each, whose threads do not wait
// for each other's allocations (3000 inputs of 3 x 300: 1.4x the time with one arena).
bool inputs_outgrow_thread_heaps(std::uint64_t input_file_size);

// Has every thread allocate from one arena of the allocator, whose main heap holds and reuses
// blocks of any size, and where what one thread frees the next can reuse: with an arena per
// thread, each keeps what its largest attempt freed, and the process holds several times what
// runs at once. Call before the threads start; a batch under a memory limit does, and one of
// inputs that outgrow the threads' heaps.
void share_freed_memory_between_threads();

// Whether the freed memory the allocator keeps takes so much room beside the batch's estimate of
// what it holds that it must go back to the system: every worker thread keeps what its largest
// attempt freed, and together they could exceed the budget many times over. Too much is more than
// the share of the room beside the budget that budget_within_limit leaves for it.
bool keeps_too_much(MemorySize resident, MemorySize estimated_in_use, MemorySize budget);

// Gives the freed memory the allocator keeps back to the system.
void give_back_freed_memory();

}  // namespace ica
