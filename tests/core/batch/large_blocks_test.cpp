/*
 * Checks the bookkeeping that hands out and takes back spans of one range, then the store that
 * serves real memory. The first four tests work on offsets alone, so exact layouts can be
 * compared: a taken span counts as in use, a freed one is kept for reuse, and a kept one rejoins
 * the free room when the limit, a lack of room or its age calls for it. The last test uses state
 * shared between threads and depends on call order: set the limit, opt the thread in, then take
 * and return.
 */
#include "batch/large_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace ica {

namespace {

// Lists the free room as offset and length pairs, so a test can compare the whole layout at once;
// room not yet taken appears along with spans handed back.
std::vector<std::pair<std::size_t, std::size_t>> given_back_of(const BlockSpans& spans) {
  return {spans.given_back.begin(), spans.given_back.end()};
}

// Keeps the order of the spans, because the tests also check which block goes back first.
std::vector<std::pair<std::size_t, std::size_t>> pairs_of(const std::vector<Span>& spans) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (const Span& span : spans) pairs.emplace_back(span.offset, span.length);
  return pairs;
}

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(BlockSpans, AFreedBlockServesTheNextRequestOfAboutItsSize) {
  BlockSpans spans = spans_of_range(1000, 500);
  EXPECT_EQ(take_span(spans, 100).offset, 0u);
  EXPECT_EQ(take_span(spans, 100).offset, 100u);
  EXPECT_TRUE(free_span(spans, 0).empty());
  EXPECT_EQ(spans.kept_bytes, 100u);
  // Four fifths of the block fill it; less takes new room and leaves the kept block.
  const TakenSpan smaller = take_span(spans, 79);
  EXPECT_EQ(smaller.offset, 200u);
  EXPECT_TRUE(smaller.to_give_back.empty());
  const TakenSpan reused = take_span(spans, 80);
  EXPECT_EQ(reused.offset, 0u);
  EXPECT_EQ(spans.kept_bytes, 0u);
  // The whole kept block is in use again, not the 80 bytes asked for.
  EXPECT_TRUE(free_span(spans, 0).empty());
  EXPECT_EQ(spans.kept_bytes, 100u);
  // The tail starts at 200 + 79 = 279 and has 1000 - 279 = 721 bytes left. The kept block at 0 is
  // missing here because kept bytes are not free room.
  EXPECT_EQ(given_back_of(spans), (Pairs{{279, 721}}));
}

TEST(BlockSpans, BlocksBeyondTheLimitGoBackOldestFirstAndMergeWithTheirNeighbours) {
  BlockSpans spans = spans_of_range(1000, 250);
  for (int block = 0; block < 4; ++block) ASSERT_EQ(take_span(spans, 100).offset, block * 100u);
  // Two kept blocks make 200, within the limit of 250. Freeing a third makes 300, so the block
  // freed first, at 100, goes back although 0 lies lower.
  EXPECT_TRUE(free_span(spans, 100).empty());
  EXPECT_TRUE(free_span(spans, 0).empty());
  EXPECT_EQ(pairs_of(free_span(spans, 300)), (Pairs{{100, 100}}));
  EXPECT_EQ(given_back_of(spans), (Pairs{{100, 100}, {400, 600}}));
  EXPECT_EQ(pairs_of(free_span(spans, 200)), (Pairs{{0, 100}}));
  // 0..200 merged; 200 and 300 are kept; 400.. was never taken.
  EXPECT_EQ(given_back_of(spans), (Pairs{{0, 200}, {400, 600}}));
  EXPECT_EQ(spans.kept_bytes, 200u);
  EXPECT_TRUE(free_span(spans, 200).empty()) << "an offset freed twice changes nothing";
  EXPECT_TRUE(free_span(spans, 50).empty()) << "nor one never taken";
  EXPECT_EQ(spans.kept_bytes, 200u);
  // The block at 300 was freed before the one at 200, so it comes first.
  EXPECT_EQ(pairs_of(give_back_kept(spans)), (Pairs{{300, 100}, {200, 100}}));
  EXPECT_EQ(given_back_of(spans), (Pairs{{0, 1000}}));
  EXPECT_TRUE(spans.in_use.empty());
}

