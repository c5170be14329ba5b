/*
 * Checks how the text of a process status becomes byte counts, and how much room a limit leaves
 * above a given use. Each value is passed in, so no result depends on the memory this test process
 * holds.
 */
#include "process/process_limits.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace ica {

namespace {

TEST(ProcessSizes, AreReadFromTheStatusText) {
  struct Case {
    const char* what;
    const char* status;
    std::optional<std::uint64_t> address_space;
    std::optional<std::uint64_t> data;
  };
  // Sizes in kB are shifted left by 10 to give bytes, so 204800 kB is expected as 209715200. An
  // absent line, another unit or letters within the number give nullopt, which stays distinct from
  // a size of zero.
  const Case cases[] = {
      {"both",
       "Name:\tica_batch\nVmPeak:\t  300000 kB\nVmSize:\t  204800 kB\nVmData:\t   10240 kB\n",
       std::uint64_t{204800} << 10, std::uint64_t{10240} << 10},
      {"the last line without its end", "VmData:\t7 kB", std::nullopt, std::uint64_t{7} << 10},
      {"none", "Name:\tcat\nState:\tR (running)\n", std::nullopt, std::nullopt},
      {"not in kB", "VmSize:\t  2048 MB\nVmData:\t\n", std::nullopt, std::nullopt},
      {"not a number", "VmSize:\t  12x kB\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessSizes sizes = process_sizes_of_status(c.status);
    EXPECT_EQ(sizes.address_space, c.address_space);
    EXPECT_EQ(sizes.data, c.data);
  }
}

TEST(RoomUnderProcessLimit, IsTheLimitLessWhatIsUsed) {
  EXPECT_EQ(room_under_process_limit(std::nullopt, std::uint64_t{5}), std::nullopt);
  EXPECT_EQ(room_under_process_limit(std::uint64_t{100}, std::uint64_t{30}), std::uint64_t{70});
  // Unsigned 100 - 130 would wrap to an enormous room, so overuse must give 0.
  EXPECT_EQ(room_under_process_limit(std::uint64_t{100}, std::uint64_t{130}), std::uint64_t{0});
  EXPECT_EQ(room_under_process_limit(std::uint64_t{100}, std::nullopt), std::uint64_t{100});
}

}  // namespace

}  // namespace ica
