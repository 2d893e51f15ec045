#include "comp/gwCustomNNTPServerThread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "comp/gwCustomNNTPServer.h"
#include "support/TestClient.h"
#include "support/TestServer.h"

namespace {

// Storage of two groups held in memory: what a gateway would answer.
struct TFakeArticle {
  std::int32_t Number;
  std::string Id;
  std::string Subject;
  std::string Body;
  std::time_t Arrived;
};

// What the server's sessions share with the test: posted articles, a write
// failure to simulate, the rights without a login and the users the fake
// storage knows (any other login goes to the engine's own CheckLogin).
struct TPosted {
  std::mutex Lock;
  std::vector<std::pair<std::string, std::string>> Articles;  // group, text
  bool FailWrite = false;
  TNNTPRights Anonymous{.MayPost = true};
  std::map<std::string, std::pair<std::string, TNNTPRights>> Users;  // name: password, rights
};

class TFakeNNTPThread : public TgwCustomNNTPServerThread {
public:
  explicit TFakeNNTPThread(TPosted& posted) : FPosted(posted) {}

protected:
  void Prepare() override {
    TgwCustomNNTPServerThread::Prepare();
    FBases.clear();
    FOpen = nullptr;
    FBases["fido.test"] = {{1, "<1@test>", "first", "one\r\n", 1000},
                           {2, "<2@test>", "second", ".dot line\r\n", 2000},
                           {5, "<5@test>", "fifth", "five\r\n", 3000},
                           {9, "<9@test>", "ninth", "nine\r\n", 4000}};
    FBases["fido.ro"] = {{3, "<3@ro>", "read only", "ro\r\n", 1500}};
    FBases["fido.empty"] = {};
    AddGroup("fido.test", 0);
    AddGroup("fido.ro", 1);
    AddGroup("fido.empty", 2);
    AddGroup("fido.elsewhere", 3);  // listed, but its base cannot be opened
  }

  TNNTPRights DefaultRights() override {
    std::lock_guard<std::mutex> guard(FPosted.Lock);
    return FPosted.Anonymous;
  }
  std::optional<TNNTPRights> CheckLogin(const std::string& user,
                                        const std::string& password) override {
    std::lock_guard<std::mutex> guard(FPosted.Lock);
    auto it = FPosted.Users.find(user);
    if (it == FPosted.Users.end()) return TgwCustomNNTPServerThread::CheckLogin(user, password);
    if (it->second.first != password) return std::nullopt;
    return it->second.second;
  }

