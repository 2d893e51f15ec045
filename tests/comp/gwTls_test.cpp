// TLS across the framework and both mail/news engines: the set-up checks at
// start, implicit TLS, STARTTLS/STLS, and logins refused in clear.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "base/gwError.h"
#include "comp/BindAddress.h"
#include "comp/gwCustomNNTPServer.h"
#include "comp/gwCustomNNTPServerThread.h"
#include "comp/gwCustomPOP3Server.h"
#include "comp/gwCustomPOP3ServerThread.h"
#include "comp/gwCustomSMTPServer.h"
#include "comp/gwCustomSMTPServerThread.h"
#include "support/TestClient.h"
#include "support/TestServer.h"
#include "support/TestSupport.h"
#include "support/TlsTestSupport.h"

namespace {

using mgtest::TTlsTestClient;

// One mailbox: "ivan", password "secret", no letters.
class TTlsPOP3Thread : public TgwCustomPOP3ServerThread {
protected:
  bool CheckUser(const std::string& name) override { return name == "ivan"; }
  // The password is checked against UserName(), so PASS succeeds only after a USER ivan that the
  // session still remembers. StlsUpgradesAndForgetsWhatCameBefore relies on this to show that a
  // dropped USER makes PASS fail.
  bool CheckPassword(const std::string& password) override {
    return UserName() == "ivan" && password == "secret";
  }
  // Returns an empty maildrop, not nullopt, so login succeeds and STAT reports "+OK 0 0".
  std::optional<std::vector<TMailDropItem>> LoadMaildrop() override {
    return std::vector<TMailDropItem>{};
  }
};

class TTlsPOP3Server : public TgwCustomPOP3Server {
public:
  // Close runs when the object is destroyed, so a server that a test never closes itself, such as
  // the second one in PortsThatCannotBeHadFailTheStartWholly, still shuts down.
  ~TTlsPOP3Server() override { Close(); }

protected:
  // Each accepted session gets a new thread object of this engine's own thread type, so the
  // overrides above apply per connection.
  std::unique_ptr<TgwServerClientThread> GetThread() override {
    return std::make_unique<TTlsPOP3Thread>();
  }
};

// One reader: "ivan", password "secret".
class TTlsNNTPThread : public TgwCustomNNTPServerThread {
protected:
  std::optional<TNNTPRights> CheckLogin(const std::string& user,
                                        const std::string& password) override {
    // Empty rights mean a successful login. nullopt refuses the name and password pair.
    if (user == "ivan" && password == "secret") return TNNTPRights{};
    return std::nullopt;
  }
};

class TTlsNNTPServer : public TgwCustomNNTPServer {
public:
  ~TTlsNNTPServer() override { Close(); }

protected:
  std::unique_ptr<TgwServerClientThread> GetThread() override {
    return std::make_unique<TTlsNNTPThread>();
  }
};

// One sender: "ivan", password "secret"; every recipient taken, nothing kept.
class TTlsSMTPThread : public TCustomSMTPServerThread {
protected:
  bool CheckLogin(const std::string& user, const std::string& password) override {
    return user == "ivan" && password == "secret";
  }
  // Every recipient and every message is accepted and nothing is stored. This leaves only
  // authentication and TLS to decide the replies.
  TSMTPRcptVerdict AddRecipient(const std::string&) override { return TSMTPRcptVerdict::Accepted; }
  TSMTPSaveVerdict SaveMsg(const std::string&) override { return TSMTPSaveVerdict::Accepted; }
};

class TTlsSMTPServer : public TgwCustomSMTPServer {
public:
  ~TTlsSMTPServer() override { Close(); }

protected:
  std::unique_ptr<TgwServerClientThread> GetThread() override {
    return std::make_unique<TTlsSMTPThread>();
  }
};

// The defaults are TLS configured, no implicit-TLS listener, and cleartext logins refused. Tests
// change one field through designated initializers, and {} means these defaults.
struct TTlsSetup {
  bool Tls = true;            // certificate and key set
  bool ImplicitPort = false;  // a TLS listener beside the plain one
  bool AllowCleartext = false;
};

template <class TServer>
class TlsFixture : public ::testing::Test {
protected:
  // Each test gets a fresh certificate and key inside its own temporary directory before anything
  // starts.
  void SetUp() override { cert = mgtest::MakeTestCertificate(dir.Path().string()); }
  // No session may log into the capture once it is gone.
  void TearDown() override { server.Close(); }
  // The TLS files are cleared when setup.Tls is false, and Port 0 is used throughout. Tests read
  // the real ports back through GetListenPort and GetTlsListenPort.
  void Start(TTlsSetup setup) {
    mgtest::EditSettings(server, [&](TgwServerSettings& s) {
      s.Port = 0;
      s.LogLevel = 2;
      s.TlsCertificate = setup.Tls ? cert.CertFile : "";
      s.TlsPrivateKey = setup.Tls ? cert.KeyFile : "";
      // TlsPort is reset before it may be set, because tests call Start more than once on one
      // server. Without the reset, an implicit-TLS port from an earlier row would survive into a
      // later one.
      s.TlsPort.reset();
      if (setup.ImplicitPort) s.TlsPort = 0;
      s.AllowCleartextAuth = setup.AllowCleartext;
    });
    server.Open();
  }
  mgtest::TTempDir dir;
  mgtest::TTestCertificate cert;
  TServer server;
  TLogCapture log{server};
};

using POP3Tls = TlsFixture<TTlsPOP3Server>;
using NNTPTls = TlsFixture<TTlsNNTPServer>;
using SMTPTls = TlsFixture<TTlsSMTPServer>;

// Each row gives Open a broken certificate/key pair. Open must throw EgwError whose message
// contains every listed fragment, and the server must stay inactive.
TEST_F(POP3Tls, UnusableFilesFailTheStartWithTheReason) {
  const std::string other = dir.File("other");
  ::mkdir(other.c_str(), 0700);
  // A second certificate in another directory supplies a key that does not match the main
  // certificate, which is the "key values mismatch" row.
  const mgtest::TTestCertificate second = mgtest::MakeTestCertificate(other);
  // A file that exists but is not PEM separates the load failure from the missing-file rows.
  mgtest::WriteFile(dir.File("junk.pem"), "not a certificate\n");
  struct Row {
    std::string Cert, Key;
    std::optional<int> TlsPort;
    std::vector<std::string> Said;  // every part must be in the message
  } rows[] = {
      {dir.File("none.pem"), cert.KeyFile, {}, {"none.pem", "No such file or directory"}},
      {cert.CertFile, dir.File("gone.pem"), {}, {"private key", "gone.pem", "No such file"}},
      {dir.File("junk.pem"), cert.KeyFile, {}, {"Cannot load TLS certificate", "junk.pem"}},
      {cert.CertFile, second.KeyFile, {}, {"other/key.pem", "key values mismatch"}},
      {"", "", 0, {"certificate file is not set"}},
      {cert.CertFile, "", {}, {"private key file is not set"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Cert + " / " + row.Key);
    mgtest::EditSettings(server, [&](TgwServerSettings& s) {
      s.Port = 0;
      s.TlsCertificate = row.Cert;
      s.TlsPrivateKey = row.Key;
      s.TlsPort = row.TlsPort;
    });
    try {
      server.Open();
      // The lines after Open run only if it wrongly succeeds. Close then returns the server to a
      // stopped state so the next row starts clean.
      ADD_FAILURE() << "the server opened";
      server.Close();
    } catch (const EgwError& e) {
      for (const std::string& part : row.Said) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
    // This is checked after every row, whether or not Open threw.
    EXPECT_FALSE(server.GetActive());
  }
}

TEST_F(POP3Tls, ImplicitTlsPortSpeaksTlsFromTheStart) {
  Start({.ImplicitPort = true});
  ASSERT_NE(server.GetTlsListenPort(), 0);
  ASSERT_NE(server.GetTlsListenPort(), server.GetListenPort());
  // The client runs once pinned to TLS 1.2 and once with version 0, where it is expected to
  // negotiate TLS 1.3. Each connection must see the greeting only after the handshake.
  for (int version : {TLS1_2_VERSION, 0}) {
    TTlsTestClient client(server.GetTlsListenPort(), false);
    ASSERT_TRUE(client.StartTls(version));
    EXPECT_EQ(client.Version(), version ? "TLSv1.2" : "TLSv1.3");
    EXPECT_EQ(client.Line(), "+OK POP3 Server ready");
    EXPECT_EQ(client.Ask("CAPA"), "+OK Capability list follows");
    // Over TLS, USER and SASL PLAIN are advertised and STLS is not, since the session is already
    // encrypted.
    EXPECT_EQ(client.Block(),
              (std::vector<std::string>{"USER", "TOP", "UIDL", "RESP-CODES", "SASL PLAIN"}));
    EXPECT_EQ(client.Ask("STLS"), "-ERR Already using TLS");
    EXPECT_EQ(client.Ask("USER ivan"), "+OK Mailbox IVAN was founded");
    EXPECT_EQ(client.Ask("PASS secret"), "+OK Maildrop locked and ready");
    EXPECT_EQ(client.Ask("QUIT").substr(0, 3), "+OK");
  }
}

// The plain client's "USER ivan" reaches a listener that expects a TLS handshake. The server must
// drop the connection and log the failure rather than answer in clear.
TEST_F(POP3Tls, PlainClientOnTheTlsPortIsDropped) {
  Start({.ImplicitPort = true});
  TTestClient client(server.GetTlsListenPort());
  client.Send("USER ivan\r\n");
  EXPECT_EQ(client.Line(), "<closed>");
  EXPECT_TRUE(log.WaitFor("TLS handshake failed"));
}

// Each row restarts the server with its own setup and closes it at the end. USER and SASL PLAIN
// appear in clear only when cleartext logins are allowed, and STLS appears only when TLS is
// configured.
TEST_F(POP3Tls, CleartextLoginsAndTheirCapabilities) {
  struct Row {
    TTlsSetup Setup;
    std::vector<std::string> Capa;
    std::vector<std::pair<std::string, std::string>> Dialogue;
  } rows[] = {
      // TLS offered: no login in clear, STLS advertised.
      {{}, {"TOP", "UIDL", "RESP-CODES", "STLS"},
       {{"USER ivan", "-ERR [AUTH] Use STLS or the TLS port before logging in"},
        {"PASS secret", "-ERR [AUTH] Use STLS or the TLS port before logging in"},
        {"AUTH", "-ERR [AUTH] Use STLS or the TLS port before logging in"},
        {"AUTH PLAIN AGl2YW4Ac2VjcmV0", "-ERR [AUTH] Use STLS or the TLS port before logging in"}}},
      // The sysop allows it.
      {{.AllowCleartext = true}, {"USER", "TOP", "UIDL", "RESP-CODES", "SASL PLAIN", "STLS"},
       {{"USER ivan", "+OK Mailbox IVAN was founded"},
        {"PASS secret", "+OK Maildrop locked and ready"},
        {"STLS", "-ERR STLS only before login"}}},
      // No TLS at all: as before, and no STLS.
      {{.Tls = false}, {"USER", "TOP", "UIDL", "RESP-CODES", "SASL PLAIN"},
       {{"STLS", "-ERR TLS not available"}, {"USER ivan", "+OK Mailbox IVAN was founded"}}},
  };
  for (const Row& row : rows) {
    Start(row.Setup);
    TTlsTestClient client(server.GetListenPort(), false);
    ASSERT_EQ(client.Line(), "+OK POP3 Server ready");
    EXPECT_EQ(client.Ask("CAPA"), "+OK Capability list follows");
    EXPECT_EQ(client.Block(), row.Capa);
    // With TLS offered and cleartext refused, every login command is refused with the [AUTH] code,
    // including a bare AUTH.
    for (const auto& [command, reply] : row.Dialogue) EXPECT_EQ(client.Ask(command), reply) << command;
    server.Close();
  }
}

TEST_F(POP3Tls, StlsUpgradesAndForgetsWhatCameBefore) {
  Start({});
  TTlsTestClient client(server.GetListenPort(), false);
  ASSERT_EQ(client.Line(), "+OK POP3 Server ready");
  // A USER in the same packet as STLS must never count after the handshake.
  client.Send("STLS\r\nUSER ivan\r\n");
  ASSERT_EQ(client.Line(), "+OK Begin TLS negotiation");
  ASSERT_TRUE(client.StartTls());
  // The USER sent in clear was discarded, so UserName() is not "ivan" and the password check
  // fails.
  EXPECT_EQ(client.Ask("PASS secret"), "-ERR Invalid password");
  EXPECT_EQ(client.Ask("CAPA"), "+OK Capability list follows");
  EXPECT_EQ(client.Block(),
            (std::vector<std::string>{"USER", "TOP", "UIDL", "RESP-CODES", "SASL PLAIN"}));
  EXPECT_EQ(client.Ask("AUTH PLAIN AGl2YW4Ac2VjcmV0"), "+OK Maildrop locked and ready");
  EXPECT_EQ(client.Ask("STAT"), "+OK 0 0");
  // A zero count shows that the pipelined USER was never even read as a command, not just ignored
  // after parsing.
  EXPECT_EQ(log.Count("In: USER"), 0);
}

TEST_F(POP3Tls, FailedUpgradeEndsTheSession) {
  Start({});
  TTestClient client(server.GetListenPort());
  client.Line();
  EXPECT_EQ(client.Ask("STLS"), "+OK Begin TLS negotiation");
  // Plain text arrives where a TLS handshake is expected. The session must end instead of falling
  // back to clear text.
  client.Send("NOOP\r\n");
  EXPECT_EQ(client.Line(), "<closed>");
  EXPECT_TRUE(log.WaitFor("TLS handshake failed"));
}

// The CAPABILITIES lines that concern logins and TLS.
std::vector<std::string> LoginCapabilities(TTlsTestClient& client) {
  // Only the AUTHINFO lines and STARTTLS are kept from the CAPABILITIES block, so a row compares
  // just the lines that depend on TLS and login state.
  EXPECT_EQ(client.Ask("CAPABILITIES"), "101 Capability list:");
  std::vector<std::string> found;
  for (const std::string& line : client.Block())
    if (line.starts_with("AUTHINFO") || line == "STARTTLS") found.push_back(line);
  return found;
}

// In clear, AUTHINFO is advertised only when cleartext is allowed or TLS is absent. After an
// upgrade, STARTTLS disappears and AUTHINFO USER appears. After login, neither is listed.
TEST_F(NNTPTls, StartTlsAndAuthinfo) {
  using TLines = std::vector<std::string>;
  struct Row {
    TTlsSetup Setup;
    TLines Caps;                                              // in clear
    std::vector<std::pair<std::string, std::string>> Clear;  // before STARTTLS
    bool Upgrades;
  } rows[] = {
      {{},
       {"STARTTLS"},
       {{"AUTHINFO USER ivan", "483 Use STARTTLS or the TLS port before AUTHINFO"},
        {"AUTHINFO PASS secret", "483 Use STARTTLS or the TLS port before AUTHINFO"}},
       true},
      {{.AllowCleartext = true},
       {"AUTHINFO USER", "STARTTLS"},
       {{"AUTHINFO USER ivan", "381 More authentication information required"}},
       true},
      {{.Tls = false},
       {"AUTHINFO USER"},
       {{"STARTTLS", "580 TLS not available"},
        {"AUTHINFO USER ivan", "381 More authentication information required"},
        {"AUTHINFO PASS secret", "281 Authentication accepted"}},
       false},
  };
  for (const Row& row : rows) {
    Start(row.Setup);
    TTlsTestClient client(server.GetListenPort(), false);
    ASSERT_EQ(client.Line().substr(0, 3), "201");
    EXPECT_EQ(LoginCapabilities(client), row.Caps);
    for (const auto& [command, reply] : row.Clear) EXPECT_EQ(client.Ask(command), reply) << command;
    if (row.Upgrades) {
      EXPECT_EQ(client.Ask("STARTTLS"), "382 Ready to start TLS");
      ASSERT_TRUE(client.StartTls());
      EXPECT_EQ(LoginCapabilities(client), TLines{"AUTHINFO USER"});
      // The name given in clear is gone.
      EXPECT_EQ(client.Ask("AUTHINFO PASS secret"), "482 Authentication commands issued out of sequence");
      EXPECT_EQ(client.Ask("AUTHINFO USER ivan"), "381 More authentication information required");
      EXPECT_EQ(client.Ask("AUTHINFO PASS secret"), "281 Authentication accepted");
      EXPECT_EQ(client.Ask("STARTTLS"), "502 Already using TLS");
    } else {
      // Without TLS, STARTTLS is still answered, but with a different code depending on state: 580
      // before login, 502 after it.
      EXPECT_EQ(client.Ask("STARTTLS"), "502 STARTTLS not allowed after login");
    }
    EXPECT_EQ(LoginCapabilities(client), TLines{});
    server.Close();
  }
}

TEST_F(NNTPTls, PipelinedCommandAfterStartTlsIsNotRun) {
  Start({});
  TTlsTestClient client(server.GetListenPort(), false);
  client.Line();
  // DATE is pipelined behind STARTTLS in one write. It must be discarded, not answered on the
  // encrypted session.
  client.Send("STARTTLS\r\nDATE\r\n");
  ASSERT_EQ(client.Line(), "382 Ready to start TLS");
  ASSERT_TRUE(client.StartTls());
  EXPECT_EQ(client.Ask("HELP"), "100 Help text follows");
  EXPECT_EQ(client.Block(), std::vector<std::string>{});
  EXPECT_EQ(log.Count("In: DATE"), 0);
  // Exactly one handshake is logged, and it negotiated TLS 1.3.
  EXPECT_EQ(log.Count("TLS established: TLSv1.3"), 1);
}

// The EHLO reply's extension lines, without the greeting line.
std::vector<std::string> Extensions(TTlsTestClient& client) {
  std::vector<std::string> lines;
  std::string line = client.Ask("EHLO client.example");
  // Lines with '-' at index 3 continue the reply, and the first line without it ends it. substr(4)
  // strips the code and separator, and the greeting element is then erased. For example, "250-a",
  // "250-8BITMIME", "250 PIPELINING" give {"8BITMIME", "PIPELINING"}.
  for (; line.size() > 3 && line[3] == '-'; line = client.Line()) lines.push_back(line.substr(4));
  lines.push_back(line.substr(4));
  lines.erase(lines.begin());
  return lines;
}

// With TLS offered and cleartext refused, no AUTH extension appears and AUTH is refused with 538.
// STARTTLS with an argument gets 501. After the upgrade, AUTH appears and STARTTLS goes.
TEST_F(SMTPTls, StartTlsAuthAndExtensions) {
  const std::string plain = "AUTH PLAIN AGl2YW4Ac2VjcmV0";
  struct Row {
    TTlsSetup Setup;
    std::vector<std::string> Clear;  // extensions in clear
    std::vector<std::pair<std::string, std::string>> Dialogue;
    bool Upgrades;
  } rows[] = {
      {{},
       {"SIZE 2147483647", "8BITMIME", "STARTTLS", "PIPELINING"},
       {{plain, "538 Use STARTTLS or the TLS port before AUTH"},
        {"AUTH LOGIN", "538 Use STARTTLS or the TLS port before AUTH"},
        {"STARTTLS now", "501 Syntax error in parameters or arguments"}},
       true},
      {{.AllowCleartext = true},
       {"AUTH LOGIN PLAIN", "SIZE 2147483647", "8BITMIME", "STARTTLS", "PIPELINING"},
       {{plain, "235 Authentication successful"}},
       true},
      {{.Tls = false},
       {"AUTH LOGIN PLAIN", "SIZE 2147483647", "8BITMIME", "PIPELINING"},
       {{"STARTTLS", "500 Syntax error, command unrecognized"}, {plain, "235 Authentication successful"}},
       false},
  };
  for (const Row& row : rows) {
    // AuthRequired is set again before each row's Start, so MAIL FROM without a login always gets
    // 530.
    mgtest::EditSettings(server, [](TgwServerSettings& s) { s.AuthRequired = true; });
    Start(row.Setup);
    TTlsTestClient client(server.GetListenPort(), false);
    ASSERT_EQ(client.Line().substr(0, 4), "220 ");
    EXPECT_EQ(Extensions(client), row.Clear);
    for (const auto& [command, reply] : row.Dialogue) EXPECT_EQ(client.Ask(command), reply) << command;
    if (row.Upgrades) {
      EXPECT_EQ(client.Ask("STARTTLS"), "220 Ready to start TLS");
      ASSERT_TRUE(client.StartTls());
      EXPECT_EQ(Extensions(client),
                (std::vector<std::string>{"AUTH LOGIN PLAIN", "SIZE 2147483647", "8BITMIME", "PIPELINING"}));
      // A login made in clear does not carry over.
      EXPECT_EQ(client.Ask("MAIL FROM:<ivan@example.com>"), "530 Authentication required");
      EXPECT_EQ(client.Ask(plain), "235 Authentication successful");
      EXPECT_EQ(client.Ask("MAIL FROM:<ivan@example.com>"), "250 OK");
      EXPECT_EQ(client.Ask("STARTTLS"), "503 Already using TLS");
    }
    server.Close();
  }
}

TEST_F(SMTPTls, PipelinedCommandsAfterStartTlsAreNotRun) {
  mgtest::EditSettings(server, [](TgwServerSettings& s) { s.AuthRequired = true; });
  Start({.AllowCleartext = true});
  TTlsTestClient client(server.GetListenPort(), false);
  client.Line();
  // The EHLO has to come before STARTTLS here, and its extension list is not checked.
  Extensions(client);
  client.Send("STARTTLS\r\nAUTH PLAIN AGl2YW4Ac2VjcmV0\r\n");
  ASSERT_EQ(client.Line(), "220 Ready to start TLS");
  ASSERT_TRUE(client.StartTls());
  EXPECT_EQ(client.Ask("MAIL FROM:<ivan@example.com>"), "530 Authentication required");
  // Even with cleartext logins allowed, the pipelined AUTH must not run after STARTTLS. The
  // missing log line shows it was discarded unread.
  EXPECT_EQ(log.Count("In: AUTH PLAIN"), 0);
}

// On the implicit-TLS listener the session is encrypted from the first byte. AUTH is therefore
// offered and accepted without any STARTTLS.
TEST_F(SMTPTls, ImplicitTlsPort) {
  Start({.ImplicitPort = true});
  TTlsTestClient client(server.GetTlsListenPort(), true);
  EXPECT_EQ(client.Line().substr(0, 4), "220 ");
  EXPECT_EQ(Extensions(client),
            (std::vector<std::string>{"AUTH LOGIN PLAIN", "SIZE 2147483647", "8BITMIME", "PIPELINING"}));
  EXPECT_EQ(client.Ask("AUTH PLAIN AGl2YW4Ac2VjcmV0"), "235 Authentication successful");
}

// Addresses are separated by blanks or tabs and kept in the order given, and an IPv6 literal may
// be bracketed. Empty text yields one IPv4 entry. A host name, an octet above 255 or an unclosed
// bracket makes the whole list throw.
TEST(BindAddress, ParsesBlankSeparatedLiterals) {
  struct Row {
    std::string Text;
    std::vector<int> Families;  // empty: refused
  } rows[] = {
      {"", {AF_INET}},
      {"127.0.0.1", {AF_INET}},
      {"  127.0.0.1\t::1 ", {AF_INET, AF_INET6}},
      {"[::1] 0.0.0.0", {AF_INET6, AF_INET}},
      {"localhost", {}},
      {"127.0.0.1 300.1.1.1", {}},
      {"[127.0.0.1", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    if (row.Families.empty()) {
      EXPECT_THROW(ParseBindAddresses(row.Text), EgwError);
      continue;
    }
    std::vector<int> families;
    for (const TBindAddress& a : ParseBindAddresses(row.Text)) families.push_back(a.Addr.ss_family);
    EXPECT_EQ(families, row.Families);
  }
}

TEST_F(POP3Tls, ListensOnTheNamedAddressesOnly) {
  mgtest::EditSettings(server, [&](TgwServerSettings& s) {
    s.Port = 0;
    s.BindAddresses = "127.0.0.1";
  });
  server.Open();
  TTestClient local(server.GetListenPort());
  EXPECT_EQ(local.Line(), "+OK POP3 Server ready");
  // 127.0.0.2 is loopback too, but not the address named.
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(server.GetListenPort()));
  ::inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
  EXPECT_NE(::connect(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(other);
  server.Close();
  mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.BindAddresses = "127.0.0.1 nowhere"; });
  EXPECT_THROW(server.Open(), EgwError);
  EXPECT_FALSE(server.GetActive());
}

// Counts the entries under /proc/self/fd. The iterator's own descriptor is counted each time as
// well, so only before-and-after comparisons are meaningful.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// An out-of-range TLS port or plain port must fail Open with the exact message and leave the
// server inactive. The descriptor count at the end shows the failed starts leaked nothing.
TEST_F(POP3Tls, PortsThatCannotBeHadFailTheStartWholly) {
  struct Row {
    int Port;
    std::optional<int> TlsPort;
    std::string Said;
  } rows[] = {
      {0, 70000, "Cannot listen on port 70000: invalid port"},
      {-1, 0, "Cannot listen on port -1: invalid port"},
  };
  const std::size_t before = OpenDescriptors();
  for (const Row& row : rows) {
    mgtest::EditSettings(server, [&](TgwServerSettings& s) {
      s.Port = row.Port;
      s.TlsPort = row.TlsPort;
      s.TlsCertificate = cert.CertFile;
      s.TlsPrivateKey = cert.KeyFile;
    });
    try {
      server.Open();
      ADD_FAILURE() << "opened";
    } catch (const EgwError& e) {
      EXPECT_EQ(std::string(e.what()), row.Said);
    }
    EXPECT_FALSE(server.GetActive());
  }
  // The TLS port of a second server is the first one's plain port: its
  // plain listener, opened already, is closed again.
  Start({});
  // This server is closed by its destructor, after the failed Open.
  TTlsPOP3Server second;
  mgtest::EditSettings(second, [&](TgwServerSettings& s) {
    s.Port = 0;
    s.TlsPort = server.GetListenPort();
    s.TlsCertificate = cert.CertFile;
    s.TlsPrivateKey = cert.KeyFile;
  });
  EXPECT_THROW(second.Open(), EgwError);
  EXPECT_FALSE(second.GetActive());
  server.Close();
  // The first server is closed before the recount, so every descriptor opened since the first
  // count should be gone.
  EXPECT_EQ(OpenDescriptors(), before);
}

// An IPv6 client is served and told apart by its own address.
TEST_F(POP3Tls, ServesIPv6Clients) {
  // One port is bound on both [::1] and 127.0.0.1. A raw IPv6 socket checks that the session is
  // logged with its IPv6 peer address and greeted.
  mgtest::EditSettings(server, [&](TgwServerSettings& s) {
    s.Port = 0;
    s.LogLevel = 1;
    s.BindAddresses = "[::1] 127.0.0.1";
  });
  server.Open();
  const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(static_cast<std::uint16_t>(server.GetListenPort()));
  ::inet_pton(AF_INET6, "::1", &addr.sin6_addr);
  ASSERT_EQ(::connect(v6, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_TRUE(log.WaitFor("Remote host: [::1]"));
  // The zeroed buffer is read with one byte held back, so the received text always stays
  // terminated. The check expects the whole greeting to arrive in this single recv.
  char greeting[64] = {};
  EXPECT_GT(::recv(v6, greeting, sizeof greeting - 1, 0), 0);
  EXPECT_EQ(std::string(greeting), "+OK POP3 Server ready\r\n");
  ::close(v6);
  // The same port serves the IPv4 address named beside it.
  TTestClient v4(server.GetListenPort());
  EXPECT_EQ(v4.Line(), "+OK POP3 Server ready");
}

}  // namespace
