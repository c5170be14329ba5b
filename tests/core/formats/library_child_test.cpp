// A library call in a child process: its answer, and the ends that must come back as refusals
// rather than a hang or a crash of the caller.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>

#include "formats/library_child.h"

namespace ica {

namespace {

TEST(LibraryChild, AnswersHangsAndCrashesComeBackAsValues) {
  ChildLimits quick;
  quick.cpu_seconds = 5;
  quick.wall_seconds = 1;
  struct Case {
    const char* what;
    std::string (*work)();
    std::string bytes;
    std::string failure;
  };
  const Case cases[] = {
      {"an answer", [] { return std::string("answer\0with a NUL", 17); },
       std::string("answer\0with a NUL", 17), ""},
      {"a large answer", [] { return std::string(1 << 20, 'x'); }, std::string(1 << 20, 'x'), ""},
      // Blocked without using CPU time, as a read of a FIFO would be.
      {"a hang",
       [] {
         ::pause();
         return std::string("never");
       },
       "", "it took too long"},
      {"a crash",
       [] {
         std::raise(SIGSEGV);
         return std::string("never");
       },
       "", strsignal(SIGSEGV)},
      {"an exit without an answer",
       [] {
         ::_exit(3);
         return std::string();
       },
       "", "no answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildAnswer answer = run_in_child(c.work, quick);
    EXPECT_EQ(answer.failure, c.failure);
    EXPECT_EQ(answer.bytes, c.bytes);
  }
}

TEST(LibraryChild, WorkThatUsesUpItsCpuTimeIsEnded) {
  ChildLimits limits;
  limits.cpu_seconds = 1;
  limits.wall_seconds = 60;
  const ChildAnswer answer = run_in_child(
      [] {
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
        return std::string();
      },
      limits);
  EXPECT_EQ(answer.failure, "it took too long");
}

}  // namespace

}  // namespace ica