  bool SetActiveGroup(const std::string& name) override {
    auto it = FBases.find(LowerName(name));
    FOpen = it == FBases.end() ? nullptr : &it->second;
    return FOpen != nullptr;
  }
  bool IsGroupReadOnly(const TNNTPGroup& group) override { return group.Name == "fido.ro"; }
  std::int32_t GetArticlesCount() override { return FOpen ? std::int32_t(FOpen->size()) : 0; }
  std::int32_t GetArticleNom(std::int32_t index) override {
    if (!FOpen || index < 0 || index >= GetArticlesCount()) return 0;
    ++Lookups;
    return (*FOpen)[index].Number;
  }
  const TFakeArticle* Find(std::int32_t n) {
    for (auto& a : *FOpen)
      if (a.Number == n) return &a;
    return nullptr;
  }
  std::optional<TArticleHeader> PrepareHeader(std::int32_t number) override {
    auto* a = Find(number);
    if (!a) return std::nullopt;
    TArticleHeader h;
    h.Number = number;
    h.Subject = a->Subject + "\x01tab";
    h.From = "Author";
    h.Date = "Mon, 01 Jan 2001 00:00:00 +0000";
    h.MessageId = a->Id;
    h.Bytes = std::int32_t(a->Body.size());
    h.Lines = 1;
    return h;
  }
  static TNNTPArticle Render(const TFakeArticle& a) {
    return {a.Number, a.Id, "Subject: " + a.Subject + "\r\nMessage-ID: " + a.Id + "\r\n", a.Body};
  }
  std::optional<TNNTPArticle> RetriveArticle(std::int32_t number) override {
    if (auto* a = Find(number)) return Render(*a);
    return TgwCustomNNTPServerThread::RetriveArticle(number);
  }
  std::optional<TNNTPArticle> RetriveArticle(const std::string& id) override {
    for (auto& [name, base] : FBases)
      for (auto& a : base)
        if (a.Id == id) return Render(a);
    return TgwCustomNNTPServerThread::RetriveArticle(id);
  }
  std::string GetGroupDescription(const TNNTPGroup& g) override { return "About " + g.Name; }
  std::vector<std::string> GetNewMessageIds(std::time_t since) override {
    std::vector<std::string> ids;
    for (auto& a : *FOpen)
      if (a.Arrived >= since) ids.push_back(a.Id);
    return ids;
  }
  TNNTPPostVerdict BeginSaveArticles(const std::vector<std::string>& groups) override {
    for (auto& g : groups) {
      if (g == "fido.ro") return TNNTPPostVerdict::ReadOnlyGroup;
      if (!FBases.count(g)) return TNNTPPostVerdict::UnknownGroup;
    }
    return TNNTPPostVerdict::Accepted;
  }
  TNNTPPostVerdict DoSaveArticle(const std::string& group, const std::string& text) override {
    FPending.emplace_back(group, text);
    return TNNTPPostVerdict::Accepted;
  }
  TNNTPPostVerdict EndSaveArticles(bool commit) override {
    std::lock_guard<std::mutex> guard(FPosted.Lock);
    bool ok = commit && !FPosted.FailWrite;
    if (ok)
      for (auto& p : FPending) FPosted.Articles.push_back(p);
    FPending.clear();
    return ok ? TNNTPPostVerdict::Accepted : TNNTPPostVerdict::Failed;
  }

public:
  int Lookups = 0;

private:
  static std::string LowerName(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  TPosted& FPosted;
  std::map<std::string, std::vector<TFakeArticle>> FBases;
  std::vector<TFakeArticle>* FOpen = nullptr;
  std::vector<std::pair<std::string, std::string>> FPending;
};

class TFakeNNTPServer : public TgwCustomNNTPServer {
public:
  ~TFakeNNTPServer() override { Close(); }
  TPosted Posted;

protected:
  std::unique_ptr<TgwServerClientThread> GetThread() override {
    return std::make_unique<TFakeNNTPThread>(Posted);
  }
};

class NNTPEngine : public ::testing::Test {
protected:
  void SetUp() override {
    mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.Port = 0; });
    server.Open();
    Reconnect();
  }
  // A new connection, which takes the storage's rights as they are now.
  void Reconnect() {
    client = std::make_unique<TTestClient>(server.GetListenPort());
    greeting = client->Line();
  }
  TFakeNNTPServer server;
  std::unique_ptr<TTestClient> client;
  std::string greeting;
};

TEST_F(NNTPEngine, GreetingAndSimpleReplies) {
  EXPECT_TRUE(greeting.starts_with("200 ")) << greeting;
  EXPECT_TRUE(greeting.ends_with(" news server ready - posting ok")) << greeting;
  struct Row {
    const char* command;
    const char* reply;
  } rows[] = {
      {"MODE READER", "200 Hello, you can post"},
      {"IHAVE <x@y>", "435 article not wanted"},
      {"SLAVE", "202 slave status noted"},
      {"XMOTD", "500 Function not performed"},
      {"MODE STREAM", "500 Function not performed"},
      {"ARTICLE 1", "412 no newsgroup has been selected"},
      {"XOVER", "412 No group selected"},
      {"NEXT", "412 no newsgroup has been selected"},
      {"GROUP alt.nowhere", "411 No such news group"},
      {"NEWGROUPS 010101 000000", "231 List of newsgroups follows"},
  };
  for (auto& r : rows) EXPECT_EQ(client->Ask(r.command), r.reply) << r.command;
  EXPECT_TRUE(client->Block().empty());  // NEWGROUPS's empty list
  std::string date = client->Ask("DATE");
  EXPECT_EQ(date.size(), 18u) << date;
  EXPECT_TRUE(date.starts_with("111 20")) << date;
  EXPECT_EQ(client->Ask("HELP"), "100 Help text follows");
  EXPECT_TRUE(client->Block().empty());
  EXPECT_EQ(client->Ask("QUIT"), "205 Closing connection - goodbye!");
  EXPECT_EQ(client->Line(), "<closed>");
}

