// How every program starts under the limits a cluster sets on address space and data (ulimit -v,
// ulimit -d, Slurm's and SGE's h_vmem): OpenBLAS maps a buffer of 128 MiB for each thread it may
// use as it loads and one for each caller, and retries forever when one cannot be mapped. Under
// such a limit a program restarts itself with one BLAS thread before any library starts, exits at
// once with the limit it would need when even that leaves no room (with any BLAS), and has its
// calling thread's buffer mapped before main. Without a limit nothing changes.
// The steps run before main from blas_start_entry.cpp, linked into every program (the CMake object
// library ica_blas_start); these are their parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "process/blas_library.h"
#include "process/process_limits.h"

namespace ica {

// What the libraries' own start and a small run of any program map beside the BLAS.
inline constexpr std::uint64_t kStartSlack = std::uint64_t{8} << 20;

// Whether `environment` (null-terminated "NAME=value" entries) gives the BLAS one thread.
bool has_one_blas_thread(const char* const* environment);

// `environment` without the BLAS's thread variables, then each of them set to 1, into `out`,
// which has room for the entries of `environment` and three more; null-terminated. Returns the
// count of entries.
std::size_t with_one_blas_thread(const char* const* environment, const char** out);

// A process limit under which the BLAS cannot start: its value and what the program needs.
struct StartShortfall {
  const ProcessLimit* limit = nullptr;
  std::uint64_t value = 0;
  std::uint64_t need = 0;
  BlasBuild build = BlasBuild::none;
};

// What the BLAS `build` maps as it loads with one thread and makes its first call.
std::uint64_t blas_start_size(BlasBuild build);

// The first of `limits` (in the order of kProcessLimits, nullopt for none) that leaves no room for
// `to_map` bytes of the BLAS `build` and kStartSlack beside what `sizes` says the process has
// mapped; nullopt when every one does.
std::optional<StartShortfall> start_shortfall(
    const std::optional<std::uint64_t> (&limits)[kProcessLimitCount], const ProcessSizes& sizes,
    BlasBuild build, std::uint64_t to_map);

// "PROGRAM: the address space limit of ... (ulimit -v ...) is too small: ..." with a line end,
// into `text` of `size` bytes, null-terminated and cut short if need be. Allocates nothing.
void write_start_refusal(const char* program, const StartShortfall& shortfall, char* text,
                         std::size_t size);

// "PROGRAM: cannot restart with one BLAS thread under ..." in the same way, for a program that
// could not restart itself under `limit`.
void write_restart_refusal(const char* program, const ProcessLimit& limit, char* text,
                           std::size_t size);

}  // namespace ica
