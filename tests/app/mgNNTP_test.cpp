// The NNTP service: its server, FidoNet-side and news settings loaded from
// the main file, the host's FTN domain, and a posting that reaches the
// gateway under the configured size limit.
#include "app/mgNNTP.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mgInit.h"
#include "config/TextCfg.h"
#include "ftn/MsgIdSerial.h"
#include "gateway/gwMgsNNTPServer.h"
#include "support/JamBuilder.h"
#include "support/TestClient.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Read rewrites the one main.cfg and re-points the fixture's single cfg, returning it so a row can
// hand it straight to a loader.
struct NNTPLoader : ::testing::Test {
  mgtest::TTempDir dir;
  TTextCfg cfg;

  const TTextCfg& Read(const std::string& text) {
    mgtest::WriteFile(dir.File("main.cfg"), text);
    cfg.SetPath(dir.File("main.cfg"));
    return cfg;
  }
};

// One file sets every key the FTN and news loaders read, each with a distinct value, so a key
// wired to the wrong field shows up as a mismatch.
TEST_F(NNTPLoader, EveryKeyReachesItsField) {
  Read("Address 2:5020/9999\nPktOrigAddress 2:5020/9999.1\nDefaultGroups AB\nDefaultROGroups B\n"
       "PktDir /var/spool/in\nPostFlag /var/spool/toss.now\nTearLine Our tear\nNNTPTryFoundTo\n"
       "NNTPDescriptionsInAnsi\nOrigin Our node\nDefaultInternetGate 2:5020/1\n"
       "AreasCfg /etc/fido/areas\nUsersCfg /etc/fido/users\nPlainFido\nNNTPMaxArticleSize 1000\n"
       "NNTPPostingMemory 2000000\nNNTPOverviewCacheSize 300000\n");
  // Host settings are passed empty here; FTNDomain is not checked by this test.
  const TFtnSettings ftn = LoadFtnSettings(cfg, THostSettings{});
  EXPECT_EQ(ftn.FTNAddress.GetAsString(), "2:5020/9999");
  EXPECT_EQ(ftn.PktOrigAddress, "2:5020/9999.1");
  EXPECT_EQ(ftn.PktDir, "/var/spool/in");
  EXPECT_EQ(ftn.PostFlag, "/var/spool/toss.now");
  EXPECT_EQ(ftn.TearLine, "Our tear");
  EXPECT_EQ(ftn.Origin, "Our node");
  EXPECT_EQ(ftn.DefaultInternetGate, "2:5020/1");
  // PlainFido is given without a value and still reads true, because flags go by presence.
  EXPECT_TRUE(ftn.PlainFido);
  const TNewsSettings news = LoadNewsSettings(cfg);
  EXPECT_EQ(news.DefaultGroups, "AB");
  EXPECT_EQ(news.DefaultROGroups, "B");
  EXPECT_TRUE(news.TryFoundTo);
  EXPECT_TRUE(news.DescriptionsInAnsi);
  // The AreasCfg path is stored in SquishCfgName and sets the type to acSquish.
  EXPECT_EQ(news.SquishCfgName, "/etc/fido/areas");
  EXPECT_EQ(news.AreasConfigType, TAreasConfig::acSquish);
  EXPECT_EQ(news.UsersCfgName, "/etc/fido/users");
  EXPECT_EQ(news.MaxArticleSize, 1000u);
  EXPECT_EQ(news.PostingMemory, 2000000u);
  EXPECT_EQ(news.OverviewCacheSize, 300000u);
}

