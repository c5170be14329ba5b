// The limits on a process's address space and data segment (ulimit -v, ulimit -d), which count
// memory as it is mapped rather than as it is used, and what the process has mapped of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ica {

// One of the two limits, as messages name it.
struct ProcessLimit {
  int resource;         // RLIMIT_AS or RLIMIT_DATA
  const char* name;     // "address space"
  const char* command;  // "ulimit -v"
};
inline constexpr int kProcessLimitCount = 2;
extern const ProcessLimit kProcessLimits[kProcessLimitCount];

// The soft limit; nullopt when there is none.
std::optional<std::uint64_t> soft_limit(int resource);

// The address space (VmSize) and data segment (VmData) of a /proc/self/status text; each nullopt
// when it has none. `of` picks the one a limit counts.
struct ProcessSizes {
  std::optional<std::uint64_t> address_space;
  std::optional<std::uint64_t> data;
  std::optional<std::uint64_t> of(int resource) const;
};
ProcessSizes process_sizes_of_status(std::string_view status);

// This process's sizes now. Reads without allocating, so it may run before the C++ runtime has
// started.
ProcessSizes process_sizes();

// The room left under a process limit of which `used` is taken; nullopt when there is no limit.
// An unknown use counts as none.
std::optional<std::uint64_t> room_under_process_limit(std::optional<std::uint64_t> limit,
                                                      std::optional<std::uint64_t> used);

// What this process's RLIMIT_AS and RLIMIT_DATA leave it; nullopt when neither is set.
std::optional<std::uint64_t> room_under_process_limits();

}  // namespace ica
