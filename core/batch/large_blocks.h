// Large blocks of memory kept for reuse across iterations and threads. The allocator of a worker
// thread maps every block larger than its heap anew and unmaps it when freed, so an attempt on a
// worker faulted in its input-sized temporaries in every iteration (64 x 250000, 64 components:
// 8x the page faults and 1.7x the time of the same attempt on the calling thread, whose heap
// keeps them). The program's operator new hands such requests to this store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace ica {

// The smallest request the store serves: half a worker heap's 64 MiB. Smaller blocks fit in the
// heap, which keeps what it frees.
inline constexpr std::size_t kLargeBlockSize = std::size_t{32} << 20;

// A part of the store's range of addresses, in bytes from its start.
struct Span {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// A freed block kept resident, and the count of takes when it was freed.
struct KeptBlock {
  Span span;
  std::uint64_t freed_at = 0;
};

// A kept block no take has reused in this many is given back: an iteration of the library reuses
// its blocks within a few, and a finished attempt's blocks, of another size, would stay.
inline constexpr std::uint64_t kKeptTakes = 64;

// Which parts of the range hold a block in use, which hold a freed block whose pages stay resident
// for the next request of about its size, and which have their pages given back to the system.
struct BlockSpans {
  std::size_t kept_limit = 0;                 // bytes of freed blocks kept resident
  std::map<std::size_t, std::size_t> in_use;  // offset -> length
  std::vector<KeptBlock> kept;                // oldest first
  std::size_t kept_bytes = 0;
  std::map<std::size_t, std::size_t> given_back;  // offset -> length, neighbours merged
  std::uint64_t takes = 0;
};

BlockSpans spans_of_range(std::size_t length, std::size_t kept_limit);

// A block for a request of `length` bytes, and the kept spans whose pages must go back to the
// system first (those taken to make room). No offset when the range has no room.
struct TakenSpan {
  std::optional<std::size_t> offset;
  std::vector<Span> to_give_back;
};

// A kept block is reused when the request fills at least four fifths of it; otherwise the kept
// blocks no take reused in kKeptTakes are given back, and the block comes from the spans given
// back; when none is large enough, every kept block is given back and merged with its neighbours
// to make room.
TakenSpan take_span(BlockSpans& spans, std::size_t length);

// Frees the block at `offset`, keeping it resident; returns the spans whose pages must go back
// to the system, the oldest kept blocks beyond the limit. Nothing for an offset not in use.
std::vector<Span> free_span(BlockSpans& spans, std::size_t offset);

// Gives back every kept block; returns their spans.
std::vector<Span> give_back_kept(BlockSpans& spans);

// False under a limit on the address space or the data size (ulimit -v, ulimit -d), which the
// store's reserved range would count against: then the store serves nothing.
bool large_block_store_allowed();

// The process's store. Reserves its range of addresses (twice the machine's memory, pages given
// only when touched) and serves requests from then on, keeping at most `kept_limit` bytes of freed
// blocks. Does nothing when the store is not allowed. Call before the threads start.
void keep_large_blocks_for_reuse(std::size_t kept_limit);

// New requests go to the allocator again; the blocks already served stay the store's until freed.
void stop_serving_large_blocks();

// Has the store serve this thread's requests: a worker's. The calling thread's come from the main
// heap, which holds blocks of any size and reuses them across attempts of growing counts better
// than the store (48 x 150000, search 40..48, --jobs 1: 33.5 s and 578 MiB at the peak from the
// heap, 35.9 s and 752 MiB from the store). Any thread frees the store's blocks.
void serve_large_blocks_on_this_thread();

// A block of at least `size` bytes, or nullptr: below kLargeBlockSize, when the store does not
// serve or does not serve this thread, or when its range has no room.
void* take_large_block(std::size_t size);

// Frees a block take_large_block gave; false, doing nothing, for any other address.
bool return_large_block(void* block);

// Gives the pages of the kept blocks back to the system.
void give_back_kept_large_blocks();

// Bytes of freed blocks the store keeps resident.
std::size_t kept_large_block_bytes();

}  // namespace ica
