// The mail gateway session over loopback: logins from the users file, one
// packet per letter with one netmail per recipient, the flag file, and
// refusals that write nothing while the session goes on.
#include "gateway/gwMgsSMTPServerThread.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ftn/MsgIdSerial.h"
#include "gateway/gwMgsSMTPServer.h"
#include "support/PacketReader.h"
#include "support/TestClient.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using mgtest::KludgeIn;
using mgtest::ReadPacket;

// Builds the AUTH PLAIN argument: an empty authorization identity, a NUL, the user, a NUL and the
// password, base64 encoded with '=' padding. For "ivan"/"secret" the raw string is 1+4+1+6 = 12
// bytes, which is four full groups, so 16 characters and no padding. For "nopass" with an empty
// password it is 8 bytes, so the last group holds 2 bytes and ends in one '='.
std::string Plain(std::string_view user, std::string_view password) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string raw(1, '\0');
  raw += user;
  raw += '\0';
  raw += password;
  std::string out;
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, raw.size() - i);
    unsigned v = 0;
    // Packs up to three bytes into a 24-bit value and fills the missing ones with zero bits, so
    // the shifts below are the same for a short last group.
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? std::uint8_t(raw[i + k]) : 0);
    // A group of n bytes gives n+1 alphabet characters followed by 4-(n+1) pad signs, and k <= n
    // makes that split.
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// Each test gets a fresh temporary folder holding the message-ID serial file, the users file, the
// packet folder and the flag file, and a server whose settings point there.
class MailGateway : public ::testing::Test {
protected:
  void SetUp() override {
    SetupMsgIdSerial(Dir.File("marlgate.msgid"));
    // Three logins. ivan has a point address under the gateway's own node, a password and a code
    // page. guest has address 0, so it has no address of its own. nopass has no password at all.
    mgtest::WriteFile(Dir.File("users.cfg"),
                      "link 2:5020/9999.1 ~ivan #secret &OEM\n"
                      "link 0 ~guest #guest\n"
                      "link 2:5020/9999.7 ~nopass\n");
    Users.SetPath(Dir.File("users.cfg"));
    fs::create_directory(PktDir());
    TFtnSettings ftn;
    ftn.FTNAddress.SetAsString("2:5020/9999");
    ftn.PktOrigAddress = "2:5020/1";
    ftn.PktDir = PktDir();
    ftn.PostFlag = Dir.File("toss.now");
    // The packet origin (2:5020/1) and the node address (2:5020/9999) differ, so the tests can
    // tell the packet header's Orig from its Dest.
    server.SetFtnSettings(ftn);
    // The OverSize refusal is measured against this MaxMsgSize of 4096.
    server.SetSMTPSettings(TSMTPSettings{.UsersCfgName = Dir.File("users.cfg"), .MaxMsgSize = 4096,
                                         .ForceINTL = false});
    server.SetUsers(&Users);
    // The server starts without required authentication, and tests that need a login call
    // Configure(true).
    Configure(false);
  }
  void TearDown() override { server.Close(); }

