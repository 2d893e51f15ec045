#include "comp/gwMemoryBudget.h"

#include <malloc.h>

#include <cassert>

bool TgwMemoryBudget::Take(std::size_t bytes) {
  std::size_t used = FInUse.load();
  do {
    const std::size_t limit = FLimit.load();
    if (used > limit || bytes > limit - used) return false;
  } while (!FInUse.compare_exchange_weak(used, used + bytes));
  return true;
}

void TgwMemoryBudget::Give(std::size_t bytes) {
  assert(FInUse.load() >= bytes && "budget given back more than taken");
  FInUse -= bytes;
}

namespace {

// Taken in steps, so that sessions do not meet on the counter for every read.
constexpr std::size_t kStep = 256 * 1024;
// A share this big leaves free pages in the session thread's heap that the
// allocator would otherwise keep for good.
constexpr std::size_t kTrimAbove = 1024 * 1024;

}  // namespace

bool TgwMemoryReservation::Cover(std::size_t bytes) {
  if (!FBudget || bytes <= FHeld) return true;
  const std::size_t want = bytes - FHeld;
  const std::size_t stepped = (want + kStep - 1) / kStep * kStep;
  // Near the limit the step itself must not be what refuses.
  for (std::size_t take : {stepped, want}) {
    if (FBudget->Take(take)) {
      FHeld += take;
      return true;
    }
  }
  return false;
}

void TgwMemoryReservation::Release() {
  if (!FBudget || FHeld == 0) return;
  FBudget->Give(FHeld);
  const bool trim = FHeld >= kTrimAbove;
  FHeld = 0;
  if (trim) malloc_trim(0);
}
