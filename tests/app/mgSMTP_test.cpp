// The SMTP service: its gateway server with the FidoNet side, the mail
// settings and the service's users file loaded from the main file; a letter
// through the started service reaches the packet folder.
#include "app/mgSMTP.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mgInit.h"
#include "config/TextCfg.h"
#include "ftn/MsgIdSerial.h"
#include "gateway/gwMgsSMTPServer.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A negative size, a size with a unit and a missing key all give the fallback 2147483647. The same
// cfg is re-pointed at the rewritten file for each row.
TEST(SMTPLoader, EveryKeyReachesItsField) {
  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("main.cfg"), "UsersCfg /etc/fido/users\nSMTPMaxMessageSize 1000\nForceINTL\n");
  TTextCfg cfg;
  cfg.SetPath(dir.File("main.cfg"));
  const TSMTPSettings smtp = LoadSMTPSettings(cfg);
  EXPECT_EQ(smtp.UsersCfgName, "/etc/fido/users");
  EXPECT_EQ(smtp.MaxMsgSize, 1000u);
  EXPECT_TRUE(smtp.ForceINTL);
  struct Row {
    const char* label;
    const char* text;
    std::size_t size;
  } rows[] = {
      {"Absent", "ForceINTL\n", 2147483647u},
      {"NotANumber", "SMTPMaxMessageSize 1M\n", 2147483647u},
      {"Negative", "SMTPMaxMessageSize -5\n", 2147483647u},
  };
  for (const auto& r : rows) {
    mgtest::WriteFile(dir.File("main.cfg"), r.text);
    cfg.SetPath(dir.File("main.cfg"));
    EXPECT_EQ(LoadSMTPSettings(cfg).MaxMsgSize, r.size) << r.label;
  }
}

// Same factory pattern as the NNTP service test: made points at the server the service owns.
struct SMTPService : ::testing::Test {
  mgtest::TTempDir dir;
  TgwMgsSMTPServer* made = nullptr;
  TMgsSMTP service{[this] {
    auto server = std::make_unique<TgwMgsSMTPServer>();
    made = server.get();
    return server;
  }};
};

// The users file, packet folder and message-id state all live in the temp dir. The host domain
// fidonet.net decides which recipient domain counts as the FTN side.
TEST_F(SMTPService, StartsWithItsKeysTakesALetterAndStops) {
  SetupMsgIdSerial(dir.File("marlgate.msgid"));
  fs::create_directory(dir.File("inbound"));
  mgtest::WriteFile(dir.File("users.cfg"), "link 2:5020/9999.1 ~ivan #secret\n");
  mgtest::WriteFile(dir.File("main.cfg"),
                    "SMTPPort 0\nSMTPAuthRequired\nAddress 2:5020/9999\nPktOrigAddress 2:5020/1\n"
                    "PktDir " + dir.File("inbound") + "\nUsersCfg " + dir.File("users.cfg") +
                        "\nForceINTL\nSMTPMaxMessageSize 5000\n");
  service.SetHostSettings(THostSettings{"fidonet.net"});
  service.Start(dir.File("main.cfg"));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->GetActive());
  EXPECT_TRUE(made->Settings().AuthRequired);
  EXPECT_TRUE(made->SMTPSettings().ForceINTL);
  EXPECT_EQ(made->SMTPSettings().MaxMsgSize, 5000u);
  EXPECT_EQ(made->FtnSettings().FTNDomain, "fidonet.net");
  // The server must use the service's own users config object, compared by address.
  EXPECT_EQ(made->GetUsers(), &service.UsersCfg());

  TTestClient client(made->GetListenPort());
  EXPECT_EQ(client.Line().substr(0, 4), "220 ");
  // "\0ivan\0secret"
  EXPECT_EQ(client.Ask("AUTH PLAIN AGl2YW4Ac2VjcmV0"), "235 Authentication successful");
  EXPECT_EQ(client.Ask("MAIL FROM:<ivan@example.com>"), "250 OK");
  // f1.n5020.z2 under the host domain addresses node 2:5020/1, which is the PktOrigAddress in the
  // settings file.
  EXPECT_EQ(client.Ask("RCPT TO:<Sysop@f1.n5020.z2.fidonet.net>"), "250 OK");
  EXPECT_EQ(client.Ask("DATA").substr(0, 4), "354 ");
  // The body ends with a lone "." line; "250 OK" comes after the letter is accepted, and the
  // packet is then counted in PktDir.
  EXPECT_EQ(client.Ask("Subject: hi\r\n\r\ntext\r\n."), "250 OK");
  int packets = 0;
  for (const auto& entry : fs::directory_iterator(dir.File("inbound")))
    packets += entry.path().extension() == ".pkt";
  EXPECT_EQ(packets, 1);
  service.Stop();
  EXPECT_EQ(service.State(), TServiceState::Stopped);
  // Stopping the service is expected to close the open client connection too.
  EXPECT_EQ(client.Line(), "<closed>");
}

}  // namespace
