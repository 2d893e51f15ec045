#include "gateway/gwMgsNNTPServer.h"

#include <gtest/gtest.h>

namespace {

TArticleHeader Header(std::int32_t number) {
  TArticleHeader h;
  h.Number = number;
  h.Subject = "s" + std::to_string(number);
  return h;
}

TEST(OverviewCache, KeepsRecordsWithinTheBudget) {
  const std::int64_t cost = TOverviewCache::RecordCost(Header(1));
  auto budget = std::make_shared<std::atomic<std::int64_t>>(2 * cost);
  {
    TOverviewCache cache(budget);
    cache.Keep(Header(1));
    cache.Keep(Header(1));  // already kept: costs nothing
    cache.Keep(Header(2));
    cache.Keep(Header(3));  // budget spent
    EXPECT_EQ(cache.Headers.size(), 2u);
    EXPECT_EQ(cache.Headers.at(2).Subject, "s2");
    EXPECT_EQ(budget->load(), 0);
  }
  EXPECT_EQ(budget->load(), 2 * cost);  // given back when the cache goes
}

// The budget is in bytes: long fields cost what they hold, so a big echo
// with long subjects keeps fewer records in the same memory.
TEST(OverviewCache, RecordsCostTheirText) {
  TArticleHeader big = Header(1);
  big.Subject.assign(1000, 's');
  big.References.assign(500, 'r');
  EXPECT_GE(TOverviewCache::RecordCost(big), TOverviewCache::RecordCost(Header(1)) + 1500);

  auto budget = std::make_shared<std::atomic<std::int64_t>>(3 * TOverviewCache::RecordCost(big) - 1);
  TOverviewCache cache(budget);
  for (std::int32_t n = 1; n <= 10; ++n) {
    big.Number = n;
    cache.Keep(big);
  }
  EXPECT_EQ(cache.Headers.size(), 2u);
}

TEST(OverviewCache, SettingsSizeTheRoom) {
  TgwMgsNNTPServer server;
  EXPECT_EQ(server.OverviewCacheRoom(), 16 * 1024 * 1024);
  auto cache = server.OverviewCache("base|0", "stamp");
  cache->Keep(Header(1));
  const std::int64_t cost = TOverviewCache::RecordCost(Header(1));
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