TEST_F(NNTPEngine, EmptyLineGetsNoReply) {
  client->Send("\r\n   \r\n");
  EXPECT_EQ(client->Ask("SLAVE"), "202 slave status noted");
}

TEST_F(NNTPEngine, GroupAndArticleRetrieval) {
  EXPECT_EQ(client->Ask("GROUP FIDO.Test"), "211 4 1 9 FIDO.Test group selected");
  EXPECT_EQ(client->Ask("HEAD"), "420 No current article has been selected");
  EXPECT_EQ(client->Ask("ARTICLE"), "420 No current article has been selected");
  EXPECT_EQ(client->Ask("ARTICLE 0"), "423 no such article number in this group");
  EXPECT_EQ(client->Ask("ARTICLE 10"), "423 no such article number in this group");
  EXPECT_EQ(client->Ask("ARTICLE 3"), "423 no such article number in this group");
  EXPECT_EQ(client->Ask("ARTICLE 2"), "220 2 <2@test> Article retrieved, text follows");
  auto article = client->Block();
  ASSERT_EQ(article.size(), 4u);
  EXPECT_EQ(article[2], "");
  EXPECT_EQ(article[3], "..dot line");  // stuffed on the wire
  EXPECT_EQ(client->Ask("STAT"), "223 2 <2@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("BODY"), "222 2 <2@test> Article retrieved - body follows");
  EXPECT_EQ(client->Block(), std::vector<std::string>{"..dot line"});
  EXPECT_EQ(client->Ask("HEAD <9@test>"), "221 9 <9@test> Article retrieved - head follows");
  EXPECT_EQ(client->Block().size(), 2u);
  EXPECT_EQ(client->Ask("STAT <nope@x>"), "430 no such article found");
}

TEST_F(NNTPEngine, NextAndLastWalkExistingNumbers) {
  EXPECT_EQ(client->Ask("GROUP fido.test"), "211 4 1 9 fido.test group selected");
  EXPECT_EQ(client->Ask("LAST"), "422 no previous article in this group");
  EXPECT_EQ(client->Ask("NEXT"), "223 2 <2@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("NEXT"), "223 5 <5@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("NEXT"), "223 9 <9@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("NEXT"), "421 no next article in this group");
  EXPECT_EQ(client->Ask("LAST"), "223 5 <5@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("HEAD"), "221 5 <5@test> Article retrieved - head follows");
  client->Block();
  EXPECT_EQ(client->Ask("GROUP fido.empty"), "211 0 0 0 fido.empty group selected");
  EXPECT_EQ(client->Ask("NEXT"), "420 No current article has been selected");
}

TEST_F(NNTPEngine, ListGroupAndLists) {
  EXPECT_EQ(client->Ask("LISTGROUP fido.test"), "211 4 1 9 fido.test list follows");
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"1", "2", "5", "9"}));
  EXPECT_EQ(client->Ask("LIST"), "215 information follows");
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"fido.empty 0 0 y", "fido.ro 3 3 n",
                                                       "fido.test 9 1 y"}));
  EXPECT_EQ(client->Ask("LIST ACTIVE fido.t*"), "215 information follows");
  EXPECT_EQ(client->Block(), std::vector<std::string>{"fido.test 9 1 y"});
  EXPECT_EQ(client->Ask("LIST NEWSGROUPS *,!fido.e*"), "215 information follows");
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"fido.ro About fido.ro",
                                                       "fido.test About fido.test"}));
  EXPECT_EQ(client->Ask("LIST newsgroups"), "215 information follows");
  EXPECT_EQ(client->Block().size(), 3u);  // lower case asks for the group list
  EXPECT_EQ(client->Ask("LIST OVERVIEW.FMT"), "215 Information follows");
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"Subject:", "From:", "Date:", "Message-ID:",
                                                       "References:", "Bytes:", "Lines:"}));
}

TEST_F(NNTPEngine, ListKeepsTheClientsGroupOpen) {
  EXPECT_EQ(client->Ask("GROUP fido.test"), "211 4 1 9 fido.test group selected");
  client->Ask("LIST");
  client->Block();
  EXPECT_EQ(client->Ask("ARTICLE 5"), "220 5 <5@test> Article retrieved, text follows");
  client->Block();
}

