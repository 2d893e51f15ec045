// A byte budget shared by the sessions of one server: what postings in flight
// may hold together. A session takes bytes as its text grows and gives them
// back when it is done; past the limit it is refused instead of the machine
// running out of memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

class TgwMemoryBudget {
public:
  explicit TgwMemoryBudget(std::size_t limit) : FLimit(limit) {}

  void SetLimit(std::size_t limit) { FLimit = limit; }
  std::size_t Limit() const { return FLimit; }
  std::size_t InUse() const { return FInUse; }

  // False, and nothing taken, when `bytes` more would pass the limit.
  bool Take(std::size_t bytes);
  void Give(std::size_t bytes);

private:
  std::atomic<std::size_t> FLimit;
  std::atomic<std::size_t> FInUse{0};
};

// The share of one session: grows on demand and is given back as a whole
// when released or destroyed; a big share also hands the freed pages back
// to the system.
class TgwMemoryReservation {
public:
  explicit TgwMemoryReservation(std::shared_ptr<TgwMemoryBudget> budget) : FBudget(std::move(budget)) {}
  ~TgwMemoryReservation() { Release(); }
  TgwMemoryReservation(const TgwMemoryReservation&) = delete;
  TgwMemoryReservation& operator=(const TgwMemoryReservation&) = delete;

  // Holds at least `bytes`; false when the budget cannot give them (what is
  // held stays held). Without a budget every size is covered.
  bool Cover(std::size_t bytes);
  void Release();
  std::size_t Held() const { return FHeld; }

private:
  std::shared_ptr<TgwMemoryBudget> FBudget;
  std::size_t FHeld = 0;
};
