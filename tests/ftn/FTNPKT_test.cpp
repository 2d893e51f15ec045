/*
 * Checks packet writing: a 58-byte header of little-endian words, then each message's packed bytes
 * in order, then two closing NUL bytes. File names come from the time of an injectable clock. When
 * a name is already on disk, the writer pauses through an injectable sleep and tries again with a
 * new time, never replacing the existing file. Step-by-step writing with Begin, Append and Finish
 * goes through a temporary file that disappears if the packet is abandoned, and
 * OnAfterPacketCreate sees only the finished file. Further tests cover concurrent writers and the
 * removal of stale temporaries.
 */
#include "ftn/FTNPKT.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "base/gwError.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

unsigned Word(const std::string& s, std::size_t off) {
  return static_cast<unsigned char>(s[off]) | (static_cast<unsigned char>(s[off + 1]) << 8);
}

std::vector<std::string> DirNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A clock that hands out the given times in turn and then repeats the last.
TFTNPKT::TClock Times(std::vector<TDateTimeParts> times) {
  // The index lives in a shared_ptr because the lambda is not mutable; copies of the clock then
  // share one position. Past the end, the last time repeats.
  auto index = std::make_shared<std::size_t>(0);
  return [times, index] {
    const auto& t = times[std::min(*index, times.size() - 1)];
    ++*index;
    return t;
  };
}

struct NameRow {
  const char* label;
  TDateTimeParts time;
  std::string name;
};

TEST(FTNPKT, FileNameFromTimeBitFields) {
  // The name is eight hex digits of day << 27, hour << 22, minute << 16, second << 10 and
  // hundredths of a second. For the first row, 0x48000000 + 0x03400000 + 0x40000 + 0x1400 + 67
  // (678 ms / 10) = 0x4b441443, and 999 ms likewise gives 99. Month and year do not enter the
  // name.
  const NameRow rows[] = {
      {"9th 13:04:05.678", {2026, 3, 9, 13, 4, 5, 678}, "4b441443.pkt"},
      {"1st midnight", {2026, 1, 1, 0, 0, 0, 0}, "08000000.pkt"},
      {"31st 23:59:59.999", {2026, 12, 31, 23, 59, 59, 999},
       [] {
         char b[16];
         std::snprintf(b, sizeof b, "%08x.pkt", (31u << 27) | (23u << 22) | (59u << 16) | (59u << 10) | 99u);
         return std::string(b);
       }()},
  };
  for (const auto& r : rows) EXPECT_EQ(TFTNPKT::PKTFileName(r.time), r.name) << r.label;
}

struct PathRow {
  const char* label;
  std::string path;
  std::string stored;
};

TEST(FTNPKT, PathDropsTrailingSeparatorsAndDots) {
  // Trailing '/', '\\' and '.' are stripped repeatedly until another character ends the path, so
  // "/fido/in/./\\" loses four characters. An empty path stays empty.
  const PathRow rows[] = {
      {"backslash", "C:\\FIDO\\OUT\\", "C:\\FIDO\\OUT"},
      {"dot", "C:\\FIDO\\OUT.", "C:\\FIDO\\OUT"},
      {"slash", "/var/spool/fido/in/", "/var/spool/fido/in"},
      {"mixed", "/fido/in/./\\", "/fido/in"},
      {"plain", "/fido/in", "/fido/in"},
      {"empty", "", ""},
  };
  for (const auto& r : rows) {
    TFTNPKT p;
    p.SetPath(r.path);
    EXPECT_EQ(p.GetPath(), r.stored) << r.label;
  }
}

TEST(FTNPKT, PasswordIsEightBytesAtMost) {
  TFTNPKT p;
  // Only the first 8 bytes are kept.
  p.SetPassword("0123456789");
  EXPECT_EQ(p.GetPassword(), "01234567");
  p.SetPassword("abc");
  EXPECT_EQ(p.GetPassword(), "abc");
  const std::string header = p.PacketBytes({2026, 1, 1, 0, 0, 0, 0}).substr(0, 58);
  // The password slot is bytes 26 to 33 of the header, NUL-padded.
  EXPECT_EQ(header.substr(26, 8), std::string("abc\0\0\0\0\0", 8));
}

