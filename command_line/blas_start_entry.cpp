// The two steps of blas_start.h, run by the dynamic loader: the executable's .preinit_array runs
// before any shared library's initialiser, its .init_array after all of them, both before main.
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "command_line/blas_start.h"
#include "command_line/command_line.h"

namespace ica {

namespace {

void tell(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

const char* program_name(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return "program";
  const char* const slash = std::strrchr(argv[0], '/');
  return slash != nullptr ? slash + 1 : argv[0];
}

// The limits set now; false when there are none.
bool read_limits(std::optional<std::uint64_t> (&limits)[kProcessLimitCount]) {
  bool any = false;
  for (int i = 0; i < kProcessLimitCount; ++i) {
    limits[i] = soft_limit(kProcessLimits[i].resource);
    any = any || limits[i].has_value();
  }
  return any;
}

[[noreturn]] void refuse_start(char** argv, const StartShortfall& shortfall) {
  char text[512];
  write_start_refusal(program_name(argv), shortfall, text, sizeof text);
  tell(text);
  ::_exit(kExitFailure);
}

// Restarts the program with the environment given one BLAS thread; returns only when it cannot.
void restart_with_one_blas_thread(char** argv, char** environment) {
  std::size_t count = 0;
  while (environment != nullptr && environment[count] != nullptr) ++count;
  // Before the C library has started: the pages of the new environment come from the kernel.
  void* const pages = ::mmap(nullptr, (count + 3) * sizeof(char*), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return;
  const char** const entries = static_cast<const char**>(pages);
  with_one_blas_thread(environment, entries);
  char* const* const restarted = const_cast<char* const*>(entries);
  ::execve("/proc/self/exe", argv, restarted);
  // Without /proc, the path the program was started by.
  if (const char* const started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN))) {
    ::execve(started, argv, restarted);
  }
}

void start_within_limits(int, char** argv, char** environment) {
  std::optional<std::uint64_t> limits[kProcessLimitCount];
  if (!read_limits(limits)) return;
  const BlasBuild build = blas_build();
  if (blas_start_size(build) > 0 && !has_one_blas_thread(environment)) {
    restart_with_one_blas_thread(argv, environment);
    char text[512];
    write_restart_refusal(program_name(argv), kProcessLimits[limits[0] ? 0 : 1], text, sizeof text);
    tell(text);
    ::_exit(kExitFailure);
  }
  if (const std::optional<StartShortfall> shortfall =
          start_shortfall(limits, process_sizes(), build, blas_start_size(build))) {
    refuse_start(argv, *shortfall);
  }
}

// The calling thread's buffer is mapped while there is room for it: reading an input first could
// take that room, and the call would then wait forever.
void map_calling_thread_buffer(int, char** argv, char**) {
  std::optional<std::uint64_t> limits[kProcessLimitCount];
  if (!read_limits(limits)) return;
  const BlasBuild build = blas_build();
  const std::uint64_t buffer = blas_buffer_per_caller(build);
  if (buffer == 0 || map_blas_buffers(1) == 1) return;
  // It maps none only when the room is short of the buffer, and so of the slack beside it.
  if (const std::optional<StartShortfall> shortfall =
          start_shortfall(limits, process_sizes(), build, buffer)) {
    refuse_start(argv, *shortfall);
  }
}

}  // namespace

}  // namespace ica

__attribute__((section(".preinit_array"),
               used)) static void (*const kBeforeLibraries)(int, char**,
                                                            char**) = ica::start_within_limits;
__attribute__((section(".init_array"),
               used)) static void (*const kAfterLibraries)(int, char**,
                                                           char**) = ica::map_calling_thread_buffer;
