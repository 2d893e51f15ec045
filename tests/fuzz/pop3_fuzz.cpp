// Hostile command dialogues against the mail-out engine: the input is sent as
// one client's lines (after an optional login the first byte chooses) to a
// real server over loopback with an in-memory maildrop. Every reply must be
// whole CR LF lines, and when the session ends, however it ends, the
// maildrop's lock must be free again: a fresh login has to succeed.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "comp/gwCustomPOP3Server.h"
#include "comp/gwCustomPOP3ServerThread.h"
#include "FuzzClient.h"

namespace {

// Sessions that have run their UnPrepare: the lock is given back by then,
// though the client may see the connection close a moment earlier.
struct TEnded {
  std::mutex Lock;
  std::condition_variable Changed;
  long Count = 0;

  void Add() {
    std::lock_guard guard(Lock);
    ++Count;
    Changed.notify_all();
  }
  void WaitFor(long count) {
    std::unique_lock guard(Lock);
    if (!Changed.wait_for(guard, std::chrono::seconds(10), [&] { return Count >= count; })) std::abort();
  }
};

TEnded& Ended() {
  static TEnded ended;
  return ended;
}

class TFuzzThread : public TgwCustomPOP3ServerThread {
protected:
  void UnPrepare() override {
    TgwCustomPOP3ServerThread::UnPrepare();
    Ended().Add();
  }
  bool CheckUser(const std::string& name) override { return name == "ivan"; }
  bool CheckPassword(const std::string& password) override { return password == "secret"; }
  std::optional<std::vector<TMailDropItem>> LoadMaildrop() override {
    std::vector<TMailDropItem> items;
    for (std::int32_t n = 1; n <= 3; ++n)
      items.push_back({n, static_cast<std::int64_t>(Letter(n).size()), std::to_string(n), "u" + std::to_string(n)});
    return items;
  }
  std::optional<std::string> RetriveMsg(const TMailDropItem& item) override {
    if (item.Number == 2) return std::nullopt;  // vanished since PASS
    return Letter(item.Number);
  }
  bool DeleteMsg(const TMailDropItem& item) override { return item.Number != 3; }

private:
  static std::string Letter(std::int32_t n) {
    return "Subject: " + std::to_string(n) + "\r\n\r\n.\r\n..x\r\nline\r\n";
  }
};

class TFuzzServer : public TgwCustomPOP3Server {
public:
  TFuzzServer() {
    TgwServerSettings s = Settings();
    s.Port = 0;
    s.ThreadCacheSize = 2;
    s.IdleTimeout = 5000;
    SetSettings(s);
    Open();
  }
  ~TFuzzServer() override { Close(); }

protected:
  std::unique_ptr<TgwServerClientThread> GetThread() override { return std::make_unique<TFuzzThread>(); }
};

void CheckWholeLines(const std::string& replies) {
  if (!replies.starts_with("+OK POP3 Server ready\r\n")) std::abort();
  if (!replies.empty() && !replies.ends_with("\r\n")) std::abort();
  for (std::size_t lf = replies.find('\n'); lf != std::string::npos; lf = replies.find('\n', lf + 1))
    if (lf == 0 || replies[lf - 1] != '\r') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TFuzzServer server;
  static long sessions = 0;
  std::string input;
  if (size > 0 && (data[0] & 1)) input = "USER ivan\r\nPASS secret\r\n";
  if (size > 0) input.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckWholeLines(mgfuzz::Talk(server.GetListenPort(), input));
  Ended().WaitFor(++sessions);
  const std::string login = mgfuzz::Talk(server.GetListenPort(), "USER ivan\r\nPASS secret\r\nQUIT\r\n");
  if (login.find("+OK Maildrop locked and ready\r\n") == std::string::npos) std::abort();
  Ended().WaitFor(++sessions);
  return 0;
}