TEST(FTNPKT, HeaderBytesFollowTheLayout) {
  TFTNPKT p;
  p.SetOrigAddr({2, 5020, 9999, 7});
  p.SetDestAddr({3, 5021, 1, 0});
  p.SetPassword("secret");
  const std::string bytes = p.PacketBytes({2026, 1, 9, 13, 4, 5, 678});
  // With no messages, the packet is the 58-byte header plus the two-byte terminator.
  ASSERT_EQ(bytes.size(), 60u) << "a packet without messages is header and terminator";
  // Origin and destination node sit at 0 and 2, followed by year, zero-based month, day, hour,
  // minute and second from 4 to 14. The fixed 2400 and 2 are at 16 and 18, and the nets at 20 and
  // 22. The zones appear twice, at 34 and 36 and again at 46 and 48, and the points are at 50 and
  // 52. Fixed values reading 0x0100 and 0x0001 sit at 40 and 44, and 38, 54 and 56 are zero.
  // Milliseconds are not written.
  const std::pair<std::size_t, unsigned> words[] = {
      {0, 9999}, {2, 1},     {4, 2026}, {6, 0},  {8, 9},      {10, 13},   {12, 4},
      {14, 5},   {16, 2400}, {18, 2},   {20, 5020}, {22, 5021}, {34, 2},  {36, 3},
      {38, 0},   {40, 0x0100}, {44, 0x0001}, {46, 2}, {48, 3}, {50, 7},   {52, 0},
      {54, 0},   {56, 0}};
  for (const auto& [off, value] : words) EXPECT_EQ(Word(bytes, off), value) << "offset " << off;
  // Bytes 24, 25, 42 and 43 must be zero.
  EXPECT_EQ(bytes[24], 0);
  EXPECT_EQ(bytes[25], 0);
  EXPECT_EQ(bytes[42], 0);
  EXPECT_EQ(bytes[43], 0);
  EXPECT_EQ(bytes.substr(26, 8), std::string("secret\0\0", 8));
  EXPECT_EQ(bytes.substr(58), std::string(2, '\0'));
  EXPECT_EQ(p.GetOrigAddr(), (TNetAddr{2, 5020, 9999, 7}));
  EXPECT_EQ(p.GetDestAddr(), (TNetAddr{3, 5021, 1, 0}));
}

TEST(FTNPKT, MessagesFollowTheHeaderInOrder) {
  TFTNPKT p;
  for (const char* subj : {"first", "second"}) {
    auto m = std::make_unique<TFTNMsg>();
    m->SetSubject(subj);
    p.Messages.push_back(std::move(m));
  }
  const std::string bytes = p.PacketBytes({2026, 1, 1, 0, 0, 0, 0});
  // Each message appears as its own PackedBytes, in vector order, right after the header.
  const std::string expected = p.Messages[0]->PackedBytes() + p.Messages[1]->PackedBytes();
  EXPECT_EQ(bytes.substr(58, expected.size()), expected);
  EXPECT_EQ(bytes.size(), 58 + expected.size() + 2);
}

TEST(FTNPKT, ClearResetsHeaderAndFreesMessages) {
  TFTNPKT p;
  p.SetOrigAddr({2, 5020, 9999, 7});
  p.SetPassword("pw");
  p.Messages.push_back(std::make_unique<TFTNMsg>());
  // Clear empties Messages and resets the addresses and the password.
  p.Clear();
  EXPECT_TRUE(p.Messages.empty());
  EXPECT_EQ(p.GetOrigAddr(), TNetAddr{});
  EXPECT_EQ(p.GetPassword(), "");
  const std::string bytes = p.PacketBytes({2026, 1, 1, 0, 0, 0, 0});
  // The fixed words at 18, 40 and 44 are still written after Clear.
  EXPECT_EQ(Word(bytes, 18), 2u);
  EXPECT_EQ(Word(bytes, 40), 0x0100u);
  EXPECT_EQ(Word(bytes, 44), 0x0001u);
}

TEST(FTNPKT, WriteToFileLeavesOnlyTheFinishedPacket) {
  mgtest::TTempDir dir;
  TFTNPKT p;
  // SetPath strips the trailing "/", so the file lands directly in the directory.
  p.SetPath(dir.Path().string() + "/");
  p.SetClock(Times({{2026, 12, 9, 13, 4, 5, 678}}));
  p.Messages.push_back(std::make_unique<TFTNMsg>());
  int calls = 0;
  std::vector<std::string> seen;
  // The handler records the directory listing at the moment the event runs.
  p.OnAfterPacketCreate = [&](TFTNPKT& sender) {
    EXPECT_EQ(&sender, &p);
    ++calls;
    seen = DirNames(dir.Path());
  };
  const std::string written = p.WriteToFile();
  // The 9th, 13:04:05.678 gives 4b441443.pkt, the same name as in the name test, since the month
  // does not count.
  EXPECT_EQ(written, dir.File("4b441443.pkt"));
  EXPECT_EQ(calls, 1);
  // When the event runs, only the finished packet is visible and no temporary file sits beside it.
  EXPECT_EQ(seen, std::vector<std::string>{"4b441443.pkt"}) << "complete before the event";
  EXPECT_EQ(mgtest::ReadFile(written), p.PacketBytes({2026, 12, 9, 13, 4, 5, 678}));
  const std::string bytes = mgtest::ReadFile(written);
  // The header stores December as 11, because the month is counted from 0.
  EXPECT_EQ(Word(bytes, 6), 11u) << "December is month 11";
  EXPECT_EQ(p.Messages.size(), 1u) << "writing keeps the messages";
}

