// The progress line of a batch on standard error: inputs done of all, attempts, elapsed time and
// an estimate of the time left, redrawn a few times a second on a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace ica {

// The line for `done` of `total` inputs (`resumed` of them done by an earlier run), after
// `seconds`; the time left is estimated from the inputs this run did.
std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint64_t resumed,
                          long long attempts, double seconds);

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
  long long attempts_ = 0;
  std::thread redrawing_;
};

}  // namespace ica
