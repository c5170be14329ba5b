// How many CPUs the process may run on, which the batch takes for its default job count.
#pragma once

namespace ica {

// From the process's affinity mask; at least 1.
int available_cpu_count();

}  // namespace ica
