// The books of a memory budget: every share of it that the plan holds is a Reservation, taken and
// given back here, so that what is in use is always the sum of what is held.
#pragma once

#include <array>
#include <cstddef>

#include "batch/memory_budget.h"

namespace ica {

// What a reservation holds memory for.
enum class MemoryUse {
  input_record,  // the names, states and books of an input held
  reading,       // an input being read: its text and its matrix
  input_matrix,  // an input as read, while anything may read it, and the results of its commit
  attempt,       // a running attempt, by the estimate of the library's peak
  results,       // the matrices of a done attempt that ends its search, until its commit
  console,       // an input's console text, until it is shown
};
inline constexpr std::size_t kMemoryUses = 6;

// A share of the budget, held until the ledger releases it. Moved, never copied: a copy would
// be released twice.
struct Reservation {
  MemoryUse use = MemoryUse::input_record;
  MemorySize size = 0;

  Reservation() = default;
  explicit Reservation(MemoryUse what) : use(what) {}
  Reservation(Reservation&& other) noexcept : use(other.use), size(other.size) { other.size = 0; }
  Reservation& operator=(Reservation&& other) noexcept {
    use = other.use;
    size = other.size;
    other.size = 0;
    return *this;
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
};

class MemoryLedger {
 public:
  explicit MemoryLedger(MemorySize budget) : budget_(budget) {}

  bool fits(MemorySize size) const { return in_use_ + size <= budget_; }
  // Adds `size` to what `reservation` holds, whether it fits or not: one task always runs.
  void reserve(Reservation& reservation, MemorySize size) {
    reservation.size += size;
    in_use_ += size;
    by_use_[index(reservation.use)] += size;
  }
  void release(Reservation& reservation) {
    in_use_ -= reservation.size;
    by_use_[index(reservation.use)] -= reservation.size;
    reservation.size = 0;
  }
  // Moves what `from` holds to `to`, which may hold it for another use.
  void transfer(Reservation& from, Reservation& to) {
    const MemorySize size = from.size;
    release(from);
    reserve(to, size);
  }

  MemorySize budget() const { return budget_; }
  MemorySize in_use() const { return in_use_; }
  MemorySize in_use(MemoryUse use) const { return by_use_[index(use)]; }

 private:
  static std::size_t index(MemoryUse use) { return static_cast<std::size_t>(use); }

  MemorySize budget_;
  MemorySize in_use_ = 0;
  std::array<MemorySize, kMemoryUses> by_use_{};
};

}  // namespace ica