  // Reopening the server drops the old connection, so a new client is made and its greeting line
  // is read before any command. Port 0 lets the listener take a free port, which GetListenPort
  // reports.
  void Configure(bool authRequired) {
    server.Close();
    mgtest::EditSettings(server, [&](TgwServerSettings& s) {
      s.Port = 0;
      s.AuthRequired = authRequired;
    });
    server.Open();
    client = std::make_unique<TTestClient>(server.GetListenPort());
    client->Line();
  }
  std::string PktDir() const { return Dir.File("inbound"); }
  // Lists the files in the packet folder and returns nothing when the folder is gone, so a test
  // that removes the folder can still call this.
  std::vector<std::string> Packets() const {
    std::vector<std::string> names;
    if (fs::exists(PktDir()))
      for (const auto& e : fs::directory_iterator(PktDir())) names.push_back(e.path().string());
    return names;
  }
  std::string Ask(const std::string& line) { return client->Ask(line); }
  // MAIL, each RCPT, DATA with the letter's lines; the final reply.
  std::string Send(const std::vector<std::string>& rcpt, const std::vector<std::string>& lines) {
    // Each step before the last is checked with EXPECT, so a failing step still lets the final
    // reply be read and the session stay in step.
    EXPECT_EQ(Ask("MAIL FROM:<x@y>"), "250 OK");
    for (const auto& r : rcpt) EXPECT_EQ(Ask("RCPT TO:<" + r + ">"), "250 OK") << r;
    EXPECT_EQ(Ask("DATA").substr(0, 3), "354");
    std::string text;
    // A line starting with a dot gets a second dot, so the letter's own "." line is sent as text
    // rather than as the end of the data. The first test checks that the server strips it again.
    for (const auto& l : lines) text += (l.starts_with(".") ? "." : "") + l + "\r\n";
    client->Send(text + ".\r\n");
    // This is the reply to the terminating dot, and it is the value each test compares.
    return client->Line();
  }

  mgtest::TTempDir Dir;
  TgwUsers Users;
  TgwMgsSMTPServer server;
  std::unique_ptr<TTestClient> client;
};

TEST_F(MailGateway, LetterBecomesOnePacketThenTheFlag) {
  Configure(true);
  EXPECT_EQ(Ask("AUTH PLAIN " + Plain("ivan", "secret")), "235 Authentication successful");
  // One letter goes to two recipients, a fidonet.org address and an outside one, and both must
  // land in the same single packet.
  EXPECT_EQ(Send({"Sysop@p1.f2.n3.z4.fidonet.org", "john@example.com"},
                 {"From: Ivan Petrov <ivan@p1.f9999.n5020.z2.fidonet.org>",
                  "To: Sysop <Sysop@p1.f2.n3.z4.fidonet.org>", "Subject: Test", "", "Hello", ".", "Bye"}),
            "250 OK");
  const auto files = Packets();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].ends_with(".pkt")) << files[0];
  // The flag file appears once a packet has been written; the refusal tests check that it stays
  // absent.
  EXPECT_TRUE(fs::exists(Dir.File("toss.now")));
  const mgtest::TPacket p = ReadPacket(files[0]);
  EXPECT_EQ(p.Orig, (TNetAddr{2, 5020, 1, 0}));
  EXPECT_EQ(p.Dest, (TNetAddr{2, 5020, 9999, 0}));
  ASSERT_EQ(p.Messages.size(), 2u);
  const auto& ftn = p.Messages[0];
  EXPECT_EQ(ftn.To, "Sysop");
  EXPECT_EQ(ftn.From, "Ivan Petrov");
  EXPECT_EQ(ftn.Subject, "Test");
  // Zone 0, net 3, node 2 and point 0. The zone 4 of the address shows only in the INTL kludge
  // checked below.
  EXPECT_EQ(ftn.Dest, (TNetAddr{0, 3, 2, 0}));
  EXPECT_EQ(ftn.Attr, 0x0101);
  EXPECT_FALSE(ftn.Date.empty());
  // The MSGID opens with the logged-in user's own address, 2:5020/9999.1 from the users file.
  EXPECT_TRUE(KludgeIn(ftn.Text, "MSGID:").starts_with("2:5020/9999.1 ")) << ftn.Text;
  EXPECT_EQ(KludgeIn(ftn.Text, "INTL"), "4:3/2 2:5020/9999");
  // The dot line that was sent stuffed arrives as a single ".", with lines joined by CR.
  EXPECT_NE(ftn.Text.find("\rHello\r.\rBye\r"), std::string::npos) << ftn.Text;
  const auto& gate = p.Messages[1];
  // The recipient outside FTN gets a netmail addressed to UUCP, with its address carried in a To:
  // line ahead of the body.
  EXPECT_EQ(gate.To, "UUCP");
  EXPECT_NE(gate.Text.find("To: john@example.com\r\rHello"), std::string::npos) << gate.Text;
  // Each netmail draws its own serial, so the two MSGIDs differ.
  EXPECT_NE(KludgeIn(ftn.Text, "MSGID:"), KludgeIn(gate.Text, "MSGID:"));
  EXPECT_EQ(Ask("NOOP"), "250 OK");
}

