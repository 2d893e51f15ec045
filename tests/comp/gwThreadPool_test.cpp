// The session-thread pool: reuse within the cache size, ended threads
// reported and joined, every thread joined when the pool stops.
#include "comp/gwThreadPool.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// What the threads did, in order, with a wait for each event.
struct TRecord {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<long> Served;  // thread id per session
  int Closed = 0;
  int Finished = 0;
  // Sessions last until released.
  bool Held = false;

  template <class TPredicate>
  bool WaitUntil(TPredicate done) {
    std::unique_lock lock(Lock);
    return Changed.wait_for(lock, std::chrono::seconds(10), [&] { return done(*this); });
  }
  void Note(auto change) {
    std::lock_guard lock(Lock);
    change(*this);
    Changed.notify_all();
  }
};

class TRecordingThread : public TgwPooledThread {
public:
  explicit TRecordingThread(TRecord& record) : FRecord(record) {}

protected:
  void Serve(const std::shared_ptr<TgwClientConnection>&) override {
    FRecord.Note([this](TRecord& r) { r.Served.push_back(ThreadId()); });
    FRecord.WaitUntil([](TRecord& r) { return !r.Held; });
  }

private:
  TRecord& FRecord;
};

struct PoolTest : ::testing::Test {
  TRecord record;
  TgwThreadPool pool{[this] { return std::make_unique<TRecordingThread>(record); },
                     [this] { record.Note([](TRecord& r) { ++r.Finished; }); }};

  // One end of a socket pair; the pool closes it after the session, which
  // is when the thread is back in the pool or on its way out.
  std::shared_ptr<TgwClientConnection> Connection() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    ::close(fds[1]);
    return std::make_shared<TgwClientConnection>(fds[0], 0x7F000001u, [this](TgwClientConnection&) {
      record.Note([](TRecord& r) { ++r.Closed; });
    });
  }
};

TEST_F(PoolTest, ThreadWithinTheCacheServesTheNextConnection) {
  pool.Assign(Connection(), 1);
  ASSERT_TRUE(record.WaitUntil([](TRecord& r) { return r.Closed == 1; }));
  EXPECT_EQ(pool.Counts().Idle, 1);
  pool.Assign(Connection(), 1);
  ASSERT_TRUE(record.WaitUntil([](TRecord& r) { return r.Closed == 2; }));
  EXPECT_EQ(record.Served.size(), 2u);
  EXPECT_EQ(record.Served[0], record.Served[1]);
  EXPECT_EQ(pool.Counts().Threads, 1);
  pool.StopAll();
  EXPECT_EQ(pool.Counts().Threads, 0);
  EXPECT_EQ(record.Finished, 1);
}

TEST_F(PoolTest, ThreadPastTheCacheEndsAndIsJoined) {
  pool.Assign(Connection(), 0);
  ASSERT_TRUE(record.WaitUntil([](TRecord& r) { return r.Finished == 1; }));
  pool.ReapFinished();
  EXPECT_EQ(pool.Counts().Threads, 0);
  pool.Assign(Connection(), 0);
  ASSERT_TRUE(record.WaitUntil([](TRecord& r) { return r.Finished == 2; }));
  pool.ReapFinished();
  EXPECT_EQ(record.Served.size(), 2u);
  EXPECT_EQ(pool.Counts().Threads, 0);
}

TEST_F(PoolTest, BusyConnectionsGetThreadsOfTheirOwnAndOnlyTheCacheStays) {
  record.Held = true;
  for (int i = 0; i < 3; ++i) pool.Assign(Connection(), 2);
  ASSERT_TRUE(record.WaitUntil([](TRecord& r) { return r.Served.size() == 3; }));
  EXPECT_EQ(pool.Counts().Threads, 3);
  EXPECT_EQ(pool.Counts().Idle, 0);
  record.Note([](TRecord& r) { r.Held = false; });
  ASSERT_TRUE(record.WaitUntil([](TRecord& r) { return r.Closed == 3 && r.Finished == 1; }));
  pool.ReapFinished();
  EXPECT_EQ(pool.Counts().Threads, 2);
  EXPECT_EQ(pool.Counts().Idle, 2);
  pool.StopAll();
  EXPECT_EQ(pool.Counts().Threads, 0);
}

}  // namespace
