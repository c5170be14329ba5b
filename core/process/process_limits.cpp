/*
 * Works out how much more memory the process may take: each soft limit less the size
 * /proc/self/status reports for it, and the smallest of these. No value means no limit, which
 * differs from 0, a limit already used up. Sizes are read afresh on each call, so a caller that
 * maps memory between calls, as map_blas_buffers does, sees the room shrink.
 */
#include "process/process_limits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace ica {

// ProcessSizes::of answers with the data size for every resource but RLIMIT_AS, so a further row
// here needs its own case there.
const ProcessLimit kProcessLimits[kProcessLimitCount] = {
    {RLIMIT_AS, "address space", "ulimit -v"},
    {RLIMIT_DATA, "data segment", "ulimit -d"},
};

namespace {

std::optional<std::uint64_t> digits_value(std::string_view text) {
  // The largest number of 19 digits is below 2^64, so the sum cannot overflow; 20 digits could.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> soft_limit(int resource) {
  struct rlimit limit;
  // A limit that cannot be read is reported like one that is not set.
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::optional<std::uint64_t> ProcessSizes::of(int resource) const {
  return resource == RLIMIT_AS ? address_space : data;
}

ProcessSizes process_sizes_of_status(std::string_view status) {
  ProcessSizes sizes;
  while (!status.empty()) {
    const std::size_t end = std::min(status.find('\n'), status.size());
    const std::string_view line = status.substr(0, end);
    // Steps past the line end too, clamped for a last line without one; remove_prefix must not go
    // beyond the view.
    status.remove_prefix(std::min(end + 1, status.size()));
    for (auto [key, size] : {std::pair{std::string_view("VmSize:"), &sizes.address_space},
                             std::pair{std::string_view("VmData:"), &sizes.data}}) {
      if (line.substr(0, key.size()) != key) continue;
      std::string_view value = line.substr(key.size());
      const std::size_t first = value.find_first_not_of(" \t");
      value.remove_prefix(std::min(first, value.size()));
      // A value without the unit, or with nothing before it, leaves the size unset.
      if (value.size() <= 3 || value.substr(value.size() - 3) != " kB") continue;
      value.remove_suffix(3);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      // From units of 1024 bytes to bytes: "VmSize: 2048 kB" becomes 2097152.
      if (const std::optional<std::uint64_t> count = digits_value(value)) *size = *count << 10;
    }
  }
  return sizes;
}

ProcessSizes process_sizes() {
  // The status of a process is about 1.5 KiB; the sizes are in its first half.
  char text[4096];
  const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  std::size_t length = 0;
  for (;;) {
    const ssize_t got = ::read(file, text + length, sizeof text - length);
    // A read may return only part of the text, so reading goes on until the end, an error or a
    // full buffer; what came before an error is still parsed.
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
    if (length == sizeof text) break;
  }
  ::close(file);
  return process_sizes_of_status(std::string_view(text, length));
}

std::optional<std::uint64_t> room_under_process_limit(std::optional<std::uint64_t> limit,
                                                      std::optional<std::uint64_t> used) {
  if (!limit) return std::nullopt;
  // An unknown size counts as 0, so the whole limit is then reported as room.
  const std::uint64_t taken = used.value_or(0);
  // Compared first, as the unsigned difference would wrap to a huge room when more is used than
  // the limit allows.
  return *limit > taken ? *limit - taken : 0;
}

std::optional<std::uint64_t> room_under_process_limits() {
  const ProcessSizes sizes = process_sizes();
  std::optional<std::uint64_t> room;
  for (const ProcessLimit& limit : kProcessLimits) {
    const std::optional<std::uint64_t> left =
        room_under_process_limit(soft_limit(limit.resource), sizes.of(limit.resource));
    // The first limit that is set starts the minimum; without any, room stays empty.
    if (left) room = room ? std::min(*room, *left) : *left;
  }
  return room;
}

}  // namespace ica