TEST_F(MailGateway, LoginsDecideTheSender) {
  struct Row {
    const char* label;
    const char* user;
    const char* password;
    const char* reply;
    const char* msgidFrom;
  } rows[] = {
      {"OwnAddress", "ivan", "secret", "235 Authentication successful", "2:5020/9999.1 "},
      {"WrongPasswordKeepsTheNode", "ivan", "guess", "535 Unknown user", "2:5020/9999 "},
      {"NoAddressOfItsOwn", "guest", "guest", "235 Authentication successful", "2:5020/9999 "},
      {"EmptyPasswordNeverLogsIn", "nopass", "", "535 Unknown user", "2:5020/9999 "},
      {"UnknownUser", "stranger", "x", "535 Unknown user", "2:5020/9999 "},
  };
  // Each row opens its own connection to a server that does not require authentication, so a
  // refused login still lets the letter through. Only the MSGID origin shows who the sender was
  // taken to be.
  for (const auto& r : rows) {
    // Clears the earlier rows' packets so that exactly one file is counted.
    for (const auto& f : Packets()) fs::remove(f);
    client = std::make_unique<TTestClient>(server.GetListenPort());
    client->Line();
    EXPECT_EQ(Ask("AUTH PLAIN " + Plain(r.user, r.password)), r.reply) << r.label;
    EXPECT_EQ(Send({"a@f1.n2.z2.fidonet.org"}, {"Subject: s", "", "x"}), "250 OK") << r.label;
    const auto files = Packets();
    ASSERT_EQ(files.size(), 1u) << r.label;
    const auto p = ReadPacket(files[0]);
    ASSERT_EQ(p.Messages.size(), 1u) << r.label;
    // A refused login, and guest with its address of 0, fall back to the gateway's node address
    // 2:5020/9999.
    EXPECT_TRUE(KludgeIn(p.Messages[0].Text, "MSGID:").starts_with(r.msgidFrom))
        << r.label << ": " << KludgeIn(p.Messages[0].Text, "MSGID:");
  }
}

TEST_F(MailGateway, RefusalsWriteNothingAndTheSessionGoesOn) {
  struct Row {
    const char* label;
    std::vector<std::string> rcpt;
    std::vector<std::string> lines;
    std::string reply;
  } rows[] = {
      {"NoRecipient", {}, {"Subject: s", "", "x"}, "554 No valid recipients"},
      {"HeaderWithoutColon", {"a@f1.n2.z2.fidonet.org"}, {"Subject: s", "no colon", "", "x"},
       "554 Invalid Message header!"},
      {"OverSize", {"a@f1.n2.z2.fidonet.org"}, {"Subject: s", "", std::string(5000, 'x')},
       "552 message exceeds fixed maximum message size - 4096 bytes"},
  };
  // Every refusal leaves no packet and no flag file, and the same connection then answers NOOP, so
  // the next row runs on it. With no recipients, DATA still gets 354 and the refusal comes as the
  // reply to the letter. The oversized row sends one 5000-byte line against the 4096 limit.
  for (const auto& r : rows) {
    EXPECT_EQ(Send(r.rcpt, r.lines), r.reply) << r.label;
    EXPECT_TRUE(Packets().empty()) << r.label;
    EXPECT_FALSE(fs::exists(Dir.File("toss.now"))) << r.label;
    EXPECT_EQ(Ask("NOOP"), "250 OK") << r.label;
  }
  // After the rows, an empty address is a syntax error, while an address without a domain part is
  // refused as invalid.
  EXPECT_EQ(Ask("RCPT TO:<>"), "501 Syntax error in parameters or arguments");
  EXPECT_EQ(Ask("RCPT TO:<nobody>"), "501 Invalid address");
}

