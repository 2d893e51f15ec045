/*
 * Tests the reading side of the news gateway over loopback sessions: group-code rights, listings,
 * descriptions, charsets chosen by login or default code page, articles rendered from JAM and
 * Squish bases, made-up Message-IDs, logins and config files that vanish while the server runs.
 * The fixture writes the bases and config files into a scratch folder and leaves the server
 * closed. Connect opens the server when it is not already running, so a test can change settings
 * before the first session or after Close. Two static helpers, GroupsAllow and GroupsReadOnly, are
 * checked without a server.
 */
#include "gateway/gwMgsNNTPServerThread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "gateway/gwMgsNNTPServer.h"
#include "support/JamBuilder.h"
#include "support/NewsTestNode.h"
#include "support/SquishWriter.h"
#include "support/TestClient.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

namespace {

using mgtest::TJamBuilder;
using mgtest::TSquishTestMsg;
using mgtest::TSquishWriter;

// "Привет" in the three character sets.
const std::string HelloOem = "\x8F\xE0\xA8\xA2\xA5\xE2";
const std::string HelloKoi = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string HelloAnsi = "\xCF\xF0\xE8\xE2\xE5\xF2";

// A node with a JAM echo (group A), a Squish echo (group B), an echo without
// group code, one of group C, a passthrough area and a users file.
class NewsGateway : public ::testing::Test {
protected:
  void SetUp() override {
    TJamBuilder jam;
    auto first = mgtest::JamEcho("Ivan Petrov", "All", HelloOem, "2:5020/1.3 0000abcd", "Line one\rLine two\r");
    // The RFC-X-Mailer subfield comes out as the "X-Mailer: Test Mailer" header. The RFC-Date
    // subfield does not appear among the headers ArticleRenderedFromJamMessage expects.
    first.Subfields.push_back({2000, "RFC-X-Mailer: Test Mailer"});
    first.Subfields.push_back({2000, "RFC-Date: never shown"});
    jam.Messages.push_back(first);
    auto second = mgtest::JamEcho("John Smith", "Ivan Petrov", "Re: hello", "", ".\r..dots\r");
    second.Subfields.push_back({2000, "REPLYADDR: john@example.com"});
    jam.Messages.push_back(second);
    // An empty text must come out as one empty body line when read with BODY 12.
    jam.Messages.push_back(mgtest::JamEcho("Third", "All", "third", "2:5020/1 00000003", ""));
    // The three messages are numbered 10, 11 and 12.
    jam.BaseMsgNum = 10;
    WriteJam(jam, "jamecho");

    TSquishWriter sq;
    TSquishTestMsg m;
    m.From = "Squish Author";
    m.Subj = HelloOem;
    // The kludges are separated by \x01. REPLY points at the first JAM message, so it becomes that
    // message's References header.
    m.Control = "\x01MSGID: 2:5020/2 12345678\x01REPLY: 2:5020/1.3 0000abcd";
    // The SEEN-BY and PATH lines move to trailing X-FTN headers. Only "Body ..." is left as text,
    // which gives "Lines: 1".
    m.Text = "Body " + HelloOem + "\rSEEN-BY: 5020/1 2\rSEEN-BY: 5020/3\r\x01PATH: 5020/2\r";
    // UMsgId 100 is the article number: GROUP sq.echo replies "100 100".
    m.UMsgId = 100;
    sq.Messages.push_back(m);
    sq.WriteBase(Dir.File("sqecho"));
    WriteJam(TJamBuilder{}, "nogroup");
    WriteJam(TJamBuilder{}, "secret");

    // -$n sets the description, and -$ without -j marks the Squish base. PASS.ECHO and NETMAIL are
    // never offered as groups, and NO.GROUP has no code.
    mgtest::WriteFile(Dir.File("areas.cfg"),
                      "EchoArea JAM.ECHO " + Dir.File("jamecho") + " -j -$gA -$n\"Jam " + HelloOem + "\"\n" +
                          "EchoArea SQ.ECHO " + Dir.File("sqecho") + " -$ -$gB\n" +
                          "EchoArea NO.GROUP " + Dir.File("nogroup") + " -j\n" +
                          "EchoArea SECRET.ECHO " + Dir.File("secret") + " -j -$gC\n" +
                          "EchoArea PASS.ECHO Passthrough -0\n" +
                          "NetArea NETMAIL " + Dir.File("netmail") + "\n");
    // In the Logins test the first user sees C as usable and SQ.ECHO (group B) with posting flag
    // n. The entry without a password accepts USER but never PASS.
    mgtest::WriteFile(Dir.File("users.cfg"),
                      "link 2:5020/9999.1 ~\"Ivan Petrov\" #secret $ABC $-B &ANSI\n"
                      "link 2:5020/9999.2 ~oem #pw $* &OEM\n"
                      "link 2:5020/9999.3 ~nopass $*\n");
    mgtest::EditSettings(server, [&](TgwServerSettings& s) {
      s.Port = 0;
      s.HeadersTypeCode = htcPlain;
    });
    // "AB#0" lets anonymous sessions read A, B and the area without a code. "B" shows SQ.ECHO as
    // read-only ("n") in LIST.
    server.SetNewsSettings(mgtest::TestNodeNews(Dir, "AB#0", "B"));
    TFtnSettings ftn;
    ftn.FTNAddress.SetAsString("2:5020/9999");
    ftn.FTNDomain = "fidonet.org";
    server.SetFtnSettings(ftn);
  }
  void TearDown() override { server.Close(); }

