// The POP3 service: its gateway's keys loaded from the main file, the
// host's FTN domain, the service's users file, and a login and retrieval
// through the running service.
#include "app/mgPOP3.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mgInit.h"
#include "config/TextCfg.h"
#include "gateway/gwMgsPOP3Server.h"
#include "support/StoredMsgBuilder.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Same pattern as the NNTP loader fixture: one main.cfg is rewritten and the fixture's cfg is
// re-pointed at it for each row.
struct POP3Loader : ::testing::Test {
  mgtest::TTempDir dir;
  TTextCfg cfg;

  const TTextCfg& Read(const std::string& text) {
    mgtest::WriteFile(dir.File("main.cfg"), text);
    cfg.SetPath(dir.File("main.cfg"));
    return cfg;
  }
};

// POP3HoldFlagsMask 65537 (0x10001) is expected to read as 1, keeping only the low 16 bits.
// FTNDomain comes from the host settings in both rows, since the file sets none.
TEST_F(POP3Loader, EveryKeyReachesItsField) {
  struct Row {
    const char* label;
    const char* text;
    TPOP3Settings want;
  } rows[] = {
      {"all set",
       "Address 2:5020/9999\nPOP3TrashFolder /var/trash\nPOP3HoldFlagsMask 65537\nPOP3BBSMode\n"
       "POP3AttachPath /var/spool/in\n",
       {TCommonAddress("2:5020/9999"), "/var/trash", 1, true, "/var/spool/in", "example.net"}},
      {"absent keys", "POP3Port 0\n", {TCommonAddress(), "", 0, false, "", "example.net"}},
  };
  for (const auto& r : rows) {
    const TPOP3Settings got = LoadPOP3Settings(Read(r.text), THostSettings{"example.net"});
    EXPECT_EQ(got.FTNAddress.GetAsString(), r.want.FTNAddress.GetAsString()) << r.label;
    EXPECT_EQ(got.TrashPath, r.want.TrashPath) << r.label;
    EXPECT_EQ(got.HoldFlagsMask, r.want.HoldFlagsMask) << r.label;
    EXPECT_EQ(got.BBSMode, r.want.BBSMode) << r.label;
    EXPECT_EQ(got.AttachPath, r.want.AttachPath) << r.label;
    EXPECT_EQ(got.FTNDomain, r.want.FTNDomain) << r.label;
  }
}

// Builds a netmail folder holding one stored message, a users file with one link, and a main file
// that points at both on a free port.
TEST(POP3Service, StartsServesAndStops) {
  mgtest::TTempDir dir;
  fs::create_directory(dir.File("netmail"));
  mgtest::TStoredMsg letter;
  // Each kludge starts with \x01 and ends with \r. The MSGID origin 2:5020/1 and serial 12345678,
  // under the host domain, produce the Message-ID checked below.
  letter.Body = "\x01INTL 2:5020/9999 2:5020/1\r\x01TOPT 1\r\x01MSGID: 2:5020/1 12345678\rHello\r";
  mgtest::WriteFile(dir.File("netmail/2.msg"), mgtest::StoredMsgBytes(letter));
  mgtest::WriteFile(dir.File("users.cfg"), "link 2:5020/9999.1 ~Ivan #secret\n");
  mgtest::WriteFile(dir.File("main.cfg"), "Address 2:5020/9999\nPOP3Port 0\nPOP3MailBox " +
                                              dir.File("netmail") + "\nUsersCfg " + dir.File("users.cfg") +
                                              "\n");
  TgwMgsPOP3Server* made = nullptr;
  // made is captured by reference and filled in when the service runs the factory.
  TMgsPOP3 service{[&made] {
    auto server = std::make_unique<TgwMgsPOP3Server>();
    made = server.get();
    return server;
  }};
  service.SetHostSettings(THostSettings{"example.net"});
  service.Start(dir.File("main.cfg"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(service.State(), TServiceState::Running);
  EXPECT_EQ(made->POP3Settings().FTNDomain, "example.net");
  // The server must use the service's own users config object, compared by address.
  EXPECT_EQ(made->Users(), &service.UsersCfg());

  TTestClient client(made->GetListenPort());
  EXPECT_EQ(client.Line(), "+OK POP3 Server ready");
  // The users file lists ~Ivan with #secret; the lower-case login ivan with password secret is
  // expected to open the maildrop.
  client.Ask("USER ivan");
  EXPECT_EQ(client.Ask("PASS secret"), "+OK Maildrop locked and ready");
  EXPECT_TRUE(client.Ask("RETR 1").starts_with("+OK "));
  const std::vector<std::string> letterLines = client.Block();
  ASSERT_FALSE(letterLines.empty());
  // Index 3 assumes a fixed header order in the retrieved letter. The address part p0.f1.n5020.z2
  // is point 0 of 2:5020/1.
  EXPECT_EQ(letterLines[3], "Message-ID: <12345678@p0.f1.n5020.z2.example.net>");
  EXPECT_EQ(client.Ask("QUIT"), "+OK Wicket POP3 Server signing off");

  service.Stop();
  EXPECT_EQ(service.State(), TServiceState::Stopped);
}

}  // namespace
