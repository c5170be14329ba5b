// At a batch's start, what killed runs left of their results in the whole directory is put back
// whole, for any input of either program no running batch holds, and told on the console.
#pragma once

#include <ostream>

#include "batch/batch_lock.h"

namespace ica {

// Wants the lock in its start-up, so that no other batch puts back the same leftovers meanwhile;
// without a lock (none could be had) every leftover is put back.
void recover_stopped_runs(const BatchLock& lock, std::ostream& console);

}  // namespace ica
