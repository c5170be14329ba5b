/*
 * Manages one reserved range of addresses from which large blocks are served, kept after being
 * freed, and finally stripped of their pages. The first half is pure bookkeeping on BlockSpans: a
 * span moves from given back to in use, then to kept, then to in use or given back again, and
 * functions return the spans whose pages must go. The second half wraps one process-wide instance
 * in a mutex and carries out those page releases with madvise. Serving needs both the process-wide
 * switch and the calling thread's own flag, while freeing needs neither.
 */
#include "batch/large_blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "batch/memory_budget.h"

namespace ica {

namespace {

// Merges the span with the free neighbour after it, then with the one before. With 0..10 and
// 20..30 free, giving back 10..20 leaves the single entry 0..30, so a later request for 25 fits.
void give_back_span(std::map<std::size_t, std::size_t>& given_back, Span span) {
  auto next = given_back.lower_bound(span.offset);
  if (next != given_back.end() && span.offset + span.length == next->first) {
    span.length += next->second;
    next = given_back.erase(next);
  }
  if (next != given_back.begin()) {
    const auto previous = std::prev(next);
    if (previous->first + previous->second == span.offset) {
      previous->second += span.length;
      return;
    }
  }
  given_back.emplace(span.offset, span.length);
}

// Best fit: the smallest span that is long enough, so larger ones stay whole for larger requests.
// Its front is taken and the rest remains given back: 40 from a span of 100 at offset 0 leaves 60
// at offset 40.
std::optional<std::size_t> take_given_back(BlockSpans& spans, std::size_t length) {
  auto best = spans.given_back.end();
  for (auto span = spans.given_back.begin(); span != spans.given_back.end(); ++span) {
    if (span->second >= length && (best == spans.given_back.end() || span->second < best->second)) {
      best = span;
    }
  }
  if (best == spans.given_back.end()) return std::nullopt;
  const Span taken{best->first, length};
  const std::size_t rest = best->second - length;
  spans.given_back.erase(best);
  if (rest > 0) spans.given_back.emplace(taken.offset + length, rest);
  spans.in_use.emplace(taken.offset, length);
  return taken.offset;
}

// Gives back the oldest kept block, noting its span in `given`.
void give_back_oldest(BlockSpans& spans, std::vector<Span>& given) {
  const Span oldest = spans.kept.front().span;
  spans.kept.erase(spans.kept.begin());
  spans.kept_bytes -= oldest.length;
  give_back_span(spans.given_back, oldest);
  given.push_back(oldest);
}

}  // namespace

BlockSpans spans_of_range(std::size_t length, std::size_t kept_limit) {
  BlockSpans spans;
  spans.kept_limit = kept_limit;
  if (length > 0) spans.given_back.emplace(0, length);
  return spans;
}

TakenSpan take_span(BlockSpans& spans, std::size_t length) {
  TakenSpan taken;
  ++spans.takes;
  auto best = spans.kept.end();
  for (auto block = spans.kept.begin(); block != spans.kept.end(); ++block) {
    const std::size_t kept = block->span.length;
    // The first test keeps the subtraction from wrapping. A kept block of 50 pages serves requests
    // of 40 to 50 pages; at 39 the unused 11 exceed a fifth.
    if (kept >= length && kept - length <= kept / 5 &&
        (best == spans.kept.end() || kept < best->span.length)) {
      best = block;
    }
  }
  if (best != spans.kept.end()) {
    taken.offset = best->span.offset;
    // The block's whole length is recorded, not the shorter request, so freeing it later returns
    // all of it and no tail is lost.
    spans.in_use.emplace(best->span.offset, best->span.length);
    spans.kept_bytes -= best->span.length;
    spans.kept.erase(best);
    return taken;
  }
  // Oldest first: the stale ones lead.
  while (!spans.kept.empty() && spans.takes - spans.kept.front().freed_at > kKeptTakes) {
    give_back_oldest(spans, taken.to_give_back);
  }
  taken.offset = take_given_back(spans, length);
  if (!taken.offset && !spans.kept.empty()) {
    while (!spans.kept.empty()) give_back_oldest(spans, taken.to_give_back);
    taken.offset = take_given_back(spans, length);
  }
  return taken;
}

std::vector<Span> free_span(BlockSpans& spans, std::size_t offset) {
  std::vector<Span> to_give_back;
  const auto block = spans.in_use.find(offset);
  if (block == spans.in_use.end()) return to_give_back;
  // Noted as kept before it leaves in_use: if push_back throws, the block is still found in
  // in_use, which the handler in return_large_block relies on.
  spans.kept.push_back(KeptBlock{Span{block->first, block->second}, spans.takes});
  // The new block counts before the limit is checked, and the oldest go first: with a limit of
  // 100, a kept 60 and a newly freed 50 make 110, so the 60 goes. A block above the limit by
  // itself is not kept either.
  spans.kept_bytes += block->second;
  spans.in_use.erase(block);
  while (spans.kept_bytes > spans.kept_limit) give_back_oldest(spans, to_give_back);
  return to_give_back;
}

std::vector<Span> give_back_kept(BlockSpans& spans) {
  std::vector<Span> given;
  while (!spans.kept.empty()) give_back_oldest(spans, given);
  return given;
}

namespace {

struct Store {
  // Set once, before the threads start; read without the lock by every operator delete.
  std::atomic<char*> base{nullptr};
  std::atomic<std::size_t> length{0};
  std::atomic<bool> serving{false};
  std::size_t page = 4096;
  std::mutex mutex;
  BlockSpans spans;
};

// Never destroyed: blocks freed during the program's exit still find it.
Store& store() {
  alignas(Store) static unsigned char room[sizeof(Store)];
  static Store* const instance = new (room) Store;
  return *instance;
}

thread_local bool served_thread = false;

// With the store's lock held: a span given back must lose its pages before anyone takes it.
void give_back_pages(const Store& s, const std::vector<Span>& spans) {
  for (const Span& span : spans) {
    // The addresses stay mapped; only the contents go, and the next touch brings in fresh zeroed
    // pages.
    madvise(s.base.load(std::memory_order_relaxed) + span.offset, span.length, MADV_DONTNEED);
  }
}

}  // namespace

bool large_block_store_allowed() {
  return !room_under_process_limits();
}

void keep_large_blocks_for_reuse(std::size_t kept_limit) {
  Store& s = store();
  if (s.base.load() == nullptr) {
    if (!large_block_store_allowed()) return;
    const long page = sysconf(_SC_PAGESIZE);
    const std::optional<MemorySize> memory = physical_memory();
    if (page <= 0 || !memory) return;
    const std::size_t length = 2 * static_cast<std::size_t>(*memory);
    void* const range = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.page = static_cast<std::size_t>(page);
    s.spans = spans_of_range(length, kept_limit);
    s.length.store(length);
    // Stored after the length, because return_large_block loads the base with acquire and then the
    // length relaxed: a base that is not null guarantees the matching length.
    s.base.store(static_cast<char*>(range));
  } else {
    // A later call reuses the range and changes only the limit. Blocks kept beyond a lowered limit
    // stay until the next free or release.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.spans.kept_limit = kept_limit;
  }
  s.serving.store(true);
}

void stop_serving_large_blocks() {
  store().serving.store(false);
}

void serve_large_blocks_on_this_thread() {
  served_thread = true;
}

void* take_large_block(std::size_t size) {
  // The size test also keeps the store's own small map nodes, allocated while its mutex is held,
  // from coming back in here and locking it again.
  if (size < kLargeBlockSize || !served_thread) return nullptr;
  Store& s = store();
  // Acquire: the range and the page size were set before serving was.
  if (!s.serving.load(std::memory_order_acquire)) return nullptr;
  // Rounds up to whole pages, which madvise works on: with 4096-byte pages, 32 MiB plus one byte
  // becomes 32 MiB plus 4096. A size near the top of the type wraps to a small length, which the
  // next line rejects.
  const std::size_t length = (size + s.page - 1) / s.page * s.page;
  if (length < size) return nullptr;
  std::lock_guard<std::mutex> lock(s.mutex);
  const TakenSpan taken = take_span(s.spans, length);
  give_back_pages(s, taken.to_give_back);
  if (!taken.offset) return nullptr;
  return s.base.load(std::memory_order_relaxed) + *taken.offset;
}

bool return_large_block(void* block) {
  Store& s = store();
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto base = reinterpret_cast<std::uintptr_t>(s.base.load(std::memory_order_acquire));
  // Decided without the lock, so ordinary frees do not contend for it. The store's own map nodes,
  // freed while the mutex is held, lie outside the range and leave here rather than deadlock.
  if (base == 0 || address < base || address - base >= s.length.load(std::memory_order_relaxed)) {
    return false;
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  try {
    give_back_pages(s, free_span(s.spans, address - base));
  } catch (const std::bad_alloc&) {
    // No room to note the block kept: its pages go back at once, and its addresses stay unused.
    const auto in_use = s.spans.in_use.find(address - base);
    if (in_use != s.spans.in_use.end()) {
      madvise(static_cast<char*>(block), in_use->second, MADV_DONTNEED);
      s.spans.in_use.erase(in_use);
    }
  }
  return true;
}

void give_back_kept_large_blocks() {
  Store& s = store();
  if (s.base.load() == nullptr) return;
  std::lock_guard<std::mutex> lock(s.mutex);
  give_back_pages(s, give_back_kept(s.spans));
}

std::size_t kept_large_block_bytes() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.spans.kept_bytes;
}

}  // namespace ica
