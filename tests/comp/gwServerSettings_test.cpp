// The settings a listening server holds: the values it has before any are
// loaded, and which of them may change while it listens.
#include "comp/gwServerSettings.h"

#include <gtest/gtest.h>

#include "base/gwError.h"
#include "comp/gwCustomNNTPServer.h"
#include "e2e/EchoEngine.h"
#include "support/TestClient.h"

namespace {

// Reuses the echo thread, so only the NNTP base class's starting settings differ from the plain
// server's.
class TNewsServer : public TgwCustomNNTPServer {
public:
  ~TNewsServer() override { Close(); }

protected:
  std::unique_ptr<TgwServerClientThread> GetThread() override {
    return std::make_unique<TEchoThread>(1024);
  }
};

TEST(ServerSettings, ServersStartWithTheirOwnValues) {
  const struct {
    const char* label;
    TgwServerSettings settings;
    int port;
  } rows[] = {
      {"plain server", TEchoServer().Settings(), 0},
      {"news server", TNewsServer().Settings(), 119},
  };
  // Both servers start with the same values except the port: 0 for the plain server and 119 for
  // the news server.
  for (const auto& r : rows) {
    EXPECT_EQ(r.settings.Port, r.port) << r.label;
    EXPECT_EQ(r.settings.ThreadCacheSize, 7) << r.label;
    EXPECT_EQ(r.settings.TimeOut, 30000) << r.label;
    EXPECT_EQ(r.settings.WshTimeout, 20) << r.label;
    EXPECT_EQ(r.settings.LogLevel, 0) << r.label;
    EXPECT_EQ(r.settings.HeadersTypeCode, htcQuotedPrintable) << r.label;
    EXPECT_FALSE(r.settings.AuthRequired) << r.label;
  }
}

TEST(ServerSettings, AnActiveServerKeepsItsPortButTakesTheRest) {
  TEchoServer server;
  server.Open();
  TgwServerSettings settings = server.Settings();
  settings.LogLevel = 2;
  server.SetSettings(settings);
  EXPECT_EQ(server.Settings().LogLevel, 2);

  settings.Port = 1;
  settings.LogLevel = 3;
  // A port change on an active server is rejected as a whole: the LogLevel of 3 in the same call
  // is not applied either.
  EXPECT_THROW(server.SetSettings(settings), EgwError);
  // The setting stays 0 while GetListenPort reports the port actually bound, which the client
  // below still reaches.
  EXPECT_EQ(server.Settings().Port, 0);
  EXPECT_EQ(server.Settings().LogLevel, 2);
  // Still listening where it was.
  TTestClient client(server.GetListenPort());
  EXPECT_EQ(client.ReadLine(), "200 Echo server ready\r\n");
}

}  // namespace
