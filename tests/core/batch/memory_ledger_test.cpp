// The books of the memory budget: what is in use is the sum of what the reservations hold, by
// use and in all, through reservations, releases, transfers and moves.
#include "batch/memory_ledger.h"

#include <gtest/gtest.h>

#include <utility>

namespace ica {

namespace {

TEST(MemoryLedger, InUseIsTheSumOfWhatIsHeld) {
  MemoryLedger ledger(1000);
  Reservation reading(MemoryUse::reading);
  Reservation attempt(MemoryUse::attempt);
  EXPECT_TRUE(ledger.fits(1000));
  ledger.reserve(reading, 300);
  ledger.reserve(attempt, 500);
  ledger.reserve(reading, 100);
  EXPECT_EQ(reading.size, 400u);
  EXPECT_EQ(ledger.in_use(), 900u);
  EXPECT_EQ(ledger.in_use(MemoryUse::reading), 400u);
  EXPECT_EQ(ledger.in_use(MemoryUse::attempt), 500u);
  EXPECT_EQ(ledger.in_use(MemoryUse::console), 0u);
  EXPECT_TRUE(ledger.fits(100));
  EXPECT_FALSE(ledger.fits(101));
  ledger.release(reading);
  EXPECT_EQ(reading.size, 0u);
  EXPECT_EQ(ledger.in_use(), 500u);
  EXPECT_EQ(ledger.in_use(MemoryUse::reading), 0u);
  ledger.release(reading);  // twice gives back nothing more
  EXPECT_EQ(ledger.in_use(), 500u);
  ledger.release(attempt);
  EXPECT_EQ(ledger.in_use(), 0u);
}

// One task always runs, even beyond the budget; the books still hold what it took.
TEST(MemoryLedger, AReservationBeyondTheBudgetIsCounted) {
  MemoryLedger ledger(100);
  Reservation attempt(MemoryUse::attempt);
  EXPECT_FALSE(ledger.fits(500));
  ledger.reserve(attempt, 500);
  EXPECT_EQ(ledger.in_use(), 500u);
  EXPECT_FALSE(ledger.fits(0));
  ledger.release(attempt);
  EXPECT_TRUE(ledger.fits(100));
}

TEST(MemoryLedger, ATransferMovesWhatIsHeldToAnotherUse) {
  MemoryLedger ledger(1000);
  Reservation results(MemoryUse::results);
  Reservation matrix(MemoryUse::input_matrix);
  ledger.reserve(results, 200);
  ledger.reserve(matrix, 50);
  ledger.transfer(results, matrix);
  EXPECT_EQ(results.size, 0u);
  EXPECT_EQ(matrix.size, 250u);
  EXPECT_EQ(ledger.in_use(), 250u);
  EXPECT_EQ(ledger.in_use(MemoryUse::results), 0u);
  EXPECT_EQ(ledger.in_use(MemoryUse::input_matrix), 250u);
}

// A moved reservation leaves nothing behind to be released a second time.
TEST(MemoryLedger, AMovedReservationIsReleasedOnce) {
  MemoryLedger ledger(1000);
  Reservation first(MemoryUse::console);
  ledger.reserve(first, 70);
  Reservation second(std::move(first));
  EXPECT_EQ(second.use, MemoryUse::console);
  EXPECT_EQ(second.size, 70u);
  ledger.release(first);
  EXPECT_EQ(ledger.in_use(), 70u);
  Reservation third;
  third = std::move(second);
  ledger.release(second);
  EXPECT_EQ(ledger.in_use(), 70u);
  ledger.release(third);
  EXPECT_EQ(ledger.in_use(), 0u);
  EXPECT_EQ(ledger.in_use(MemoryUse::console), 0u);
}

}  // namespace

}  // namespace ica
