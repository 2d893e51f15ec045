#include "app/mgInit.h"

#include <gtest/gtest.h>

#include "config/TextCfg.h"
#include "e2e/EchoEngine.h"
#include "support/TestSupport.h"

namespace {

struct LoaderFixture : ::testing::Test {
  mgtest::TTempDir dir;
  TTextCfg cfg;
  TEchoServer server;

  void Load(const std::string& text, const TServerKeyNames& names) {
    mgtest::WriteFile(dir.File("main.cfg"), text);
    cfg.SetPath(dir.File("main.cfg"));
    LoadServerKeys(server, cfg, names);
  }
};

TEST_F(LoaderFixture, AbsentKeysReplaceWhatTheServerHeld) {
  server.SetLogLevel(3);
  server.SetLogName("old.log");
  server.SetThreadCacheSize(7);
  server.SetNumSameConnections(4);
  server.SetScriptingEnable(true);
  server.SetHeadersTypeCode(htcPlain);
  Load("NNTPPort 119\n", NNTPServerKeys);
  EXPECT_EQ(server.GetPort(), 119);
  EXPECT_EQ(server.GetLogLevel(), 0);
  EXPECT_EQ(server.GetLogName(), "");
  EXPECT_EQ(server.GetThreadCacheSize(), 0);
  EXPECT_EQ(server.GetTimeOut(), 0);
  EXPECT_EQ(server.GetNumSameConnections(), 0);
  EXPECT_FALSE(server.GetScriptingEnable());
  EXPECT_EQ(server.GetWshTimeout(), 0);
  EXPECT_EQ(server.GetHeadersTypeCode(), htcQuotedPrintable);
  EXPECT_EQ(server.GetIdleTimeout(), 180000);
}

TEST_F(LoaderFixture, EachProtocolReadsItsOwnKeys) {
  const std::string text =
      "NNTPLogFileName nntp.log\nNNTPLogLevel 2\nNNTPPort 1119\nNNTPNumSameConnections 3\n"
      "SMTPLogFileName smtp.log\nSMTPLogLevel 4\nSMTPPort 1025\nSMTPNumSameConnections 5\n"
      "POP3LogFileName pop3.log\nPOP3LogLevel 1\nPOP3Port 1110\nPOP3NumSameConnections 6\n"
      "POP3IdleTimeout 0\nThreadTimeout 60\nThreadCacheSize 9\nWshTimeout 15\nEnableWshSupport\n";
  const struct {
    const char* label;
    const TServerKeyNames& names;
    const char* log;
    int level, port, same, idle;
  } cases[] = {
      {"Nntp", NNTPServerKeys, "nntp.log", 2, 1119, 3, 180000},
      {"Smtp", SMTPServerKeys, "smtp.log", 4, 1025, 5, 300000},
      {"Pop3", POP3ServerKeys, "pop3.log", 1, 1110, 6, 0},
  };
  for (const auto& c : cases) {
    Load(text, c.names);
    EXPECT_EQ(server.GetLogName(), c.log) << c.label;
    EXPECT_EQ(server.GetLogLevel(), c.level) << c.label;
    EXPECT_EQ(server.GetPort(), c.port) << c.label;
    EXPECT_EQ(server.GetNumSameConnections(), c.same) << c.label;
    EXPECT_EQ(server.GetIdleTimeout(), c.idle) << c.label;
    EXPECT_EQ(server.GetTimeOut(), 60000) << c.label;
    EXPECT_EQ(server.GetThreadCacheSize(), 9) << c.label;
    EXPECT_EQ(server.GetWshTimeout(), 15) << c.label;
    EXPECT_TRUE(server.GetScriptingEnable()) << c.label;
  }
}

TEST_F(LoaderFixture, PlainTextInHeadersConcernsNntpAndPop3Only) {
  const struct {
    const char* label;
    const TServerKeyNames& names;
    THeadersTypeCode expected;
  } cases[] = {
      {"Nntp", NNTPServerKeys, htcPlain},
      {"Pop3", POP3ServerKeys, htcPlain},
      {"SmtpUnaffected", SMTPServerKeys, htcQuotedPrintable},
  };
  for (const auto& c : cases) {
    server.SetHeadersTypeCode(htcQuotedPrintable);
    Load("PlainTextInHeaders\n", c.names);
    EXPECT_EQ(server.GetHeadersTypeCode(), c.expected) << c.label;
  }
}

TEST_F(LoaderFixture, IdleTimeoutNotANumberKeepsTheProtocolDefault) {
  const struct {
    const char* label;
    const char* line;
    int expected;
  } cases[] = {
      {"Absent", "", 180000},
      {"Garbage", "NNTPIdleTimeout soon\n", 180000},
      {"Zero", "NNTPIdleTimeout 0\n", 0},
      {"Given", "NNTPIdleTimeout 30\n", 30000},
  };
  for (const auto& c : cases) {
    Load(c.line, NNTPServerKeys);
    EXPECT_EQ(server.GetIdleTimeout(), c.expected) << c.label;
  }
}

TEST_F(LoaderFixture, TimeOutIsComputedIn32Bits) {
  Load("ThreadTimeout 3000000\n", NNTPServerKeys);
  EXPECT_EQ(server.GetTimeOut(), static_cast<int>(3000000u * 1000u));
}

}  // namespace
