/*
 * Runs the SMTP session engine against a real socket: a fake server hands each connection a fake
 * session thread, and a test client sends command lines and checks each reply line in turn.
 * TMailbox is the state shared between the test thread and the session threads, always touched
 * under its mutex. Sessions read their size limit from it, record every login check and store
 * accepted letters with their recipients. The fixture's Start must run before any exchange, and
 * any mailbox setting read at session start must be made before it. Helpers for base64 decoding,
 * command matching and MAIL/RCPT arguments are checked on their own.
 */
#include "comp/gwCustomSMTPServerThread.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/HostName.h"
#include "comp/Base64.h"
#include "comp/RfcMessage.h"
#include "comp/SMTPArguments.h"
#include "comp/gwCustomSMTPServer.h"
#include "support/TestClient.h"
#include "support/TestServer.h"

namespace {

// Standard padded base64, used to build AUTH answers. For example, "ab" gives v = 0x616200, whose
// 6-bit groups 24, 22 and 8 give "YWI", then one "=".
std::string B64(std::string_view text) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each full group of three bytes becomes four characters; the uint8_t casts keep high bytes from
  // sign-extending where char is signed.
  for (; i + 3 <= text.size(); i += 3) {
    const unsigned v = (std::uint8_t(text[i]) << 16) | (std::uint8_t(text[i + 1]) << 8) |
                       std::uint8_t(text[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // After the loop zero, one or two bytes remain: one byte yields two characters plus "==", two
  // bytes yield three plus "=", and zero adds nothing.
  if (text.size() - i == 1) {
    const unsigned v = std::uint8_t(text[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (text.size() - i == 2) {
    const unsigned v = (std::uint8_t(text[i]) << 16) | (std::uint8_t(text[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// What the sessions hand to storage, and what storage answers.
struct TMailbox {
  // Guards every field below, since session threads write while the test thread reads and resets.
  std::mutex Lock;
  // The only credentials CheckLogin accepts.
  std::map<std::string, std::string> Users{{"ivan", "secret"}};
  std::vector<std::pair<std::string, std::string>> Logins;  // every CheckLogin call
  // Letters and LetterRecipients grow together, so equal indexes describe the same stored letter.
  std::vector<std::string> Letters;
  std::vector<std::vector<std::string>> LetterRecipients;
  // Returned by every SaveMsg; any value but Accepted stores nothing.
  TSMTPSaveVerdict Verdict = TSMTPSaveVerdict::Accepted;
  // Read when a session is prepared, so tests that change it do so before Start.
  std::size_t MaxMsgSize = 20;
};

class TFakeSMTPThread : public TCustomSMTPServerThread {
public:
  explicit TFakeSMTPThread(TMailbox& box) : FBox(box) {}

protected:
  // Calls the base preparation first, then drops recipients left from earlier use and copies the
  // size limit under the lock.
  void Prepare() override {
    TCustomSMTPServerThread::Prepare();
    FRecipients.clear();
    std::lock_guard guard(FBox.Lock);
    SetMaxMsgSize(FBox.MaxMsgSize);
  }
  // Records each call, failing ones included, so tests can see exactly what the engine decoded
  // from AUTH. It succeeds only for a known user with the exact password.
  bool CheckLogin(const std::string& user, const std::string& password) override {
    std::lock_guard guard(FBox.Lock);
    FBox.Logins.emplace_back(user, password);
    auto it = FBox.Users.find(user);
    return it != FBox.Users.end() && it->second == password;
  }
  // The checks run in order: a string without '@' is NotAnAddress (reply 501), and only then is a
  // "nobody@" prefix Refused (reply 550).
  TSMTPRcptVerdict AddRecipient(const std::string& address) override {
    if (address.find('@') == std::string::npos) return TSMTPRcptVerdict::NotAnAddress;
    if (address.starts_with("nobody@")) return TSMTPRcptVerdict::Refused;
    FRecipients.push_back(address);
    return TSMTPRcptVerdict::Accepted;
  }
  // Tests show RSET and a finished DATA both empty the list, so a later letter without RCPT is
  // stored with no recipients.
  void ClearRecipientsList() override { FRecipients.clear(); }
  // On Accepted, stores a copy of the current recipients beside the text.
  TSMTPSaveVerdict SaveMsg(const std::string& text) override {
    std::lock_guard guard(FBox.Lock);
    if (FBox.Verdict == TSMTPSaveVerdict::Accepted) {
      FBox.Letters.push_back(text);
      FBox.LetterRecipients.push_back(FRecipients);
    }
    return FBox.Verdict;
  }

private:
  // Refers to the server's Box; the server's destructor closes in its body, before that member is
  // destroyed.
  TMailbox& FBox;
  std::vector<std::string> FRecipients;
};

class TFakeSMTPServer : public TgwCustomSMTPServer {
public:
  ~TFakeSMTPServer() override { Close(); }
  TMailbox Box;

protected:
  // Each session gets a new fake thread bound to the same mailbox.
  std::unique_ptr<TgwServerClientThread> GetThread() override {
    return std::make_unique<TFakeSMTPThread>(Box);
  }
};

class SMTPEngine : public ::testing::Test {
protected:
  // Port 0 lets the system pick a free port, which GetListenPort then reports. The greeting is
  // read here so that every later Ask pairs with its own reply.
  void Start(bool authRequired, int logLevel = 0) {
    mgtest::EditSettings(server, [&](TgwServerSettings& s) {
      s.Port = 0;
      s.AuthRequired = authRequired;
      s.LogLevel = logLevel;
    });
    server.Open();
    client = std::make_unique<TTestClient>(server.GetListenPort());
    greeting = client->Line();
  }
  // Uses the AUTH LOGIN prompt dialogue with the one valid user; ASSERT stops the calling test on
  // any mismatch.
  void Login() {
    ASSERT_EQ(client->Ask("AUTH LOGIN"), "334 VXNlcm5hbWU6");
    ASSERT_EQ(client->Ask(B64("ivan")), "334 UGFzc3dvcmQ6");
    ASSERT_EQ(client->Ask(B64("secret")), "235 Authentication successful");
  }
  TFakeSMTPServer server;
  std::unique_ptr<TTestClient> client;
  std::string greeting;
};

// Pins the decoder's edges. A pad in third place ends the data whatever follows, and unused low
// bits are ignored. Rejected inputs are a wrong length, a bad character, a pad in an earlier
// group, a blank, and a pad in the first two places.
TEST(PEMBlock, DecodesAsTheDialogueNeeds) {
  struct Row {
    const char* label;
    std::string input;
    std::optional<std::string> output;
  } rows[] = {
      {"Empty", "", std::string()},
      {"ThreeBytes", "YWJj", std::string("abc")},
      {"TwoBytes", "YWI=", std::string("ab")},
      {"OneByte", "YQ==", std::string("a")},
      {"ThirdPadGivesOneByte", "YQ=x", std::string("a")},
      {"NulKept", "AGk8VI3Rp2MrdsE7", std::string("\0ivan\0secret", 12)},
      {"UnusedLowBitsIgnored", "YR==", std::string("a")},
      {"LengthNotFour", "YWJ", std::nullopt},
      {"Star", "*", std::nullopt},
      {"PadInsideEarlierGroup", "YQ==YWJj", std::nullopt},
      {"BlankInside", "YW c", std::nullopt},
      {"PadInFirstTwo", "Y===", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(DecodePEMText(r.input), r.output) << r.label;
}

// The rows show case-insensitive prefix matching: "HELOX" still finds HELO, and "AUTH PLAIN ..."
// finds the longer AUTH PLAIN entry, while "AUTH LOGIN" falls to plain AUTH.
TEST(SMTPCommands, TableOrderAndAmbiguousWords) {
  struct Row {
    const char* line;
    const char* word;
  } rows[] = {
      {"HELOX", "HELO"},         {"ehlo client", "EHLO"}, {"AUTH PLAIN AGl2", "AUTH PLAIN"},
      {"AUTH LOGIN", "AUTH"},    {"auth", "AUTH"},        {"MAIL FROM:<a@b>", "MAIL"},
      {"RCPT TO:<a@b>", "RCPT"}, {"DATA", "DATA"},        {"RSET", "RSET"},
      {"NOOP", "NOOP"},          {"QUIT", "QUIT"},        {"starttls", "STARTTLS"},
  };
  for (const auto& r : rows) {
    auto match = FindCommandIn(TCustomSMTPServerThread::Commands(), r.line);
    ASSERT_TRUE(match) << r.line;
    EXPECT_EQ(match->Word, r.word) << r.line;
  }
  for (const char* line : {"VRFY x", "EXPN x", "HELP"})
    EXPECT_FALSE(FindCommandIn(TCustomSMTPServerThread::Commands(), line)) << line;
}

TEST(SMTPArguments, SizeAndRecipientPath) {
  // The SIZE keyword matches in any case, a non-number gives no size, and a value too large for
  // size_t saturates to SIZE_MAX.
  EXPECT_EQ(SMTPDeclaredSize("FROM:<a@b> SIZE=1000"), 1000u);
  EXPECT_EQ(SMTPDeclaredSize("FROM:<a@b> BODY=8BITMIME size=7"), 7u);
  EXPECT_EQ(SMTPDeclaredSize("FROM:<a@b>"), std::nullopt);
  EXPECT_EQ(SMTPDeclaredSize("FROM:<a@b> SIZE=x1"), std::nullopt);
  EXPECT_EQ(SMTPDeclaredSize("FROM:<> SIZE=99999999999999999999999"), SIZE_MAX);
  // Angle brackets and a blank after the colon are optional, trailing parameters are dropped, and
  // an empty path is "", while a FROM argument gives nothing.
  EXPECT_EQ(SMTPRecipientPath("TO:<a@b>"), "a@b");
  EXPECT_EQ(SMTPRecipientPath("to: <a@b> NOTIFY=NEVER"), "a@b");
  EXPECT_EQ(SMTPRecipientPath("TO:a@b NOTIFY=NEVER"), "a@b");
  EXPECT_EQ(SMTPRecipientPath("TO:<>"), "");
  EXPECT_EQ(SMTPRecipientPath("FROM:<a@b>"), std::nullopt);
}

// Without required authentication, MAIL is taken even before HELO. The last rows check the 20-byte
// limit: SIZE=21 is refused with 552, SIZE=20 is accepted.
TEST_F(SMTPEngine, RepliesWithoutAuthentication) {
  Start(false);
  const std::string host = LocalHostName();
  EXPECT_EQ(greeting, "220 " + host);
  struct Row {
    std::string command;
    std::string reply;
  } rows[] = {
      {"MAIL FROM:<me@here>", "250 OK"},
      {"HELO client", "250 " + host},
      {"NOOP", "250 OK"},
      {"RSET", "250 OK"},
      {"VRFY postmaster", "500 Syntax error, command unrecognized"},
      {"EXPN list", "500 Syntax error, command unrecognized"},
      {"HELP", "500 Syntax error, command unrecognized"},
      {"", "500 Syntax error, command unrecognized"},
      {std::string("\0\0", 2), "500 Syntax error, command unrecognized"},
      {"AUTH CRAM-MD5", "504 Unrecognized authentication type"},
      {"AUTH", "504 Unrecognized authentication type"},
      {"RCPT TO:<>", "501 Syntax error in parameters or arguments"},
      {"RCPT <a@b>", "501 Syntax error in parameters or arguments"},
      {"RCPT TO:<justaname>", "501 Invalid address"},
      {"RCPT TO:<nobody@x>", "550 Invalid address"},
      {"RCPT TO:<a@b>", "250 OK"},
      {"MAIL FROM:<me@here> SIZE=21", "552 message exceeds fixed maximum message size - 20 bytes"},
      {"MAIL FROM:<me@here> SIZE=20", "250 OK"},
  };
  for (const auto& r : rows) EXPECT_EQ(client->Ask(r.command), r.reply) << r.command;
  // A line of blanks counts as an empty command.
  EXPECT_EQ(client->Ask("   "), "500 Syntax error, command unrecognized");
  EXPECT_EQ(client->Ask("QUIT"), "221 " + host + " Service closing transmission chanel");
  // After QUIT the server hangs up, which the client reports as "<closed>".
  EXPECT_EQ(client->Line(), "<closed>");
}

// Continuation lines start "250-" and the last line "250 "; SIZE advertises the mailbox limit of
// 20.
TEST_F(SMTPEngine, EhloAdvertisesWhatTheServerDoes) {
  Start(false);
  client->Send("ehlo whoever\r\n");
  EXPECT_EQ(client->Line(), "250-" + LocalHostName() + " says hello");
  EXPECT_EQ(client->Line(), "250-AUTH LOGIN PLAIN");
  EXPECT_EQ(client->Line(), "250-SIZE 20");
  EXPECT_EQ(client->Line(), "250-8BITMIME");
  EXPECT_EQ(client->Line(), "250 PIPELINING");
}

// Until AUTH succeeds, MAIL, RCPT and DATA are refused with 530, even after EHLO.
TEST_F(SMTPEngine, AuthenticationRequired) {
  Start(true);
  EXPECT_EQ(client->Ask("MAIL FROM:<a@b>"), "530 Authentication required");
  client->Send("EHLO x\r\n");
  // Skips the EHLO continuation lines; the final "250 " line ends the loop and is consumed with
  // them.
  while (client->Line().starts_with("250-")) {
  }
  for (const char* command : {"MAIL FROM:<a@b>", "RCPT TO:<a@b>", "DATA"})
    EXPECT_EQ(client->Ask(command), "530 Authentication required") << command;
  Login();
  EXPECT_EQ(client->Ask("MAIL FROM:<a@b>"), "250 OK");
  // A new EHLO withdraws the permission.
  client->Send("EHLO x\r\n");
  while (client->Line().starts_with("250-")) {
  }
  EXPECT_EQ(client->Ask("MAIL FROM:<a@b>"), "530 Authentication required");
  // With authentication required, HELO is answered with 502 and the session closes.
  EXPECT_EQ(client->Ask("HELO x"), "502 Extended SMTP mode (EHLO) and AUTH command required");
  EXPECT_EQ(client->Line(), "<closed>");
}

// Each row opens a fresh connection to the same server, so no authentication carries over between
// rows. An empty checked pair means CheckLogin must not be called at all. In LOGIN "*" is an empty
// user name, while in PLAIN it cancels, and an authorisation identity differing from the user
// fails before any check.
TEST_F(SMTPEngine, LoginDialogues) {
  Start(true);
  struct Row {
    const char* label;
    std::vector<std::pair<std::string, std::string>> exchange;  // line sent, reply
    std::pair<std::string, std::string> checked;                // what CheckLogin saw
    bool authorized;
  } rows[] = {
      {"LoginPrompts",
       {{"AUTH LOGIN", "334 VXNlcm5hbWU6"}, {B64("ivan"), "334 UGFzc3dvcmQ6"},
        {B64("secret"), "235 Authentication successful"}},
       {"ivan", "secret"}, true},
      {"LoginInitialResponse",
       {{"AUTH LOGIN " + B64("ivan"), "334 UGFzc3dvcmQ6"}, {B64("secret"), "235 Authentication successful"}},
       {"ivan", "secret"}, true},
      {"LoginWrongPassword",
       {{"auth login", "334 VXNlcm5hbWU6"}, {B64("ivan"), "334 UGFzc3dvcmQ6"},
        {B64("guess"), "535 Unknown user"}},
       {"ivan", "guess"}, false},
      {"LoginStarIsAnEmptyName",
       {{"AUTH LOGIN", "334 VXNlcm5hbWU6"}, {"*", "334 UGFzc3dvcmQ6"}, {B64("secret"), "535 Unknown user"}},
       {"", "secret"}, false},
      {"PlainInitial", {{"AUTH PLAIN " + B64(std::string("\0ivan\0secret", 12)), "235 Authentication successful"}},
       {"ivan", "secret"}, true},
      {"PlainPrompted",
       {{"AUTH PLAIN", "334 "}, {B64(std::string("ivan\0ivan\0secret", 16)), "235 Authentication successful"}},
       {"ivan", "secret"}, true},
      {"PlainOtherAuthorisationIdentity",
       {{"AUTH PLAIN " + B64(std::string("boss\0ivan\0secret", 16)), "535 Unknown user"}}, {}, false},
      {"PlainMalformed", {{"AUTH PLAIN " + B64("ivan secret"), "501 Syntax error in parameters or arguments"}},
       {}, false},
      {"PlainCancelled", {{"AUTH PLAIN", "334 "}, {"*", "501 Authentication cancelled"}}, {}, false},
  };
  for (const auto& r : rows) {
    {
      std::lock_guard guard(server.Box.Lock);
      server.Box.Logins.clear();
    }
    client = std::make_unique<TTestClient>(server.GetListenPort());
    // Discards the new connection's greeting.
    client->Line();
    for (const auto& [line, reply] : r.exchange) EXPECT_EQ(client->Ask(line), reply) << r.label;
    {
      std::lock_guard guard(server.Box.Lock);
      if (r.checked.first.empty() && r.checked.second.empty())
        EXPECT_TRUE(server.Box.Logins.empty()) << r.label;
      else
        EXPECT_EQ(server.Box.Logins, (std::vector<std::pair<std::string, std::string>>{r.checked}))
            << r.label;
    }
    EXPECT_EQ(client->Ask("MAIL FROM:<a@b>"), r.authorized ? "250 OK" : "530 Authentication required")
        << r.label;
  }
}

// The capture is attached before Start so it sees the whole session at log level 2. Three "In:
// *****" lines come from the LOGIN user and password and the prompted PLAIN answer; the inline
// PLAIN keeps its command words.
TEST_F(SMTPEngine, SecretsAreMaskedInTheTrafficLog) {
  TLogCapture log(server);
  Start(true, 2);
  client->Ask("AUTH LOGIN");
  client->Ask(B64("ivan"));
  client->Ask(B64("secret"));
  client->Ask("AUTH PLAIN " + B64(std::string("\0ivan\0secret", 12)));
  client->Ask("AUTH PLAIN");
  client->Ask(B64(std::string("\0ivan\0secret", 12)));
  EXPECT_EQ(client->Ask("NOOP"), "250 OK");
  // Waiting for the NOOP line ensures every earlier line has been logged before the checks.
  ASSERT_TRUE(log.WaitFor("In: NOOP"));
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.find(B64("secret")), std::string::npos) << line;
    EXPECT_EQ(line.find(B64(std::string("\0ivan\0secret", 12))), std::string::npos) << line;
  }
  EXPECT_EQ(log.Count("In: AUTH PLAIN *****"), 1);
  EXPECT_EQ(log.Count("In: *****"), 3);
  // Session threads may still write to the capture, so they must stop before it is destroyed.
  server.Close();  // before the capture goes
}

// Stuffed dots lose one leading dot ("..\r\n" becomes ".\r\n", ".x\r\n" becomes "x\r\n") and the
// terminator line is not stored.
TEST_F(SMTPEngine, DataIsUnstuffedAndRecipientsEndWithTheTransaction) {
  Start(false);
  client->Send("MAIL FROM:<a@b>\r\nRCPT TO:<x@y>\r\nDATA\r\n");
  EXPECT_EQ(client->Line(), "250 OK");
  EXPECT_EQ(client->Line(), "250 OK");
  EXPECT_EQ(client->Line(), "354 Start mail input; end with <CRLF>.<CRLF>");
  client->Send("S: 1\r\n\r\n..\r\n.x\r\n.\r\n");
  EXPECT_EQ(client->Line(), "250 OK");
  // DATA without a new MAIL and RCPT names nobody; RSET forgets as well.
  EXPECT_EQ(client->Ask("DATA"), "354 Start mail input; end with <CRLF>.<CRLF>");
  // Ask ends the text with CRLF, which makes the final "." the terminator line.
  EXPECT_EQ(client->Ask("S: 2\r\n\r\n."), "250 OK");
  EXPECT_EQ(client->Ask("RCPT TO:<z@y>"), "250 OK");
  EXPECT_EQ(client->Ask("RSET"), "250 OK");
  EXPECT_EQ(client->Ask("DATA"), "354 Start mail input; end with <CRLF>.<CRLF>");
  EXPECT_EQ(client->Ask("S: 3\r\n."), "250 OK");
  std::lock_guard guard(server.Box.Lock);
  EXPECT_EQ(server.Box.Letters,
            (std::vector<std::string>{"S: 1\r\n\r\n.\r\nx\r\n", "S: 2\r\n\r\n", "S: 3\r\n"}));
  EXPECT_EQ(server.Box.LetterRecipients,
            (std::vector<std::vector<std::string>>{{"x@y"}, {}, {}}));
}

// The 20-byte limit counts text after unstuffing, CRLFs included. Eighteen bytes plus CRLF are
// exactly 20, while nineteen give 21. The dotted row is 21 bytes raw but 16 + 3 = 19 unstuffed, so
// it fits.
TEST_F(SMTPEngine, SizeLimitCountsTheUnstuffedText) {
  Start(false);
  struct Row {
    const char* label;
    std::string text;
    std::string reply;
  } rows[] = {
      {"ExactlyTheLimit", std::string(18, 'a') + "\r\n", "250 OK"},
      {"OneByteOver", std::string(19, 'a') + "\r\n", "552 message exceeds fixed maximum message size - 20 bytes"},
      {"DotsUnstuffedFit", ".." + std::string(14, 'a') + "\r\n..\r\n", "250 OK"},
      {"FarOver", std::string(5000, 'b') + "\r\n", "552 message exceeds fixed maximum message size - 20 bytes"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(client->Ask("DATA"), "354 Start mail input; end with <CRLF>.<CRLF>") << r.label;
    client->Send(r.text + ".\r\n");
    EXPECT_EQ(client->Line(), r.reply) << r.label;
    // A NOOP answered after a 552 shows the refused letter was read to its end and the session is
    // back in command mode.
    EXPECT_EQ(client->Ask("NOOP"), "250 OK") << r.label;
  }
}

// The header block is bounded as for news; a NUL is kept as a blank.
TEST_F(SMTPEngine, HeaderLinesAreBoundedAndNulsKept) {
  // Set before Start because sessions copy the limit when prepared.
  server.Box.MaxMsgSize = 1024 * 1024;
  Start(false);
  auto head = [](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "X-Line: " + std::to_string(i) + "\r\n";
    return text;
  };
  struct Row {
    const char* label;
    std::string text;
    const char* reply;
  } rows[] = {
      {"at the bound", head(MaxHeaderLines) + "\r\nbody\r\n", "250 OK"},
      {"one more", head(MaxHeaderLines + 1) + "\r\nbody\r\n", "554 Too many header lines"},
      {"nul in the body", std::string("S: 1\r\n\r\na\0b\r\nc\r\n", 16), "250 OK"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(client->Ask("DATA"), "354 Start mail input; end with <CRLF>.<CRLF>") << r.label;
    client->Send(r.text + ".\r\n");
    EXPECT_EQ(client->Line(), r.reply) << r.label;
  }
  std::lock_guard guard(server.Box.Lock);
  // Only two letters, since the one over the header bound is refused. The NUL in "a\0b" is stored
  // as a blank.
  ASSERT_EQ(server.Box.Letters.size(), 2u);
  EXPECT_EQ(server.Box.Letters[1], "S: 1\r\n\r\na b\r\nc\r\n");
}

// Each storage verdict maps to its reply, and the following NOOP shows the session goes on after a
// failure.
TEST_F(SMTPEngine, StorageVerdictsBecomeReplies) {
  Start(false);
  struct Row {
    TSMTPSaveVerdict verdict;
    const char* reply;
  } rows[] = {
      {TSMTPSaveVerdict::NoRecipients, "554 No valid recipients"},
      {TSMTPSaveVerdict::InvalidHeader, "554 Invalid Message header!"},
      {TSMTPSaveVerdict::NotWritten, "451 Requested action aborted: local error in processing"},
      {TSMTPSaveVerdict::Accepted, "250 OK"},
  };
  for (const auto& r : rows) {
    {
      std::lock_guard guard(server.Box.Lock);
      server.Box.Verdict = r.verdict;
    }
    EXPECT_EQ(client->Ask("DATA"), "354 Start mail input; end with <CRLF>.<CRLF>");
    EXPECT_EQ(client->Ask("x\r\n."), r.reply);
    EXPECT_EQ(client->Ask("NOOP"), "250 OK") << r.reply;
  }
}

// The whole transaction goes in one write. Filtering out "250-" lines leaves nine replies: the
// final EHLO line, AUTH, MAIL, two RCPT, 354, the letter, NOOP and QUIT.
TEST_F(SMTPEngine, PipelinedCommandsAreAnsweredInOrder) {
  Start(true);
  client->Send("EHLO x\r\nAUTH PLAIN " + B64(std::string("\0ivan\0secret", 12)) +
               "\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nRCPT TO:<e@f>\r\nDATA\r\nS: p\r\n\r\nbody\r\n.\r\n"
               "NOOP\r\nQUIT\r\n");
  std::vector<std::string> lines;
  for (std::string line = client->Line(); line != "<closed>"; line = client->Line())
    if (!line.starts_with("250-")) lines.push_back(line);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "250 PIPELINING");
  EXPECT_EQ(lines[1], "235 Authentication successful");
  EXPECT_EQ(lines[2], "250 OK");
  EXPECT_EQ(lines[3], "250 OK");
  EXPECT_EQ(lines[4], "250 OK");
  EXPECT_EQ(lines[5], "354 Start mail input; end with <CRLF>.<CRLF>");
  EXPECT_EQ(lines[6], "250 OK");
  EXPECT_EQ(lines[7], "250 OK");
  EXPECT_TRUE(lines[8].starts_with("221 "));
  std::lock_guard guard(server.Box.Lock);
  EXPECT_EQ(server.Box.LetterRecipients, (std::vector<std::vector<std::string>>{{"c@d", "e@f"}}));
}

// Destroying the client drops the connection halfway through DATA; the log line shows the session
// noticed before anything is checked.
TEST_F(SMTPEngine, ClientGoneInsideDataStoresNothing) {
  TLogCapture log(server);
  Start(false, 2);
  EXPECT_EQ(client->Ask("DATA"), "354 Start mail input; end with <CRLF>.<CRLF>");
  client->Send("half a letter\r\n");
  client.reset();
  ASSERT_TRUE(log.WaitFor("Connection dropped"));
  server.Close();  // before the capture goes
  std::lock_guard guard(server.Box.Lock);
  EXPECT_TRUE(server.Box.Letters.empty());
}

// A stopping server lets a letter in progress finish and be answered.
TEST_F(SMTPEngine, StopFinishesALetterInProgress) {
  // Close runs on its own thread while the letter is open; the reply still arrives, and the stored
  // text joins both parts.
  Start(false);
  EXPECT_EQ(client->Ask("DATA"), "354 Start mail input; end with <CRLF>.<CRLF>");
  client->Send("first\r\n");
  // The 354 came after the session entered the letter: Close must wait.
  std::thread stopper([&] { server.Close(); });
  client->Send("second\r\n.\r\n");
  EXPECT_EQ(client->Line(), "250 OK");
  // Joined only after the reply, since Close waits for the letter to finish.
  stopper.join();
  std::lock_guard guard(server.Box.Lock);
  EXPECT_EQ(server.Box.Letters, std::vector<std::string>{"first\r\nsecond\r\n"});
}

}  // namespace
