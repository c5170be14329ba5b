// Preloaded into a batch program by the resume tests: the process kills itself with SIGKILL just
// before its N-th rename (ICA_KILL_AT_RENAME=N), so that a run stops at an exact step of its
// writing: between the results of an input, or before a checkpoint is in place.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

extern "C" int rename(const char* from, const char* to) {
  static std::atomic<int> renames{0};
  static const char* const setting = std::getenv("ICA_KILL_AT_RENAME");
  static const int kill_at = setting != nullptr ? std::atoi(setting) : 0;
  if (++renames == kill_at) ::kill(::getpid(), SIGKILL);
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}