TEST_F(NNTPEngine, XoverRanges) {
  EXPECT_EQ(client->Ask("GROUP fido.test"), "211 4 1 9 fido.test group selected");
  struct Row {
    const char* label;
    const char* command;
    std::vector<std::string> numbers;
  } rows[] = {
      {"current", "XOVER", {"1"}},
      {"single", "XOVER 5", {"5"}},
      {"open range", "XOVER 2-", {"2", "5", "9"}},
      {"range", "XOVER 2-6", {"2", "5"}},
      {"reversed", "XOVER 7-3", {}},
      {"not a number", "XOVER abc", {}},
      {"huge", "XOVER 1-2000000000", {"1", "2", "5", "9"}},
  };
  for (auto& r : rows) {
    EXPECT_EQ(client->Ask(r.command), "224 data follows") << r.label;
    std::vector<std::string> numbers;
    for (auto& line : client->Block()) numbers.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(numbers, r.numbers) << r.label;
  }
  client->Ask("XOVER 1");
  auto line = client->Block().at(0);
  EXPECT_EQ(line, "1\tfirst tab\tAuthor\tMon, 01 Jan 2001 00:00:00 +0000\t<1@test>\t\t5\t1");
}

TEST_F(NNTPEngine, NewNews) {
  struct Row {
    const char* label;
    const char* command;
    std::string reply;
    std::vector<std::string> ids;
  } rows[] = {
      {"two-digit year is 20yy", "NEWNEWS * 700101 000000 GMT", "230 New news follows", {}},
      {"all", "NEWNEWS * 19700101 000000 GMT", "230 New news follows",
       {"<3@ro>", "<1@test>", "<2@test>", "<5@test>", "<9@test>"}},
      {"negated", "NEWNEWS *,!fido.t* 19700101 000000 GMT", "230 New news follows", {"<3@ro>"}},
      {"later", "NEWNEWS fido.test 19700101 004500 GMT", "230 New news follows", {"<5@test>", "<9@test>"}},
      {"bad month", "NEWNEWS * 011301 000000", "501 Syntax error in date or time", {}},
      {"missing time", "NEWNEWS * 010101", "501 Syntax error in date or time", {}},
  };
  for (auto& r : rows) {
    EXPECT_EQ(client->Ask(r.command), r.reply) << r.label;
    if (r.reply.starts_with("230")) {
      EXPECT_EQ(client->Block(), r.ids) << r.label;
    }
  }
  EXPECT_EQ(client->Ask("SLAVE"), "202 slave status noted");  // the session goes on
}

TEST_F(NNTPEngine, PostCompletesHeadersAndStores) {
  EXPECT_EQ(client->Ask("POST"), "340 Continue posting");
  client->Send("Newsgroups: fido.test,fido.empty\r\nSubject: hi\r\n\r\nline one\r\n..dot\r\n.\r\n");
  EXPECT_EQ(client->Line(), "240 Article posted successfully");
  std::lock_guard<std::mutex> guard(server.Posted.Lock);
  ASSERT_EQ(server.Posted.Articles.size(), 2u);
  EXPECT_EQ(server.Posted.Articles[0].first, "fido.test");
  EXPECT_EQ(server.Posted.Articles[1].first, "fido.empty");
  const std::string& text = server.Posted.Articles[0].second;
  EXPECT_NE(text.find("\r\nDate: "), std::string::npos) << text;
  EXPECT_NE(text.find("Lines: 2\r\n\r\nline one\r\n.dot\r\n"), std::string::npos) << text;
}

