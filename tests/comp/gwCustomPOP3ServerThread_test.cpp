/*
 * Tests the POP3 session thread end to end. A fake server gives each connection a thread subclass
 * whose overrides read mailboxes, passwords and deletion outcomes from a shared TMailStore, and
 * fall back to the base class for unknown names or injected failures. The fixture opens the server
 * on a system-chosen port, connects one client and reads its greeting. Tests then speak the
 * protocol line by line and check replies, multi-line blocks, what the store recorded as deleted,
 * and the log. One test inspects the command table alone, without a server.
 */
#include "comp/gwCustomPOP3ServerThread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "comp/gwCustomPOP3Server.h"
#include "support/TestClient.h"
#include "support/TestServer.h"

namespace {

// What the sessions share with the test: the mailboxes, which letters are
// gone or fail to delete, what was deleted, and how many sessions ended.
struct TMailStore {
  // Guards every field below; session threads and the test thread both take it before reading or
  // writing.
  std::mutex Lock;
  // Notified by UnPrepare after Ended grows; WaitEnded sleeps on it.
  std::condition_variable Changed;
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> Boxes;  // user: password, letters
  std::set<std::string> Vanished;      // file names RetriveMsg no longer finds
  std::set<std::string> FailDelete;    // file names DeleteMsg cannot remove
  std::vector<std::string> Deleted;    // file names, in order
  // Counts sessions whose UnPrepare has run.
  int Ended = 0;
  std::optional<std::string> Missing;  // a user whose maildrop cannot be opened

