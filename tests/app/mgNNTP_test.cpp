#include "app/mgNNTP.h"

#include <gtest/gtest.h>

#include "config/TextCfg.h"
#include "gateway/gwMgsNNTPServer.h"
#include "support/TestSupport.h"

namespace {

struct NNTPLoader : ::testing::Test {
  mgtest::TTempDir dir;
  TTextCfg cfg;
  TgwMgsNNTPServer server;

  void Load(const std::string& text) {
    mgtest::WriteFile(dir.File("main.cfg"), text);
    cfg.SetPath(dir.File("main.cfg"));
    LoadNNTPGatewayKeys(server, cfg);
  }
};

TEST_F(NNTPLoader, EveryKeyReachesItsProperty) {
  Load("Address 2:5020/9999\nPktOrigAddress 2:5020/9999.1\nDefaultGroups AB\nDefaultROGroups B\n"
       "PktDir /var/spool/in\nPostFlag /var/spool/toss.now\nTearLine Our tear\nNNTPTryFoundTo\n"
       "NNTPDescriptionsInAnsi\nOrigin Our node\nDefaultInternetGate 2:5020/1\n"
       "AreasCfg /etc/fido/areas\nUsersCfg /etc/fido/users\nPlainFido\nNNTPMaxArticleSize 1000\n");
  EXPECT_EQ(server.GetFtnAddress(), "2:5020/9999");
  EXPECT_EQ(server.GetPktOrigAddress(), "2:5020/9999.1");
  EXPECT_EQ(server.GetDefaultGroups(), "AB");
  EXPECT_EQ(server.GetDefaultROGroups(), "B");
  EXPECT_EQ(server.GetPktDir(), "/var/spool/in");
  EXPECT_EQ(server.GetPostFlag(), "/var/spool/toss.now");
  EXPECT_EQ(server.GetTearLine(), "Our tear");
  EXPECT_TRUE(server.GetTryFoundTo());
  EXPECT_TRUE(server.GetDescriptionsInAnsi());
  EXPECT_EQ(server.GetOrigin(), "Our node");
  EXPECT_EQ(server.GetDefaultInternetGate(), "2:5020/1");
  EXPECT_EQ(server.GetSquishCfgName(), "/etc/fido/areas");
  EXPECT_EQ(server.GetAreasConfigType(), acSquish);
  EXPECT_EQ(server.GetUsersCfgName(), "/etc/fido/users");
  EXPECT_TRUE(server.GetPlainFido());
  EXPECT_EQ(server.GetMaxArticleSize(), 1000u);
}

TEST_F(NNTPLoader, AbsentKeysReplaceWhatTheServerHeld) {
  server.SetDefaultGroups("*");
  server.SetTryFoundTo(true);
  server.SetPlainFido(true);
  server.SetSquishCfgName("old");
  Load("NNTPPort 119\n");
  EXPECT_EQ(server.GetDefaultGroups(), "");
  EXPECT_FALSE(server.GetTryFoundTo());
  EXPECT_FALSE(server.GetPlainFido());
  EXPECT_EQ(server.GetSquishCfgName(), "");
  EXPECT_EQ(server.GetAreasConfigType(), acFastEcho);
  EXPECT_EQ(server.GetMaxArticleSize(), 16u * 1024 * 1024);
}

TEST_F(NNTPLoader, AreasFileSelection) {
  struct Row {
    const char* label;
    const char* text;
    const char* name;
    TAreasConfig type;
  } rows[] = {
      {"AreasCfg", "AreasCfg a.cfg\n", "a.cfg", acSquish},
      {"SquishCfg", "SquishCfg s.cfg\n", "s.cfg", acSquish},
      {"FastechoCfg", "FastechoCfg fe.cfg\n", "fe.cfg", acFastEcho},
      {"AreasCfg before FastechoCfg", "FastechoCfg fe.cfg\nAreasCfg a.cfg\n", "a.cfg", acSquish},
      {"AreasCfg before SquishCfg", "SquishCfg s.cfg\nAreasCfg a.cfg\n", "a.cfg", acSquish},
      {"none", "NNTPPort 1\n", "", acFastEcho},
  };
  for (const auto& r : rows) {
    Load(r.text);
    EXPECT_EQ(server.GetSquishCfgName(), r.name) << r.label;
    EXPECT_EQ(server.GetAreasConfigType(), r.type) << r.label;
  }
}

TEST(NNTPService, LoadsGatewayKeysAndHostDomain) {
  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("main.cfg"), "NNTPPort 0\nDefaultGroups XY\nAreasCfg areas\n");
  TgwMgsNNTPServer* made = nullptr;
  TMgsNNTP service([&made] {
    auto server = std::make_unique<TgwMgsNNTPServer>();
    made = server.get();
    return server;
  });
  service.SetHostSettings(THostSettings{"example.net"});
  service.Start(dir.File("main.cfg"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetDefaultGroups(), "XY");
  EXPECT_EQ(made->GetSquishCfgName(), "areas");
  EXPECT_EQ(made->GetFTNDomain(), "example.net");
  EXPECT_TRUE(made->GetActive());
  service.Stop();
}

}  // namespace