  void WriteJam(TJamBuilder b, const std::string& stem) { b.WriteBase(Dir.File(stem)); }

  TTestClient& Connect() {
    if (!server.GetActive()) server.Open();
    client = std::make_unique<TTestClient>(server.GetListenPort());
    // The greeting is stored so that FilesGoneWhileRunning can check the 400 and 200 banners.
    greeting = client->Line();
    return *client;
  }
  std::string Ask(const std::string& command) { return client->Ask(command); }
  std::vector<std::string> Block() { return client->Block(); }
  std::string HeaderOf(const std::vector<std::string>& lines, const std::string& name) {
    for (const auto& l : lines)
      if (l.starts_with(name + ": ")) return l.substr(name.size() + 2);
    return "<none>";
  }

  mgtest::TTempDir Dir;
  TgwMgsNNTPServer server;
  std::unique_ptr<TTestClient> client;
  std::string greeting;
};

TEST(NewsGatewayRights, GroupCodes) {
  struct Row {
    const char* label;
    const char* groups;
    std::uint8_t code;
    // hashForm decides whether "#n" codes and the "#0" no-code entry count. Without it, "#65" and
    // "#0" match nothing.
    bool hashForm;
    bool allowed;
  } rows[] = {
      {"code listed", "AB", 'A', true, true},
      {"code not listed", "AB", 'C', true, false},
      {"asterisk allows all", "*", 'Z', false, true},
      {"asterisk allows no code", "*", 0, false, true},
      {"no code needs #0", "AB#0", 0, true, true},
      {"#0 ignored without hash form", "AB#0", 0, false, false},
      {"no code not matched by letters", "AB", 0, true, false},
      {"#65 names A", "#65", 'A', true, true},
      {"#065 names A", "#065", 'A', true, true},
      {"#65 not in plain form", "#65", 'A', false, false},
      {"high codes never match #", "#200", 200, true, false},
      {"negative # names a high code", "#-56", 200, true, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(TgwMgsNNTPServerThread::GroupsAllow(r.groups, r.code, r.hashForm), r.allowed) << r.label;

  struct RoRow {
    const char* label;
    const char* groups;
    std::uint8_t code;
    bool readOnly;
  } roRows[] = {
      {"listed", "A", 'A', true},
      {"other", "A", 'B', false},
      {"asterisk", "*", 'B', true},
      {"no code only by asterisk", "A", 0, false},
      {"no code with asterisk", "*", 0, true},
  };
  for (const auto& r : roRows)
    EXPECT_EQ(TgwMgsNNTPServerThread::GroupsReadOnly(r.groups, r.code), r.readOnly) << r.label;
}

// A file gone while the server runs: without the areas file there is no
// service and each client is told so; without the users file reading goes
// on and nobody logs in. Each change is logged once; the files' return
// brings the service back.
TEST_F(NewsGateway, FilesGoneWhileRunning) {
  // Even at log level 1 the file-state changes are logged; the counts below depend on that.
  mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.LogLevel = 1; });
  TLogCapture log{server};
  // The two files are read now so each row can put them back.
  const std::string areas = mgtest::ReadFile(Dir.File("areas.cfg"));
  const std::string users = mgtest::ReadFile(Dir.File("users.cfg"));
  const struct {
    const char* label;
    const char* file;
    const char* greeting;
    const char* logged;
  } rows[] = {
      {"areas file gone", "areas.cfg", "400 Service temporarily unavailable: areas file cannot be read",
       "The areas file cannot be read: Unable open file '"},
      {"users file gone", "users.cfg", "200 ", "The users file cannot be read: Unable open file '"},
  };
  for (const auto& r : rows) {
    std::filesystem::remove(Dir.File(r.file));
    // Two sessions meet each missing file, yet each change must be logged only once.
    for (int i = 0; i < 2; ++i) {
      Connect();
      EXPECT_TRUE(greeting.starts_with(r.greeting)) << r.label << ": " << greeting;
      if (greeting.starts_with("400")) {
        // After the 400 banner the server closes the connection, which the client reports as
        // "<closed>".
        EXPECT_EQ(client->Line(), "<closed>") << r.label;
        continue;
      }
      ASSERT_EQ(Ask("LIST"), "215 information follows") << r.label;
      EXPECT_FALSE(Block().empty()) << r.label;
      EXPECT_EQ(Ask("AUTHINFO USER oem"), "381 More authentication information required") << r.label;
      // With the users file gone the name is still accepted, but no password can succeed.
      EXPECT_EQ(Ask("AUTHINFO PASS pw"), "481 Authentication failed") << r.label;
    }
    client.reset();
    // The server is closed before counting, so every log line has arrived.
    server.Close();
    EXPECT_EQ(log.Count(r.logged), 1) << r.label;
    mgtest::WriteFile(Dir.File("areas.cfg"), areas);
    mgtest::WriteFile(Dir.File("users.cfg"), users);
  }
  Connect();
  EXPECT_TRUE(greeting.starts_with("200 ")) << greeting;
  EXPECT_EQ(Ask("AUTHINFO USER oem"), "381 More authentication information required");
  EXPECT_EQ(Ask("AUTHINFO PASS pw"), "281 Authentication accepted");
  client.reset();
  server.Close();
  // The capture ends with this test; the fixture's close must not reach it.
  server.OnLogEvent = nullptr;
  EXPECT_EQ(log.Count("The areas file can be read again"), 1);
  EXPECT_EQ(log.Count("The users file can be read again"), 1);
}

TEST_F(NewsGateway, ListShowsUsableGroupsWithPostingFlag) {
  Connect();
  EXPECT_TRUE(greeting.starts_with("200 ")) << greeting;
  ASSERT_EQ(Ask("LIST"), "215 information follows");
  // Groups are listed in tag order (JAM, NO, SQ), not in areas.cfg order. An empty base shows "0
  // 0", and the read-only SQ.ECHO carries "n".
  EXPECT_EQ(Block(), (std::vector<std::string>{"JAM.ECHO 12 10 y", "NO.GROUP 0 0 y", "SQ.ECHO 100 100 n"}));
  EXPECT_EQ(Ask("GROUP secret.echo"), "411 No such news group");
  EXPECT_EQ(Ask("GROUP pass.echo"), "411 No such news group");
  EXPECT_EQ(Ask("GROUP netmail"), "411 No such news group");
  EXPECT_EQ(Ask("GROUP jam.echo"), "211 3 10 12 jam.echo group selected");
  // LIST NEWSGROUPS also names SECRET.ECHO, which this anonymous session cannot select.
  ASSERT_EQ(Ask("LIST NEWSGROUPS"), "215 information follows");
  // Descriptions are sent in KOI8-R; the tag stands in for a missing one.
  EXPECT_EQ(Block(), (std::vector<std::string>{"JAM.ECHO Jam " + HelloKoi, "NO.GROUP NO.GROUP",
                                               "SECRET.ECHO SECRET.ECHO", "SQ.ECHO SQ.ECHO"}));
}

TEST_F(NewsGateway, DescriptionsInAnsi) {
  TNewsSettings news = server.NewsSettings();
  news.DescriptionsInAnsi = true;
  server.SetNewsSettings(news);
  Connect();
  ASSERT_EQ(Ask("LIST NEWSGROUPS JAM.*"), "215 information follows");
  EXPECT_EQ(Block(), (std::vector<std::string>{"JAM.ECHO Jam " + HelloAnsi}));
}

TEST_F(NewsGateway, ClientsWithoutLoginReadTheDefaultCodePage) {
  const std::string helloUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  struct Row {
    const char* label;
    TClientCodePage page;
    bool descriptionsInAnsi;
    std::string description;
    std::string charset;
  } rows[] = {
      {"KOI8-R", TClientCodePage::Koi8, false, HelloKoi, "koi8-r"},
      {"ANSI", TClientCodePage::Ansi, false, HelloAnsi, "windows-1251"},
      {"OEM", TClientCodePage::Oem, false, HelloOem, "ibm866"},
      {"OEM with descriptions in ANSI", TClientCodePage::Oem, true, HelloAnsi, "ibm866"},
      {"UTF-8, whatever the ANSI setting", TClientCodePage::Utf8, true, helloUtf8, "utf-8"},
  };
  for (const auto& r : rows) {
    // The server is closed before its settings change, so Connect starts it with this row's code
    // page.
    server.Close();
    mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.DefaultCodePage = r.page; });
    TNewsSettings news = server.NewsSettings();
    news.DescriptionsInAnsi = r.descriptionsInAnsi;
    server.SetNewsSettings(news);
    Connect();
    ASSERT_EQ(Ask("LIST NEWSGROUPS JAM.*"), "215 information follows") << r.label;
    EXPECT_EQ(Block(), (std::vector<std::string>{"JAM.ECHO Jam " + r.description})) << r.label;
    Ask("GROUP jam.echo");
    ASSERT_TRUE(Ask("HEAD 10").starts_with("221 ")) << r.label;
    const auto head = Block();
    EXPECT_EQ(HeaderOf(head, "Content-Type"), "text/plain; charset=" + r.charset) << r.label;
    Ask("QUIT");
  }
}