  // Returns once at least count sessions have ended, or after ten seconds; it doesn't report
  // which, so a timeout only shows up in the test's later expectations.
  void WaitEnded(int count) {
    std::unique_lock lock(Lock);
    Changed.wait_for(lock, std::chrono::seconds(10), [&] { return Ended >= count; });
  }
};

class TFakePOP3Thread : public TgwCustomPOP3ServerThread {
public:
  explicit TFakePOP3Thread(TMailStore& store) : FStore(store) {}

protected:
  // The base cleanup runs before the count grows, so a test woken by WaitEnded sees the session's
  // teardown already finished; the dropped-connection test relies on this to log in again.
  void UnPrepare() override {
    TgwCustomPOP3ServerThread::UnPrepare();
    std::lock_guard lock(FStore.Lock);
    ++FStore.Ended;
    FStore.Changed.notify_all();
  }
  // Names in Boxes are accepted; any other name goes to the base class, whose answer the tests see
  // as "no mailbox".
  bool CheckUser(const std::string& name) override {
    std::lock_guard lock(FStore.Lock);
    if (!FStore.Boxes.count(name)) return TgwCustomPOP3ServerThread::CheckUser(name);
    return true;
  }
  // Exact, case-sensitive comparison against the password stored for UserName(), so "PASS Secret"
  // fails. With no USER yet, or an unknown one, the base class answers, which tests show as
  // "Invalid password".
  bool CheckPassword(const std::string& password) override {
    std::lock_guard lock(FStore.Lock);
    auto it = FStore.Boxes.find(UserName());
    if (it == FStore.Boxes.end()) return TgwCustomPOP3ServerThread::CheckPassword(password);
    return it->second.first == password;
  }
  // The user named in Missing defers to the base class, seen in tests as "Unable to lock
  // maildrop". Otherwise one item per letter, numbered from 1, sized by the letter's length. For
  // example, the third letter of the first mailbox becomes number 3, file "ivan-3", uid
  // "uid-ivan-3".
  std::optional<std::vector<TMailDropItem>> LoadMaildrop() override {
    std::lock_guard lock(FStore.Lock);
    if (FStore.Missing == UserName()) return TgwCustomPOP3ServerThread::LoadMaildrop();
    std::vector<TMailDropItem> items;
    const auto& letters = FStore.Boxes.at(UserName()).second;
    for (std::size_t i = 0; i < letters.size(); ++i) {
      const std::string name = UserName() + "-" + std::to_string(i + 1);
      items.push_back({static_cast<std::int32_t>(i + 1), static_cast<std::int64_t>(letters[i].size()),
                       name, "uid-" + name});
    }
    return items;
  }
  // Vanished file names defer to the base class, which tests show answers "No such message" while
  // the session goes on. Otherwise the letter at index Number - 1 is returned.
  std::optional<std::string> RetriveMsg(const TMailDropItem& item) override {
    std::lock_guard lock(FStore.Lock);
    if (FStore.Vanished.count(item.FileName)) return TgwCustomPOP3ServerThread::RetriveMsg(item);
    return FStore.Boxes.at(UserName()).second.at(static_cast<std::size_t>(item.Number - 1));
  }
  // Names in FailDelete defer to the base class. Others are recorded in call order; the tests show
  // this runs only at QUIT.
  bool DeleteMsg(const TMailDropItem& item) override {
    std::lock_guard lock(FStore.Lock);
    if (FStore.FailDelete.count(item.FileName)) return TgwCustomPOP3ServerThread::DeleteMsg(item);
    FStore.Deleted.push_back(item.FileName);
    return true;
  }

private:
  // Refers to the server's Store, which must outlive every session; the server's destructor closes
  // before its members are destroyed.
  TMailStore& FStore;
};

class TFakePOP3Server : public TgwCustomPOP3Server {
public:
  // Close runs in the destructor body, before Store is destroyed, so sessions still holding FStore
  // end first.
  ~TFakePOP3Server() override { Close(); }
  TMailStore Store;

protected:
  // Each accepted connection gets its own thread, all sharing the one Store.
  std::unique_ptr<TgwServerClientThread> GetThread() override {
    return std::make_unique<TFakePOP3Thread>(Store);
  }
};

// Four body lines, so TOP counts from 0 to 4 give visibly different output.
const std::string kLetter1 = "From: a\r\nSubject: one\r\n\r\nline 1\r\nline 2\r\nline 3\r\nline 4\r\n";
// The body lines "." and ".hidden" begin with a dot to exercise dot-stuffing on the wire.
const std::string kLetter2 = "From: b\r\nSubject: two\r\n\r\n.\r\n.hidden\r\nafter\r\n";
// A one-line body, shorter than the TOP counts asked for.
const std::string kLetter3 = "From: c\r\n\r\nshort\r\n";

class POP3Engine : public ::testing::Test {
protected:
  void SetUp() override {
    mgtest::EditSettings(server, [&](TgwServerSettings& s) {
      // Port 0 lets the system pick a free port; Connect reads it back through GetListenPort.
      s.Port = 0;
      s.LogLevel = 4;
    });
    // One mailbox with three letters, and one empty mailbox for tests that switch users
    // mid-session.
    server.Store.Boxes["ivan"] = {"secret", {kLetter1, kLetter2, kLetter3}};
    server.Store.Boxes["petr"] = {"pw", {}};
    server.Open();
    client = Connect();
  }
  // The log capture goes before the server: no session may log into it then.
  void TearDown() override { server.Close(); }
  // Reads the greeting line first and stores it; each new connection overwrites greeting.
  std::unique_ptr<TTestClient> Connect() {
    auto c = std::make_unique<TTestClient>(server.GetListenPort());
    greeting = c->Line();
    return c;
  }
  // An ASSERT failing here only returns from this helper, so the calling test keeps running.
  void Login(TTestClient& c, const char* user = "ivan", const char* password = "secret") {
    ASSERT_TRUE(c.Ask(std::string("USER ") + user).starts_with("+OK"));
    ASSERT_EQ(c.Ask(std::string("PASS ") + password), "+OK Maildrop locked and ready");
  }
  TFakePOP3Server server;
  // Declared after server, so it is destroyed before server; TearDown closes the server first for
  // that reason.
  TLogCapture log{server};
  std::unique_ptr<TTestClient> client;
  std::string greeting;
};

// Matching ignores case and accepts a command word as a prefix ("AUTHX" gives AUTH, "LISTX" gives
// LIST). "AUTH PLAIN" must win over plain AUTH, so the longer entry has to be tried first.
TEST(POP3Commands, DispatchOrderPinsAmbiguousLines) {
  const auto table = TgwCustomPOP3ServerThread::Commands();
  struct Row {
    const char* line;
    const char* word;
  } rows[] = {
      {"AUTH PLAIN dGVzdA==", "AUTH PLAIN"}, {"auth plain", "AUTH PLAIN"}, {"AUTH", "AUTH"},
      {"AUTH LOGIN", "AUTH"},                {"AUTHX", "AUTH"},            {"LISTX", "LIST"},
      {"TOP 1 2", "TOP"},                    {"capa", "CAPA"},             {"QUIT now", "QUIT"},
      {"stls", "STLS"},
  };
  for (const auto& r : rows) {
    const auto match = FindCommandIn(table, r.line);
    ASSERT_TRUE(match) << r.line;
    EXPECT_EQ(match->Word, r.word) << r.line;
  }
  // A word with no table entry yields no match.
  EXPECT_FALSE(FindCommandIn(table, "XTND XMIT"));
}

// Before login the session behaves as if its maildrop were empty. The rows run in order, so the
// failed USER precedes the good one and the last PASS logs in.
TEST_F(POP3Engine, RepliesBeforeLogin) {
  EXPECT_EQ(greeting, "+OK POP3 Server ready");
  struct Row {
    std::string command;
    const char* reply;
  } rows[] = {
      {"", "-ERR Unknown command"},
      {std::string("\0", 1), "-ERR Unknown command"},
      {"NOOP", "+OK "},
      {"STAT", "+OK 0 0"},
      {"RETR 1", "-ERR No such message"},
      {"DELE 1", "-ERR No such message"},
      {"LIST 1", "-ERR No such message: 1 Only 0 messages in maildrop"},
      {"RSET", "+OK Maildrop has 0 messages"},
      {"XTND", "-ERR Unknown command"},
      {"PASS secret", "-ERR Invalid password"},  // no USER yet
      {"USER nobody", "-ERR Sorry, no mailbox for NOBODY here"},
      {"USER ivan", "+OK Mailbox IVAN was founded"},
      {"PASS Secret", "-ERR Invalid password"},
      {"PASS secret", "+OK Maildrop locked and ready"},
  };
  for (const auto& r : rows) EXPECT_EQ(client->Ask(r.command), r.reply) << r.command;
  // After login the summary gives the count and the total octets of the three letters; Block
  // drains the per-message lines.
  EXPECT_EQ(client->Ask("LIST"), "+OK 3 messages (" +
                                     std::to_string(kLetter1.size() + kLetter2.size() + kLetter3.size()) +
                                     " octets)");
  client->Block();
}

// Both listings before login answer with an empty block rather than an error.
TEST_F(POP3Engine, EmptyListBeforeLogin) {
  EXPECT_EQ(client->Ask("LIST"), "+OK 0 messages (0 octets)");
  EXPECT_TRUE(client->Block().empty());
  EXPECT_EQ(client->Ask("UIDL"), "+OK ");
  EXPECT_TRUE(client->Block().empty());
}

// STAT's second figure is the sum of the three letter lengths. "LIST 02" echoes the argument as
// typed while resolving it to message 2. Out-of-range LIST and UIDL name the maildrop size; RETR,
// TOP and DELE give a plain error, including for negative, non-numeric and overflowing numbers.
TEST_F(POP3Engine, ListingsAndNumbers) {
  Login(*client);
  EXPECT_EQ(client->Ask("STAT"),
            "+OK 3 " + std::to_string(kLetter1.size() + kLetter2.size() + kLetter3.size()));
  client->Ask("LIST");
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"1 " + std::to_string(kLetter1.size()),
                                                       "2 " + std::to_string(kLetter2.size()),
                                                       "3 " + std::to_string(kLetter3.size())}));
  EXPECT_EQ(client->Ask("UIDL"), "+OK ");
  EXPECT_EQ(client->Block(),
            (std::vector<std::string>{"1 uid-ivan-1", "2 uid-ivan-2", "3 uid-ivan-3"}));
  struct Row {
    const char* command;
    std::string reply;
  } rows[] = {
      {"LIST 02", "+OK 02 " + std::to_string(kLetter2.size())},
      {"UIDL 3", "+OK 3 uid-ivan-3"},
      {"LIST 4", "-ERR No such message: 4 Only 3 messages in maildrop"},
      {"UIDL 0", "-ERR No such message: 0 Only 3 messages in maildrop"},
      {"RETR 4", "-ERR No such message"},
      {"RETR 0", "-ERR No such message"},
      {"RETR -1", "-ERR No such message"},
      {"RETR x", "-ERR No such message"},
      {"RETR 99999999999999999999", "-ERR No such message"},
      {"TOP 4 1", "-ERR No such message"},
      {"DELE 4", "-ERR No such message"},
  };
  for (const auto& r : rows) EXPECT_EQ(client->Ask(r.command), r.reply) << r.command;
}