TEST_F(MailGateway, PacketThatCannotBeWrittenIsNotAcknowledged) {
  // Without the packet folder no packet can be written, so the letter gets 451 instead of 250 and
  // no flag is raised.
  fs::remove_all(PktDir());
  EXPECT_EQ(Send({"a@f1.n2.z2.fidonet.org"}, {"Subject: s", "", "x"}),
            "451 Requested action aborted: local error in processing");
  EXPECT_FALSE(fs::exists(Dir.File("toss.now")));
  EXPECT_EQ(Ask("NOOP"), "250 OK");
  // Once the folder is back, the same session delivers normally.
  fs::create_directory(PktDir());
  EXPECT_EQ(Send({"a@f1.n2.z2.fidonet.org"}, {"Subject: s", "", "x"}), "250 OK");
  EXPECT_EQ(Packets().size(), 1u);
}

TEST_F(MailGateway, UntrustedSerialStateIsALocalError) {
  // A serial file that does not parse makes the letter fail with 451, and no packet is written.
  mgtest::WriteFile(Dir.File("marlgate.msgid"), "garbage\n");
  EXPECT_EQ(Send({"a@f1.n2.z2.fidonet.org"}, {"Subject: s", "", "x"}),
            "451 Requested action aborted: local error in processing");
  EXPECT_TRUE(Packets().empty());
  EXPECT_EQ(Ask("NOOP"), "250 OK");
  // Writing a well-formed serial back lets the next letter through on the same connection.
  mgtest::WriteFile(Dir.File("marlgate.msgid"), "0000001000\n");
  EXPECT_EQ(Send({"a@f1.n2.z2.fidonet.org"}, {"Subject: s", "", "x"}), "250 OK");
  EXPECT_EQ(Packets().size(), 1u);
}

TEST_F(MailGateway, UnlabelledTextWithoutALoginIsInTheDefaultCodePage) {
  // "Привет" in each client page; CP866 in the netmail.
  struct Row {
    const char* label;
    TClientCodePage page;
    std::string word;
  } rows[] = {
      {"Koi8", TClientCodePage::Koi8, "\xF0\xD2\xC9\xD7\xC5\xD4"},
      {"Ansi", TClientCodePage::Ansi, "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"Utf8", TClientCodePage::Utf8, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
  };
  const std::string cp866 = "\x8F\xE0\xA8\xA2\xA5\xE2";
  // Each row reopens the server with a different default code page and sends the same word without
  // logging in, so only the default decides how the bytes are read. Every row must end as the same
  // bytes in both subject and body, marked by the CHRS kludge.
  for (const auto& r : rows) {
    for (const auto& f : Packets()) fs::remove(f);
    server.Close();
    mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.DefaultCodePage = r.page; });
    server.Open();
    client = std::make_unique<TTestClient>(server.GetListenPort());
    client->Line();
    EXPECT_EQ(Send({"a@f1.n2.z2.fidonet.org"}, {"Subject: " + r.word, "", r.word}), "250 OK") << r.label;
    const auto files = Packets();
    ASSERT_EQ(files.size(), 1u) << r.label;
    const mgtest::TPacket p = ReadPacket(files[0]);
    ASSERT_EQ(p.Messages.size(), 1u) << r.label;
    EXPECT_EQ(p.Messages[0].Subject, cp866) << r.label;
    // The word is a whole body line, so it appears framed by CRs.
    EXPECT_NE(p.Messages[0].Text.find("\r" + cp866 + "\r"), std::string::npos) << r.label;
    EXPECT_EQ(KludgeIn(p.Messages[0].Text, "CHRS:"), "CP866 2") << r.label;
  }
}

}  // namespace