TEST_F(NewsGateway, ArticleRenderedFromJamMessage) {
  Connect();
  Ask("GROUP jam.echo");
  ASSERT_EQ(Ask("ARTICLE 10"), "220 10 <0000abcd@p3.f1.n5020.z2.fidonet.org> Article retrieved, text follows");
  auto lines = Block();
  // There are at least 14 lines: Path, twelve further header lines including the blank separator,
  // and then the body.
  ASSERT_GE(lines.size(), 14u);
  EXPECT_TRUE(lines[0].starts_with("Path: ")) << lines[0];
  // No TZUTC kludge: the node's own zone.
  EXPECT_TRUE(lines[7].starts_with("Date: Tue, 14 Nov 2023 22:13:20 ")) << lines[7];
  lines.erase(lines.begin() + 7);
  std::vector<std::string> head(lines.begin() + 1, lines.begin() + 13);
  EXPECT_EQ(head, (std::vector<std::string>{
                      "Distribution: fido7",
                      "From: \"Ivan Petrov\" <Ivan_Petrov@p3.f1.n5020.z2.fidonet.org>",
                      "X-Comment-To: All",
                      "Newsgroups: jam.echo",
                      "Subject: " + HelloKoi,
                      "Message-ID: <0000abcd@p3.f1.n5020.z2.fidonet.org>",
                      "Lines: 2",
                      "MIME-Version: 1.0",
                      "Content-Type: text/plain; charset=koi8-r",
                      "Content-Transfer-Encoding: 8bit",
                      "X-Mailer: Test Mailer",
                      "",
                  }));
  // The body's two lines are followed by an empty line, while the Lines header still says 2.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 13, lines.end()),
            (std::vector<std::string>{"Line one", "Line two", ""}));
}

