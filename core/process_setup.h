// What a batch program sets up about its own process before the first input: the allocator's
// handling of matrix memory, and how many CPUs it may use.
#pragma once

namespace ica {

// Keeps freed matrix memory in the process instead of returning it to the system at once: the
// library allocates and frees input-sized temporaries in every iteration, and mapping them anew
// each time costs page faults that serialise the worker threads. Call once at program start.
void reuse_freed_matrix_memory();

// The number of CPUs the process may run on, from its affinity mask; at least 1.
int available_cpu_count();

}  // namespace ica