TEST_F(NNTPEngine, PostRefusals) {
  struct Row {
    const char* label;
    std::string article;
    const char* reply;
  } rows[] = {
      {"read-only group", "Newsgroups: fido.ro\r\n\r\nx\r\n.\r\n", "440 Posting not allowed"},
      {"unknown group", "Newsgroups: alt.x\r\n\r\nx\r\n.\r\n", "440 Posting not allowed"},
      {"no newsgroups header", "X-Newsgroups: fido.test\r\n\r\nx\r\n.\r\n",
       "441 Posting Failed. No Newsgroups header"},
  };
  for (auto& r : rows) {
    EXPECT_EQ(client->Ask("POST"), "340 Continue posting") << r.label;
    client->Send(r.article);
    EXPECT_EQ(client->Line(), r.reply) << r.label;
  }
  {
    std::lock_guard<std::mutex> guard(server.Posted.Lock);
    server.Posted.FailWrite = true;
  }
  EXPECT_EQ(client->Ask("POST"), "340 Continue posting");
  client->Send("Newsgroups: fido.test\r\nLines: 1\r\nDate: x\r\n\r\nx\r\n.\r\n");
  EXPECT_EQ(client->Line(), "441 Posting Failed. Server internal error 01");
  std::lock_guard<std::mutex> guard(server.Posted.Lock);
  EXPECT_TRUE(server.Posted.Articles.empty());
}

// Words are matched as prefixes, first row first: a line that two rows could
// take must reach the longer word's handler.
TEST_F(NNTPEngine, AmbiguousLinesReachTheLongerWord) {
  struct Row {
    const char* label;
    const char* command;
    const char* reply;
    std::vector<std::string> block;  // the multi-line part, if the reply has one
  } rows[] = {
      {"LISTGROUP, not LIST", "LISTGROUP fido.test", "211 4 1 9 fido.test list follows", {"1", "2", "5", "9"}},
      {"LIST OVERVIEW.FMT, not LIST", "LIST OVERVIEW.FMT", "215 Information follows",
       {"Subject:", "From:", "Date:", "Message-ID:", "References:", "Bytes:", "Lines:"}},
      {"plain LIST", "LIST ACTIVE fido.r*", "215 information follows", {"fido.ro 3 3 n"}},
      {"a longer word HEAD begins", "HEADER x", "423 no such article number in this group", {}},
      {"AUTHINFO PASS, not AUTHINFO USER", "AUTHINFO PASS x", "502 No permission", {}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(client->Ask(r.command), r.reply) << r.label;
    if (!r.block.empty()) {
      EXPECT_EQ(client->Block(), r.block) << r.label;
    }
  }
}

TEST_F(NNTPEngine, ArticleRepliesComeFromTheEngine) {
  struct Row {
    const char* label;
    const char* command;
    const char* reply;
  } rows[] = {
      {"no group: by number", "ARTICLE 1", "412 no newsgroup has been selected"},
      {"no group: by id", "STAT <1@test>", "412 no newsgroup has been selected"},
      {"group that cannot be opened", "GROUP fido.elsewhere", "411 No such news group"},
      {"its articles by id", "ARTICLE <1@test>", "412 no newsgroup has been selected"},
      {"its articles by number", "HEAD 1", "423 no such article number in this group"},
      {"no current article", "BODY", "420 No current article has been selected"},
      {"open group", "GROUP fido.test", "211 4 1 9 fido.test group selected"},
      {"storage has no such number", "STAT 3", "423 no such article number in this group"},
      {"storage has no such id", "HEAD <3@nowhere>", "430 no such article found"},
      {"a failed retrieval keeps no article", "BODY", "420 No current article has been selected"},
      {"retrieved", "STAT 5", "223 5 <5@test> Article retrieved - statistics only"},
      {"a failed retrieval keeps the current one", "STAT 4",
       "423 no such article number in this group"},
      {"the current article", "STAT", "223 5 <5@test> Article retrieved - statistics only"},
  };
  for (const auto& r : rows) EXPECT_EQ(client->Ask(r.command), r.reply) << r.label;
}

TEST_F(NNTPEngine, HeadAndBodyStreamTheStoredArticle) {
  EXPECT_EQ(client->Ask("GROUP fido.test"), "211 4 1 9 fido.test group selected");
  EXPECT_EQ(client->Ask("ARTICLE 2"), "220 2 <2@test> Article retrieved, text follows");
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"Subject: second", "Message-ID: <2@test>",
                                                       "", "..dot line"}));
  EXPECT_EQ(client->Ask("HEAD"), "221 2 <2@test> Article retrieved - head follows");
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"Subject: second", "Message-ID: <2@test>"}));
  EXPECT_EQ(client->Ask("BODY <1@test>"), "222 1 <1@test> Article retrieved - body follows");
  EXPECT_EQ(client->Block(), std::vector<std::string>{"one"});
}

