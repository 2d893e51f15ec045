/*
 * Checks that TPacketClock, driven by an injected clock, hands out times whose
 * TFTNPKT::PKTFileName names never repeat. Next steps past the last time given while the clock
 * lags behind it, and follows the clock again once it has moved ahead. Attach ties the clock to a
 * packet so WriteToFile takes its time from it and steps over names already on disk.
 */
#include "gateway/PacketClock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "ftn/FTNPKT.h"
#include "support/TestSupport.h"

namespace {

// One millisecond as a fraction of a day, the unit a TDateTime counts in.
constexpr TDateTime kMs = 1.0 / 86400000.0;

TDateTime At(int second, int ms) { return EncodeDateTime({2026, 12, 9, 13, 4, second, ms}); }

TEST(PacketClock, EachPacketGetsAHundredthOfItsOwn) {
  struct Row {
    const char* label;
    std::vector<TDateTime> clock;  // what the clock says at each call
    std::vector<std::string> names;
  } rows[] = {
      {"far apart: the clock itself", {At(5, 678), At(6, 0)}, {"4b441443.pkt", "4b441800.pkt"}},
      {"same hundredth: the next one", {At(5, 678), At(5, 679), At(5, 675)},
       {"4b441443.pkt", "4b441444.pkt", "4b441445.pkt"}},
      {"next hundredth already: its own", {At(5, 671), At(5, 680)}, {"4b441443.pkt", "4b441444.pkt"}},
      {"over a second boundary", {At(5, 995), At(5, 996)}, {"4b441463.pkt", "4b441800.pkt"}},
      {"clock catches up again", {At(5, 0), At(5, 0), At(5, 0), At(5, 500)},
       {"4b441400.pkt", "4b441401.pkt", "4b441402.pkt", "4b441432.pkt"}},
  };
  for (const auto& r : rows) {
    std::size_t call = 0;
    // Each call reads the row's next clock value in order.
    TPacketClock clock([&] { return r.clock[call++]; });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < r.clock.size(); ++i) names.push_back(TFTNPKT::PKTFileName(clock.Next()));
    EXPECT_EQ(names, r.names) << r.label;
  }
}

TEST(PacketClock, ConcurrentCallersNeverShareAName) {
  // A frozen clock makes every name depend on the stepping alone.
  TPacketClock clock([] { return At(5, 0) + 3 * kMs; });
  std::mutex lock;
  std::set<std::string> names;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const std::string name = TFTNPKT::PKTFileName(clock.Next());
        std::lock_guard guard(lock);
        names.insert(name);
      }
    });
  for (auto& t : threads) t.join();
  // Eight threads of fifty calls each give 400 names, all distinct.
  EXPECT_EQ(names.size(), 400u);
}

TEST(PacketClock, TakenNameMovesOnWithoutPause) {
  mgtest::TTempDir dir;
  TPacketClock clock([] { return At(5, 678); });
  // Another program's packet holds the first name this clock gives.
  mgtest::WriteFile(dir.File("4b441443.pkt"), "foreign");
  TFTNPKT packet;
  packet.SetPath(dir.Path().string());
  clock.Attach(packet);
  // WriteToFile returns the path it wrote: the taken name is skipped and the other program's file
  // is left as it was.
  EXPECT_EQ(packet.WriteToFile(), dir.File("4b441444.pkt"));
  EXPECT_EQ(mgtest::ReadFile(dir.File("4b441443.pkt")), "foreign");
  EXPECT_EQ(TFTNPKT::PKTFileName(clock.Next()), "4b441445.pkt");
}

// A restart a second after a burst that ran ahead of the clock: the new run's
// first names are the old run's. They are leapt over in a few attempts, and
// no posting fails for want of a name.
TEST(PacketClock, RestartAfterABurstCostsAFewAttempts) {
  mgtest::TTempDir dir;
  constexpr int kBurst = 300;
  const auto writeBurst = [&](TDateTime at) {
    int clockCalls = 0;
    TPacketClock clock([&] {
      ++clockCalls;
      return at;
    });
    for (int i = 0; i < kBurst; ++i) {
      TFTNPKT packet;
      packet.SetPath(dir.Path().string());
      clock.Attach(packet);
      EXPECT_NO_THROW(packet.WriteToFile()) << "packet " << i;
    }
    return clockCalls;
  };
  EXPECT_EQ(writeBurst(At(5, 0)), kBurst) << "an empty folder: one name each";
  const int calls = writeBurst(At(6, 0));
  // The first run's 300 hundredths from 5.00 reach 8.00, so this run, starting at 6.00, finds 200
  // of its names taken; stepping over them may cost at most 12 extra clock calls.
  EXPECT_LE(calls, kBurst + 12) << "200 names taken";
  std::size_t packets = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    packets += entry.path().extension() == ".pkt";
  // No packet was overwritten: both bursts' files are there.
  EXPECT_EQ(packets, 2u * kBurst);
}

}  // namespace