TEST_F(NewsGateway, ReplyAddressAndDotLines) {
  Connect();
  Ask("GROUP jam.echo");
  ASSERT_TRUE(Ask("ARTICLE 11").starts_with("220 11 <area.JAM.ECHO.11@fidonet.org>"));
  auto lines = Block();
  // The REPLYADDR kludge replaces the FTN-derived address in From.
  EXPECT_EQ(HeaderOf(lines, "From"), "\"John Smith\" <john@example.com>");
  EXPECT_EQ(HeaderOf(lines, "X-Comment-To"), "Ivan Petrov");
  // Sent stuffed; the client's unstuffing gives back "." and "..dots".
  std::vector<std::string> body(lines.end() - 3, lines.end());
  EXPECT_EQ(body, (std::vector<std::string>{"..", "...dots", ""}));
  ASSERT_EQ(Ask("BODY 12"), "222 12 <00000003@p0.f1.n5020.z2.fidonet.org> Article retrieved - body follows");
  EXPECT_EQ(Block(), (std::vector<std::string>{""}));  // an empty text is one empty line
}

TEST_F(NewsGateway, MessageWithoutMsgIdHasStableFindableId) {
  Connect();
  Ask("GROUP jam.echo");
  EXPECT_EQ(Ask("STAT 11"), "223 11 <area.JAM.ECHO.11@fidonet.org> Article retrieved - statistics only");
  EXPECT_EQ(Ask("STAT <area.JAM.ECHO.11@fidonet.org>"),
            "223 11 <area.JAM.ECHO.11@fidonet.org> Article retrieved - statistics only");
  EXPECT_EQ(Ask("STAT <0000abcd@p3.f1.n5020.z2.fidonet.org>"),
            "223 10 <0000abcd@p3.f1.n5020.z2.fidonet.org> Article retrieved - statistics only");
  // Message 99 does not exist, so its made-up id is not found.
  EXPECT_EQ(Ask("STAT <area.JAM.ECHO.99@fidonet.org>"), "430 no such article found");
  // The Squish message has a real MSGID, so no made-up id resolves to it.
  EXPECT_EQ(Ask("STAT <area.SQ.ECHO.100@fidonet.org>"), "430 no such article found");
  EXPECT_EQ(Ask("STAT <nothing@nowhere>"), "430 no such article found");
  ASSERT_EQ(Ask("XOVER 11"), "224 data follows");
  auto over = Block();
  ASSERT_EQ(over.size(), 1u);
  EXPECT_NE(over[0].find("\t<area.JAM.ECHO.11@fidonet.org>\t"), std::string::npos) << over[0];
}

