#include "gateway/PacketClock.h"

#include <algorithm>
#include <cmath>

#include "ftn/FTNPKT.h"

namespace {

constexpr TDateTime kMsPerDay = 86400000.0;
// Leaps stop growing at 2^16 hundredths (about eleven minutes).
constexpr int kMaxLeapPower = 16;

// Whole milliseconds, so that "one hundredth later" never rounds back.
TDateTime RoundToMs(TDateTime t) { return std::round(t * kMsPerDay) / kMsPerDay; }

}  // namespace

TPacketClock::TPacketClock(TClock clock) : FClock(std::move(clock)) {
  if (!FClock) FClock = [] { return EncodeDateTime(NowLocal()); };
}

TDateTimeParts TPacketClock::NextAfterTaken(int taken) {
  const TDateTime now = RoundToMs(FClock());
  std::lock_guard guard(FLock);
  TDateTime next = now;
  if (FLast) {
    // The first millisecond of a later hundredth than the previous packet's.
    const double step = taken <= 1 ? 1.0 : std::ldexp(1.0, std::min(taken - 1, kMaxLeapPower));
    const double lastMs = std::round(*FLast * kMsPerDay);
    const TDateTime following = (std::floor(lastMs / 10.0) * 10.0 + 10.0 * step) / kMsPerDay;
    next = std::max(now, following);
  }
  FLast = next;
  return DecodeDateTime(next);
}

void TPacketClock::Attach(TFTNPKT& packet) {
  // The packet asks again only when the name it was given is taken.
  packet.SetClock([this, taken = 0]() mutable { return NextAfterTaken(taken++); });
  packet.SetSleep([](std::chrono::milliseconds) {});
}
