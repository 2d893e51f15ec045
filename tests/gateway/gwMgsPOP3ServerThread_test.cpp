/*
 * Runs a POP3 gateway that serves stored FTN netmail (.msg files) to the users listed in a users
 * file, and checks what each client sees over the wire. The fixture writes the users file and
 * settings; Start pushes the POP3 settings and opens the server, and Login, Subjects, Retrieve and
 * Uidls drive a test client through the protocol. Tests that change settings call Close, edit
 * them, then Start again, because settings are applied only at Start. The cases cover which
 * letters each user is offered, refused logins, the users file vanishing, header and body
 * rendering, code pages, sizes, UIDL stability, deletion with an optional trash folder, letters
 * changing under a session, and file attaches kept inside the attach folder.
 */
#include "gateway/gwMgsPOP3ServerThread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "gateway/NetmailLetter.h"
#include "gateway/gwMgsPOP3Server.h"
#include "support/StoredMsgBuilder.h"
#include "support/TestClient.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using mgtest::TStoredMsg;

namespace {

const std::string HelloOem = "\x8F\xE0\xA8\xA2\xA5\xE2";    // "Привет" in CP866
const std::string HelloKoi = "\xF0\xD2\xC9\xD7\xC5\xD4";    // in KOI8-R
const std::string HelloAnsi = "\xCF\xF0\xE8\xE2\xE5\xF2";   // in CP1251

// A netmail to a point of the node 2:5020/9999 (0 = the node itself).
TStoredMsg ToPoint(int point, const std::string& subject, const std::string& text = "Hello\r") {
  // The INTL kludge sets the destination to 2:5020/9999, and TOPT adds the point only when it is
  // nonzero. The MSGID serial is 1000 plus the subject length, so "for ivan" (8 chars) gives
  // "1008abc", and two letters with the same subject get the same MSGID.
  TStoredMsg m;
  m.Subj = subject;
  m.Body = "\x01INTL 2:5020/9999 2:5020/1\r";
  if (point != 0) m.Body += "\x01TOPT " + std::to_string(point) + "\r";
  m.Body += "\x01MSGID: 2:5020/1 " + std::to_string(1000 + subject.size()) + "abc\r" + text;
  return m;
}

// A node 2:5020/9999 with its users, a netmail folder, a trash folder and an
// inbound for file attaches, served by a running gateway.
class POP3Gateway : public ::testing::Test {
protected:
  // In the users file, "~Sysop" has no address, so it is the node's own user. "~Empty" has no
  // password, and "&ANSI" and "&OEM" pick a code page. Port 0 leaves the port to the system, so
  // clients connect through GetListenPort.
  void SetUp() override {
    fs::create_directories(netmail);
    fs::create_directories(inbound);
    mgtest::WriteFile(dir.File("users.cfg"),
                      "link 2:5020/9999.1 ~Ivan #secret\n"
                      "link 2:5020/9999.2 ~Petr #pw &ANSI\n"
                      "link  ~Sysop #sys &OEM\n"
                      "link 2:5020/9999.3 ~Empty\n");
    users.SetPath(dir.File("users.cfg"));
    settings.FTNAddress.SetAsString("2:5020/9999");
    settings.AttachPath = inbound;
    server.SetUsers(&users);
    mgtest::EditSettings(server, [&](TgwServerSettings& s) {
      s.Port = 0;
      s.BoxesPath = netmail;
      s.LogLevel = 1;
    });
  }
  // The log capture goes before the server: no session may log into it then.
  void TearDown() override { server.Close(); }
  // Settings are handed over before Open, so the row loops below must Close, change settings, and
  // call Start again for a change to take effect.
  void Start() {
    server.SetPOP3Settings(settings);
    server.Open();
  }
  void Put(const std::string& name, const TStoredMsg& m) {
    mgtest::WriteFile(netmail + "/" + name, mgtest::StoredMsgBytes(m));
  }
  // The greeting line is read and discarded first. USER is answered with the name upper-cased in
  // ASCII, so "Ivan" expects "+OK Mailbox IVAN was founded". Refusal tests pass the expected error
  // as want.
  std::unique_ptr<TTestClient> Login(const std::string& user, const std::string& password,
                                     const std::string& want = "+OK Maildrop locked and ready") {
    auto c = std::make_unique<TTestClient>(server.GetListenPort());
    c->Line();
    EXPECT_EQ(c->Ask("USER " + user), "+OK Mailbox " + UpperAscii(user) + " was founded");
    EXPECT_EQ(c->Ask("PASS " + password), want) << user;
    return c;
  }
  static std::string UpperAscii(std::string s) {
    // Only a–z are shifted, so bytes above 0x7F in any code page pass through unchanged.
    for (auto& ch : s)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    return s;
  }
  // The Subject line of every letter in the maildrop, in order.
  static std::vector<std::string> Subjects(TTestClient& c) {
    std::vector<std::string> subjects;
    const std::string stat = c.Ask("STAT");
    // A STAT reply looks like "+OK 2 345". substr(4) drops "+OK " and stoi stops at the space,
    // giving the count 2.
    const int count = std::stoi(stat.substr(4));
    for (int n = 1; n <= count; ++n) {
      // TOP n 0 returns headers only, so the Subject lines are gathered without fetching bodies.
      EXPECT_EQ(c.Ask("TOP " + std::to_string(n) + " 0"), "+OK ");
      for (const auto& line : c.Block())
        if (line.starts_with("Subject: ")) subjects.push_back(line.substr(9));
    }
    return subjects;
  }
  static std::string Retrieve(TTestClient& c, int n) {
    c.Send("RETR " + std::to_string(n) + "\r\n");
    const std::string status = c.ReadLine();
    // A failed RETR returns its status line, so callers can compare the result directly against
    // "-ERR ...".
    if (!status.starts_with("+OK ")) return status;
    std::string text;
    for (const auto& line : c.ReadMultiLine()) text += line;
    return text;
  }
  static std::vector<std::string> Uidls(TTestClient& c) {
    c.Ask("UIDL");
    std::vector<std::string> ids;
    // Each UIDL line is "number id", and everything after the first space is kept as the id.
    for (const auto& line : c.Block()) ids.push_back(line.substr(line.find(' ') + 1));
    return ids;
  }