TEST_F(NewsGateway, SquishArticleTrailerAndReferences) {
  Connect();
  ASSERT_EQ(Ask("GROUP sq.echo"), "211 1 100 100 sq.echo group selected");
  ASSERT_EQ(Ask("HEAD 100"), "221 100 <12345678@p0.f2.n5020.z2.fidonet.org> Article retrieved - head follows");
  auto head = Block();
  // References comes from the Squish REPLY kludge.
  EXPECT_EQ(HeaderOf(head, "References"), "<0000abcd@p3.f1.n5020.z2.fidonet.org>");
  EXPECT_EQ(HeaderOf(head, "Lines"), "1");
  // The header's date text stands in for a written date the base left empty.
  EXPECT_TRUE(HeaderOf(head, "Date").starts_with("Mon, 01 Jan 2024 12:00:00 ")) << HeaderOf(head, "Date");
  // The last three header lines are the trailer lines moved from the body.
  std::vector<std::string> tail(head.end() - 3, head.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"X-FTN-Seen-By: 5020/1 2", "X-FTN-Seen-By: 5020/3",
                                            "X-FTN-Path: 5020/2"}));
  ASSERT_TRUE(Ask("ARTICLE 100").starts_with("220 "));
  std::size_t octets = 0;
  // Each received line is counted with its CR LF, giving the size in octets that the overview's
  // byte field must equal.
  for (const auto& line : Block()) octets += line.size() + 2;
  // "1-" is an open range, which still returns only message 100.
  ASSERT_EQ(Ask("XOVER 1-"), "224 data follows");
  auto over = Block();
  ASSERT_EQ(over.size(), 1u);
  // The same address as the article's, the date as the article's, and the
  // article's size in octets as this session receives it.
  EXPECT_EQ(over[0], "100\t" + HelloKoi + "\t\"Squish Author\" <Squish_Author@p0.f2.n5020.z2.fidonet.org>\t" +
                         HeaderOf(head, "Date") + "\t<12345678@p0.f2.n5020.z2.fidonet.org>\t" +
                         "<0000abcd@p3.f1.n5020.z2.fidonet.org>\t" + std::to_string(octets) + "\t4");
}

