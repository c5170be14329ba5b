/*
 * Callers' updates and a redrawing thread meet in the fields under one mutex: the updates store
 * counts and the attempt under way, and the thread formats them into a line about every 250 ms.
 * show_message writes to the stream itself, under the same lock, so that a redraw cannot split its
 * text. The destructor stops and joins the thread before it draws a last time, which leaves the
 * final counts on the screen.
 */
#include "apps/progress.h"

#include <unistd.h>

#include <chrono>

#include "files/text.h"

namespace ica {

namespace {

// A few redraws a second read well and cost nothing beside the separations.
constexpr std::chrono::milliseconds kRedrawInterval{250};

// Rounds to whole seconds before the form is chosen, so 59.6 becomes "1m00s" and not "60s". From
// an hour on the seconds are dropped: 3725 gives "1h02m".
std::string duration_text(double seconds) {
  const long long whole = static_cast<long long>(seconds + 0.5);
  if (whole < 60) return format_text("%llds", whole);
  if (whole < 3600) return format_text("%lldm%02llds", whole / 60, whole % 60);
  return format_text("%lldh%02lldm", whole / 3600, whole / 60 % 60);
}

}  // namespace

std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint64_t resumed,
                          long long attempts, double seconds,
                          const std::optional<RunningAttempt>& running) {
  std::string text = format_text(
      "%llu of %llu inputs, %lld attempts, %s elapsed", static_cast<unsigned long long>(done),
      static_cast<unsigned long long>(total), attempts, duration_text(seconds).c_str());
  // Resumed inputs cost this run no time, so they stay out of the rate: 30 of 100 done, 10 of them
  // resumed, after 40 s gives 40 / 20 * 70 = 140 s, "about 2m20s left". The unsigned difference
  // needs done >= resumed, which holds because done_ starts at resumed_.
  const std::uint64_t done_here = done - resumed;
  if (done_here > 0 && done < total) {
    const double left =
        seconds / static_cast<double>(done_here) * static_cast<double>(total - done);
    text += ", about " + duration_text(left) + " left";
  }
  if (running) {
    text += format_text("; %s at m = %d for %s", running->input_name.c_str(),
                        running->component_count, duration_text(running->seconds).c_str());
  }
  return text;
}

bool progress_by_default() {
  return ::isatty(STDERR_FILENO) == 1 && ::isatty(STDOUT_FILENO) != 1;
}

// redrawing_ is the last member declared, so its thread starts only once the mutex and the fields
// it reads exist.
ProgressLine::ProgressLine(std::ostream& errors, std::uint64_t total, std::uint64_t resumed)
    : errors_(errors),
      total_(total),
      resumed_(resumed),
      started_(std::chrono::steady_clock::now()),
      done_(resumed),
      redrawing_(&ProgressLine::redraw_until_stopped, this) {}

ProgressLine::~ProgressLine() {
  {
    // Set under the lock, so that the thread cannot test the flag, miss the notification and then
    // sleep out its interval.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  redrawing_.join();
  const std::lock_guard<std::mutex> lock(mutex_);
  draw();
  errors_ << '\n' << std::flush;
}

void ProgressLine::attempt_running(const std::string& input_name, int component_count,
                                   int attempts_done) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A repeated report of the same attempt must not restart its clock.
  if (running_ && running_->input_name == input_name &&
      running_->component_count == component_count) {
    return;
  }
  running_ = RunningAttempt{input_name, component_count, 0};
  running_input_attempts_ = attempts_done;
  running_since_ = std::chrono::steady_clock::now();
}

void ProgressLine::input_done(int attempts) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  attempts_ += attempts;
  running_.reset();
  // The input's attempts are now in attempts_; draw() adds both counts and would count them twice.
  running_input_attempts_ = 0;
}

void ProgressLine::show_message(const std::string& text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The text has to end with a newline, or the redraw's carriage return would write over its last
  // line.
  errors_ << "\r\033[K" << text;
  draw();
}

// Called with the lock held. The carriage return and the erase to the end of the line redraw it
// in place on a terminal.
void ProgressLine::draw() {
  const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - started_).count();
  if (running_) running_->seconds = std::chrono::duration<double>(now - running_since_).count();
  errors_ << '\r'
          << progress_text(done_, total_, resumed_, attempts_ + running_input_attempts_, seconds,
                           running_)
          << "\033[K" << std::flush;
}

void ProgressLine::redraw_until_stopped() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    draw();
    // The wait releases the lock, which is when the updates get in.
    stop_.wait_for(lock, kRedrawInterval, [this] { return stopping_; });
  }
}

}  // namespace ica
