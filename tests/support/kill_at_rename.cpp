// Preloaded into a batch program by the tests of its writing: just before its N-th rename the
// process kills itself with SIGKILL (ICA_KILL_AT_RENAME=N), so that a run stops at an exact step
// of its writing: between the results of an input, or before a checkpoint is in place. Or, as
// another program could meanwhile, it removes a file or puts another file in its place
// (ICA_TAMPER_AT_RENAME=N with ICA_TAMPER=remove:NAME or replace:NAME), and goes on.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

int setting(const char* name) {
  const char* const value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : 0;
}

void tamper() {
  const char* const what = std::getenv("ICA_TAMPER");
  if (what == nullptr) return;
  const char* const colon = std::strchr(what, ':');
  if (colon == nullptr) return;
  const char* const name = colon + 1;
  ::unlink(name);
  if (std::strncmp(what, "replace:", 8) == 0) {
    const int descriptor = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (descriptor >= 0) {
      (void)!::write(descriptor, "another program's\n", 18);
      ::close(descriptor);
    }
  }
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  static std::atomic<int> renames{0};
  static const int kill_at = setting("ICA_KILL_AT_RENAME");
  static const int tamper_at = setting("ICA_TAMPER_AT_RENAME");
  const int count = ++renames;
  if (count == kill_at) ::kill(::getpid(), SIGKILL);
  if (count == tamper_at) tamper();
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}