TEST_F(NewsGateway, Logins) {
  Connect();
  struct Row {
    const char* label;
    const char* command;
    const char* reply;
  } rows[] = {
      {"no name", "AUTHINFO USER", "281 No username. Default permission granted"},
      {"entry without a password", "AUTHINFO USER nopass", "381 More authentication information required"},
      {"empty password", "AUTHINFO PASS", "481 Authentication failed"},
      {"entry without a password again", "AUTHINFO USER nopass", "381 More authentication information required"},
      {"blank password", "AUTHINFO PASS  ", "481 Authentication failed"},
      {"name", "AUTHINFO USER ivan petrov", "381 More authentication information required"},
      {"wrong password", "AUTHINFO PASS wrong", "481 Authentication failed"},
      {"name again", "AUTHINFO USER ivan petrov", "381 More authentication information required"},
      {"password case matters", "AUTHINFO PASS SECRET", "481 Authentication failed"},
      {"and once more", "AUTHINFO USER ivan petrov", "381 More authentication information required"},
      {"right password", "AUTHINFO PASS secret", "281 Authentication accepted"},
  };
  // After each failed PASS, the next row sends USER again before trying another password.
  for (const auto& r : rows) EXPECT_EQ(Ask(r.command), r.reply) << r.label;
  // The user's rights: C now usable, B read-only, no-code area gone.
  ASSERT_EQ(Ask("LIST"), "215 information follows");
  // After the login C is usable, SQ.ECHO keeps flag n and NO.GROUP is gone, since this user has no
  // #0.
  EXPECT_EQ(Block(), (std::vector<std::string>{"JAM.ECHO 12 10 y", "SECRET.ECHO 0 0 y", "SQ.ECHO 100 100 n"}));
  // The user's ANSI code page.
  Ask("GROUP jam.echo");
  ASSERT_TRUE(Ask("HEAD 10").starts_with("221 "));
  EXPECT_EQ(HeaderOf(Block(), "Subject"), HelloAnsi);
  // No second login: the first stays in force.
  EXPECT_EQ(Ask("AUTHINFO USER ivan petrov"), "502 Already authenticated");
  EXPECT_EQ(Ask("AUTHINFO PASS bad"), "502 Already authenticated");
  ASSERT_TRUE(Ask("HEAD 10").starts_with("221 "));
  EXPECT_EQ(HeaderOf(Block(), "Subject"), HelloAnsi);
}