// Memory bounds fall back to their defaults rather than to nothing; an
// overview cache of 0 is the sysop's choice of none.
TEST_F(NNTPLoader, MemoryBoundsDefaults) {
  // The defaults are 64u << 20 = 67108864 bytes of posting memory and 16u << 20 = 16777216 bytes
  // of overview cache. "64M" and "lots" are not numbers and give those defaults. A posting memory
  // of 0 is also replaced, but an overview cache of 0 is kept.
  struct Row {
    const char* label;
    const char* file;
    std::size_t posting;
    std::size_t overview;
  } rows[] = {
      {"absent", "", 64u << 20, 16u << 20},
      {"not numbers", "NNTPPostingMemory 64M\nNNTPOverviewCacheSize lots\n", 64u << 20, 16u << 20},
      {"zero", "NNTPPostingMemory 0\nNNTPOverviewCacheSize 0\n", 64u << 20, 0},
  };
  int n = 0;
  for (const auto& r : rows) {
    // A file of its own each: a rewrite within the same second may keep its stamp.
    const std::string path = dir.File("bounds" + std::to_string(++n) + ".cfg");
    mgtest::WriteFile(path, r.file);
    TTextCfg text;
    text.SetPath(path);
    const TNewsSettings news = LoadNewsSettings(text);
    EXPECT_EQ(news.PostingMemory, r.posting) << r.label;
    EXPECT_EQ(news.OverviewCacheSize, r.overview) << r.label;
  }
}

// The news loader is expected to pick the areas file in the same order as ChooseAreasFile:
// AreasCfg wins whichever line comes first.
TEST_F(NNTPLoader, AreasFileSelection) {
  struct Row {
    const char* label;
    const char* text;
    const char* name;
    TAreasConfig type;
  } rows[] = {
      {"AreasCfg", "AreasCfg a.cfg\n", "a.cfg", TAreasConfig::acSquish},
      {"SquishCfg", "SquishCfg s.cfg\n", "s.cfg", TAreasConfig::acSquish},
      {"FastechoCfg", "FastechoCfg fe.cfg\n", "fe.cfg", TAreasConfig::acFastEcho},
      {"AreasCfg before FastechoCfg", "FastechoCfg fe.cfg\nAreasCfg a.cfg\n", "a.cfg",
       TAreasConfig::acSquish},
      {"AreasCfg before SquishCfg", "SquishCfg s.cfg\nAreasCfg a.cfg\n", "a.cfg",
       TAreasConfig::acSquish},
      {"none", "NNTPPort 1\n", "", TAreasConfig::acFastEcho},
  };
  for (const auto& r : rows) {
    const TNewsSettings news = LoadNewsSettings(Read(r.text));
    EXPECT_EQ(news.SquishCfgName, r.name) << r.label;
    EXPECT_EQ(news.AreasConfigType, r.type) << r.label;
  }
}

// The service with the real news gateway, started on a free port.
struct NNTPService : ::testing::Test {
  mgtest::TTempDir dir;
  // Raw pointer to the server that the factory built; the service owns it through the returned
  // unique_ptr, so it stays valid only while the service lives.
  TgwMgsNNTPServer* made = nullptr;
  // The factory runs when the service is constructed, so made is already set before any Start,
  // which lets a test preload the server's settings.
  TMgsNNTP service{[this] {
    auto server = std::make_unique<TgwMgsNNTPServer>();
    made = server.get();
    return server;
  }};

  // Host settings are handed over before Start because the domain is taken during start. ASSERT_NE
  // here returns only from this helper, not from the calling test.
  void Start(const std::string& text, const THostSettings& host = {}) {
    mgtest::WriteFile(dir.File("main.cfg"), text);
    service.SetHostSettings(host);
    service.Start(dir.File("main.cfg"));
    ASSERT_NE(made, nullptr);
  }
};

TEST_F(NNTPService, LoadsGatewayKeysAndHostDomain) {
  // Port 0 lets the system pick a free port; tests that connect read it back with GetListenPort.
  Start("NNTPPort 0\nDefaultGroups XY\nAreasCfg areas\nFTNDomain fidonet.net\n",
        THostSettings{"example.net"});
  EXPECT_EQ(made->NewsSettings().DefaultGroups, "XY");
  EXPECT_EQ(made->NewsSettings().SquishCfgName, "areas");
  // The host domain example.net is used, not the file's fidonet.net.
  EXPECT_EQ(made->FtnSettings().FTNDomain, "example.net");
  EXPECT_TRUE(made->GetActive());
  service.Stop();
}

