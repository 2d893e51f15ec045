#include "gateway/PacketClock.h"

#include <algorithm>
#include <cmath>

#include "ftn/FTNPKT.h"

namespace {

constexpr TDateTime kMsPerDay = 86400000.0;

// Whole milliseconds, so that "one hundredth later" never rounds back.
TDateTime RoundToMs(TDateTime t) { return std::round(t * kMsPerDay) / kMsPerDay; }

}  // namespace

TPacketClock::TPacketClock(TClock clock) : FClock(std::move(clock)) {
  if (!FClock) FClock = [] { return EncodeDateTime(NowLocal()); };
}

TDateTimeParts TPacketClock::Next() {
  const TDateTime now = RoundToMs(FClock());
  std::lock_guard guard(FLock);
  TDateTime next = now;
  if (FLast) {
    // The first millisecond of the hundredth after the previous packet's.
    const double lastMs = std::round(*FLast * kMsPerDay);
    const TDateTime following = (std::floor(lastMs / 10.0) * 10.0 + 10.0) / kMsPerDay;
    next = std::max(now, following);
  }
  FLast = next;
  return DecodeDateTime(next);
}

void TPacketClock::Attach(TFTNPKT& packet) {
  packet.SetClock([this] { return Next(); });
  packet.SetSleep([](std::chrono::milliseconds) {});
}