TEST_F(NewsGateway, CharsetModes) {
  struct Row {
    const char* label;
    std::vector<std::string> login;
    std::string subject;
  } rows[] = {
      {"anonymous gets KOI8-R", {}, HelloKoi},
      {"OEM user gets the base's bytes", {"AUTHINFO USER oem", "AUTHINFO PASS pw"}, HelloOem},
      {"ANSI user gets CP1251", {"AUTHINFO USER Ivan Petrov", "AUTHINFO PASS secret"}, HelloAnsi},
  };
  for (const auto& r : rows) {
    Connect();
    for (const auto& c : r.login) Ask(c);
    Ask("GROUP sq.echo");
    ASSERT_TRUE(Ask("ARTICLE 100").starts_with("220 ")) << r.label;
    auto lines = Block();
    EXPECT_EQ(HeaderOf(lines, "Subject"), r.subject) << r.label;
    // The body starts after the first empty line, and its first line must be converted the same
    // way as the subject.
    auto body = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(body, lines.end());
    EXPECT_EQ(*(body + 1), "Body " + r.subject) << r.label;
    Ask("QUIT");
  }
}

TEST_F(NewsGateway, EncodedHeadersWhenNotPlain) {
  mgtest::EditSettings(server, [&](TgwServerSettings& s) {
    s.HeadersTypeCode = htcQuotedPrintable;
  });
  Connect();
  Ask("GROUP jam.echo");
  ASSERT_TRUE(Ask("HEAD 10").starts_with("221 "));
  const std::string subject = HeaderOf(Block(), "Subject");
  // Either case of the charset name is accepted in the encoded word.
  EXPECT_TRUE(subject.starts_with("=?koi8-r?") || subject.starts_with("=?KOI8-R?")) << subject;
}

TEST_F(NewsGateway, ListSeesBaseGrowAndShrink) {
  Connect();
  ASSERT_EQ(Ask("LIST ACTIVE JAM.ECHO"), "215 information follows");
  EXPECT_EQ(Block(), (std::vector<std::string>{"JAM.ECHO 12 10 y"}));
  TJamBuilder more;
  more.BaseMsgNum = 10;
  // The rewritten base holds five messages numbered 10 to 14. The same session must see them
  // without reselecting.
  for (int i = 0; i < 5; ++i) more.Messages.push_back(mgtest::JamEcho("A", "B", "s", "", "t\r"));
  WriteJam(more, "jamecho");
  ASSERT_EQ(Ask("LIST ACTIVE JAM.ECHO"), "215 information follows");
  EXPECT_EQ(Block(), (std::vector<std::string>{"JAM.ECHO 14 10 y"}));
  EXPECT_EQ(Ask("GROUP jam.echo"), "211 5 10 14 jam.echo group selected");
}

TEST_F(NewsGateway, NewNewsNewestFirstStoppingAtOlder) {
  TJamBuilder b;
  for (std::uint32_t i = 0; i < 4; ++i) {
    auto m = mgtest::JamEcho("A", "B", "s", "2:5020/1 0000000" + std::to_string(i + 1), "t\r");
    m.DateReceived = 1700000000 + i * 86400;  // 14 to 17 Nov 2023, arrival order
    b.Messages.push_back(m);
  }
  WriteJam(b, "jamecho");
  Connect();
  // Arrival stamps are local time; the request is read in local time too.
  ASSERT_EQ(Ask("NEWNEWS jam.echo 231115 221320"), "230 New news follows");
  EXPECT_EQ(Block(), (std::vector<std::string>{"<00000004@p0.f1.n5020.z2.fidonet.org>",
                                               "<00000003@p0.f1.n5020.z2.fidonet.org>",
                                               "<00000002@p0.f1.n5020.z2.fidonet.org>"}));
  // Across two groups, a date later than every stamp gives an empty list.
  ASSERT_EQ(Ask("NEWNEWS jam.echo,sq.echo 301231 000000"), "230 New news follows");
  EXPECT_TRUE(Block().empty());
}

