/*
 * Tests for TMsgIdSerial, which hands out 32-bit serials and keeps the last one in a state file as
 * ten zero-padded digits and a newline. Next gives the clock when it is ahead of the last serial
 * and last + 1 otherwise; NextBlock reserves a run of serials and records only its last one. State
 * that is damaged, rewritten below what the instance already handed out, deleted, or reached
 * through a symbolic link is refused with EMsgIdState and left as it is until the static
 * WriteState repairs it. Two instances on one file still hand out distinct serials.
 */
#include "ftn/MsgIdSerial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include <unistd.h>

#include "base/gwError.h"
#include "support/TestSupport.h"

namespace {

// access follows links, so a dangling symbolic link reports false here just as a missing file
// does.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(MsgIdSerial, FollowsTheClockAndNeverRepeats) {
  mgtest::TTempDir dir;
  std::uint64_t now = 1000;
  // The clock lambda captures now by reference, so the test can move the clock between calls.
  TMsgIdSerial serial(dir.File("mg.msgid"), [&] { return now; });
  EXPECT_EQ(serial.Next(), 1000u);
  EXPECT_EQ(serial.Next(), 1001u) << "same second: last + 1";
  EXPECT_EQ(serial.Next(), 1002u);
  now = 5000;
  EXPECT_EQ(serial.Next(), 5000u) << "clock ahead: clock";
  now = 10;
  EXPECT_EQ(serial.Next(), 5001u) << "clock set back: last + 1";
  // The file holds the last serial handed out, not the next one: 5001 is written as
  // "0000005001\n".
  EXPECT_EQ(mgtest::ReadFile(dir.File("mg.msgid")), "0000005001\n");
}

// A block is taken as a whole: the next serial comes after its last one,
// and a restart never hands out one of it again.
TEST(MsgIdSerial, BlocksAreConsecutiveAndKept) {
  mgtest::TTempDir dir;
  std::uint64_t now = 1000;
  TMsgIdSerial serial(dir.File("mg.msgid"), [&] { return now; });
  EXPECT_EQ(serial.NextBlock(10), 1000u);
  // A block of 10 from 1000 covers 1000..1009, and only its last serial, 1009, is recorded.
  EXPECT_EQ(mgtest::ReadFile(dir.File("mg.msgid")), "0000001009\n");
  EXPECT_EQ(serial.Next(), 1010u);
  // A count of 0 still uses up one serial, 1011, so the following call gets 1012.
  EXPECT_EQ(serial.NextBlock(0), 1011u) << "an empty block is one serial";
  now = 2000;
  // The clock at 2000 is ahead of the last serial 1012, so the block is 2000..2002.
  EXPECT_EQ(serial.NextBlock(3), 2000u);
  TMsgIdSerial restarted(dir.File("mg.msgid"), [&] { return now; });
  // A fresh instance reads 2002 from the file and continues at 2003.
  EXPECT_EQ(restarted.Next(), 2003u);
  now = 0xFFFFFFFEu;
  // A block of 3 from 0xFFFFFFFE would end past 0xFFFFFFFF. The next line shows the refused call
  // reserved nothing, because a block of 2 still starts at 0xFFFFFFFE.
  EXPECT_THROW(restarted.NextBlock(3), EgwError) << "a block past the 32-bit range";
  EXPECT_EQ(restarted.NextBlock(2), 0xFFFFFFFEu);
}

TEST(MsgIdSerial, SurvivesARestart) {
  mgtest::TTempDir dir;
  const std::string state = dir.File("mg.msgid");
  // With the clock fixed, every serial after the first comes from last + 1: 7000 through 7009.
  const auto clock = [] { return std::uint64_t{7000}; };
  std::uint32_t last = 0;
  {
    TMsgIdSerial first(state, clock);
    // The inner scope destroys first before restarted reads the same file.
    for (int i = 0; i < 10; ++i) last = first.Next();
  }
  TMsgIdSerial restarted(state, clock);
  EXPECT_EQ(restarted.Next(), last + 1);
}

struct StateRow {
  const char* label;
  std::string content;
  std::uint32_t next;  // 0: refused
};

// A state that cannot be read is never replaced by the clock: under load the
// serial runs ahead of it, and the clock would hand out used serials again.
TEST(MsgIdSerial, DamagedStateIsRefusedNotGuessed) {
  // Accepted rows hold at most ten digits and one LF or CRLF. Since 4000 is ahead of the clock at
  // 3000, each of them gives 4001.
  const StateRow rows[] = {
      {"garbage", "not a number", 0},
      {"empty", "", 0},
      {"above 32 bits", "99999999999999", 0},
      {"eleven digits", "00000000001\n", 0},
      {"NUL bytes", std::string("\0\0\0", 3), 0},
      {"number then NUL", std::string("0000004000\0", 11), 0},
      {"two lines", "4000\n5000\n", 0},
      {"handwritten number", "4000", 4001},
      {"handwritten line", "4000\n", 4001},
      {"line from another system", "4000\r\n", 4001},
      {"as written", "0000004000\n", 4001},
  };
  for (const auto& r : rows) {
    // Each row gets its own directory, so no row sees a file that another row wrote.
    mgtest::TTempDir dir;
    mgtest::WriteFile(dir.File("s"), r.content);
    TMsgIdSerial serial(dir.File("s"), [] { return std::uint64_t{3000}; });
    if (r.next == 0) {
      EXPECT_THROW(serial.Next(), EMsgIdState) << r.label;
      // A refused Next must leave the bytes exactly as they were found.
      EXPECT_EQ(mgtest::ReadFile(dir.File("s")), r.content) << r.label << ": left for the repair";
    } else {
      EXPECT_EQ(serial.Next(), r.next) << r.label;
    }
  }
}

