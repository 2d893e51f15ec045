#include "gateway/gwMgsNNTPServer.h"
#include "gateway/OverviewFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <vector>

namespace {

std::string Line(std::int32_t number, std::string_view subject = "s") {
  return std::to_string(number) + "\t" + std::string(subject) + std::to_string(number) +
         "\t\"Author\" <a@f1.n5020.z2.fidonet.org>\tThu, 01 Jan 2026 00:00:00 +0000\t<" +
         std::to_string(number) + "@f1.n5020.z2.fidonet.org>\t\t692\t9\r\n";
}

// Lines kept in order come back from packed blocks and from the block still
// open, through any reader; numbers never kept are not found.
TEST(OverviewCache, KeptLinesComeBackFromEveryBlock) {
  auto budget = std::make_shared<std::atomic<std::int64_t>>(16 << 20);
  TOverviewCache cache(budget);
  for (std::int32_t n = 1; n <= 1000; ++n)
    if (n % 7 != 0) cache.Keep(n, Line(n));
  EXPECT_GT(cache.Bytes(), 0);
  EXPECT_LT(cache.Bytes(), 1000 * static_cast<std::int64_t>(Line(1).size()) / 3) << "packed";
  TOverviewReader inOrder, apart;
  std::string line;
  for (std::int32_t n = 1; n <= 1000; ++n) {
    const bool kept = n % 7 != 0;
    ASSERT_EQ(cache.Find(n, inOrder, line), kept) << n;
    if (kept) {
      EXPECT_EQ(line, Line(n)) << n;
    }
  }
  for (std::int32_t n : {999, 3, 640, 1000, 64, 63, 0, 5000, -1}) {
    const bool kept = n >= 1 && n <= 1000 && n % 7 != 0;
    EXPECT_EQ(cache.Find(n, apart, line), kept) << n;
    if (kept) {
      EXPECT_EQ(line, Line(n)) << n;
    }
  }
}

// A block kept in part is filled on later, also after a reader unpacked it.
TEST(OverviewCache, BlockFilledOnLater) {
  auto budget = std::make_shared<std::atomic<std::int64_t>>(16 << 20);
  TOverviewCache cache(budget);
  TOverviewReader reader;
  std::string line;
  for (std::int32_t n = 128; n < 150; ++n) cache.Keep(n, Line(n));
  cache.Keep(500, Line(500));  // closes the first block
  EXPECT_TRUE(cache.Find(140, reader, line));
  EXPECT_FALSE(cache.Find(160, reader, line));
  for (std::int32_t n = 150; n < 192; ++n) cache.Keep(n, Line(n));
  cache.Keep(600, Line(600));
  for (std::int32_t n = 128; n < 192; ++n) {
    ASSERT_TRUE(cache.Find(n, reader, line)) << n;
    EXPECT_EQ(line, Line(n));
  }
  cache.Keep(130, Line(130, "changed"));  // out of order: not kept again
  EXPECT_TRUE(cache.Find(130, reader, line));
  EXPECT_EQ(line, Line(130));
}

// Whole blocks kept by another thread sit beside the lines a session keeps;
// the block a session is filling stays the session's.
TEST(OverviewCache, WholeBlocksBesideLines) {
  auto budget = std::make_shared<std::atomic<std::int64_t>>(16 << 20);
  TOverviewCache cache(budget);
  TOverviewReader reader;
  std::string line;
  auto block = [](std::int32_t from, std::int32_t to) {
    std::string text;
    for (std::int32_t n = from; n <= to; ++n) text += Line(n);
    return text;
  };
  cache.Keep(0, Line(0));  // block 0 is open
  cache.KeepBlock(0, block(1, 63) + Line(64, "other"));
  cache.KeepBlock(2, block(128, 150));
  cache.KeepBlock(3, "");
  EXPECT_TRUE(cache.HoldsBlockOf(10));
  EXPECT_TRUE(cache.HoldsBlockOf(191));
  EXPECT_FALSE(cache.HoldsBlockOf(64));
  EXPECT_FALSE(cache.HoldsBlockOf(192));
  EXPECT_FALSE(cache.Find(1, reader, line));
  for (std::int32_t n = 128; n <= 150; ++n) {
    ASSERT_TRUE(cache.Find(n, reader, line)) << n;
    EXPECT_EQ(line, Line(n));
  }
  // A block kept in part is filled on line by line.
  for (std::int32_t n = 151; n < 192; ++n) cache.Keep(n, Line(n));
  cache.Keep(600, Line(600));
  for (std::int32_t n = 128; n < 192; ++n) {
    ASSERT_TRUE(cache.Find(n, reader, line)) << n;
    EXPECT_EQ(line, Line(n));
  }
}

// The session lists up from block 0 and a helper renders down from block 99:
// each block is rendered once, by one of them, and the session waits for
// the helper's blocks it reaches.
TEST(OverviewFill, SessionAndHelperMeetOnce) {
  for (int delay : {0, 100, 1000}) {
    std::mutex lock;
    std::vector<int> byHelper, bySession;
    std::atomic<int> helperDone{100};
    {
      TOverviewFill fill([&](TOverviewFill& f) {
        for (int b = 99; b >= 0; --b) {
          if (!f.Take(b)) return;
          std::this_thread::sleep_for(std::chrono::microseconds(delay));
          {
            std::lock_guard<std::mutex> guard(lock);
            byHelper.push_back(b);
          }
          helperDone = b;
          f.Done(b);
        }
      });
      for (int b = 0; b < 100; ++b) {
        // As slow as the helper: they meet in between.
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        fill.Reach(b);
        std::lock_guard<std::mutex> guard(lock);
        if (std::find(byHelper.begin(), byHelper.end(), b) == byHelper.end()) bySession.push_back(b);
        else EXPECT_LE(helperDone.load(), b) << "the session went on before the helper kept " << b;
      }
    }
    EXPECT_EQ(byHelper.size() + bySession.size(), 100u) << delay;
    for (int b : bySession) EXPECT_EQ(std::count(byHelper.begin(), byHelper.end(), b), 0) << b;
  }
}

// A helper that fails leaves its blocks to the session, which does not wait.
TEST(OverviewFill, FailingHelperLeavesTheRest) {
  TOverviewFill fill([](TOverviewFill& f) {
    if (f.Take(9)) throw std::runtime_error("base went away");
  });
  for (int b = 0; b < 10; ++b) fill.Reach(b);
  SUCCEED();
}

// The budget is in bytes and shared: past it blocks are not kept, and a
// cache gives back what it took when it goes.
TEST(OverviewCache, KeepsBlocksWithinTheBudget) {
  auto budget = std::make_shared<std::atomic<std::int64_t>>(4000);
  {
    TOverviewCache cache(budget);
    // Subjects that do not pack: a block costs about what it holds.
    std::uint32_t seed = 5;
    for (std::int32_t n = 0; n < 64 * 20; ++n) {
      std::string subject;
      for (int i = 0; i < 40; ++i) {
        seed = seed * 1664525u + 1013904223u;
        subject += static_cast<char>('a' + (seed >> 24) % 26);
      }
      cache.Keep(n, Line(n, subject));
    }
    EXPECT_LE(cache.Bytes(), 4000);
    EXPECT_GE(budget->load(), 0);
    TOverviewReader reader;
    std::string line;
    int found = 0;
    for (std::int32_t n = 0; n < 64 * 20; ++n) found += cache.Find(n, reader, line);
    EXPECT_GT(found, 0);
    EXPECT_LT(found, 64 * 20);
  }
  EXPECT_EQ(budget->load(), 4000);
}

TEST(OverviewCache, SettingsSizeTheRoom) {
  TgwMgsNNTPServer server;
  EXPECT_EQ(server.OverviewCacheRoom(), 16 * 1024 * 1024);
  auto cache = server.OverviewCache("base|0", "stamp");
  for (std::int32_t n = 0; n < TOverviewCache::BlockSize; ++n) cache->Keep(n, Line(n));
  const std::int64_t cost = cache->Bytes();
  ASSERT_GT(cost, 0);
  TNewsSettings news;
  news.OverviewCacheSize = 1000;
  news.PostingMemory = 4096;
  server.SetNewsSettings(news);
  EXPECT_EQ(server.OverviewCacheRoom(), 1000 - cost);
  EXPECT_EQ(server.PostingBudget()->Limit(), 4096u);
}

TEST(OverviewCache, OneCachePerBaseVersion) {
  TgwMgsNNTPServer server;
  auto a = server.OverviewCache("base|0", "stamp1");
  EXPECT_EQ(server.OverviewCache("base|0", "stamp1"), a);
  EXPECT_NE(server.OverviewCache("base|1", "stamp1"), a);
  auto b = server.OverviewCache("base|0", "stamp2");
  EXPECT_NE(b, a);
  EXPECT_EQ(server.OverviewCache("base|0", "stamp2"), b);
  // The least recently used bases are forgotten past the limit.
  for (std::size_t i = 0; i < TgwMgsNNTPServer::OverviewCacheBases; ++i)
    server.OverviewCache("other" + std::to_string(i), "s");
  EXPECT_NE(server.OverviewCache("base|0", "stamp2"), b);
}

TEST(BaseRangeCache, FoundOnlyUnderItsStamp) {
  TgwMgsNNTPServer server;
  EXPECT_FALSE(server.FindBaseRange("3:/base", "s1"));
  server.StoreBaseRange("3:/base", "s1", TBaseRange{5, 10, 14});
  auto range = server.FindBaseRange("3:/base", "s1");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->Count, 5);
  EXPECT_EQ(range->First, 10);
  EXPECT_EQ(range->Last, 14);
  EXPECT_FALSE(server.FindBaseRange("3:/base", "s2"));
  EXPECT_FALSE(server.FindBaseRange("2:/base", "s1"));
}

}  // namespace
