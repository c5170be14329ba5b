// The memory budget of a parallel batch: what each piece of work is estimated to hold, how a
// budget is written on the command line, and how much this process may use by default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "process/process_limits.h"

namespace ica {

using MemorySize = std::uint64_t;  // bytes

// The library's peak heap while separating `component_count` components of a rows x columns input
// (it keeps at most `rows` of them), measured on its release here: besides small k x k and rows x
// rows matrices it holds about max(5 rows + 4, 2 rows + 7 k + 2) rows of `columns` doubles at once.
MemorySize attempt_memory_estimate(int rows, int columns, int component_count);

// An input matrix held in memory.
MemorySize matrix_memory(int rows, int columns);

// Reading an input file of `file_size` bytes: its text and, as every value takes at least two
// characters, at most four times as many bytes of matrix.
MemorySize reading_memory_estimate(std::uint64_t file_size);

// A budget as the command line gives it: a positive whole number of bytes, or of KiB, MiB or GiB
// with the suffix K, M or G. nullopt for anything else, 0 and values beyond 64 bits included.
std::optional<MemorySize> parse_memory_size(std::string_view text);

// "512 MiB", "3.5 GiB": a size for messages.
std::string memory_size_text(MemorySize size);

// The share of the memory this process may use that a batch takes by default: the estimates are
// of the library's peak, and the allocator and the rest of the system need room beside it.
inline constexpr double kDefaultBudgetShare = 0.5;

// The "MemAvailable" of a /proc/meminfo text; nullopt when it has none.
std::optional<MemorySize> available_memory_of_meminfo(std::string_view meminfo);

// The memory cgroup directories of a /proc/self/cgroup text, relative to the hierarchies' mount
// points: the unified (v2) one and the v1 memory controller's, empty when absent.
struct CgroupPaths {
  std::optional<std::string> unified;
  std::optional<std::string> memory_controller;
};
CgroupPaths cgroup_paths_of(std::string_view proc_self_cgroup);

// A limit file's value ("max", or bytes; v1 writes a huge number for none); nullopt when unlimited
// or not a number.
std::optional<MemorySize> cgroup_limit_of(std::string_view text);

// What this process may use, read under `root` (normally "/", a test directory in tests):
// MemAvailable, lowered to the room left under the cgroup limits of the process's cgroup and
// its ancestors, v2 and v1. nullopt when nothing can be read.
std::optional<MemorySize> memory_this_process_may_use(const std::string& root = "/");

// The machine's physical memory; nullopt when the system does not tell.
std::optional<MemorySize> physical_memory();

// The default budget: kDefaultBudgetShare of memory_this_process_may_use, or of the physical
// memory when that cannot be read, lowered to what the process limits leave less `set_aside`.
MemorySize default_memory_budget(MemorySize set_aside = 0);

// What a worker thread maps as it starts, which RLIMIT_AS and RLIMIT_DATA count as mapped rather
// than as used: its stack and, under RLIMIT_AS, the range of addresses its own heap of the
// allocator reserves. Its BLAS buffer comes beside (blas_buffer_per_caller).
MemorySize worker_thread_reserve();

// The most worker threads, at most `jobs`, of which each maps `per_worker` and all together at
// most half of `room`, the room the process limits leave: the other half is for the work.
int workers_within_room(int jobs, MemorySize room, MemorySize per_worker);

// The resident size a /proc/self/statm text gives (its second field, in pages of `page_size`
// bytes); nullopt when it has none.
std::optional<MemorySize> resident_size_of_statm(std::string_view statm, MemorySize page_size);

// This process's resident size now; nullopt when it cannot be read.
std::optional<MemorySize> resident_size();

// Of the room a limit leaves, the share (one in this many) kept for freed memory that the
// allocator holds on to between attempts (see keeps_too_much in freed_memory.h).
inline constexpr MemorySize kFreedMemoryShare = 8;

// What is left of a limit on the whole process for the batch's work: not what the process holds
// before any input (its libraries and threads), nor the share of the rest kept for freed memory.
// 0 when nothing is left (one task still runs at a time).
MemorySize budget_within_limit(MemorySize limit);

}  // namespace ica