TEST_F(NewsGateway, BrokenBaseIsLeftOutNotFatal) {
  std::filesystem::create_directories(Dir.File("dir"));
  mgtest::WriteFile(Dir.File("areas.cfg"), "EchoArea GOOD " + Dir.File("jamecho") + " -j -$gA\n" +
                                               "EchoArea BROKEN " + Dir.File("gone/nowhere/base") + " -j -$gA\n");
  Connect();
  ASSERT_EQ(Ask("LIST"), "215 information follows");
  // The base under missing folders is left out of the list, and the other group still works.
  EXPECT_EQ(Block(), (std::vector<std::string>{"GOOD 12 10 y"}));
  EXPECT_EQ(Ask("GROUP broken"), "411 No such news group");
  EXPECT_EQ(Ask("GROUP good"), "211 3 10 12 good group selected");
}

}  // namespace

namespace {

TEST_F(NewsGateway, OverviewFollowsBaseChangesAndLoginCharset) {
  Connect();
  Ask("GROUP jam.echo");
  ASSERT_EQ(Ask("XOVER 10"), "224 data follows");
  auto before = Block();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_NE(before[0].find("\t" + HelloKoi + "\t"), std::string::npos) << before[0];
  // Same request again: the same record (kept from the first).
  ASSERT_EQ(Ask("XOVER 10"), "224 data follows");
  // A repeated request returns the same record as the first.
  EXPECT_EQ(Block(), before);
  // The user reads CP1251: the open group's records follow.
  Ask("AUTHINFO USER Ivan Petrov");
  ASSERT_EQ(Ask("AUTHINFO PASS secret"), "281 Authentication accepted");
  // Without a new GROUP command, the group's records switch to the logged-in user's CP1251.
  ASSERT_EQ(Ask("XOVER 10"), "224 data follows");
  auto ansi = Block();
  ASSERT_EQ(ansi.size(), 1u);
  EXPECT_NE(ansi[0].find("\t" + HelloAnsi + "\t"), std::string::npos) << ansi[0];
  // The tosser rewrites the base: the next GROUP sees the new texts.
  TJamBuilder changed;
  changed.BaseMsgNum = 10;
  changed.Messages.push_back(mgtest::JamEcho("New Author", "All", "new subject", "", "t\r"));
  WriteJam(changed, "jamecho");
  // Selecting the group again re-reads the rewritten base, so the old records are dropped.
  Ask("GROUP jam.echo");
  ASSERT_EQ(Ask("XOVER 10"), "224 data follows");
  auto after = Block();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].starts_with("10\tnew subject\t\"New Author\"")) << after[0];
}

}  // namespace

namespace {

TEST(NewsGatewayIds, MadeUpMessageIds) {
  struct Row {
    const char* label;
    const char* tag;
    std::int32_t number;
    const char* id;
  } rows[] = {
      {"plain tag", "RU.FIDONET", 5, "<area.RU.FIDONET.5@fidonet.org>"},
      {"case kept", "Ru.Local", 12, "<area.Ru.Local.12@fidonet.org>"},
      {"characters a Message-ID cannot hold", "A<B>@C D", 1, "<area.A_B__C_D.1@fidonet.org>"},
      {"8-bit tag", "\x8F\xE0\xA8", 7, "<area.___.7@fidonet.org>"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(TgwMgsNNTPServerThread::SyntheticMessageId(r.tag, r.number, "fidonet.org"), r.id) << r.label;
}

}  // namespace