TEST_F(NNTPEngine, AuthinfoDialogueInTheEngine) {
  {
    std::lock_guard<std::mutex> guard(server.Posted.Lock);
    server.Posted.Anonymous = TNNTPRights{};
    server.Posted.Users["poster"] = {"pw", TNNTPRights{.MayPost = true}};
  }
  Reconnect();
  EXPECT_TRUE(greeting.starts_with("201 ")) << greeting;
  EXPECT_TRUE(greeting.ends_with(" news server ready - no posting allowed")) << greeting;
  struct Row {
    const char* label;
    const char* command;
    const char* reply;
  } rows[] = {
      {"no name keeps the defaults", "AUTHINFO USER",
       "281 No username. Default permission granted"},
      {"a password without a name checks nothing", "AUTHINFO PASS pw", "502 No permission"},
      {"a name", "AUTHINFO USER nobody", "381 More authentication information required"},
      {"the engine's own check grants nothing", "AUTHINFO PASS pw", "502 No permission"},
      {"defaults still in force", "MODE READER", "201 Hello, you can't post"},
      {"no posting without the right", "POST", "440 Posting not allowed"},
      {"a known name", "AUTHINFO USER poster", "381 More authentication information required"},
      {"wrong password", "AUTHINFO PASS PW", "502 No permission"},
      {"right password", "AUTHINFO PASS pw", "281 Authentication accepted"},
      {"the login's rights", "MODE READER", "200 Hello, you can post"},
      {"a later refused login", "AUTHINFO PASS bad", "502 No permission"},
      {"leaves the granted one", "POST", "340 Continue posting"},
  };
  for (const auto& r : rows) EXPECT_EQ(client->Ask(r.command), r.reply) << r.label;
  client->Send("Newsgroups: fido.test\r\n\r\nx\r\n.\r\n");
  EXPECT_EQ(client->Line(), "240 Article posted successfully");
  EXPECT_EQ(client->Ask("GROUP fido.test"), "211 4 1 9 fido.test group selected");
  EXPECT_EQ(client->Ask("QUIT"), "205 Closing connection - goodbye!");
  // The next connection (on a pooled thread, maybe this one) starts afresh.
  Reconnect();
  EXPECT_TRUE(greeting.starts_with("201 ")) << greeting;
  EXPECT_EQ(client->Ask("STAT 1"), "412 no newsgroup has been selected");
  EXPECT_EQ(client->Ask("AUTHINFO PASS pw"), "502 No permission");
}

// The posting right is the session's. LIST used to leave the last listed
// group's read-only state in the session, so POST after it was refused.
TEST_F(NNTPEngine, ListingAReadOnlyGroupLeavesThePostingRight) {
  EXPECT_EQ(client->Ask("LIST ACTIVE fido.ro"), "215 information follows");
  EXPECT_EQ(client->Block(), std::vector<std::string>{"fido.ro 3 3 n"});
  EXPECT_EQ(client->Ask("MODE READER"), "200 Hello, you can post");
  EXPECT_EQ(client->Ask("POST"), "340 Continue posting");
  client->Send("Newsgroups: fido.test\r\n\r\nx\r\n.\r\n");
  EXPECT_EQ(client->Line(), "240 Article posted successfully");
  EXPECT_EQ(client->Ask("GROUP fido.ro"), "211 1 3 3 fido.ro group selected");
  EXPECT_EQ(client->Ask("POST"), "340 Continue posting");
  client->Send("Newsgroups: fido.test\r\n\r\ny\r\n.\r\n");
  EXPECT_EQ(client->Line(), "240 Article posted successfully");
  // The group's own state is the verdict on a posting to it.
  EXPECT_EQ(client->Ask("POST"), "340 Continue posting");
  client->Send("Newsgroups: fido.ro\r\n\r\nz\r\n.\r\n");
  EXPECT_EQ(client->Line(), "440 Posting not allowed");
  std::lock_guard<std::mutex> guard(server.Posted.Lock);
  EXPECT_EQ(server.Posted.Articles.size(), 2u);
}

}  // namespace