TEST(BlockSpans, KeptBlocksMakeRoomWhenNothingElseFitsAndAFullRangeRefuses) {
  BlockSpans spans = spans_of_range(300, 1000);
  ASSERT_EQ(take_span(spans, 200).offset, 0u);
  ASSERT_EQ(take_span(spans, 100).offset, 200u);
  const TakenSpan none = take_span(spans, 1);
  EXPECT_FALSE(none.offset);
  EXPECT_TRUE(none.to_give_back.empty());
  // This keeps 200 and 100 bytes, and neither block can hold 250. Both have to go back and merge
  // into 300 before the request fits at 0, which leaves 50 bytes at 250.
  free_span(spans, 0);
  free_span(spans, 200);
  const TakenSpan merged = take_span(spans, 250);
  EXPECT_EQ(merged.offset, 0u);
  EXPECT_EQ(pairs_of(merged.to_give_back), (Pairs{{0, 200}, {200, 100}}));
  EXPECT_EQ(given_back_of(spans), (Pairs{{250, 50}}));
  EXPECT_FALSE(take_span(spans, 51).offset);
  EXPECT_EQ(take_span(spans, 50).offset, 250u);
}

TEST(BlockSpans, AKeptBlockNoTakeReusesGoesBackWhenANewOneIsTaken) {
  BlockSpans spans = spans_of_range(1000, 1000);
  ASSERT_EQ(take_span(spans, 100).offset, 0u);
  free_span(spans, 0);
  // Blocks of another size, taken and freed again and again, as an iteration does.
  for (std::uint64_t take = 0; take < kKeptTakes; ++take) {
    // The first round misses and takes new room at 100; later rounds reuse that block. The kept
    // block at 0 is too small to serve them, so it only grows older.
    const TakenSpan other = take_span(spans, 200);
    ASSERT_TRUE(other.to_give_back.empty()) << take;
    free_span(spans, *other.offset);
  }
  EXPECT_EQ(spans.kept_bytes, 300u);
  // The next take the 200 block serves does not look at the old one; the next miss gives it back.
  EXPECT_EQ(take_span(spans, 200).offset, 100u);
  const TakenSpan miss = take_span(spans, 300);
  EXPECT_EQ(pairs_of(miss.to_give_back), (Pairs{{0, 100}}));
  // The 100 bytes just given back are too few, and 100 to 300 is in use, so the block starts at
  // 300 and the free tail at 600.
  EXPECT_EQ(miss.offset, 300u);
  EXPECT_EQ(given_back_of(spans), (Pairs{{0, 100}, {600, 400}}));
}

TEST(LargeBlockStore, ReusesFreedBlocksAndTellsItsOwnFromOthers) {
  if (!large_block_store_allowed()) {
    GTEST_SKIP() << "the store serves nothing under a limit on the address space or data";
  }
  keep_large_blocks_for_reuse(std::size_t{1} << 30);
  EXPECT_EQ(take_large_block(kLargeBlockSize), nullptr) << "a thread that did not ask for it";
  // On a thread of its own, which asks for the store, as a worker does.
  std::thread([] {
    serve_large_blocks_on_this_thread();
    EXPECT_EQ(take_large_block(kLargeBlockSize - 1), nullptr) << "small requests go to malloc";
    char* const block = static_cast<char*>(take_large_block(kLargeBlockSize));
    ASSERT_NE(block, nullptr);
    std::memset(block, 7, kLargeBlockSize);
    EXPECT_TRUE(return_large_block(block));
    // The exact count holds only if nothing else has left kept blocks in the store.
    EXPECT_EQ(kept_large_block_bytes(), kLargeBlockSize);
    char* const again = static_cast<char*>(take_large_block(kLargeBlockSize));
    EXPECT_EQ(again, block);
    EXPECT_EQ(again[kLargeBlockSize - 1], 7) << "the kept pages stay";
    EXPECT_TRUE(return_large_block(again));
    give_back_kept_large_blocks();
    EXPECT_EQ(kept_large_block_bytes(), 0u);
    EXPECT_EQ(block[0], 0) << "pages given back read as new ones";

    int on_the_stack = 0;
    std::vector<char> from_malloc(16);
    EXPECT_FALSE(return_large_block(&on_the_stack));
    EXPECT_FALSE(return_large_block(from_malloc.data()));
    EXPECT_FALSE(return_large_block(nullptr));

    stop_serving_large_blocks();
    EXPECT_EQ(take_large_block(kLargeBlockSize), nullptr);
    // Setting the limit again is enough to resume: the thread's earlier request to be served
    // outlasts the stop.
    keep_large_blocks_for_reuse(std::size_t{1} << 30);
    void* const served = take_large_block(kLargeBlockSize);
    EXPECT_NE(served, nullptr) << "serving again after a stop";
    stop_serving_large_blocks();
    EXPECT_TRUE(return_large_block(served))
        << "a block served before the stop is still the store's";
  }).join();
}

}  // namespace

}  // namespace ica
