/*
 * Runs work in a forked child and carries the bytes it returns to the parent through a pipe. The
 * parent reads until the pipe closes or the wall deadline passes, then reaps the child and turns
 * its exit status into the failure text. Bytes are kept only when that text is empty, so the
 * partial output of a child that died is dropped.
 */
#include "formats/library_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace ica {

namespace {

// A write to a pipe can be interrupted or take only part of the bytes, so the loop resumes from
// `written`.
void write_all(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    written += static_cast<std::size_t>(put);
  }
}

// Leaves through _exit, so that exit handlers and stdio buffers copied from the parent at the fork
// are not run or flushed a second time.
[[noreturn]] void run_child(const std::function<std::string()>& work, const ChildLimits& limits,
                            int answer) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::dup2(null, STDOUT_FILENO);
  }
  // A crash ends the child by its signal, which the parent names, whatever handlers the process
  // had set up for itself.
  for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU}) {
    ::signal(crash, SIG_DFL);
  }
  const rlim_t seconds = static_cast<rlim_t>(limits.cpu_seconds);
  // Passing the soft limit raises SIGXCPU and passing the hard one SIGKILL: at 30 and 31 seconds
  // of CPU time by default. The parent reports both as taking too long.
  const struct rlimit cpu = {seconds, seconds + 1};
  ::setrlimit(RLIMIT_CPU, &cpu);
  write_all(answer, work());
  ::_exit(0);
}

}  // namespace

ChildAnswer run_in_child(const std::function<std::string()>& work, const ChildLimits& limits) {
  ChildAnswer result;
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) {
    result.failure = std::string("cannot start: ") + std::strerror(errno);
    return result;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    result.failure = std::string("cannot start: ") + std::strerror(errno);
    return result;
  }
  if (child == 0) {
    ::close(channel[0]);
    run_child(work, limits, channel[1]);
  }
  ::close(channel[1]);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(limits.wall_seconds);
  bool timed_out = false;
  char block[1 << 16];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    struct pollfd wait = {channel[0], POLLIN, 0};
    // Waits a second at most, which also keeps the count within poll's int; the loop then looks at
    // the deadline again.
    const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    const ssize_t got = ::read(channel[0], block, sizeof block);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero is end of file. It can only come because the parent closed its own copy of the write
    // end after the fork.
    if (got <= 0) break;
    result.bytes.append(block, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  if (timed_out) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    result.failure = "it took too long";
  } else if (WIFSIGNALED(status)) {
    result.failure = WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL
                         ? "it took too long"
                         : strsignal(WTERMSIG(status));
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.failure = "no answer";
  }
  if (!result.failure.empty()) result.bytes.clear();
  return result;
}

}  // namespace ica