// Raw reads keep the CRLFs: "." goes out as ".." and ".hidden" as "..hidden", then one terminator.
// If a second terminator were sent, it would be read in place of NOOP's reply.
TEST_F(POP3Engine, RetrieveIsDotStuffedAndEndsOnce) {
  Login(*client);
  client->Send("RETR 2\r\n");
  EXPECT_EQ(client->ReadLine(), "+OK " + std::to_string(kLetter2.size()) + " octets\r\n");
  const std::vector<std::string> wire = client->ReadMultiLine();
  EXPECT_EQ(wire, (std::vector<std::string>{"From: b\r\n", "Subject: two\r\n", "\r\n", "..\r\n",
                                            "..hidden\r\n", "after\r\n", ".\r\n"}));
  // Nothing follows the terminator: the next reply is NOOP's.
  EXPECT_EQ(client->Ask("NOOP"), "+OK ");
}

// A missing or negative line count sends only the header and the blank line. A count past the body
// sends the whole body. The stuffed ".." shows that TOP also dot-stuffs.
TEST_F(POP3Engine, TopSendsHeaderAndFirstLines) {
  Login(*client);
  struct Row {
    const char* command;
    std::vector<std::string> lines;
  } rows[] = {
      {"TOP 1 0", {"From: a", "Subject: one", ""}},
      {"TOP 1", {"From: a", "Subject: one", ""}},
      {"TOP 1 3", {"From: a", "Subject: one", "", "line 1", "line 2", "line 3"}},
      {"TOP 1 -2", {"From: a", "Subject: one", ""}},
      {"TOP 3 10", {"From: c", "", "short"}},
      {"TOP 2 1", {"From: b", "Subject: two", "", ".."}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(client->Ask(r.command), "+OK ") << r.command;
    EXPECT_EQ(client->Block(), r.lines) << r.command;
  }
}

// DELE only marks, so STAT still counts 3 and RETR of a marked letter works. RSET clears all
// marks. The store sees nothing until QUIT, which removes in message order, though 3 was marked
// before 1.
TEST_F(POP3Engine, MarksApplyOnlyAtQuit) {
  Login(*client);
  EXPECT_EQ(client->Ask("DELE 2"), "+OK Message 2 deleted");
  EXPECT_EQ(client->Ask("STAT").substr(0, 6), "+OK 3 ");
  EXPECT_TRUE(client->Ask("RETR 2").starts_with("+OK "));
  client->Block();
  EXPECT_EQ(client->Ask("RSET"), "+OK Maildrop has 3 messages");
  EXPECT_EQ(client->Ask("DELE 3"), "+OK Message 3 deleted");
  EXPECT_EQ(client->Ask("DELE 1"), "+OK Message 1 deleted");
  {
    std::lock_guard lock(server.Store.Lock);
    EXPECT_TRUE(server.Store.Deleted.empty());
  }
  EXPECT_EQ(client->Ask("QUIT"), "+OK Wicket POP3 Server signing off");
  EXPECT_EQ(client->Line(), "<closed>");
  std::lock_guard lock(server.Store.Lock);
  EXPECT_EQ(server.Store.Deleted, (std::vector<std::string>{"ivan-1", "ivan-3"}));
}

// Closing without QUIT discards the marks. WaitEnded lets the session finish before the store is
// checked and before the same maildrop is locked again.
TEST_F(POP3Engine, DroppedConnectionDeletesNothingAndFreesTheLock) {
  Login(*client);
  EXPECT_EQ(client->Ask("DELE 1"), "+OK Message 1 deleted");
  client.reset();
  server.Store.WaitEnded(1);
  {
    std::lock_guard lock(server.Store.Lock);
    EXPECT_TRUE(server.Store.Deleted.empty());
  }
  auto again = Connect();
  Login(*again);
}

// The failure of one deletion doesn't stop the others; QUIT's reply reports it.
TEST_F(POP3Engine, FailedDeletionIsReportedAfterTheOthers) {
  server.Store.FailDelete.insert("ivan-1");
  Login(*client);
  client->Ask("DELE 1");
  client->Ask("DELE 2");
  EXPECT_EQ(client->Ask("QUIT"), "-ERR Some deleted messages not removed");
  std::lock_guard lock(server.Store.Lock);
  EXPECT_EQ(server.Store.Deleted, std::vector<std::string>{"ivan-2"});
}

TEST_F(POP3Engine, VanishedLetterKeepsTheSessionGoing) {
  server.Store.Vanished.insert("ivan-2");
  Login(*client);
  EXPECT_EQ(client->Ask("RETR 2"), "-ERR No such message");
  EXPECT_EQ(client->Ask("TOP 2 1"), "-ERR No such message");
  EXPECT_TRUE(client->Ask("RETR 1").starts_with("+OK "));
  // Seven lines: From, Subject, the blank line and four body lines of the first letter.
  EXPECT_EQ(client->Block().size(), 7u);
}

// The box added under an upper-case name passes CheckUser, but the maildrop lock compares names
// ignoring case. So the second PASS fails until the first session quits, and then the same PASS
// succeeds.
TEST_F(POP3Engine, OneSessionPerMaildrop) {
  Login(*client);
  {
    // Another spelling of the name, as storage may accept it; the lock ignores case.
    std::lock_guard lock(server.Store.Lock);
    server.Store.Boxes["IVAN"] = {"secret", {}};
  }
  auto second = Connect();
  EXPECT_EQ(second->Ask("USER IVAN"), "+OK Mailbox IVAN was founded");
  EXPECT_EQ(second->Ask("PASS secret"), "-ERR Unable to lock maildrop");
  EXPECT_EQ(client->Ask("QUIT"), "+OK Wicket POP3 Server signing off");
  EXPECT_EQ(second->Ask("PASS secret"), "+OK Maildrop locked and ready");
}

// When LoadMaildrop fails, the lock taken for it must be released, or the second connection's
// login would fail.
TEST_F(POP3Engine, MaildropThatCannotOpenGivesItsLockBack) {
  server.Store.Missing = "ivan";
  client->Ask("USER ivan");
  EXPECT_EQ(client->Ask("PASS secret"), "-ERR Unable to lock maildrop");
  server.Store.Missing.reset();
  auto second = Connect();
  Login(*second);
}

// USER and PASS while the lock is held release it once, under the name it
// was taken with.
TEST_F(POP3Engine, NewLoginReleasesTheHeldLock) {
  Login(*client);
  EXPECT_EQ(client->Ask("USER petr"), "+OK Mailbox PETR was founded");
  // STAT shows the empty mailbox's totals right after USER, so the earlier maildrop is no longer
  // loaded.
  EXPECT_EQ(client->Ask("STAT"), "+OK 0 0");
  auto second = Connect();
  Login(*second);  // ivan is free again
  EXPECT_EQ(client->Ask("PASS pw"), "+OK Maildrop locked and ready");
  EXPECT_EQ(client->Ask("PASS pw"), "+OK Maildrop locked and ready");  // released and taken again
  auto third = Connect();
  third->Ask("USER petr");
  // The first connection now holds the second mailbox, so a third client can't lock it until that
  // session quits.
  EXPECT_EQ(third->Ask("PASS pw"), "-ERR Unable to lock maildrop");
  EXPECT_EQ(second->Ask("QUIT"), "+OK Wicket POP3 Server signing off");
  EXPECT_EQ(client->Ask("QUIT"), "+OK Wicket POP3 Server signing off");
  EXPECT_EQ(third->Ask("PASS pw"), "+OK Maildrop locked and ready");
}

// CAPA lists in fixed order; AUTH without a mechanism lists the one supported.
TEST_F(POP3Engine, CapabilitiesAndMechanisms) {
  EXPECT_EQ(client->Ask("CAPA"), "+OK Capability list follows");
  EXPECT_EQ(client->Block(),
            (std::vector<std::string>{"USER", "TOP", "UIDL", "RESP-CODES", "SASL PLAIN"}));
  EXPECT_EQ(client->Ask("AUTH"), "+OK Supported SASL mechanisms follow");
  EXPECT_EQ(client->Block(), std::vector<std::string>{"PLAIN"});
}

// Each row uses a fresh connection and ends with QUIT, so the maildrop lock is free for the next
// row.
TEST_F(POP3Engine, SaslPlain) {
  struct Row {
    const char* label;
    std::vector<std::string> lines;  // sent in turn; every one but the last gets "+ "
    const char* reply;
  } rows[] = {
      // "\0ivan\0secret", "ivan\0ivan\0secret", "petr\0ivan\0secret", "\0ivan\0wrong"
      {"initial response", {"AUTH PLAIN AGl2YW4Ac2VjcmV0"}, "+OK Maildrop locked and ready"},
      {"same authzid", {"auth plain aXZhbgBpdmFuAHNlY3JldA=="}, "+OK Maildrop locked and ready"},
      {"continuation", {"AUTH PLAIN", "AGl2YW4Ac2VjcmV0"}, "+OK Maildrop locked and ready"},
      {"other authzid", {"AUTH PLAIN cGV0cgBpdmFuAHNlY3JldA=="}, "-ERR Invalid authentication data"},
      {"wrong password", {"AUTH PLAIN AGl2YW4Ad3Jvbmc="}, "-ERR Invalid password"},
      {"not base64", {"AUTH PLAIN ####"}, "-ERR Invalid authentication data"},
      {"no separators", {"AUTH PLAIN aXZhbg=="}, "-ERR Invalid authentication data"},
      {"cancelled", {"AUTH PLAIN", "*"}, "-ERR Authentication cancelled"},
      {"other mechanism", {"AUTH LOGIN"}, "-ERR Unrecognized authentication type"},
  };
  for (const auto& r : rows) {
    auto c = Connect();
    // Every line but the last must draw the bare "+ " continuation prompt.
    for (std::size_t i = 0; i + 1 < r.lines.size(); ++i) EXPECT_EQ(c->Ask(r.lines[i]), "+ ") << r.label;
    EXPECT_EQ(c->Ask(r.lines.back()), r.reply) << r.label;
    EXPECT_EQ(c->Ask("QUIT"), "+OK Wicket POP3 Server signing off") << r.label;
  }
}

// The PASS argument, the inline AUTH PLAIN response and the continuation line are each logged as
// *****. Waiting for "signing off" ensures QUIT was logged before counting.
TEST_F(POP3Engine, SecretsNeverReachTheLog) {
  client->Ask("USER ivan");
  client->Ask("PASS secret");
  client->Ask("AUTH PLAIN AGl2YW4Ac2VjcmV0");
  client->Ask("AUTH PLAIN");
  client->Ask("AGl2YW4Ac2VjcmV0");
  client->Ask("QUIT");
  ASSERT_TRUE(log.WaitFor("signing off"));
  EXPECT_EQ(log.Count("secret"), 0);
  EXPECT_EQ(log.Count("AGl2YW4Ac2VjcmV0"), 0);
  EXPECT_EQ(log.Count("PASS *****"), 1);
  EXPECT_EQ(log.Count("AUTH PLAIN *****"), 1);
  EXPECT_EQ(log.Count("In: *****"), 1);
}

}  // namespace
