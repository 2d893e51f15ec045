// Creation times of the packets one server writes. Packet names carry the time
// in hundredths of a second, so each packet gets a hundredth of its own: the
// current time, or the hundredth after the previous packet's when that is
// later. Postings then never wait for a free name, whatever the rate. Names
// found taken (a previous run's burst, another program) are leapt over in
// growing steps, so a run of them costs a few attempts, not one per name.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "base/DateTime.h"

class TFTNPKT;

class TPacketClock {
public:
  using TClock = std::function<TDateTime()>;

  // The local clock unless replaced (tests).
  explicit TPacketClock(TClock clock = {});

  // Thread-safe.
  TDateTimeParts Next() { return NextAfterTaken(0); }
  // The time for a packet whose last `taken` names were in use: 2^(taken-1)
  // hundredths past the previous one (the very next one while taken <= 1).
  TDateTimeParts NextAfterTaken(int taken);
  // The packet takes its creation time from here, and so does each new name
  // it tries when one is taken (by another program's packet): no pause.
  void Attach(TFTNPKT& packet);

private:
  TClock FClock;
  std::mutex FLock;
  std::optional<TDateTime> FLast;
};