// Written in steps, a packet is the one WriteToFile writes of the same
// messages; one abandoned before Finish leaves nothing behind.
TEST(FTNPKT, StepsWriteTheSamePacketAndAnAbandonedOneNothing) {
  mgtest::TTempDir dir;
  TFTNMsg first, second;
  first.Body = {"one"};
  // A 200000-character body makes the second Append write far more than the first.
  second.Body.SetText(std::string(200000, 'x'));
  {
    TFTNPKT p;
    p.SetPath(dir.Path().string());
    p.SetClock(Times({{2026, 12, 9, 13, 4, 5, 678}}));
    p.Begin();
    p.Append(first);
    p.Append(second);
    // Append writes straight to the file and leaves Messages empty.
    EXPECT_TRUE(p.Messages.empty()) << "messages written in steps are not kept";
    const std::string written = p.Finish();
    // Copies of the same two messages let PacketBytes, at the same time, produce the bytes to
    // compare against.
    p.Messages.push_back(std::make_unique<TFTNMsg>(first));
    p.Messages.push_back(std::make_unique<TFTNMsg>(second));
    EXPECT_EQ(mgtest::ReadFile(written), p.PacketBytes({2026, 12, 9, 13, 4, 5, 678}));
    // Removed so that the next block starts from an empty directory.
    std::filesystem::remove(written);
  }
  {
    TFTNPKT p;
    p.SetPath(dir.Path().string());
    p.Begin();
    p.Append(first);
    // After Begin and one Append, the temporary file is the only entry.
    EXPECT_EQ(DirNames(dir.Path()).size(), 1u) << "the temporary file while writing";
  }
  // Destroying the packet without Finish removes its temporary file.
  EXPECT_TRUE(DirNames(dir.Path()).empty());
  TFTNPKT unbegun;
  // Append and Finish need a preceding Begin and throw without one.
  EXPECT_THROW(unbegun.Append(first), EgwError);
  EXPECT_THROW(unbegun.Finish(), EgwError);
}

TEST(FTNPKT, TakenNameWaitsAndTakesANewTime) {
  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("08000000.pkt"), "someone else's");
  TFTNPKT p;
  p.SetPath(dir.Path().string());
  // The first two tries get time 0 and the taken name 08000000.pkt. The third gets 50 ms, which is
  // 5 hundredths and gives 08000005.pkt.
  p.SetClock(Times({{2026, 1, 1, 0, 0, 0, 0}, {2026, 1, 1, 0, 0, 0, 0}, {2026, 1, 1, 0, 0, 0, 50}}));
  std::vector<std::chrono::milliseconds> pauses;
  p.SetSleep([&](std::chrono::milliseconds ms) { pauses.push_back(ms); });
  EXPECT_EQ(p.WriteToFile(), dir.File("08000005.pkt"));
  // One 50 ms pause follows each taken name.
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(50),
                                                            std::chrono::milliseconds(50)}));
  EXPECT_EQ(mgtest::ReadFile(dir.File("08000000.pkt")), "someone else's") << "never replaced";
  EXPECT_EQ(DirNames(dir.Path()), (std::vector<std::string>{"08000000.pkt", "08000005.pkt"}));
}

TEST(FTNPKT, NameThatStaysTakenFailsAndCleansUp) {
  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("08000000.pkt"), "x");
  TFTNPKT p;
  p.SetPath(dir.Path().string());
  // The clock never moves on, so every try hits the taken name until the writer gives up with
  // EgwError.
  p.SetClock(Times({{2026, 1, 1, 0, 0, 0, 0}}));
  int pauses = 0;
  p.SetSleep([&](std::chrono::milliseconds) { ++pauses; });
  EXPECT_THROW(p.WriteToFile(), EgwError);
  EXPECT_GT(pauses, 0);
  // Only the file that was already there remains, so nothing from the failed attempt is left
  // behind.
  EXPECT_EQ(DirNames(dir.Path()), std::vector<std::string>{"08000000.pkt"});
}

