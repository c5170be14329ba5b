#include <itpp/base/mat.h>
#include <itpp/base/matfunc.h>

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "batch/large_blocks.h"

namespace ica {

namespace {

// 64 x 70000 doubles: 35.8 MB, above the store's smallest block.
constexpr int kRows = 64;
constexpr int kColumns = 70000;
constexpr std::size_t kMatrixBytes = sizeof(double) * kRows * kColumns;

// What the library allocates on one worker thread is kept when freed and serves the next such
// matrix on another thread: the per-thread heaps of malloc would map and fault it in anew. A thread
// that did not ask for the store allocates from malloc.
TEST(LargeBlockAllocation, TheLibrarysMatricesGoThroughTheStoreOnTheThreadsThatAskForIt) {
  if (!large_block_store_allowed()) GTEST_SKIP() << "the store serves nothing under this limit";
  keep_large_blocks_for_reuse(std::size_t{1} << 30);
  give_back_kept_large_blocks();
  std::thread([&] {
    itpp::mat matrix(kRows, kColumns);
    matrix.ones();
  }).join();
  EXPECT_EQ(kept_large_block_bytes(), 0u) << "from malloc on a thread that did not ask";
  const double* first = nullptr;
  std::thread([&] {
    serve_large_blocks_on_this_thread();
    itpp::mat matrix(kRows, kColumns);
    matrix.ones();
    first = matrix._data();
  }).join();
  EXPECT_GE(kept_large_block_bytes(), kMatrixBytes) << "freed through the program's delete";
  const double* second = nullptr;
  double sum = 0;
  std::thread([&] {
    serve_large_blocks_on_this_thread();
    itpp::mat matrix(kRows, kColumns);
    matrix.zeros();
    matrix(kRows - 1, kColumns - 1) = 2.5;
    second = matrix._data();
    sum = itpp::sum(itpp::sum(matrix));
  }).join();
  EXPECT_EQ(second, first);
  EXPECT_EQ(sum, 2.5);

  // Small ones, arrays and the nothrow forms go to malloc as before.
  std::vector<std::string> words(1000, std::string(100, 'x'));
  std::unique_ptr<int[]> numbers(new int[1000]());
  EXPECT_EQ(numbers[999], 0);
  EXPECT_EQ(words.back().size(), 100u);
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's malloc ends the process on such a size instead of failing.
  EXPECT_EQ(operator new (std::size_t{1} << 62, std::nothrow), nullptr);
  EXPECT_THROW(static_cast<void>(operator new[](std::size_t{1} << 62)), std::bad_alloc);
#endif
}

// Stopped, the store leaves new blocks to malloc and still takes back what it gave.
TEST(LargeBlockAllocation, BlocksServedBeforeAStopAreFreedByTheStore) {
  if (!large_block_store_allowed()) GTEST_SKIP() << "the store serves nothing under this limit";
  keep_large_blocks_for_reuse(std::size_t{1} << 30);
  give_back_kept_large_blocks();
  serve_large_blocks_on_this_thread();
  auto served = std::make_unique<char[]>(kMatrixBytes);
  stop_serving_large_blocks();
  auto unserved = std::make_unique<char[]>(kMatrixBytes);
  EXPECT_FALSE(return_large_block(unserved.get()));
  served.reset();
  EXPECT_EQ(kept_large_block_bytes(), kMatrixBytes);
  unserved.reset();
  EXPECT_EQ(kept_large_block_bytes(), kMatrixBytes);
}

}  // namespace

}  // namespace ica
