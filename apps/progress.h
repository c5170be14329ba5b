// The progress line of a batch on standard error: inputs done of all, attempts, elapsed time, an
// estimate of the time left, and the attempt that runs in the oldest unfinished input and for
// how long, redrawn a few times a second on a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace ica {

// The attempt that runs in the oldest unfinished input.
struct RunningAttempt {
  std::string input_name;
  int component_count = 0;
  double seconds = 0;  // since it became the one the input waits for
};

// The line for `done` of `total` inputs (`resumed` of them done by an earlier run), after
// `seconds`; the time left is estimated from the inputs this run did.
std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint64_t resumed,
                          long long attempts, double seconds,
                          const std::optional<RunningAttempt>& running = std::nullopt);

// Whether the line is drawn without being asked for: when standard error is a terminal and
// standard output, which carries the trace, is not.
bool progress_by_default();

class ProgressLine {
 public:
  ProgressLine(std::ostream& errors, std::uint64_t total, std::uint64_t resumed);
  // Draws the last line and ends it.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The oldest unfinished input runs its attempt of `component_count` components, after
  // `attempts_done` of its attempts finished.
  void attempt_running(const std::string& input_name, int component_count, int attempts_done);
  void input_done(int attempts);
  // Shows `text`, whole lines, above the progress line, which is drawn again below it.
  void show_message(const std::string& text);

 private:
  void draw();
  void redraw_until_stopped();

  std::ostream& errors_;
  const std::uint64_t total_;
  const std::uint64_t resumed_;
  const std::chrono::steady_clock::time_point started_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::uint64_t done_;
  long long attempts_ = 0;  // of the inputs done
  std::optional<RunningAttempt> running_;
  int running_input_attempts_ = 0;  // finished in the input of `running_`
  std::chrono::steady_clock::time_point running_since_;
  std::thread redrawing_;
};

}  // namespace ica
