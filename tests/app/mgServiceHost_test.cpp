// The service host's requests: start, stop, status and pause of the three
// services, failed starts recorded with their message, services independent.
#include "app/mgServiceHost.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include "app/mgNNTP.h"
#include "app/mgPOP3.h"
#include "app/mgSMTP.h"
#include "e2e/EchoEngine.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

namespace {

// Factory used in place of the gateways: a TEchoServer greets with 200 and answers each line with
// 250 followed by that line.
std::unique_ptr<TgwServer> MakeEcho() { return std::make_unique<TEchoServer>(); }

struct HostFixture : ::testing::Test {
  mgtest::TTempDir dir;
  std::vector<std::string> events;

  // Services are added in the order NNTP, SMTP, POP3; Services()[0..2] in the tests rely on that.
  // Without gateways a null factory is passed, and starting that service then fails.
  std::unique_ptr<TServiceHost> MakeHost(bool withGateways, const std::string& cfgText) {
    mgtest::WriteFile(dir.File("marlgate.cfg"), cfgText);
    std::vector<std::unique_ptr<TMgsService>> services;
    services.push_back(std::make_unique<TMgsNNTP>(withGateways ? MakeEcho : nullptr));
    services.push_back(std::make_unique<TMgsSMTP>(withGateways ? MakeEcho : nullptr));
    services.push_back(std::make_unique<TMgsPOP3>(withGateways ? MakeEcho : nullptr));
    auto host = std::make_unique<TServiceHost>(dir.File("marlgate.cfg"), dir.File("marlgate.ctl"),
                                               std::move(services));
    // Collects event-log messages so tests can check that only failed starts are recorded.
    host->OnEventLog = [this](const std::string& message) { events.push_back(message); };
    return host;
  }
};

// One line per service gives its name, state and quoted display name; the reply ends with OK.
TEST_F(HostFixture, StatusNamesTheThreeServices) {
  auto host = MakeHost(true, "");
  EXPECT_EQ(host->HandleRequest("status"),
            "MgsNNTP stopped \"Marlgate NNTP Server\"\n"
            "MgsSMTP stopped \"Marlgate SMTP Server\"\n"
            "MgsPOP3 stopped \"Marlgate POP3 Server\"\n"
            "OK\n");
}

TEST_F(HostFixture, ServiceWithoutGatewayFailsToStartAndIsRecorded) {
  auto host = MakeHost(false, "NNTPPort 0\n");
  EXPECT_EQ(host->HandleRequest("start MgsNNTP"),
            "MgsNNTP: start failed: The NNTP gateway is not part of this build\nFAILED\n");
  EXPECT_EQ(events, (std::vector<std::string>{
                        "Service MgsNNTP (Marlgate NNTP Server) failed to start: "
                        "The NNTP gateway is not part of this build"}));
}

TEST_F(HostFixture, MissingSettingsFileFailsTheStart) {
  auto host = MakeHost(true, "");
  std::filesystem::remove(dir.File("marlgate.cfg"));
  // The short lower-case name "nntp" is accepted for MgsNNTP.
  const std::string reply = host->HandleRequest("start nntp");
  // A missing settings file fails the start with the file-open message, logs one event and leaves
  // the service Stopped.
  EXPECT_EQ(reply, "MgsNNTP: start failed: Unable open file '" + dir.File("marlgate.cfg") + "'\nFAILED\n");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("Unable open file '"), std::string::npos);
  EXPECT_EQ(host->Services()[0]->State(), TServiceState::Stopped);
}

// Stopping POP3 must not disturb the open NNTP connection. Stopping a stopped service or starting
// a running one replies with OK and logs nothing.
TEST_F(HostFixture, StartStopOneWhileAnotherServes) {
  auto host = MakeHost(true, "NNTPPort 0\nPOP3Port 0\n");
  ASSERT_EQ(host->HandleRequest("start MgsNNTP").substr(0, 24), "MgsNNTP: started on port");
  ASSERT_EQ(host->HandleRequest("start pop3").substr(0, 24), "MgsPOP3: started on port");
  const int nntpPort = host->Services()[0]->Server()->GetListenPort();
  TTestClient nntp(nntpPort);
  EXPECT_EQ(nntp.ReadLine(), "200 Echo server ready\r\n");

  EXPECT_EQ(host->HandleRequest("stop MgsPOP3"), "MgsPOP3: stopped\nOK\n");
  nntp.Send("still\r\n");
  EXPECT_EQ(nntp.ReadLine(), "250 still\r\n");
  EXPECT_EQ(host->HandleRequest("stop MgsPOP3"), "MgsPOP3: not running\nOK\n");
  EXPECT_EQ(host->HandleRequest("start MgsNNTP"), "MgsNNTP: already running\nOK\n");
  EXPECT_TRUE(events.empty());
}

// A separate echo server holds the port named for NNTP. "start all" still starts the other two
// services, POP3 with no port key in the file; the reply ends with FAILED because one start
// failed.
TEST_F(HostFixture, PortInUseFailsThatStartOnly) {
  TEchoServer occupier;
  occupier.Open();
  const int port = occupier.GetListenPort();
  auto host = MakeHost(true, "NNTPPort " + std::to_string(port) + "\nSMTPPort 0\n");
  const std::string reply = host->HandleRequest("start all");
  EXPECT_TRUE(reply.starts_with("MgsNNTP: start failed: Cannot listen on port ")) << reply;
  EXPECT_NE(reply.find("\nMgsSMTP: started on port "), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("\nFAILED\n")) << reply;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "Service MgsNNTP (Marlgate NNTP Server) failed to start: Cannot listen on port " +
                           std::to_string(port) + ": Address already in use");
  EXPECT_EQ(host->Services()[0]->State(), TServiceState::Stopped);
  EXPECT_EQ(host->Services()[1]->State(), TServiceState::Running);
  EXPECT_EQ(host->Services()[2]->State(), TServiceState::Running);
}

// A missing service name is reported like an unknown one, with an empty name.
TEST_F(HostFixture, RefusalsAndUnknownNames) {
  auto host = MakeHost(true, "");
  const struct {
    const char* label;
    const char* request;
    const char* reply;
  } cases[] = {
      {"PauseRefused", "pause MgsSMTP", "MgsSMTP: pause is not accepted\nFAILED\n"},
      {"UnknownService", "start MgsFTP", "no such service: MgsFTP\nFAILED\n"},
      {"UnknownVerb", "restart MgsNNTP", "unknown request: restart\nFAILED\n"},
      {"MissingName", "stop", "no such service: \nFAILED\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(host->HandleRequest(c.request), c.reply) << c.label;
}

// SMTP starts without a UsersCfg key, and its users config then has an empty path. The static_cast
// relies on SMTP being at index 1.
TEST_F(HostFixture, SmtpWithoutUsersCfgStillStarts) {
  auto host = MakeHost(true, "SMTPPort 0\n");
  EXPECT_EQ(host->HandleRequest("start MgsSMTP").substr(0, 24), "MgsSMTP: started on port");
  auto& smtp = static_cast<TMgsSMTP&>(*host->Services()[1]);
  EXPECT_EQ(smtp.UsersCfg().GetPath(), "");
}

}  // namespace