TEST(FTNPKT, UnwritableDirectoryFails) {
  mgtest::TTempDir dir;
  TFTNPKT p;
  // A directory that does not exist fails with an error text starting "Unable create .PKT file".
  p.SetPath(dir.File("missing"));
  try {
    p.WriteToFile();
    FAIL() << "no error";
  } catch (const EgwError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable create .PKT file", 0), 0u) << e.what();
  }
  if (::geteuid() == 0) return;  // root writes anywhere
  // Removing write permission makes creation fail even though the directory exists.
  fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  p.SetPath(dir.Path().string());
  EXPECT_THROW(p.WriteToFile(), EgwError);
  // Write permission is restored so that the directory can be listed and removed.
  fs::permissions(dir.Path(), fs::perms::owner_all);
  EXPECT_TRUE(DirNames(dir.Path()).empty());
}

TEST(FTNPKT, ConcurrentWritersNeverShareAName) {
  mgtest::TTempDir dir;
  constexpr int kThreads = 4;
  constexpr int kPackets = 5;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::string>> names(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TFTNPKT p;
      p.SetPath(dir.Path().string());
      // Every writer starts at the same instant and moves on by 10 ms a try.
      auto tick = std::make_shared<int>(0);
      // Each call advances 10 ms, and (10 * tick) % 1000 wraps after 100 calls. All four clocks
      // run in step, so the threads ask for the same names in the same order and must collide.
      p.SetClock([tick] { return TDateTimeParts{2026, 1, 1, 0, 0, 0, 10 * (*tick)++ % 1000}; });
      p.SetSleep([](std::chrono::milliseconds) {});
      auto m = std::make_unique<TFTNMsg>();
      m->SetSubject("thread " + std::to_string(t));
      p.Messages.push_back(std::move(m));
      // Each writer writes its one message five times, each time under a new name.
      for (int i = 0; i < kPackets; ++i) names[t].push_back(p.WriteToFile());
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> unique;
  for (const auto& list : names) unique.insert(list.begin(), list.end());
  // Twenty distinct names and twenty files mean that no writer overwrote another's packet.
  EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads * kPackets));
  EXPECT_EQ(DirNames(dir.Path()).size(), static_cast<std::size_t>(kThreads * kPackets));
  // Each file must hold the subject of the thread that wrote it.
  for (int t = 0; t < kThreads; ++t)
    for (const auto& n : names[t])
      EXPECT_NE(mgtest::ReadFile(n).find("thread " + std::to_string(t)), std::string::npos);
}

// What a crashed run leaves: temporaries of its own name pattern go, and
// nothing else in the packet folder is touched (not even a link that looks
// like one of ours).
TEST(FTNPKT, RemoveStaleTemporariesTakesOnlyItsOwn) {
  mgtest::TTempDir dir;
  // A stale temporary is ".mgpkt-" at the start of the name followed by exactly six letters or
  // digits. Five or seven characters, an underscore, a prefix before the dot, another stem and a
  // .pkt name do not match.
  const std::pair<const char*, bool> files[] = {
      {".mgpkt-a1B2c3", true},  {".mgpkt-zzzzzz", true},    {".mgpkt-short", false},
      {".mgpkt-toolong", false}, {".mgpkt-ab_c12", false},  {"x.mgpkt-a1B2c3", false},
      {".mgbase-a1B2c3", false}, {"4b441443.pkt", false},   {".mgpkt-", false},
  };
  for (const auto& [name, stale] : files) mgtest::WriteFile(dir.File(name), "x");
  mgtest::WriteFile(dir.File("victim"), "precious");
  // A symlink and a directory with matching names must be left alone, and the link's target must
  // stay unchanged.
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), dir.File(".mgpkt-link00").c_str()), 0);
  std::filesystem::create_directory(dir.File(".mgpkt-dir000"));

  // Only the two matching regular files are removed, and the number removed is returned.
  EXPECT_EQ(TFTNPKT::RemoveStaleTemporaries(dir.Path().string()), 2);
  for (const auto& [name, stale] : files)
    EXPECT_EQ(std::filesystem::exists(dir.File(name)), !stale) << name;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File(".mgpkt-link00")));
  EXPECT_EQ(mgtest::ReadFile(dir.File("victim")), "precious");
  EXPECT_TRUE(std::filesystem::is_directory(dir.File(".mgpkt-dir000")));
  // A missing directory yields 0 instead of an error.
  EXPECT_EQ(TFTNPKT::RemoveStaleTemporaries(dir.File("missing")), 0);
}

}  // namespace
