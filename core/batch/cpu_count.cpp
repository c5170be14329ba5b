/*
 * Counts the CPUs in the calling thread's affinity mask.
 */
#include "batch/cpu_count.h"

#include <sched.h>

#include <algorithm>

namespace ica {

int available_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails, for one, when the kernel's mask is larger than cpu_set_t.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

}  // namespace ica
