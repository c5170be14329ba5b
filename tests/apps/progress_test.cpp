// The progress line's text: counts, the estimate once there is one, and the running attempt.
#include "apps/progress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ica {

namespace {

TEST(ProgressText, TellsTheRunningAttemptOfTheOldestUnfinishedInput) {
  struct Case {
    const char* what;
    std::uint64_t done;
    std::uint64_t resumed;
    long long attempts;
    std::optional<RunningAttempt> running;
    std::string text;
  };
  // Each row is told 88 seconds into a batch of 4 inputs, shown as 1m28s. With one input done, the
  // three left are taken at the same pace: 3 * 88 = 264 seconds, or 4m24s. The count of inputs
  // done includes the resumed ones, so with two done and two resumed this run has finished none
  // and has no pace to go by. Without a running attempt the part after the semicolon is left out.
  const Case cases[] = {
      {"nothing done, no estimate yet", 0, 0, 0, RunningAttempt{"X_1.txt", 1, 4.2},
       "0 of 4 inputs, 0 attempts, 1m28s elapsed; X_1.txt at m = 1 for 4s"},
      {"attempts counted before the input is done", 0, 0, 7, RunningAttempt{"X_1.txt", 8, 75},
       "0 of 4 inputs, 7 attempts, 1m28s elapsed; X_1.txt at m = 8 for 1m15s"},
      {"an estimate from the inputs done", 1, 0, 9, RunningAttempt{"X_2_3.txt", 2, 0},
       "1 of 4 inputs, 9 attempts, 1m28s elapsed, about 4m24s left; X_2_3.txt at m = 2 for 0s"},
      {"resumed inputs are no ground for an estimate", 2, 2, 0, std::nullopt,
       "2 of 4 inputs, 0 attempts, 1m28s elapsed"},
      {"all done", 4, 0, 12, std::nullopt, "4 of 4 inputs, 12 attempts, 1m28s elapsed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(progress_text(c.done, 4, c.resumed, c.attempts, 88, c.running), c.text);
  }
}

}  // namespace

}  // namespace ica