// Settings the server already held are replaced as a whole on start: keys missing from the file
// reset to their defaults rather than keeping the old values.
TEST_F(NNTPService, AbsentKeysReplaceWhatTheServerHeld) {
  TNewsSettings held;
  held.DefaultGroups = "*";
  held.TryFoundTo = true;
  held.SquishCfgName = "old";
  held.MaxArticleSize = 10;
  TFtnSettings heldFtn;
  heldFtn.PlainFido = true;
  ASSERT_NE(made, nullptr);  // the factory runs when the service is made
  made->SetNewsSettings(held);
  made->SetFtnSettings(heldFtn);
  Start("NNTPPort 0\n");
  EXPECT_EQ(made->NewsSettings().DefaultGroups, "");
  EXPECT_FALSE(made->NewsSettings().TryFoundTo);
  EXPECT_FALSE(made->FtnSettings().PlainFido);
  EXPECT_EQ(made->NewsSettings().SquishCfgName, "");
  EXPECT_EQ(made->NewsSettings().AreasConfigType, TAreasConfig::acFastEcho);
  // 16u * 1024 * 1024 = 16777216, the article size limit's default.
  EXPECT_EQ(made->NewsSettings().MaxArticleSize, 16u * 1024 * 1024);
}

// A size written with a unit is no number to the key table, which gives the
// key's default; the loader once read it as 0 and refused every article.
TEST_F(NNTPService, ArticleSizeWithAUnitStillAcceptsPostings) {
  // The message-id serial gets a state file inside the temp dir before any posting is made.
  SetupMsgIdSerial(dir.File("marlgate.msgid"));
  mgtest::TJamBuilder{}.WriteBase(dir.File("test"));
  // Maps echo SU.TEST to the JAM base just built; the article's Newsgroups su.test must match it
  // for the post to be gated.
  mgtest::WriteFile(dir.File("areas.cfg"), "EchoArea SU.TEST " + dir.File("test") + " -j -$gA\n");
  fs::create_directory(dir.File("inbound"));
  Start("NNTPPort 0\nNNTPMaxArticleSize 16M\nAddress 2:5020/9999\nPktOrigAddress 2:5020/1\n"
        "DefaultGroups A\nAreasCfg " + dir.File("areas.cfg") + "\nPktDir " + dir.File("inbound") +
        "\n");
  // "16M" is not a number, so the default 16777216 applies.
  EXPECT_EQ(made->NewsSettings().MaxArticleSize, 16777216u);

  TTestClient client(made->GetListenPort());
  EXPECT_EQ(client.ReadLine().substr(0, 4), "200 ");
  client.Send("POST\r\n");
  EXPECT_EQ(client.ReadLine().substr(0, 4), "340 ");
  std::string article =
      "Newsgroups: su.test\r\nFrom: Ivan <ivan@example.com>\r\nSubject: big\r\n\r\n";
  // Each line is 44 bytes including CR LF, so the body is 2000 × 44 = 88000 bytes: under 16777216
  // but large enough that a small limit would refuse it.
  for (int i = 0; i < 2000; ++i) article += "A line of text well over a few bytes long.\r\n";
  client.Send(article + ".\r\n");
  EXPECT_EQ(client.ReadLine(), "240 Article posted successfully\r\n");
  int packets = 0;
  // Exactly one .pkt file in PktDir shows that the accepted post was written out as a packet.
  for (const auto& entry : fs::directory_iterator(dir.File("inbound")))
    packets += entry.path().extension() == ".pkt";
  EXPECT_EQ(packets, 1);
  service.Stop();
}

}  // namespace
