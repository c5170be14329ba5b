// A library call run in a child process, so that a file the library cannot take ends in a
// refusal, never in a crash, a hang or output of its own.
#pragma once

#include <functional>
#include <string>

namespace ica {

struct ChildLimits {
  long cpu_seconds = 30;
  // A child blocked in a system call uses no CPU time; the parent ends it after this long.
  long wall_seconds = 60;
};

struct ChildAnswer {
  std::string bytes;    // what the work returned, when it ended normally
  std::string failure;  // "it took too long", the signal that ended it, or "no answer"; empty
                        // when the work returned
};

// Runs `work` in a child with its standard output and error sent to /dev/null and the default
// actions of the crash signals, under `limits`; the parent waits for the bytes it returns.
ChildAnswer run_in_child(const std::function<std::string()>& work, const ChildLimits& limits);

}  // namespace ica
