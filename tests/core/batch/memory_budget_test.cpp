/*
 * Checks how a memory budget is parsed from text and how it is derived from what the system
 * reports. The parsers of meminfo, cgroup, statm and status text are fed literal strings or the
 * process's own files, and the cgroup lookup runs against a scratch directory that stands in for
 * the root of the file system. The last test lowers real limits of the running process, so it has
 * to restore them before anything can end the test early.
 */
#include "batch/memory_budget.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace ica {

namespace {

TEST(ParseMemorySize, TakesBytesAndBinarySuffixesOnly) {
  struct Case {
    const char* text;
    // Empty when the text must be rejected.
    std::optional<MemorySize> size;
  };
  // The largest accepted case is (2^34 - 1) * 2^30 = 2^64 - 2^30 bytes. One more G reaches 2^64,
  // which no longer fits in 64 bits and must be refused instead of wrapping to 0.
  const Case cases[] = {
      {"1", 1},
      {"4096", 4096},
      {"600K", 600 * 1024},
      {"600M", MemorySize{600} << 20},
      {"2G", MemorySize{2} << 30},
      {"17179869183G", MemorySize{17179869183} << 30},
      {"17179869184G", std::nullopt},  // 2^64 bytes
      {"18446744073709551616", std::nullopt},
      {"0", std::nullopt},
      {"0M", std::nullopt},
      {"-5", std::nullopt},
      {"-5M", std::nullopt},
      {"+5", std::nullopt},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"5m", std::nullopt},
      {"5T", std::nullopt},
      {"5MB", std::nullopt},
      {"1.5G", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_memory_size(c.text), c.size);
  }
}

