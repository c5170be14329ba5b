// The BLAS the process runs with, as the dynamic loader resolved it: which it is, how it takes
// threads and calls from them, and the address space it maps for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ica {

// The BLAS builds, told apart by what the loaded library says of itself: `none` when no BLAS is
// loaded (a program that does not link IT++), `other` for the reference BLAS and any other that
// is not OpenBLAS.
enum class BlasBuild { none, other, openblas_serial, openblas_pthread, openblas_openmp };

// Safe before the library's own initialiser has run, so before main.
BlasBuild blas_build();

// The real file that libblas.so.3 resolves to (through Debian's alternatives), and OpenBLAS's own
// description of its build when it is OpenBLAS: "OpenBLAS 0.3.21 ... (FILE)" or "FILE". Empty when
// the process has loaded no libblas.so.3.
std::string blas_in_use();

// The address space OpenBLAS maps, and never gives back, for each thread that calls it while
// others do: a work buffer of 128 MiB, its BUFFER_SIZE (32 << 22) on x86-64, measured on Debian's
// 0.3.21 builds. Under RLIMIT_AS or RLIMIT_DATA a buffer that cannot be mapped makes OpenBLAS
// retry forever, so every caller's buffer must fit. 0 for the others (the reference BLAS maps
// nothing).
std::uint64_t blas_buffer_per_caller(BlasBuild build);

// What the BLAS maps as it loads, started with one thread: the OpenMP build takes a buffer for each
// of its threads then; the others take theirs at their first call.
std::uint64_t blas_buffers_at_load(BlasBuild build);

// Has OpenBLAS map the buffers of `callers` threads calling it at once, each only while it fits
// under the process limits, so that no later call has to map one: a call that cannot map its
// buffer never returns. Returns how many callers find a buffer ready; `callers` for a BLAS that
// maps none. Call before the threads that call the BLAS start.
int map_blas_buffers(int callers);

// The variables that give OpenBLAS, and the OpenMP runtime its OpenMP build uses, their thread
// count. Both read them only as they load.
inline constexpr const char* kBlasThreadVariables[] = {"OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS"};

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

}  // namespace ica
