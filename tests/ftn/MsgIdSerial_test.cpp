#include "ftn/MsgIdSerial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "base/gwError.h"
#include "support/TestSupport.h"

namespace {

TEST(MsgIdSerial, FollowsTheClockAndNeverRepeats) {
  mgtest::TTempDir dir;
  std::uint64_t now = 1000;
  TMsgIdSerial serial(dir.File("mg.msgid"), [&] { return now; });
  EXPECT_EQ(serial.Next(), 1000u);
  EXPECT_EQ(serial.Next(), 1001u) << "same second: last + 1";
  EXPECT_EQ(serial.Next(), 1002u);
  now = 5000;
  EXPECT_EQ(serial.Next(), 5000u) << "clock ahead: clock";
  now = 10;
  EXPECT_EQ(serial.Next(), 5001u) << "clock set back: last + 1";
  EXPECT_EQ(mgtest::ReadFile(dir.File("mg.msgid")), "0000005001\n");
}

// A block is taken as a whole: the next serial comes after its last one,
// and a restart never hands out one of it again.
TEST(MsgIdSerial, BlocksAreConsecutiveAndKept) {
  mgtest::TTempDir dir;
  std::uint64_t now = 1000;
  TMsgIdSerial serial(dir.File("mg.msgid"), [&] { return now; });
  EXPECT_EQ(serial.NextBlock(10), 1000u);
  EXPECT_EQ(mgtest::ReadFile(dir.File("mg.msgid")), "0000001009\n");
  EXPECT_EQ(serial.Next(), 1010u);
  EXPECT_EQ(serial.NextBlock(0), 1011u) << "an empty block is one serial";
  now = 2000;
  EXPECT_EQ(serial.NextBlock(3), 2000u);
  TMsgIdSerial restarted(dir.File("mg.msgid"), [&] { return now; });
  EXPECT_EQ(restarted.Next(), 2003u);
  now = 0xFFFFFFFEu;
  EXPECT_THROW(restarted.NextBlock(3), EgwError) << "a block past the 32-bit range";
  EXPECT_EQ(restarted.NextBlock(2), 0xFFFFFFFEu);
}

TEST(MsgIdSerial, SurvivesARestart) {
  mgtest::TTempDir dir;
  const std::string state = dir.File("mg.msgid");
  const auto clock = [] { return std::uint64_t{7000}; };
  std::uint32_t last = 0;
  {
    TMsgIdSerial first(state, clock);
    for (int i = 0; i < 10; ++i) last = first.Next();
  }
  TMsgIdSerial restarted(state, clock);
  EXPECT_EQ(restarted.Next(), last + 1);
}

struct StateRow {
  const char* label;
  std::string content;
  std::uint32_t next;
};

TEST(MsgIdSerial, DamagedStateFallsBackToTheClock) {
  const StateRow rows[] = {
      {"garbage", "not a number", 3000},
      {"empty", "", 3000},
      {"above 32 bits", "99999999999999", 3000},
      {"handwritten number", "4000", 4001},
      {"NUL bytes", std::string("\0\0\0", 3), 3000},
  };
  for (const auto& r : rows) {
    mgtest::TTempDir dir;
    mgtest::WriteFile(dir.File("s"), r.content);
    TMsgIdSerial serial(dir.File("s"), [] { return std::uint64_t{3000}; });
    EXPECT_EQ(serial.Next(), r.next) << r.label;
  }
}

TEST(MsgIdSerial, ExhaustedSerialsFail) {
  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("s"), "4294967295");
  TMsgIdSerial serial(dir.File("s"), [] { return std::uint64_t{1}; });
  EXPECT_THROW(serial.Next(), EgwError);
}

TEST(MsgIdSerial, UnwritableStateFails) {
  mgtest::TTempDir dir;
  TMsgIdSerial serial(dir.File("missing/s"));
  EXPECT_THROW(serial.Next(), EgwError);
}

TEST(MsgIdSerial, UniqueAcrossThreadsAndInstances) {
  mgtest::TTempDir dir;
  const std::string state = dir.File("mg.msgid");
  // Two allocators on one file stand for two processes; the file lock joins them.
  TMsgIdSerial a(state, [] { return std::uint64_t{100}; });
  TMsgIdSerial b(state, [] { return std::uint64_t{100}; });
  constexpr int kThreads = 6;
  constexpr int kEach = 50;
  std::vector<std::vector<std::uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      TMsgIdSerial& s = t % 2 ? a : b;
      for (int i = 0; i < kEach; ++i) got[t].push_back(s.Next());
    });
  for (auto& th : threads) th.join();
  std::set<std::uint32_t> all;
  for (const auto& list : got) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 100u);
  EXPECT_EQ(*all.rbegin(), 100u + kThreads * kEach - 1);
}

TEST(MsgIdSerial, StatePathBesideSettings) {
  const std::pair<const char*, const char*> rows[] = {
      {"/opt/fido/marlgate.cfg", "/opt/fido/marlgate.msgid"},
      {"/opt/fido/marlgate", "/opt/fido/marlgate.msgid"},
      {"/opt/fi.do/marlgate", "/opt/fi.do/marlgate.msgid"},
      {"/opt/fido/.cfg", "/opt/fido/.cfg.msgid"},
  };
  for (const auto& [settings, state] : rows)
    EXPECT_EQ(TMsgIdSerial::StatePathFor(settings), state) << settings;
}

TEST(MsgIdSerial, ProcessWideAllocator) {
  mgtest::TTempDir dir;
  SetupMsgIdSerial(dir.File("mg.msgid"));
  const std::uint32_t first = NextMsgIdSerial();
  EXPECT_GT(NextMsgIdSerial(), first);
}

}  // namespace
