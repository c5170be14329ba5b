/*
 * Turns matrix shapes, file sizes and system limits into byte counts that a batch can be scheduled
 * by. One group estimates what work will hold, another parses texts from the command line, /proc
 * and the cgroup files, and a third combines them into a budget. The parsers take text and leave
 * the reading to thin wrappers, so they work on any given string. An absent or unreadable source
 * yields nullopt and drops out of a minimum instead of counting as zero.
 */
#include "batch/memory_budget.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "files/text.h"

namespace ica {

namespace {

constexpr MemorySize kDouble = sizeof(double);
// The library's matrices of k x k and rows x rows elements, its vectors, and our own small state.
constexpr MemorySize kSmallMatrices = 16;
constexpr MemorySize kFixedOverhead = MemorySize{64} << 10;

// v1 writes its largest page-counter value, close to 2^63, for "no limit".
constexpr MemorySize kNoLimitAbove = MemorySize{1} << 60;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The room left under the limits found in the directory `path` of `mount` and its ancestors.
std::optional<MemorySize> room_under_limits(const std::string& mount, std::string path,
                                            const char* limit_file, const char* usage_file) {
  // Every ancestor's limit binds as well, so the walk keeps the smallest room: "/a/b" is followed
  // by "/a" and then by the mount point itself, where it ends.
  std::optional<MemorySize> room;
  for (;;) {
    const std::string directory = mount + path;
    if (const std::optional<std::string> limit_text =
            read_text_file(directory + "/" + limit_file)) {
      if (const std::optional<MemorySize> limit = cgroup_limit_of(*limit_text)) {
        MemorySize used = 0;
        // A usage that cannot be read counts as 0, which leaves the whole limit as room.
        if (const std::optional<std::string> usage = read_text_file(directory + "/" + usage_file)) {
          used = parse_number<MemorySize>(trimmed(*usage)).value_or(0);
        }
        // Usage can exceed a limit that was lowered later; the unsigned difference would wrap to a
        // huge room, so it becomes 0.
        const MemorySize left = *limit > used ? *limit - used : 0;
        room = room ? std::min(*room, left) : left;
      }
    }
    if (path.empty() || path == "/") break;
    const std::size_t slash = path.rfind('/');
    path = slash == std::string::npos ? "" : path.substr(0, slash);
  }
  return room;
}

std::optional<MemorySize> minimum(std::optional<MemorySize> a, std::optional<MemorySize> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

// For 64 x 250000 with 64 components, the larger row count is 2 * 64 + 7 * 64 + 2 = 578 against
// 324, so the main term is 578 * 250000 * 8 = 1156000000 bytes, and the small matrices add 524288.
// With 10 components 5 * 64 + 4 = 324 wins over 200.
MemorySize attempt_memory_estimate(int rows, int columns, int component_count) {
  const MemorySize r = static_cast<MemorySize>(std::max(rows, 0));
  // A count below 1 is treated as 1, then capped at the rows, so asking for more components than
  // rows does not raise the estimate.
  const MemorySize k =
      std::min<MemorySize>(static_cast<MemorySize>(std::max(component_count, 1)), r);
  const MemorySize c = static_cast<MemorySize>(std::max(columns, 0));
  const MemorySize sample_rows = std::max(5 * r + 4, 2 * r + 7 * k + 2);
  return kDouble * (c * sample_rows + kSmallMatrices * r * r) + kFixedOverhead;
}

MemorySize matrix_memory(int rows, int columns) {
  return kDouble * static_cast<MemorySize>(std::max(rows, 0)) *
         static_cast<MemorySize>(std::max(columns, 0));
}

MemorySize reading_memory_estimate(std::uint64_t file_size) {
  return 5 * file_size + kFixedOverhead;
}

std::optional<MemorySize> parse_memory_size(std::string_view text) {
  MemorySize unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
        unit = MemorySize{1} << 10;
        break;
      case 'M':
        unit = MemorySize{1} << 20;
        break;
      case 'G':
        unit = MemorySize{1} << 30;
        break;
      default:
        break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  // Digits only: an unsigned type takes no minus sign.
  const std::optional<MemorySize> count = parse_number<MemorySize>(text);
  // Dividing the maximum tests for overflow before the product is formed: with G, 17179869183 is
  // the largest count accepted, and one more would wrap to 0.
  if (!count || *count == 0 || *count > std::numeric_limits<MemorySize>::max() / unit) {
    return std::nullopt;
  }
  return *count * unit;
}

std::string memory_size_text(MemorySize size) {
  const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(size);
  std::size_t unit = 0;
  // Stops at the last unit, so larger sizes stay in TiB. One decimal is shown below 10 only: 1536
  // gives "1.5 KiB" and 20480 gives "20 KiB".
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  if (unit == 0) return format_text("%llu bytes", static_cast<unsigned long long>(size));
  return format_text(value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
}

std::optional<MemorySize> available_memory_of_meminfo(std::string_view meminfo) {
  const std::string_view key = "MemAvailable:";
  std::size_t at = 0;
  while (at < meminfo.size()) {
    // A last line without a newline ends at the end of the text, since find's npos is larger than
    // any size.
    const std::size_t end = std::min(meminfo.find('\n', at), meminfo.size());
    const std::string_view line = meminfo.substr(at, end - at);
    if (line.substr(0, key.size()) == key) {
      std::string_view value = trimmed(line.substr(key.size()));
      // The kernel's kB means 1024 bytes: "2048 kB" gives 2097152. The suffix is cut off before
      // the number is parsed.
      const bool in_kib = value.size() > 3 && value.substr(value.size() - 3) == " kB";
      if (in_kib) value = trimmed(value.substr(0, value.size() - 3));
      const std::optional<MemorySize> count = parse_number<MemorySize>(value);
      if (!count) return std::nullopt;
      return in_kib ? *count * 1024 : *count;
    }
    at = end + 1;
  }
  return std::nullopt;
}

CgroupPaths cgroup_paths_of(std::string_view proc_self_cgroup) {
  CgroupPaths paths;
  std::size_t at = 0;
  while (at < proc_self_cgroup.size()) {
    const std::size_t end = std::min(proc_self_cgroup.find('\n', at), proc_self_cgroup.size());
    const std::string_view line = proc_self_cgroup.substr(at, end - at);
    at = end + 1;
    // "hierarchy-ID:controller-list:path"
    const std::size_t first = line.find(':');
    // A missing first colon is passed on as npos; adding 1 to it would wrap to 0 and search the
    // line from its start.
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    // Everything after the second colon belongs to the path, further colons included.
    const std::string path(line.substr(second + 1));
    if (line.substr(0, first) == "0" && controllers.empty()) {
      paths.unified = path;
      continue;
    }
    std::size_t from = 0;
    // Compares whole names between commas: "cpu,memory" is read as "cpu" and then "memory". The
    // last name ends at the text's size, which puts `from` one past it and ends the loop.
    while (from <= controllers.size()) {
      const std::size_t comma = std::min(controllers.find(',', from), controllers.size());
      if (controllers.substr(from, comma - from) == "memory") paths.memory_controller = path;
      from = comma + 1;
    }
  }
  return paths;
}

std::optional<MemorySize> cgroup_limit_of(std::string_view text) {
  const std::optional<MemorySize> limit = parse_number<MemorySize>(trimmed(text));
  if (!limit || *limit >= kNoLimitAbove) return std::nullopt;
  return limit;
}

std::optional<MemorySize> memory_this_process_may_use(const std::string& root) {
  const std::string base = root == "/" ? "" : root;
  std::optional<MemorySize> room;
  if (const std::optional<std::string> meminfo = read_text_file(base + "/proc/meminfo")) {
    room = available_memory_of_meminfo(*meminfo);
  }
  const std::optional<std::string> own = read_text_file(base + "/proc/self/cgroup");
  const CgroupPaths paths = cgroup_paths_of(own.value_or(""));
  // Inside a container the hierarchies are mounted at the process's own cgroup, so that the path
  // read above does not exist under them; the mount point itself then holds the limits.
  if (paths.unified) {
    // Systems that run v1 and v2 side by side mount the unified hierarchy one level lower. Both
    // places are tried, and one without the files leaves the room unchanged.
    for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
      room = minimum(
          room, room_under_limits(base + mount, *paths.unified, "memory.max", "memory.current"));
    }
  }
  if (paths.memory_controller) {
    room = minimum(room, room_under_limits(base + "/sys/fs/cgroup/memory", *paths.memory_controller,
                                           "memory.limit_in_bytes", "memory.usage_in_bytes"));
  }
  return room;
}

std::optional<MemorySize> physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  return static_cast<MemorySize>(pages) * static_cast<MemorySize>(page_size);
}

MemorySize default_memory_budget(MemorySize set_aside) {
  std::optional<MemorySize> room = memory_this_process_may_use();
  if (!room) room = physical_memory().value_or(MemorySize{1} << 30);
  // An allocation beyond these limits fails however much memory the system has.
  if (const std::optional<MemorySize> limited = room_under_process_limits()) {
    // What is set aside comes off the process limit only, not off the system's memory: a limit of
    // 3 GiB with 1 GiB set aside caps the room at 2 GiB.
    room = std::min(*room, *limited > set_aside ? *limited - set_aside : 0);
  }
  // At least 1 byte, so the budget is not 0 even when no room is left.
  return std::max<MemorySize>(static_cast<MemorySize>(*room * kDefaultBudgetShare), 1);
}

MemorySize worker_thread_reserve() {
  pthread_attr_t attributes;
  // Stands when the default attributes cannot be read.
  std::size_t stack = std::size_t{8} << 20;
  if (pthread_getattr_default_np(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }
  // glibc's HEAP_MAX_SIZE on 64 bits: a thread's arena reserves it whole, and fills it as used.
  constexpr MemorySize kThreadHeap = MemorySize{64} << 20;
  return stack + (soft_limit(RLIMIT_AS) ? kThreadHeap : 0);
}

int workers_within_room(int jobs, MemorySize room, MemorySize per_worker) {
  // Guards the division below: workers that map nothing are not limited by the room.
  if (per_worker == 0) return jobs;
  // With 1 GiB of room and 72 MiB per worker, half the room holds 512 / 72 = 7 workers, so 16 jobs
  // become 7. The minimum is taken in 64 bits, since the quotient alone might not fit an int. The
  // result can be 0.
  return static_cast<int>(
      std::min<MemorySize>(static_cast<MemorySize>(std::max(jobs, 0)), room / 2 / per_worker));
}

std::optional<MemorySize> resident_size_of_statm(std::string_view statm, MemorySize page_size) {
  const std::size_t first_end = statm.find(' ');
  if (first_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = statm.substr(first_end + 1);
  // The field ends at the next space or newline, whichever comes first, or at the end of the text.
  // "5000 1200 300" with 4096-byte pages gives 1200 * 4096 = 4915200 bytes.
  rest = rest.substr(0, std::min(rest.find(' '), rest.find('\n')));
  const std::optional<MemorySize> pages = parse_number<MemorySize>(rest);
  if (!pages) return std::nullopt;
  return *pages * page_size;
}

std::optional<MemorySize> resident_size() {
  const std::optional<std::string> statm = read_text_file("/proc/self/statm");
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (!statm || page_size <= 0) return std::nullopt;
  return resident_size_of_statm(*statm, static_cast<MemorySize>(page_size));
}

MemorySize budget_within_limit(MemorySize limit) {
  const MemorySize held = resident_size().value_or(0);
  const MemorySize room = limit > held ? limit - held : 0;
  // With a limit of 9 GiB and 1 GiB held, the room is 8 GiB and the budget 7 GiB. keeps_too_much
  // divides that budget by one less than the share and arrives at the same 1 GiB for freed memory,
  // so the two formulas must change together.
  return room - room / kFreedMemoryShare;
}

}  // namespace ica