TEST(MemoryThisProcessMayUse, ReadsMemAvailableAndTheCgroupLimits) {
  const std::string meminfo =
      "MemTotal:       24000000 kB\nMemFree:        20000000 kB\nMemAvailable:   16000000 kB\n";
  // The kB of meminfo are units of 1024 bytes.
  EXPECT_EQ(available_memory_of_meminfo(meminfo), MemorySize{16000000} * 1024);
  // Without a MemAvailable line there is no answer; MemTotal does not take its place.
  EXPECT_EQ(available_memory_of_meminfo("MemTotal: 5 kB\n"), std::nullopt);

  // The memory controller's path comes from the line that names memory, the unified path from the
  // line starting with 0::. The other lines contribute nothing.
  const CgroupPaths hybrid = cgroup_paths_of(
      "9:name=systemd:/\n4:memory:/jobs/42\n3:cpu,cpuacct:/\n0::/user.slice/run-1.scope\n");
  EXPECT_EQ(hybrid.memory_controller, "/jobs/42");
  EXPECT_EQ(hybrid.unified, "/user.slice/run-1.scope");
  // Here memory stands in the middle of a list of controllers, and no 0:: line exists.
  const CgroupPaths shared = cgroup_paths_of("5:cpu,memory,pids:/slurm/job_7\n");
  EXPECT_EQ(shared.memory_controller, "/slurm/job_7");
  EXPECT_EQ(shared.unified, std::nullopt);

  EXPECT_EQ(cgroup_limit_of("max\n"), std::nullopt);
  // This is 2^63 - 4096, which cgroup v1 reports when no limit is set, so it counts as none.
  EXPECT_EQ(cgroup_limit_of("9223372036854771712\n"), std::nullopt);
  EXPECT_EQ(cgroup_limit_of("1073741824\n"), MemorySize{1} << 30);

  struct Case {
    const char* what;
    // Paths are relative to the scratch root, with the text each file gets.
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<MemorySize> room;
  };
  const std::string available_1g = "MemAvailable:   1048576 kB\n";
  // The expected room is the smaller of MemAvailable and limit minus usage. For the v2 ancestor
  // that is 314572800 - 104857600 = 209715200, or 200 MiB; for v1 it is 104857600 - 4857600 =
  // 100000000. Where no usage file exists, the whole limit counts.
  const Case cases[] = {
      {"no cgroup limit",
       {{"proc/meminfo", available_1g}, {"proc/self/cgroup", "0::/a\n"}},
       MemorySize{1} << 30},
      {"a v2 limit on an ancestor, less what the cgroup uses",
       {{"proc/meminfo", available_1g},
        {"proc/self/cgroup", "0::/a/b\n"},
        {"sys/fs/cgroup/a/memory.max", "314572800\n"},
        {"sys/fs/cgroup/a/memory.current", "104857600\n"},
        {"sys/fs/cgroup/a/b/memory.max", "max\n"}},
       MemorySize{200} << 20},
      {"a v2 limit at the mount point of a container's own cgroup",
       {{"proc/meminfo", available_1g},
        {"proc/self/cgroup", "0::/outside/path\n"},
        {"sys/fs/cgroup/memory.max", "536870912\n"}},
       MemorySize{512} << 20},
      {"a v1 limit",
       {{"proc/meminfo", available_1g},
        {"proc/self/cgroup", "4:memory:/job\n"},
        {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "104857600\n"},
        {"sys/fs/cgroup/memory/job/memory.usage_in_bytes", "4857600\n"}},
       MemorySize{100000000}},
      {"a limit above what is available",
       {{"proc/meminfo", available_1g},
        {"proc/self/cgroup", "0::/a\n"},
        {"sys/fs/cgroup/a/memory.max", "8589934592\n"}},
       MemorySize{1} << 30},
      {"nothing to read", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root for each case keeps the files of one from being read by the next.
    ScratchDirectory root;
    for (const auto& [name, text] : c.files) {
      fs::create_directories((root.path / name).parent_path());
      write_file(root.path / name, text);
    }
    EXPECT_EQ(memory_this_process_may_use(root.path.string()), c.room);
  }
  EXPECT_GE(default_memory_budget(), 1u);
}

// A limit covers the whole process: what it holds before any input is not the batch's to use.
TEST(BudgetWithinLimit, LeavesOutWhatTheProcessHoldsAlready) {
  // The second field is the resident size in pages, so the result is 1234 pages of 4096 bytes.
  EXPECT_EQ(resident_size_of_statm("5602 1234 567 4 0 890 0\n", 4096), MemorySize{1234} * 4096);
  EXPECT_EQ(resident_size_of_statm("5602 1234", 4096), MemorySize{1234} * 4096);
  for (const char* broken : {"", "5602", "5602 many 567", "5602  567"}) {
    EXPECT_EQ(resident_size_of_statm(broken, 4096), std::nullopt) << broken;
  }
  const MemorySize limit = MemorySize{1} << 40;
  const MemorySize left = budget_within_limit(limit);
  const MemorySize seven_eighths = MemorySize{7} << 37;  // an eighth is left for freed memory
  EXPECT_LT(left, seven_eighths);
  EXPECT_GT(left, seven_eighths - (MemorySize{1} << 30)) << "a test process holds less than a GiB";
  // The process already holds more than 1024 bytes, so the budget stops at 0; an unsigned
  // subtraction would otherwise wrap to a huge value.
  EXPECT_EQ(budget_within_limit(1024), 0u);
}

// The default budget under a limit this test sets on its own process for a moment, 64 MiB above
// what it uses: at most the default share of those 64 MiB.
TEST(DefaultMemoryBudget, StaysWithinTheProcessLimits) {
  struct Case {
    const char* what;
    int resource;
    // Selects the field of ProcessSizes that is measured against this resource.
    std::optional<MemorySize> ProcessSizes::*used;
  };
  const Case cases[] = {{"RLIMIT_AS", RLIMIT_AS, &ProcessSizes::address_space},
                        {"RLIMIT_DATA", RLIMIT_DATA, &ProcessSizes::data}};
  constexpr MemorySize kRoom = MemorySize{64} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(c.resource, &saved), 0);
    const std::optional<MemorySize> used =
        process_sizes_of_status(read_file("/proc/self/status")).*c.used;
    ASSERT_TRUE(used);
    // A soft limit cannot exceed the hard one, so the case is skipped where the hard limit leaves
    // less than 64 MiB above current use.
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < *used + kRoom) continue;
    struct rlimit lowered = saved;
    // Only the soft limit changes; with the hard one untouched, the process may raise it back
    // without privileges.
    lowered.rlim_cur = *used + kRoom;
    ASSERT_EQ(::setrlimit(c.resource, &lowered), 0);
    const MemorySize budget = default_memory_budget();
    const std::optional<MemorySize> room = room_under_process_limits();
    // Both results are stored first and checked after this restore, since a failing ASSERT returns
    // at once and would leave the low limit in force for later tests.
    ASSERT_EQ(::setrlimit(c.resource, &saved), 0);
    ASSERT_TRUE(room);
    // What the process uses moves a little between the two looks.
    const MemorySize slack = MemorySize{1} << 20;
    EXPECT_LE(*room, kRoom + slack);
    // The bound is the default share of 65 MiB: the 64 of room plus 1 of slack.
    EXPECT_LE(budget, static_cast<MemorySize>((kRoom + slack) * kDefaultBudgetShare));
    EXPECT_GE(budget, 1u);
  }
}

}  // namespace

}  // namespace ica