  mgtest::TTempDir dir;
  // These two paths are built from dir, so dir must stay declared above them.
  std::string netmail = dir.File("netmail");
  std::string inbound = dir.File("inbound");
  TgwUsers users;
  TPOP3Settings settings;
  TgwMgsPOP3Server server;
  TLogCapture log{server};
};

TEST_F(POP3Gateway, EachUserSeesOnlyTheirNetmail) {
  Put("1.msg", ToPoint(1, "for ivan"));
  Put("2.msg", ToPoint(2, "for petr"));
  Put("3.msg", [] {
    auto m = ToPoint(0, "for the node");
    m.To = "Sysop";
    return m;
  }());
  Put("4.msg", [] {
    auto m = ToPoint(1, "held for ivan");
    // Attribute bit 0x0200 is the one HoldFlagsMask hides below. 5.msg is addressed to zone 1,
    // 6.msg is in transit to another node, and 7.msg takes zone 1 from its header. None of the
    // three reach any row.
    m.Attr |= 0x0200;
    return m;
  }());
  Put("5.msg", [] {
    auto m = ToPoint(1, "other zone");
    m.Body = "\x01INTL 1:5020/9999 2:5020/1\r\x01TOPT 1\rHi\r";
    return m;
  }());
  Put("6.msg", [] {
    auto m = ToPoint(0, "in transit");
    m.To = "Sysop";
    m.DestNode = 1234;
    m.Body = "\x01INTL 2:5020/1234 2:5020/1\rHi\r";
    return m;
  }());
  Put("7.msg", [] {
    auto m = ToPoint(0, "header zone");
    m.To = "Sysop";
    m.DestZone = 1;
    m.Body = "Hi\r";  // no INTL: the header's zone counts
    return m;
  }());
  Put("8.MSG", [] {
    auto m = ToPoint(0, "sysop by name in another case");
    m.To = "SYSOP";
    return m;
  }());
  // With this mask, 4.msg is withheld from Ivan. HoldMaskZeroOffersHeldLetters shows the same
  // letter offered when the fixture's default mask is left alone.
  settings.HoldFlagsMask = 0x0200;
  struct Row {
    const char* label;
    bool bbs;
    const char* user;
    const char* password;
    std::vector<std::string> subjects;
  } rows[] = {
      {"point 1", false, "Ivan", "secret", {"for ivan"}},
      {"point 2, login in another case", false, "PETR", "pw", {"for petr"}},
      {"the node's own user", false, "sysop", "sys",
       {"for the node", "sysop by name in another case"}},
      {"BBS mode: by name, only the node's own", true, "Sysop", "sys", {"for the node"}},
      {"BBS mode leaves points by address", true, "Ivan", "secret", {"for ivan"}},
  };
  // Each row restarts the server so its BBSMode applies. In BBS mode the node's user loses 8.MSG,
  // addressed to "SYSOP", while points are still matched by address.
  for (const auto& r : rows) {
    server.Close();
    settings.BBSMode = r.bbs;
    Start();
    auto c = Login(r.user, r.password);
    EXPECT_EQ(Subjects(*c), r.subjects) << r.label;
    c->Ask("QUIT");
  }
}

TEST_F(POP3Gateway, HoldMaskZeroOffersHeldLetters) {
  Put("1.msg", [] {
    auto m = ToPoint(1, "held");
    m.Attr |= 0x0200;
    return m;
  }());
  Start();
  auto c = Login("ivan", "secret");
  EXPECT_EQ(Subjects(*c), std::vector<std::string>{"held"});
}

TEST_F(POP3Gateway, RefusedLogins) {
  Start();
  struct Row {
    const char* label;
    const char* user;
    const char* password;
  } rows[] = {
      {"wrong password", "Ivan", "Secret"},
      {"unknown user", "Nobody", "secret"},
      {"entry without a password", "Empty", ""},
  };
  // All three failures get the same reply, so a client cannot tell an unknown user from a wrong
  // password.
  for (const auto& r : rows) Login(r.user, r.password, "-ERR Invalid password");
  // With the folder gone the password still passes, but the maildrop cannot be opened, and the log
  // names the missing folder.
  fs::remove_all(netmail);
  Login("Ivan", "secret", "-ERR Unable to lock maildrop");
  EXPECT_TRUE(log.WaitFor("Unable open base: '" + netmail));
}

// Every mail-drop session needs a login: without the users file each
// client is told at once, the log says so once, and its return ends that.
TEST_F(POP3Gateway, UsersFileGoneWhileRunning) {
  Start();
  const std::string usersFile = dir.File("users.cfg");
  const std::string kept = mgtest::ReadFile(usersFile);
  fs::remove(usersFile);
  // Both clients get the error greeting followed by a close, yet the counts below require the loss
  // and the recovery to be logged once each.
  for (int i = 0; i < 2; ++i) {
    TTestClient c(server.GetListenPort());
    EXPECT_EQ(c.Line(), "-ERR Service temporarily unavailable: users file cannot be read");
    EXPECT_EQ(c.Line(), "<closed>");
  }
  ASSERT_TRUE(log.WaitFor("The users file cannot be read: Unable open file '"));
  mgtest::WriteFile(usersFile, kept);
  Login("Ivan", "secret");
  // Closing first ends every session before the log lines are counted.
  server.Close();
  EXPECT_EQ(log.Count("The users file cannot be read"), 1);
  EXPECT_EQ(log.Count("The users file can be read again"), 1);
}

TEST_F(POP3Gateway, LetterRendering) {
  TStoredMsg m;
  m.From = "Vasya Pupkin";
  m.To = "Ivan";
  m.Subj = "Re: " + HelloOem;
  // Expected below: From is built from the INTL origin 2:5020/1 as p0.f1, and To from the
  // destination plus TOPT 1 as p1.f9999. REPLY becomes References and RFC-Organization becomes
  // Organization. The body lines "." and "..two" are dot-stuffed to ".." and "...two", and "Lines:
  // 3" counts the three body lines.
  m.Body = "\x01INTL 2:5020/9999 2:5020/1\r\x01TOPT 1\r\x01MSGID: 2:5020/1 1a2b3c4d\r"
           "\x01REPLY: 2:5020/9999.1 0badf00d\r\x01RFC-Organization: Home\r\x01RFC-To: ivan@x\r" +
           HelloOem + " world\r.\r..two\r\x01Via 2:5020/1 @20240315\r\x01Via 2:5020/9999 @20240316\r";
  Put("1.msg", m);
  TStoredMsg r = ToPoint(1, "with replyaddr");
  // There is no INTL here; the REPLYADDR kludge replaces the FTN address in From.
  r.Body = "\x01TOPT 1\r\x01MSGID: 2:5020/1 11111111\r\x01REPLYADDR: vasya@example.com\rbody\r";
  Put("2.msg", r);
  TStoredMsg bare = ToPoint(1, "no msgid");
  bare.From = "A.B. Sender";
  bare.OrigNet = 463;
  bare.OrigNode = 68;
  // The literal is split because "\x01FMPT" would read \x01F as one hex escape. FMPT 7 and the
  // INTL origin 3:463/68 give p7.f68.n463.z3, and each dot and space of "A.B. Sender" becomes an
  // underscore: A_B__Sender.
  bare.Body = "\x01INTL 2:5020/9999 3:463/68\r\x01TOPT 1\r\x01" "FMPT 7\r\x01Via x\r";
  Put("3.msg", bare);
  Start();
  auto c = Login("ivan", "secret");
  const std::vector<std::string> uidl = Uidls(*c);
  ASSERT_EQ(uidl.size(), 3u);
  std::string first = Retrieve(*c, 1);
  // The header's date in the node's zone, which the test does not fix.
  const std::size_t date = first.find("Date: ");
  ASSERT_NE(date, std::string::npos) << first;
  EXPECT_EQ(first.substr(date, 32), "Date: Fri, 15 Mar 2024 13:45:30 ") << first;
  // "Date: Fri, 15 Mar 2024 13:45:30 " is exactly 32 chars. Everything after it up to the CRLF is
  // dropped, so the comparison does not depend on the machine's time zone.
  first.erase(date + 32, first.find("\r\n", date) - date - 32);
  EXPECT_EQ(first,
            "From: \"Vasya Pupkin\" <Vasya_Pupkin@p0.f1.n5020.z2.fidonet.org>\r\n"
            "To: \"Ivan\" <Ivan@p1.f9999.n5020.z2.fidonet.org>\r\n"
            "Subject: Re: =?koi8-r?B?8NLJ18XU?=\r\n"
            "Message-ID: <1a2b3c4d@p0.f1.n5020.z2.fidonet.org>\r\n"
            "Date: Fri, 15 Mar 2024 13:45:30 \r\n"
            "References: <0badf00d@p1.f9999.n5020.z2.fidonet.org>\r\n"
            "Lines: 3\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=koi8-r\r\n"
            "Content-Transfer-Encoding: 8bit\r\n"
            "Organization: Home\r\n"
            "X-FTN-Via: 2:5020/1 @20240315\r\n"
            "X-FTN-Via: 2:5020/9999 @20240316\r\n"
            "\r\n" +
                HelloKoi + " world\r\n..\r\n...two\r\n.\r\n");
  const std::string second = Retrieve(*c, 2);
  EXPECT_TRUE(second.starts_with("From: \"Sysop\" <vasya@example.com>\r\n")) << second;
  const std::string third = Retrieve(*c, 3);
  EXPECT_TRUE(third.starts_with("From: \"A.B. Sender\" <A_B__Sender@p7.f68.n463.z3.fidonet.org>\r\n")) << third;
  // With no MSGID, the Message-ID is made from the letter's UIDL at fidonet.org.
  EXPECT_NE(third.find("Message-ID: <" + uidl[2] + "@fidonet.org>\r\n"), std::string::npos) << third;
  // Kludges only: the Via line belongs to the kludge block, and no body is left.
  EXPECT_NE(third.find("Lines: 0\r\n"), std::string::npos) << third;
  EXPECT_TRUE(third.ends_with("Content-Transfer-Encoding: 8bit\r\n\r\n.\r\n")) << third;
}

TEST_F(POP3Gateway, CodePagesAndPlainHeaders) {
  TStoredMsg m = ToPoint(1, HelloOem, HelloOem + "\r");
  m.To = "Ivan";
  Put("1.msg", m);
  TStoredMsg p = ToPoint(2, HelloOem, HelloOem + "\r");
  Put("2.msg", p);
  // Plain headers put the converted subject bytes in as they are, instead of as an encoded word
  // like the one in LetterRendering.
  mgtest::EditSettings(server, [](TgwServerSettings& s) { s.HeadersTypeCode = htcPlain; });
  Start();
  struct Row {
    const char* user;
    const char* password;
    std::string hello;
  } rows[] = {{"Ivan", "secret", HelloKoi}, {"Petr", "pw", HelloAnsi}};
  for (const auto& r : rows) {
    auto c = Login(r.user, r.password);
    const std::string text = Retrieve(*c, 1);
    EXPECT_NE(text.find("Subject: " + r.hello + "\r\n"), std::string::npos) << r.user;
    EXPECT_TRUE(text.ends_with("\r\n\r\n" + r.hello + "\r\n.\r\n")) << r.user;
  }
}

TEST_F(POP3Gateway, SizesAreTheOctetsRetrieveSends) {
  // The body of letter one starts with ".", so the wire form is one byte longer than the unstuffed
  // form that LIST must report.
  Put("1.msg", ToPoint(1, "one", ".\r" + HelloOem + "\r"));
  Put("2.msg", ToPoint(1, "two", "x\r"));
  Start();
  auto c = Login("Ivan", "secret");
  c->Ask("LIST");
  const std::vector<std::string> sizes = c->Block();
  ASSERT_EQ(sizes.size(), 2u);
  std::int64_t total = 0;
  for (int n = 1; n <= 2; ++n) {
    c->Send("RETR " + std::to_string(n) + "\r\n");
    const std::string status = c->Line();
    std::string unstuffed;
    for (auto line : c->Block()) unstuffed += (line.starts_with(".") ? line.substr(1) : line) + "\r\n";
    // LIST lines are "n size". substr(2) skips "n " only because the numbers here are single
    // digits.
    const std::string size = sizes[n - 1].substr(2);
    EXPECT_EQ(status, "+OK " + size + " octets");
    EXPECT_EQ(std::to_string(unstuffed.size()), size);
    total += std::stoll(size);
  }
  EXPECT_EQ(c->Ask("STAT"), "+OK 2 " + std::to_string(total));
}

TEST_F(POP3Gateway, UidlFollowsTheLetterNotTheFileName) {
  Put("1.msg", ToPoint(1, "first"));
  Put("2.msg", ToPoint(1, "second"));
  Put("2.MSG", ToPoint(1, "second"));  // the same letter twice, names differing in case
  Start();
  auto c = Login("Ivan", "secret");
  const std::vector<std::string> before = Uidls(*c);
  ASSERT_EQ(before.size(), 3u);
  for (const auto& id : before) {
    EXPECT_GE(id.size(), 1u);
    EXPECT_LE(id.size(), 70u);
    // An id must be 1 to 70 characters from 0x21 to 0x7E, the range POP3 allows for UIDL.
    for (char ch : id) EXPECT_TRUE(ch > 0x20 && ch < 0x7F) << id;
  }
  // 2.msg and 2.MSG hold identical bytes, yet the test requires three distinct ids.
  EXPECT_EQ(std::set<std::string>(before.begin(), before.end()).size(), 3u);
  EXPECT_EQ(c->Ask("QUIT"), "+OK Wicket POP3 Server signing off");

  // Another login, a renumbered folder and a tosser that marked a letter
  // read keep the ids; a new letter under an old name gets a new one.
  fs::rename(netmail + "/1.msg", netmail + "/5.msg");
  TStoredMsg read = ToPoint(1, "second");
  // Bit 0x0004 stands for the tosser's read mark here. Rewriting 2.msg with it, and renaming
  // 1.msg, must leave every id as it was.
  read.Attr |= 0x0004;
  Put("2.msg", read);
  c = Login("Ivan", "secret");
  const std::vector<std::string> after = Uidls(*c);
  EXPECT_EQ(std::set<std::string>(after.begin(), after.end()),
            std::set<std::string>(before.begin(), before.end()));
  c->Ask("QUIT");
  Put("5.msg", ToPoint(1, "a new letter"));
  c = Login("Ivan", "secret");
  const std::vector<std::string> renewed = Uidls(*c);
  ASSERT_EQ(renewed.size(), 3u);
  // The third listed letter is the new one in 5.msg, and its id must not reuse any earlier one.
  EXPECT_EQ(std::count(before.begin(), before.end(), renewed[2]), 0);
}

TEST_F(POP3Gateway, DeletionMovesErasesAndChecksTheLetter) {
  struct Row {
    const char* label;
    bool trash;
  } rows[] = {{"erase", false}, {"trash", true}};
  for (const auto& r : rows) {
    server.Close();
    fs::remove_all(netmail);
    fs::create_directories(netmail);
    fs::remove_all(dir.File("trash"));
    settings.TrashPath = r.trash ? dir.File("trash") : "";
    if (r.trash) {
      fs::create_directories(dir.File("trash"));
      // This file already holds the name 1.msg, so the moved letter must take another name instead
      // of overwriting it.
      mgtest::WriteFile(dir.File("trash/1.msg"), "an older deleted letter");
    }
    Put("1.msg", ToPoint(1, "one"));
    Put("2.msg", ToPoint(1, "two"));
    Put("3.msg", ToPoint(1, "three"));
    Start();
    auto c = Login("ivan", "secret");
    EXPECT_EQ(c->Ask("DELE 1"), "+OK Message 1 deleted") << r.label;
    EXPECT_EQ(c->Ask("DELE 3"), "+OK Message 3 deleted") << r.label;
    // The tosser gives the name 3.msg to a new letter after PASS.
    Put("3.msg", ToPoint(1, "a new three"));
    // 3.msg now holds another letter, so it is kept and QUIT reports the partial removal, while
    // 1.msg is still removed.
    EXPECT_EQ(c->Ask("QUIT"), "-ERR Some deleted messages not removed") << r.label;
    EXPECT_FALSE(fs::exists(netmail + "/1.msg")) << r.label;
    EXPECT_TRUE(fs::exists(netmail + "/2.msg")) << r.label;
    EXPECT_TRUE(fs::exists(netmail + "/3.msg")) << r.label;
    if (r.trash) {
      EXPECT_EQ(mgtest::ReadFile(dir.File("trash/1.msg")), "an older deleted letter");
      // The deleted letter lands in the trash as 1_1.msg, byte for byte.
      EXPECT_EQ(mgtest::ReadFile(dir.File("trash/1_1.msg")), mgtest::StoredMsgBytes(ToPoint(1, "one")));
    }
    EXPECT_TRUE(log.WaitFor("Message 3.msg is no longer the letter of")) << r.label;
    c = Login("ivan", "secret");
    EXPECT_EQ(Subjects(*c), (std::vector<std::string>{"two", "a new three"})) << r.label;
    c->Ask("QUIT");
  }
}

TEST_F(POP3Gateway, VanishedLetterGetsAnErrorAndTheSessionGoesOn) {
  Put("1.msg", ToPoint(1, "one"));
  Put("2.msg", ToPoint(1, "two"));
  Start();
  auto c = Login("ivan", "secret");
  // The letter is removed after login, so the listing still counts it, but reading it fails.
  fs::remove(netmail + "/1.msg");
  EXPECT_EQ(c->Ask("RETR 1"), "-ERR No such message");
  EXPECT_EQ(c->Ask("TOP 1 0"), "-ERR No such message");
  EXPECT_TRUE(Retrieve(*c, 2).starts_with("From: "));
  Put("2.msg", ToPoint(1, "replaced"));
  // Different content under the same name is refused like a missing file, and the session stays
  // usable, as NOOP shows.
  EXPECT_EQ(c->Ask("RETR 2"), "-ERR No such message");
  EXPECT_EQ(c->Ask("NOOP"), "+OK ");
}

TEST_F(POP3Gateway, FileAttachesOnlyFromTheAttachFolder) {
  // The length is passed explicitly so the leading zero byte and the other bytes, 55 in all, are
  // kept.
  mgtest::WriteFile(inbound + "/data.bin", std::string("\x00\x01\x02 hello, attach! 0123456789abcdefghijklmnopqrstuvwxyz", 55));
  mgtest::WriteFile(dir.File("secret.txt"), "root:x:0:0");
  // The link lies inside the inbound but points out of it, and the row for it must not leak the
  // target's contents.
  fs::create_symlink(dir.File("secret.txt"), inbound + "/link.txt");
  fs::create_directories(inbound + "/sub");
  struct Row {
    const char* label;
    std::string subject;
    std::string want;  // what ends the letter
  } rows[] = {
      {"file of the inbound, DOS path", "C:\\FIDO\\IN\\data.bin",
       "\r\nbegin 666 data.bin\r\n"
       "M``$\"(&AE;&QO+\"!A='1A8V@A(#`Q,C,T-38W.#EA8F-D969G:&EJ:VQM;F]P\r\n"
       "*<7)S='5V=WAY>@``\r\n"
       "`\r\nend\r\n"},
      {"absolute path elsewhere", "/etc/passwd",
       "\r\n[The file passwd attached to this netmail is not included]\r\n"},
      {"parent folder", "..", "\r\n[The file .. attached to this netmail is not included]\r\n"},
      {"link out of the inbound", "link.txt",
       "\r\n[The file link.txt attached to this netmail is not included]\r\n"},
      {"a folder", "sub", "\r\n[The file sub attached to this netmail is not included]\r\n"},
  };
  // Files are numbered in row order. The retrieval loop assumes letter n of the listing is n.msg.
  int n = 0;
  for (const auto& r : rows) {
    TStoredMsg m = ToPoint(1, r.subject);
    m.Attr |= TNetmail::FileAttach;
    Put(std::to_string(++n) + ".msg", m);
  }
  Start();
  auto c = Login("ivan", "secret");
  n = 0;
  for (const auto& r : rows) {
    const std::string text = Retrieve(*c, ++n);
    // Only the last path component of the subject is looked up in the inbound. A regular file
    // there is uuencoded after the body; anything else gets a one-line notice instead.
    EXPECT_TRUE(text.ends_with("Hello\r\n" + r.want + ".\r\n")) << r.label << "\n" << text;
    EXPECT_EQ(text.find("root:x"), std::string::npos) << r.label;
  }
  EXPECT_TRUE(log.WaitFor("File attach '/etc/passwd' not included"));
  c->Ask("QUIT");

  // Without an attach folder no file is read, whatever the subject.
  server.Close();
  // With no attach folder, even data.bin, which was included above, is left out.
  settings.AttachPath.clear();
  Start();
  c = Login("ivan", "secret");
  EXPECT_TRUE(Retrieve(*c, 1).ends_with("[The file data.bin attached to this netmail is not included]\r\n.\r\n"));
}

}  // namespace
