// The parts of the start under a process limit: the environment a program restarts with, the
// limit it cannot start under and what it then says. The runs themselves are in
// process_limits_test.cpp.
#include "command_line/blas_start.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ica {

namespace {

// Checks how the program prepares to start when its address space or data is limited, calling the
// functions directly with made-up environments and sizes, so no process is started or limited
// here. The first test feeds environments to the check for one BLAS thread and to the function
// that builds the environment for a restart. The next ones work out which limit is too small for
// given process sizes and how much each BLAS build maps. The last compares the messages character
// for character, built from shortfalls written by hand. The tests share no changing state and can
// run in any order.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Returns the restart environment as strings that compare by content. The null is pushed before
// the size is taken, so {"PATH=/bin", "HOME=/root"} gives 3 entries and 6 output slots: two kept,
// two added, the closing null and one spare. The filler "unwritten" makes a missing null show up,
// since a slot that was not written is not null.
std::vector<std::string> restart_environment(std::vector<const char*> environment) {
  environment.push_back(nullptr);
  std::vector<const char*> out(environment.size() + 3, "unwritten");
  const std::size_t count = with_one_blas_thread(environment.data(), out.data());
  EXPECT_EQ(out[count], nullptr);
  return std::vector<std::string>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
}

TEST(BlasStart, RestartsWithOneThreadForEveryVariableAndKeepsTheRest) {
  struct Case {
    const char* what;
    std::vector<const char*> environment;
    // True needs both variables set to exactly "1": one of them alone is not enough, and neither
    // is "01".
    bool has_one_thread;
    std::vector<std::string> restarted;
  };
  // The two thread variables come last in the expected lists, OPENBLAS_NUM_THREADS first, wherever
  // they stood before. With both at one already the output still has them in that order, although
  // the input had them the other way round.
  const Case cases[] = {
      {"empty", {}, false, {"OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1"}},
      {"other variables kept in order",
       {"PATH=/bin", "HOME=/root"},
       false,
       {"PATH=/bin", "HOME=/root", "OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1"}},
      {"a count of its own replaced",
       {"OMP_NUM_THREADS=8", "LANG=C", "OPENBLAS_NUM_THREADS=4"},
       false,
       {"LANG=C", "OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1"}},
      {"only one of the two",
       {"OMP_NUM_THREADS=1"},
       false,
       {"OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1"}},
      {"names that only begin alike",
       {"OMP_NUM_THREADS_MAX=3", "XOMP_NUM_THREADS=2"},
       false,
       {"OMP_NUM_THREADS_MAX=3", "XOMP_NUM_THREADS=2", "OPENBLAS_NUM_THREADS=1",
        "OMP_NUM_THREADS=1"}},
      {"both one already",
       {"OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1"},
       true,
       {"OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1"}},
      {"one as 01",
       {"OMP_NUM_THREADS=01", "OPENBLAS_NUM_THREADS=1"},
       false,
       {"OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The row holds no closing null, so this copy gets one for the check; restart_environment adds
    // its own and takes the row as it is.
    std::vector<const char*> environment = c.environment;
    environment.push_back(nullptr);
    EXPECT_EQ(has_one_blas_thread(environment.data()), c.has_one_thread);
    EXPECT_EQ(restart_environment(c.environment), c.restarted);
  }
}

// The need is what the process has mapped under that limit, what the BLAS maps, and the slack.
TEST(BlasStart, FindsTheFirstLimitThatLeavesNoRoom) {
  // The two sizes differ so that mixing them up would show: with 256 MiB to map, the address space
  // needs 556 MiB plus the slack and the data segment 296 MiB plus the slack.
  const ProcessSizes sizes{std::uint64_t{300} * kMiB, std::uint64_t{40} * kMiB};
  const std::uint64_t to_map = 256 * kMiB;
  const std::uint64_t as_need = 300 * kMiB + to_map + kStartSlack;
  const std::uint64_t data_need = 40 * kMiB + to_map + kStartSlack;
  struct Case {
    const char* what;
    std::optional<std::uint64_t> address_space;
    std::optional<std::uint64_t> data;
    int short_limit;  // of kProcessLimits; -1: none
  };
  const Case cases[] = {
      {"no limit", std::nullopt, std::nullopt, -1},
      {"address space short by a byte", as_need - 1, std::nullopt, 0},
      {"address space just enough", as_need, std::nullopt, -1},
      {"data short", std::nullopt, data_need - 1, 1},
      {"data just enough", std::nullopt, data_need, -1},
      {"both short: the address space first", as_need - 1, data_need - 1, 0},
      {"data short beside room for the address space", as_need, data_need - 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The order must be that of kProcessLimits, address space at 0 and data at 1, because
    // short_limit indexes that table.
    const std::optional<std::uint64_t> limits[kProcessLimitCount] = {c.address_space, c.data};
    const std::optional<StartShortfall> shortfall =
        start_shortfall(limits, sizes, BlasBuild::openblas_openmp, to_map);
    if (c.short_limit < 0) {
      EXPECT_FALSE(shortfall);
      continue;
    }
    ASSERT_TRUE(shortfall);
    // Compares addresses: the shortfall has to point into kProcessLimits itself, and an equal copy
    // would fail.
    EXPECT_EQ(shortfall->limit, &kProcessLimits[c.short_limit]);
    EXPECT_EQ(shortfall->value, c.short_limit == 0 ? *c.address_space : *c.data);
    EXPECT_EQ(shortfall->need, c.short_limit == 0 ? as_need : data_need);
  }
}

// Sizes are given as multiples of the buffer per caller, so the test holds whatever that buffer
// measures. A BLAS that is not OpenBLAS, or none at all, adds nothing to the need.
TEST(BlasStart, WhatTheBlasMapsAtTheStartFollowsItsBuild) {
  const std::uint64_t buffer = blas_buffer_per_caller(BlasBuild::openblas_openmp);
  EXPECT_EQ(blas_start_size(BlasBuild::openblas_openmp), 2 * buffer) << "one at load, one call";
  EXPECT_EQ(blas_start_size(BlasBuild::openblas_pthread), buffer);
  EXPECT_EQ(blas_start_size(BlasBuild::openblas_serial), buffer);
  EXPECT_EQ(blas_start_size(BlasBuild::other), 0u);
  EXPECT_EQ(blas_start_size(BlasBuild::none), 0u);
}

TEST(BlasStart, TheRefusalNamesTheLimitAndWhatItNeedsAsUlimitTakesThem) {
  // The limit is rounded down and the need up, so the figure named is never below the need. 100000
  // KiB is 97.7 MiB and prints as 97; 100 bytes less than 329212 KiB still prints as 329212, and
  // its 321.5 MiB as 322.
  const StartShortfall shortfall{&kProcessLimits[0], 100000 * std::uint64_t{1024},
                                 329212 * std::uint64_t{1024} - 100, BlasBuild::openblas_openmp};
  char text[512];
  write_start_refusal("ica_batch", shortfall, text, sizeof text);
  EXPECT_STREQ(text,
               "ica_batch: the address space limit of 97 MiB (ulimit -v 100000) is too small: "
               "with OpenBLAS, which maps 128 MiB for each thread calling it, the program needs "
               "at least 322 MiB (ulimit -v 329212)\n");
  // Without a BLAS the clause about OpenBLAS drops out, and the second table entry changes the
  // wording to the data segment and the flag to -d.
  const StartShortfall without_blas{&kProcessLimits[1], 20 * kMiB, 30 * kMiB, BlasBuild::none};
  write_start_refusal("ica_summary", without_blas, text, sizeof text);
  EXPECT_STREQ(text,
               "ica_summary: the data segment limit of 20 MiB (ulimit -d 20480) is too small: "
               "the program needs at least 30 MiB (ulimit -d 30720)\n");
  // Cut short in a small buffer, and never past it.
  char small[16];
  std::memset(small, 'x', sizeof small);
  // A size of 12 leaves room for the 11 characters of "ica_batch: " and the closing null at index
  // 11, so index 12 must still hold its 'x'.
  write_start_refusal("ica_batch", shortfall, small, 12);
  EXPECT_STREQ(small, "ica_batch: ");
  EXPECT_EQ(small[12], 'x');
  write_restart_refusal("ica_plot", kProcessLimits[1], text, sizeof text);
  EXPECT_STREQ(text,
               "ica_plot: cannot restart with one BLAS thread under the data segment limit "
               "(ulimit -d): run it with OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1\n");
}

}  // namespace

}  // namespace ica