TEST(MsgIdSerial, FirstUseCreatesTheState) {
  mgtest::TTempDir dir;
  TMsgIdSerial serial(dir.File("s"), [] { return std::uint64_t{3000}; });
  // With no file, the clock alone decides, and the file is created holding that value.
  EXPECT_EQ(serial.Next(), 3000u);
  EXPECT_EQ(mgtest::ReadFile(dir.File("s")), "0000003000\n");
}

// Replaced behind the running allocator's back (a backup restored, the file
// deleted): what it already handed out would come again.
TEST(MsgIdSerial, StateThatLostItsPastIsRefused) {
  mgtest::TTempDir dir;
  const std::string state = dir.File("s");
  std::uint64_t now = 3000;
  TMsgIdSerial serial(state, [&] { return now; });
  now = 5000;
  // The block is 5000..5099, so the file now holds 5099.
  EXPECT_EQ(serial.NextBlock(100), 5000u);
  now = 3000;
  // 5050 is below the 5099 this instance already handed out, so Next refuses instead of giving
  // 5051 again.
  mgtest::WriteFile(state, "0000005050\n");
  EXPECT_THROW(serial.Next(), EMsgIdState) << "restored from a backup";
  ASSERT_EQ(::unlink(state.c_str()), 0);
  EXPECT_THROW(serial.Next(), EMsgIdState) << "deleted";
  EXPECT_FALSE(Exists(state)) << "not silently created again";

  // Writing the last value this instance knows of makes the state agree with it again.
  TMsgIdSerial::WriteState(state, 5099);
  EXPECT_EQ(serial.Next(), 5100u) << "repaired";
}

TEST(MsgIdSerial, SymbolicLinkIsRefusedAndItsTargetKept) {
  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("victim"), "precious\n");
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), dir.File("s").c_str()), 0);
  TMsgIdSerial serial(dir.File("s"), [] { return std::uint64_t{3000}; });
  try {
    serial.Next();
    ADD_FAILURE() << "a serial from a symbolic link";
  } catch (const EMsgIdState& e) {
    // The error text must name the link, so the cause can be found.
    EXPECT_NE(std::string(e.what()).find("is a symbolic link"), std::string::npos) << e.what();
  }
  EXPECT_THROW(TMsgIdSerial::WriteState(dir.File("s"), 1), EMsgIdState);
  // Neither Next nor WriteState may write through the link into its target.
  EXPECT_EQ(mgtest::ReadFile(dir.File("victim")), "precious\n");

  // A link to a file that does not exist must not make Next create that file.
  ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
  TMsgIdSerial dangling(dir.File("dangling"), [] { return std::uint64_t{3000}; });
  EXPECT_THROW(dangling.Next(), EMsgIdState);
  EXPECT_FALSE(Exists(dir.File("nowhere"))) << "created through the link";
}

TEST(MsgIdSerial, RepairWritesAndReadsTheState) {
  mgtest::TTempDir dir;
  const std::string state = dir.File("s");
  // ReadState returns nullopt for a missing file and throws for unreadable content.
  EXPECT_EQ(TMsgIdSerial::ReadState(state), std::nullopt);
  mgtest::WriteFile(state, "damaged beyond reading, and longer than a number\n");
  EXPECT_THROW(TMsgIdSerial::ReadState(state), EMsgIdState);
  TMsgIdSerial::WriteState(state, 77);
  // WriteState writes the same ten-digit format that Next writes.
  EXPECT_EQ(mgtest::ReadFile(state), "0000000077\n");
  EXPECT_EQ(TMsgIdSerial::ReadState(state), 77u);
}

TEST(MsgIdSerial, ExhaustedSerialsFail) {
  mgtest::TTempDir dir;
  // 4294967295 is the largest 32-bit value, so last + 1 cannot be formed even though the clock is
  // behind it.
  mgtest::WriteFile(dir.File("s"), "4294967295");
  TMsgIdSerial serial(dir.File("s"), [] { return std::uint64_t{1}; });
  EXPECT_THROW(serial.Next(), EgwError);
}

TEST(MsgIdSerial, UnwritableStateFails) {
  mgtest::TTempDir dir;
  // The parent directory does not exist, so the state file cannot be created.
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
  // Each thread appends only to its own vector, so the vectors need no lock.
  std::vector<std::vector<std::uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Odd threads use a and even threads use b, so both instances compete for the one file.
      TMsgIdSerial& s = t % 2 ? a : b;
      for (int i = 0; i < kEach; ++i) got[t].push_back(s.Next());
    });
  for (auto& th : threads) th.join();
  std::set<std::uint32_t> all;
  for (const auto& list : got) {
    // Serials taken one after another in a thread must ascend.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  // With the clock fixed at 100, 6 × 50 = 300 distinct serials fill 100..399 with no gap.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), 100u);
  EXPECT_EQ(*all.rbegin(), 100u + kThreads * kEach - 1);
}

TEST(MsgIdSerial, StatePathBesideSettings) {
  // The last extension is replaced by .msgid, or .msgid is added when the name has none. A dot in
  // a directory name does not count, and a name that starts with a dot counts as having no
  // extension.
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
  // The state file is set up before NextMsgIdSerial is first called.
  SetupMsgIdSerial(dir.File("mg.msgid"));
  const std::uint32_t first = NextMsgIdSerial();
  EXPECT_GT(NextMsgIdSerial(), first);
}

}  // namespace
