/*
 * Drives the NNTP session engine of TgwCustomNNTPServerThread end to end over a real socket.
 * TFakeNNTPServer hands each connection a TFakeNNTPThread, whose overrides serve groups held in
 * memory and collect postings into the TPosted they share with the test under its mutex. The
 * NNTPEngine fixture opens the server on a port the system picks, connects a TTestClient and keeps
 * its greeting. Tests that change TPosted's rights or budget reconnect before relying on them.
 * Each test compares the engine's exact reply lines and multi-line blocks, so reply wording,
 * article numbers and the current-article state are all fixed here.
 */
#include "comp/gwCustomNNTPServerThread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "comp/RfcMessage.h"
#include "comp/Utils.h"
#include "comp/gwCustomNNTPServer.h"
#include "comp/gwMemoryBudget.h"
#include "support/TestClient.h"
#include "support/TestServer.h"

namespace {

// Storage of two groups held in memory: what a gateway would answer.
struct TFakeArticle {
  // Number is the article's number in its group; GetNewMessageIds compares Arrived with the
  // NEWNEWS time.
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
  // Guards every field below, which the session threads and the test body use at the same time.
  std::mutex Lock;
  std::vector<std::pair<std::string, std::string>> Articles;  // group, text
  bool FailWrite = false;
  // Posting is open without a login, so the default greeting ends "posting ok".
  TNNTPRights Anonymous{.MayPost = true};
  std::map<std::string, std::pair<std::string, TNNTPRights>> Users;  // name: password, rights
  std::shared_ptr<TgwMemoryBudget> Budget;  // what postings may hold; none: no bound
};

class TFakeNNTPThread : public TgwCustomNNTPServerThread {
public:
  explicit TFakeNNTPThread(TPosted& posted) : FPosted(posted) {}

protected:
  // Clears the bases and the open group before filling them, so a thread used again starts from
  // the same storage. fido.elsewhere gets no base, so opening it fails.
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
    // The budget is read under the lock because the test may set it while sessions run.
    std::lock_guard<std::mutex> guard(FPosted.Lock);
    SetPostingBudget(FPosted.Budget);
  }

  TNNTPRights DefaultRights() override {
    std::lock_guard<std::mutex> guard(FPosted.Lock);
    return FPosted.Anonymous;
  }
  std::optional<TNNTPRights> CheckLogin(const std::string& user,
                                        const std::string& password) override {
    // Known users are checked here, and a wrong password gives no rights at all; any other name
    // falls back to the engine's own check.
    std::lock_guard<std::mutex> guard(FPosted.Lock);
    auto it = FPosted.Users.find(user);
    if (it == FPosted.Users.end()) return TgwCustomNNTPServerThread::CheckLogin(user, password);
    if (it->second.first != password) return std::nullopt;
    return it->second.second;
  }

  bool SetActiveGroup(const std::string& name) override {
    // Lookup uses the lower-cased name, so "GROUP FIDO.Test" opens fido.test; a miss clears FOpen.
    auto it = FBases.find(LowerName(name));
    FOpen = it == FBases.end() ? nullptr : &it->second;
    return FOpen != nullptr;
  }
  // Only fido.ro is read-only, which LIST marks with "n".
  bool IsGroupReadOnly(const TNNTPGroup& group) override { return group.Name == "fido.ro"; }
  std::int32_t GetArticlesCount() override { return FOpen ? std::int32_t(FOpen->size()) : 0; }
  std::int32_t GetArticleNom(std::int32_t index) override {
    // Maps a position in the open group to its article number; a position out of range gives 0.
    if (!FOpen || index < 0 || index >= GetArticlesCount()) return 0;
    ++Lookups;
    return (*FOpen)[index].Number;
  }
  const TFakeArticle* Find(std::int32_t n) {
    // Searches only the articles of the open group, by number.
    for (auto& a : *FOpen)
      if (a.Number == n) return &a;
    return nullptr;
  }
  std::optional<TArticleHeader> PrepareHeader(std::int32_t number) override {
    auto* a = Find(number);
    if (!a) return std::nullopt;
    return Header(*a);
  }
  static TArticleHeader Header(const TFakeArticle& a) {
    TArticleHeader h;
    h.Number = a.Number;
    // The subject carries a control byte before "tab", which the overview replies show as a blank.
    h.Subject = a.Subject + "\x01tab";
    h.From = "Author";
    h.Date = "Mon, 01 Jan 2001 00:00:00 +0000";
    h.MessageId = a.Id;
    // Bytes is the body's length, so "one\r\n" gives 5 and ".dot line\r\n" gives 11.
    h.Bytes = std::int32_t(a.Body.size());
    h.Lines = 1;
    return h;
  }
  // Article 5 has a folded X-Keywords header; the others have none.
  static TNNTPArticle Render(const TFakeArticle& a) {
    std::string head = "Subject: " + a.Subject + "\r\nMessage-ID: " + a.Id + "\r\n";
    if (a.Number == 5) head += "X-Keywords: alpha\r\n\tbeta\r\n";
    return {a.Number, a.Id, head, a.Body};
  }
  std::optional<TNNTPArticle> RetriveArticle(std::int32_t number) override {
    if (auto* a = Find(number)) return Render(*a);
    // Numbers not in the open group go to the base implementation, whose refusal the tests see as
    // 423.
    return TgwCustomNNTPServerThread::RetriveArticle(number);
  }
  // Every base, as the gateway's index; a number only inside the open group.
  std::optional<TNNTPArticle> RetriveArticle(const std::string& id) override {
    for (auto& [name, base] : FBases)
      for (auto& a : base)
        if (a.Id == id) {
          TNNTPArticle article = Render(a);
          // An article found outside the open group comes back with number 0, which the replies
          // show as "223 0 <3@ro>".
          if (&base != FOpen) article.Number = 0;
          return article;
        }
    return TgwCustomNNTPServerThread::RetriveArticle(id);
  }
  std::optional<TArticleHeader> PrepareHeader(const std::string& id) override {
    // Like retrieval by id, this searches every base, but it keeps the stored number.
    for (auto& [name, base] : FBases)
      for (auto& a : base)
        if (a.Id == id) return Header(a);
    return TgwCustomNNTPServerThread::PrepareHeader(id);
  }
  std::string GetGroupDescription(const TNNTPGroup& g) override { return "About " + g.Name; }
  std::vector<std::string> GetNewMessageIds(std::time_t since) override {
    std::vector<std::string> ids;
    // Only the open group is searched, and an article that arrived at or after the given time
    // counts as new. NEWNEWS over several groups therefore gets its ids group by group, with
    // fido.ro's before fido.test's.
    for (auto& a : *FOpen)
      if (a.Arrived >= since) ids.push_back(a.Id);
    return ids;
  }
  TNNTPPostVerdict BeginSaveArticles(const std::vector<std::string>& groups) override {
    // The first group that fails decides: fido.ro is read-only, fido.elsewhere gives no rights,
    // and a name without a base is unknown.
    for (auto& g : groups) {
      if (g == "fido.ro") return TNNTPPostVerdict::ReadOnlyGroup;
      if (g == "fido.elsewhere") return TNNTPPostVerdict::NoRights;
      if (!FBases.count(g)) return TNNTPPostVerdict::UnknownGroup;
    }
    return TNNTPPostVerdict::Accepted;
  }
  TNNTPPostVerdict DoSaveArticle(const std::string& group, const std::string& text) override {
    // Only queues the text; EndSaveArticles decides whether it is kept.
    FPending.emplace_back(group, text);
    return TNNTPPostVerdict::Accepted;
  }
  TNNTPPostVerdict EndSaveArticles(bool commit) override {
    std::lock_guard<std::mutex> guard(FPosted.Lock);
    // Queued texts reach Articles only on commit and only when no write failure is simulated. The
    // queue is emptied either way, so a refused posting leaves nothing behind for the next one.
    bool ok = commit && !FPosted.FailWrite;
    if (ok)
      for (auto& p : FPending) FPosted.Articles.push_back(p);
    FPending.clear();
    return ok ? TNNTPPostVerdict::Accepted : TNNTPPostVerdict::Failed;
  }

public:
  // Counts the number lookups that found an article.
  int Lookups = 0;

private:
  static std::string LowerName(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  TPosted& FPosted;
  std::map<std::string, std::vector<TFakeArticle>> FBases;
  // Points into FBases, which does not change after Prepare, or is null while no group is open.
  std::vector<TFakeArticle>* FOpen = nullptr;
  std::vector<std::pair<std::string, std::string>> FPending;
};

class TFakeNNTPServer : public TgwCustomNNTPServer {
public:
  // Close runs in the destructor body, while the Posted member that the sessions refer to still
  // exists.
  ~TFakeNNTPServer() override { Close(); }
  TPosted Posted;

protected:
  std::unique_ptr<TgwServerClientThread> GetThread() override {
    // Every session thread gets the same Posted.
    return std::make_unique<TFakeNNTPThread>(Posted);
  }
};

class NNTPEngine : public ::testing::Test {
protected:
  void SetUp() override {
    // Port 0 lets the system choose a free port, which GetListenPort reads back.
    mgtest::EditSettings(server, [&](TgwServerSettings& s) { s.Port = 0; });
    server.Open();
    Reconnect();
  }
  // A new connection, which takes the storage's rights as they are now.
  void Reconnect() {
    client = std::make_unique<TTestClient>(server.GetListenPort());
    // The greeting is read first so that each later Ask gets its own reply.
    greeting = client->Line();
  }
  TFakeNNTPServer server;
  std::unique_ptr<TTestClient> client;
  std::string greeting;
};

TEST_F(NNTPEngine, GreetingAndSimpleReplies) {
  // Anonymous posting is allowed, so the greeting is 200.
  EXPECT_TRUE(greeting.starts_with("200 ")) << greeting;
  EXPECT_TRUE(greeting.ends_with(" news server ready - posting ok")) << greeting;
  // Empty, blank and NUL-only lines are refused with 500, as are XMOTD and MODE STREAM. Commands
  // that need a group answer 412 before one is selected, with XOVER's own wording.
  struct Row {
    std::string command;
    const char* reply;
  } rows[] = {
      {"", "500 Function not performed"},
      {" \t", "500 Function not performed"},
      {std::string("\0", 1), "500 Function not performed"},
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
  // "111 " plus a 14-digit YYYYMMDDhhmmss time is 18 characters.
  EXPECT_EQ(date.size(), 18u) << date;
  EXPECT_TRUE(date.starts_with("111 20")) << date;
  EXPECT_EQ(client->Ask("HELP"), "100 Help text follows");
  EXPECT_TRUE(client->Block().empty());
  EXPECT_EQ(client->Ask("QUIT"), "205 Closing connection - goodbye!");
  // After 205 the server closes the connection, which the test client reports as "<closed>".
  EXPECT_EQ(client->Line(), "<closed>");
}

TEST_F(NNTPEngine, EmptyLinesAreAnsweredAndTheSessionGoesOn) {
  // Both lines arrive in one send and are answered in order.
  client->Send("\r\n   \r\n");
  EXPECT_EQ(client->Line(), "500 Function not performed");
  EXPECT_EQ(client->Line(), "500 Function not performed");
  EXPECT_EQ(client->Ask("SLAVE"), "202 slave status noted");
}

TEST_F(NNTPEngine, GroupAndArticleRetrieval) {
  // "211 4 1 9" gives the count, the lowest number and the highest number; the name is echoed as
  // typed.
  EXPECT_EQ(client->Ask("GROUP FIDO.Test"), "211 4 1 9 FIDO.Test group selected");
  // GROUP made its first article current.
  EXPECT_EQ(client->Ask("HEAD"), "221 1 <1@test> Article retrieved - head follows");
  client->Block();
  EXPECT_EQ(client->Ask("ARTICLE 0"), "423 no such article number in this group");
  EXPECT_EQ(client->Ask("ARTICLE 10"), "423 no such article number in this group");
  // 0, 10 and 3 (3 lies in the gap between 2 and 5) are all unknown numbers.
  EXPECT_EQ(client->Ask("ARTICLE 3"), "423 no such article number in this group");
  EXPECT_EQ(client->Ask("ARTICLE 2"), "220 2 <2@test> Article retrieved, text follows");
  auto article = client->Block();
  // Subject, Message-ID, the empty separator and the body line.
  ASSERT_EQ(article.size(), 4u);
  EXPECT_EQ(article[2], "");
  EXPECT_EQ(article[3], "..dot line");  // stuffed on the wire
  // STAT and BODY without a number use article 2, which ARTICLE 2 made current.
  EXPECT_EQ(client->Ask("STAT"), "223 2 <2@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("BODY"), "222 2 <2@test> Article retrieved - body follows");
  EXPECT_EQ(client->Block(), std::vector<std::string>{"..dot line"});
  // Found by id, an article of the open group keeps its number 9.
  EXPECT_EQ(client->Ask("HEAD <9@test>"), "221 9 <9@test> Article retrieved - head follows");
  EXPECT_EQ(client->Block().size(), 2u);
  EXPECT_EQ(client->Ask("STAT <nope@x>"), "430 no such article found");
}

TEST_F(NNTPEngine, NextAndLastWalkExistingNumbers) {
  EXPECT_EQ(client->Ask("GROUP fido.test"), "211 4 1 9 fido.test group selected");
  // LAST at the first article and NEXT past the last are refused, and the walk skips the missing
  // numbers 3, 4 and 6 to 8.
  EXPECT_EQ(client->Ask("LAST"), "422 no previous article in this group");
  EXPECT_EQ(client->Ask("NEXT"), "223 2 <2@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("NEXT"), "223 5 <5@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("NEXT"), "223 9 <9@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("NEXT"), "421 no next article in this group");
  EXPECT_EQ(client->Ask("LAST"), "223 5 <5@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("HEAD"), "221 5 <5@test> Article retrieved - head follows");
  client->Block();
  // An empty group reports 0 0 0 and has no current article.
  EXPECT_EQ(client->Ask("GROUP fido.empty"), "211 0 0 0 fido.empty group selected");
  EXPECT_EQ(client->Ask("NEXT"), "420 No current article has been selected");
}

TEST_F(NNTPEngine, ListGroupAndLists) {
  EXPECT_EQ(client->Ask("LISTGROUP fido.test"), "211 4 1 9 fido.test list follows");
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"1", "2", "5", "9"}));
  // Each LIST line gives the name, the highest and lowest numbers, and y or n for posting.
  // fido.elsewhere, whose base cannot be opened, is left out, and fido.empty shows 0 0.
  EXPECT_EQ(client->Ask("LIST"), "215 information follows");
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"fido.empty 0 0 y", "fido.ro 3 3 n",
                                                       "fido.test 9 1 y"}));
  EXPECT_EQ(client->Ask("LIST ACTIVE fido.t*"), "215 information follows");
  EXPECT_EQ(client->Block(), std::vector<std::string>{"fido.test 9 1 y"});
  // "*,!fido.e*" drops fido.empty; each line gives the name and the text from GetGroupDescription.
  EXPECT_EQ(client->Ask("LIST NEWSGROUPS *,!fido.e*"), "215 information follows");
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"fido.ro About fido.ro",
                                                       "fido.test About fido.test"}));
  EXPECT_EQ(client->Ask("LIST newsgroups fido.ro"), "215 information follows");
  EXPECT_EQ(client->Block(), std::vector<std::string>{"fido.ro About fido.ro"});
  EXPECT_EQ(client->Ask("LIST OVERVIEW.FMT"), "215 Information follows");
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"Subject:", "From:", "Date:", "Message-ID:",
                                                       "References:", "Bytes:", "Lines:"}));
}

TEST_F(NNTPEngine, ListKeepsTheClientsGroupOpen) {
  // Listing reads every group's numbers through the storage, yet ARTICLE 5 afterwards is still
  // found in fido.test.
  EXPECT_EQ(client->Ask("GROUP fido.test"), "211 4 1 9 fido.test group selected");
  client->Ask("LIST");
  client->Block();
  EXPECT_EQ(client->Ask("ARTICLE 5"), "220 5 <5@test> Article retrieved, text follows");
  client->Block();
}

TEST_F(NNTPEngine, XoverRanges) {
  EXPECT_EQ(client->Ask("GROUP fido.test"), "211 4 1 9 fido.test group selected");
  // XOVER without a range gives the current article. A reversed range or a non-number gives an
  // empty listing, still with 224, and a range far past 9 lists the four articles there are.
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
    // Keeps only the number, the text before the first tab.
    for (auto& line : client->Block()) numbers.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(numbers, r.numbers) << r.label;
  }
  client->Ask("XOVER 1");
  auto line = client->Block().at(0);
  EXPECT_EQ(line, "1\tfirst tab\tAuthor\tMon, 01 Jan 2001 00:00:00 +0000\t<1@test>\t\t5\t1");
}

TEST_F(NNTPEngine, NewNews) {
  // "700101" is read as 2070, after every article, so nothing is new. "004500" is 2700 seconds
  // after the epoch, which leaves out arrivals 1000 and 2000 and keeps 3000 and 4000. A month of
  // 13, or a missing time, gives 501.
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
  // The article names two groups and is stored once for each, in the order given.
  client->Send("Newsgroups: fido.test,fido.empty\r\nSubject: hi\r\n\r\nline one\r\n..dot\r\n.\r\n");
  EXPECT_EQ(client->Line(), "240 Article posted successfully");
  std::lock_guard<std::mutex> guard(server.Posted.Lock);
  ASSERT_EQ(server.Posted.Articles.size(), 2u);
  EXPECT_EQ(server.Posted.Articles[0].first, "fido.test");
  EXPECT_EQ(server.Posted.Articles[1].first, "fido.empty");
  const std::string& text = server.Posted.Articles[0].second;
  EXPECT_NE(text.find("\r\nDate: "), std::string::npos) << text;
  // The engine adds Date and "Lines: 2" for the two body lines, and the stuffed "..dot" is stored
  // as ".dot".
  EXPECT_NE(text.find("Lines: 2\r\n\r\nline one\r\n.dot\r\n"), std::string::npos) << text;
}

// After 340 every refusal is 441 with its own reason; a group a login may
// open asks for one while the client has not logged in.
TEST_F(NNTPEngine, PostRefusals) {
  {
    std::lock_guard<std::mutex> guard(server.Posted.Lock);
    // poster may post once logged in; anonymous sessions may post too, but not to fido.ro or
    // fido.elsewhere.
    server.Posted.Users["poster"] = {"pw", TNNTPRights{.MayPost = true}};
  }
  // An unknown group, a missing Newsgroups header and a missing blank line get 441 even without a
  // login, and an empty article counts as having no blank line.
  struct Row {
    const char* label;
    bool loggedIn;
    std::string article;
    const char* reply;
  } rows[] = {
      {"read-only group, anonymous", false, "Newsgroups: fido.ro\r\n\r\nx\r\n.\r\n",
       "480 Authentication required"},
      {"group not allowed, anonymous", false, "Newsgroups: fido.elsewhere\r\n\r\nx\r\n.\r\n",
       "480 Authentication required"},
      {"unknown group", false, "Newsgroups: alt.x\r\n\r\nx\r\n.\r\n",
       "441 Posting Failed. No such newsgroup"},
      {"no newsgroups header", false, "X-Newsgroups: fido.test\r\n\r\nx\r\n.\r\n",
       "441 Posting Failed. No Newsgroups header"},
      {"no blank line", false, "Newsgroups: fido.test\r\nSubject: x\r\n.\r\n",
       "441 Posting Failed. No blank line after the header"},
      {"empty article", false, ".\r\n", "441 Posting Failed. No blank line after the header"},
      {"read-only group, logged in", true, "Newsgroups: fido.ro\r\n\r\nx\r\n.\r\n",
       "441 Posting Failed. Newsgroup is read-only"},
      {"group not allowed, logged in", true, "Newsgroups: fido.elsewhere\r\n\r\nx\r\n.\r\n",
       "441 Posting Failed. Newsgroup not allowed"},
  };
  for (auto& r : rows) {
    // Only the first logged-in row logs in. After that, AUTHINFO USER gets 502 instead of 381, so
    // the password is not sent again.
    if (r.loggedIn && client->Ask("AUTHINFO USER poster").starts_with("381")) {
      EXPECT_EQ(client->Ask("AUTHINFO PASS pw"), "281 Authentication accepted");
    }
    EXPECT_EQ(client->Ask("POST"), "340 Continue posting") << r.label;
    client->Send(r.article);
    EXPECT_EQ(client->Line(), r.reply) << r.label;
  }
  {
    std::lock_guard<std::mutex> guard(server.Posted.Lock);
    // With writes failing, EndSaveArticles reports Failed, which the client sees as "Server
    // internal error 01". This article brings its own Lines and Date headers.
    server.Posted.FailWrite = true;
  }
  EXPECT_EQ(client->Ask("POST"), "340 Continue posting");
  client->Send("Newsgroups: fido.test\r\nLines: 1\r\nDate: x\r\n\r\nx\r\n.\r\n");
  EXPECT_EQ(client->Line(), "441 Posting Failed. Server internal error 01");
  std::lock_guard<std::mutex> guard(server.Posted.Lock);
  // None of the refused postings, nor the failed one, was stored.
  EXPECT_TRUE(server.Posted.Articles.empty());
}

// The header block is bounded in lines, folded ones counted one by one.
TEST_F(NNTPEngine, PostHeaderLineBound) {
  auto lines = [](std::size_t count, const char* form) {
    std::string text;
    // Adds count lines, each one the form followed by its index.
    for (std::size_t i = 0; i < count; ++i) text += std::string(form) + std::to_string(i) + "\r\n";
    return text;
  };
  const std::string first = "Newsgroups: fido.test\r\n";
  // The Newsgroups line plus MaxHeaderLines - 1 other lines makes exactly MaxHeaderLines and
  // passes. One more line is refused, and so are continuations that push a folded header over the
  // bound and bare LF line ends.
  struct Row {
    const char* label;
    std::string head;
    const char* reply;
  } rows[] = {
      {"at the bound", first + lines(MaxHeaderLines - 1, "X-Line: "), "240 Article posted successfully"},
      {"one more", first + lines(MaxHeaderLines, "X-Line: "), "441 Posting Failed. Too many header lines"},
      {"folded lines count", first + "X-Folded: a\r\n" + lines(MaxHeaderLines, " more "),
       "441 Posting Failed. Too many header lines"},
      {"bare line feeds", "Newsgroups: fido.test\n" + lines(MaxHeaderLines, "X-Line: "),
       "441 Posting Failed. Too many header lines"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(client->Ask("POST"), "340 Continue posting") << r.label;
    client->Send(r.head + "\r\nbody\r\n.\r\n");
    EXPECT_EQ(client->Line(), r.reply) << r.label;
  }
  std::lock_guard<std::mutex> guard(server.Posted.Lock);
  // Only the posting at the bound was stored.
  EXPECT_EQ(server.Posted.Articles.size(), 1u);
}

// Postings in flight share one budget: one that would pass it is refused,
// the session stays in step, and what it held is given back.
TEST_F(NNTPEngine, PostBeyondTheMemoryBudgetIsRefused) {
  // The budget is 512 KiB, shared by the postings in flight; it is set before Reconnect so that
  // the new session takes it.
  const auto budget = std::make_shared<TgwMemoryBudget>(512 * 1024);
  {
    std::lock_guard<std::mutex> guard(server.Posted.Lock);
    server.Posted.Budget = budget;
  }
  Reconnect();
  const std::string big(200 * 1024, 'x');
  std::string body;
  // Five lines of 200 KiB plus CRLF come to about 1000 KiB, over the 512 KiB budget; a single such
  // line fits.
  for (int i = 0; i < 5; ++i) body += big + "\r\n";
  EXPECT_EQ(client->Ask("POST"), "340 Continue posting");
  client->Send("Newsgroups: fido.test\r\n\r\n" + body + ".\r\n");
  EXPECT_EQ(client->Line(), "441 Posting Failed. Server busy");
  // The refused posting gave back everything it held.
  EXPECT_EQ(budget->InUse(), 0u);

  EXPECT_EQ(client->Ask("POST"), "340 Continue posting");
  client->Send("Newsgroups: fido.test\r\n\r\n" + big + "\r\n.\r\n");
  EXPECT_EQ(client->Line(), "240 Article posted successfully");
  // The session still answers commands after both postings, and the budget is empty again.
  EXPECT_EQ(client->Ask("DATE").substr(0, 4), "111 ");
  EXPECT_EQ(budget->InUse(), 0u);
  std::lock_guard<std::mutex> guard(server.Posted.Lock);
  ASSERT_EQ(server.Posted.Articles.size(), 1u);
  EXPECT_NE(server.Posted.Articles[0].second.find(big), std::string::npos);
}

// A NUL would end the text where FTN software reads it: the rest is kept.
TEST_F(NNTPEngine, PostedNulBecomesABlank) {
  EXPECT_EQ(client->Ask("POST"), "340 Continue posting");
  const char article[] = "Newsgroups: fido.test\r\nSubject: a\0b\r\n\r\nbefore\0after\r\nlast\r\n.\r\n";
  // sizeof - 1 drops only the array's final NUL, so the embedded ones are sent.
  client->Send(std::string(article, sizeof article - 1));
  EXPECT_EQ(client->Line(), "240 Article posted successfully");
  std::lock_guard<std::mutex> guard(server.Posted.Lock);
  ASSERT_EQ(server.Posted.Articles.size(), 1u);
  const std::string& text = server.Posted.Articles[0].second;
  EXPECT_EQ(text.find('\0'), std::string::npos);
  // Each NUL becomes a blank, in the header and in the body, and the text after it is kept.
  EXPECT_NE(text.find("Subject: a b\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("before after\r\nlast\r\n"), std::string::npos) << text;
}

// One pattern's work is bounded before any group is matched.
TEST_F(NNTPEngine, OversizedPatternsAreRefused) {
  auto items = [](std::size_t count) {
    // items(n) gives n comma-separated "a*" items.
    std::string text = "a*";
    for (std::size_t i = 1; i < count; ++i) text += ",a*";
    return text;
  };
  // 7 + (MaxWildmatLength - 8) + 1 = MaxWildmatLength bytes, the longest accepted; one more "*"
  // passes the bound.
  const std::string longest = "fido.r*" + std::string(MaxWildmatLength - 8, '?') + "*";
  // A set body as long as MaxWildmatLength is refused on its own, and NEWNEWS applies the item
  // bound too.
  struct Row {
    const char* label;
    std::string command;
    const char* reply;
  } rows[] = {
      {"active, longest pattern", "LIST ACTIVE " + longest, "215 information follows"},
      {"active, one byte more", "LIST ACTIVE " + longest + "*", "501 Pattern too long or with too many items"},
      {"newsgroups, most items", "LIST NEWSGROUPS " + items(MaxWildmatItems), "215 information follows"},
      {"newsgroups, one item more", "LIST NEWSGROUPS " + items(MaxWildmatItems + 1),
       "501 Pattern too long or with too many items"},
      {"active, long set", "LIST ACTIVE *[" + std::string(MaxWildmatLength, 'a') + "]",
       "501 Pattern too long or with too many items"},
      {"newnews, too many items", "NEWNEWS " + items(MaxWildmatItems + 1) + " 010101 000000",
       "501 Pattern too long or with too many items"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(client->Ask(r.command), r.reply) << r.label;
    // Only an accepted LIST sends a block, which is drained here.
    if (std::string(r.reply).starts_with("215")) client->Block();
  }
}

// Words are matched as prefixes, first row first: a line that two rows could
// take must reach the longer word's handler.
TEST_F(NNTPEngine, AmbiguousLinesReachTheLongerWord) {
  // LISTGROUP in the first row selects fido.test, which the XHDR, HDR and OVER rows rely on.
  // "HEADER x" reaches HEAD with "x" as its argument, and AUTHINFO PASS with no name before it is
  // out of sequence.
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
      {"AUTHINFO PASS, not AUTHINFO USER", "AUTHINFO PASS x",
       "482 Authentication commands issued out of sequence", {}},
      {"XHDR, not HDR or XOVER", "XHDR subject 1", "221 Header follows", {"1 first tab"}},
      {"HDR, not HEAD", "HDR subject 1", "225 Headers follow", {"1 first tab"}},
      {"OVER, not XOVER", "OVER 6-7", "423 No articles in that range", {}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(client->Ask(r.command), r.reply) << r.label;
    if (!r.block.empty()) {
      EXPECT_EQ(client->Block(), r.block) << r.label;
    }
  }
}

TEST_F(NNTPEngine, ArticleRepliesComeFromTheEngine) {
  // Without a group, lookups by id still work and give number 0. After GROUP fido.elsewhere fails,
  // number lookups get 423 and BODY gets 420 instead of 412. A failed STAT leaves the current
  // article as it was: article 1 after GROUP, article 5 after STAT 5.
  struct Row {
    const char* label;
    const char* command;
    const char* reply;
  } rows[] = {
      {"no group: by number", "ARTICLE 1", "412 no newsgroup has been selected"},
      {"no group: by id", "STAT <1@test>", "223 0 <1@test> Article retrieved - statistics only"},
      {"group that cannot be opened", "GROUP fido.elsewhere", "411 No such news group"},
      {"its articles by id", "STAT <1@test>", "223 0 <1@test> Article retrieved - statistics only"},
      {"its articles by number", "HEAD 1", "423 no such article number in this group"},
      {"no current article", "BODY", "420 No current article has been selected"},
      {"open group", "GROUP fido.test", "211 4 1 9 fido.test group selected"},
      {"storage has no such number", "STAT 3", "423 no such article number in this group"},
      {"storage has no such id", "HEAD <3@nowhere>", "430 no such article found"},
      {"a failed retrieval keeps the first article current", "STAT",
       "223 1 <1@test> Article retrieved - statistics only"},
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
  // The article is served as Render built it, with the dotted body line stuffed on the wire.
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"Subject: second", "Message-ID: <2@test>",
                                                       "", "..dot line"}));
  EXPECT_EQ(client->Ask("HEAD"), "221 2 <2@test> Article retrieved - head follows");
  EXPECT_EQ(client->Block(), (std::vector<std::string>{"Subject: second", "Message-ID: <2@test>"}));
  // BODY by id reaches article 1 while article 2 is current.
  EXPECT_EQ(client->Ask("BODY <1@test>"), "222 1 <1@test> Article retrieved - body follows");
  EXPECT_EQ(client->Block(), std::vector<std::string>{"one"});
}

TEST_F(NNTPEngine, AuthinfoDialogueInTheEngine) {
  {
    std::lock_guard<std::mutex> guard(server.Posted.Lock);
    // There are no rights without a login, so after Reconnect the greeting turns to 201.
    server.Posted.Anonymous = TNNTPRights{};
    server.Posted.Users["poster"] = {"pw", TNNTPRights{.MayPost = true}};
  }
  Reconnect();
  EXPECT_TRUE(greeting.starts_with("201 ")) << greeting;
  EXPECT_TRUE(greeting.ends_with(" news server ready - no posting allowed")) << greeting;
  // AUTHINFO USER with no name keeps the defaults at once. "nobody" is not a user of the fake
  // storage, so the engine's own check refuses it, after which the name is forgotten and PASS is
  // out of sequence. A wrong password also forgets the name, so USER is sent again; after the
  // login, both AUTHINFO commands get 502.
  struct Row {
    const char* label;
    const char* command;
    const char* reply;
  } rows[] = {
      {"no name keeps the defaults", "AUTHINFO USER",
       "281 No username. Default permission granted"},
      {"a password without a name", "AUTHINFO PASS pw",
       "482 Authentication commands issued out of sequence"},
      {"a name", "AUTHINFO USER nobody", "381 More authentication information required"},
      {"the engine's own check grants nothing", "AUTHINFO PASS pw", "481 Authentication failed"},
      {"a refused password forgets the name", "AUTHINFO PASS pw",
       "482 Authentication commands issued out of sequence"},
      {"defaults still in force", "MODE READER", "201 Hello, you can't post"},
      {"a login may grant posting", "POST", "480 Authentication required"},
      {"a known name", "AUTHINFO USER poster", "381 More authentication information required"},
      {"wrong password", "AUTHINFO PASS PW", "481 Authentication failed"},
      {"the name again", "AUTHINFO USER poster", "381 More authentication information required"},
      {"right password", "AUTHINFO PASS pw", "281 Authentication accepted"},
      {"the login's rights", "MODE READER", "200 Hello, you can post"},
      {"no second password", "AUTHINFO PASS bad", "502 Already authenticated"},
      {"no second name", "AUTHINFO USER other", "502 Already authenticated"},
      {"the granted login stays", "POST", "340 Continue posting"},
  };
  for (const auto& r : rows) EXPECT_EQ(client->Ask(r.command), r.reply) << r.label;
  // The POST accepted in the last row is completed by this article.
  client->Send("Newsgroups: fido.test\r\n\r\nx\r\n.\r\n");
  EXPECT_EQ(client->Line(), "240 Article posted successfully");
  EXPECT_EQ(client->Ask("GROUP fido.test"), "211 4 1 9 fido.test group selected");
  EXPECT_EQ(client->Ask("QUIT"), "205 Closing connection - goodbye!");
  // The next connection (on a pooled thread, maybe this one) starts afresh.
  Reconnect();
  EXPECT_TRUE(greeting.starts_with("201 ")) << greeting;
  // No group and no pending name carry over from the previous session.
  EXPECT_EQ(client->Ask("STAT 1"), "412 no newsgroup has been selected");
  EXPECT_EQ(client->Ask("AUTHINFO PASS pw"), "482 Authentication commands issued out of sequence");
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
  // Selecting the read-only group does not take away the posting right either.
  EXPECT_EQ(client->Ask("GROUP fido.ro"), "211 1 3 3 fido.ro group selected");
  EXPECT_EQ(client->Ask("POST"), "340 Continue posting");
  client->Send("Newsgroups: fido.test\r\n\r\ny\r\n.\r\n");
  EXPECT_EQ(client->Line(), "240 Article posted successfully");
  // The group's own state is the verdict on a posting to it.
  EXPECT_EQ(client->Ask("POST"), "340 Continue posting");
  client->Send("Newsgroups: fido.ro\r\n\r\nz\r\n.\r\n");
  EXPECT_EQ(client->Line(), "480 Authentication required");
  std::lock_guard<std::mutex> guard(server.Posted.Lock);
  EXPECT_EQ(server.Posted.Articles.size(), 2u);
}

// CAPABILITIES lists what this session can use now.
TEST_F(NNTPEngine, CapabilitiesFollowTheSession) {
  const std::vector<std::string> base = {"VERSION 2", "READER"};
  const std::vector<std::string> lists = {"NEWNEWS", "LIST ACTIVE NEWSGROUPS OVERVIEW.FMT HEADERS",
                                          "OVER MSGID", "HDR"};
  // POST is listed only while the session may post, and AUTHINFO USER only until a login.
  auto expected = [&](bool post, bool authinfo) {
    std::vector<std::string> lines = base;
    if (post) lines.push_back("POST");
    lines.insert(lines.end(), lists.begin(), lists.end());
    if (authinfo) lines.push_back("AUTHINFO USER");
    return lines;
  };
  EXPECT_EQ(client->Ask("CAPABILITIES"), "101 Capability list:");
  EXPECT_EQ(client->Block(), expected(true, true)) << "anonymous poster";
  {
    std::lock_guard<std::mutex> guard(server.Posted.Lock);
    server.Posted.Anonymous = TNNTPRights{};
    server.Posted.Users["reader"] = {"pw", TNNTPRights{}};
  }
  Reconnect();
  EXPECT_EQ(client->Ask("CAPABILITIES"), "101 Capability list:");
  EXPECT_EQ(client->Block(), expected(false, true)) << "anonymous reader";
  EXPECT_EQ(client->Ask("AUTHINFO USER reader"), "381 More authentication information required");
  EXPECT_EQ(client->Ask("AUTHINFO PASS pw"), "281 Authentication accepted");
  EXPECT_EQ(client->Ask("CAPABILITIES"), "101 Capability list:");
  EXPECT_EQ(client->Block(), expected(false, false)) << "after a login";
  // Logged in without the posting right, POST gets 440 rather than the 480 an anonymous session
  // gets.
  EXPECT_EQ(client->Ask("POST"), "440 Posting not allowed");
}

TEST_F(NNTPEngine, GroupMakesItsFirstArticleCurrent) {
  // GROUP and LISTGROUP both make the group's first article current, and GROUP resets a walk begun
  // with NEXT; an empty group has no current article.
  EXPECT_EQ(client->Ask("GROUP fido.test"), "211 4 1 9 fido.test group selected");
  EXPECT_EQ(client->Ask("STAT"), "223 1 <1@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("NEXT"), "223 2 <2@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("GROUP fido.ro"), "211 1 3 3 fido.ro group selected");
  EXPECT_EQ(client->Ask("BODY"), "222 3 <3@ro> Article retrieved - body follows");
  EXPECT_EQ(client->Block(), std::vector<std::string>{"ro"});
  EXPECT_EQ(client->Ask("LISTGROUP fido.test"), "211 4 1 9 fido.test list follows");
  client->Block();
  EXPECT_EQ(client->Ask("STAT"), "223 1 <1@test> Article retrieved - statistics only");
  EXPECT_EQ(client->Ask("GROUP fido.empty"), "211 0 0 0 fido.empty group selected");
  EXPECT_EQ(client->Ask("STAT"), "420 No current article has been selected");
}

// By Message-ID: any group, selected or not; the current article stays.
TEST_F(NNTPEngine, MessageIdsReachEveryGroupAndKeepTheCurrentArticle) {
  // Articles outside the selected group, or found while none is selected, carry number 0. An
  // article of the open group found by id keeps its number. None of these lookups changes the
  // current article or where NEXT goes.
  struct Row {
    const char* label;
    const char* command;
    const char* reply;
    std::vector<std::string> block;
  } rows[] = {
      {"no group selected", "HEAD <3@ro>", "221 0 <3@ro> Article retrieved - head follows",
       {"Subject: read only", "Message-ID: <3@ro>"}},
      {"no current article without a group", "STAT", "412 no newsgroup has been selected", {}},
      {"select", "GROUP fido.test", "211 4 1 9 fido.test group selected", {}},
      {"walk", "NEXT", "223 2 <2@test> Article retrieved - statistics only", {}},
      {"another group's article", "BODY <3@ro>", "222 0 <3@ro> Article retrieved - body follows", {"ro"}},
      {"own group's article by id", "STAT <9@test>", "223 9 <9@test> Article retrieved - statistics only", {}},
      {"unknown id", "ARTICLE <no@where>", "430 no such article found", {}},
      {"the current article is unchanged", "STAT", "223 2 <2@test> Article retrieved - statistics only", {}},
      {"and so is the walk", "NEXT", "223 5 <5@test> Article retrieved - statistics only", {}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(client->Ask(r.command), r.reply) << r.label;
    if (!r.block.empty()) {
      EXPECT_EQ(client->Block(), r.block) << r.label;
    }
  }
}

TEST_F(NNTPEngine, ListGroupRanges) {
  // The 211 line always gives the whole group's count and bounds. The range only filters the
  // numbers listed, so 6-8 and 5-2 list none.
  struct Row {
    const char* label;
    const char* command;
    const char* reply;
    std::vector<std::string> numbers;
  } rows[] = {
      {"whole group", "LISTGROUP fido.test", "211 4 1 9 fido.test list follows", {"1", "2", "5", "9"}},
      {"range", "LISTGROUP fido.test 2-5", "211 4 1 9 fido.test list follows", {"2", "5"}},
      {"open range", "LISTGROUP fido.test 3-", "211 4 1 9 fido.test list follows", {"5", "9"}},
      {"one number", "LISTGROUP fido.test 9", "211 4 1 9 fido.test list follows", {"9"}},
      {"empty range", "LISTGROUP fido.test 6-8", "211 4 1 9 fido.test list follows", {}},
      {"reversed", "LISTGROUP fido.test 5-2", "211 4 1 9 fido.test list follows", {}},
      {"unknown group with a range", "LISTGROUP alt.no 1-2", "411 No such news group", {}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(client->Ask(r.command), r.reply) << r.label;
    if (std::string(r.reply).starts_with("211")) {
      EXPECT_EQ(client->Block(), r.numbers) << r.label;
    }
  }
}

TEST_F(NNTPEngine, ListKeywords) {
  // Keywords match in any case, and HEADERS lists the same fields with or without RANGE. Known
  // keywords the storage cannot serve get 503, and unknown ones get 501.
  struct Row {
    const char* label;
    const char* command;
    const char* reply;
    std::vector<std::string> block;
  } rows[] = {
      {"headers", "LIST HEADERS", "215 Field list follows", {":", ":bytes", ":lines"}},
      {"headers for a range", "LIST HEADERS RANGE", "215 Field list follows", {":", ":bytes", ":lines"}},
      {"active times not kept", "LIST ACTIVE.TIMES", "503 Keyword not supported", {}},
      {"distributions not kept", "LIST DISTRIBUTIONS", "503 Keyword not supported", {}},
      {"motd not kept", "list motd", "503 Keyword not supported", {}},
      {"unknown keyword", "LIST FOO", "501 Unknown LIST keyword", {}},
      {"active in any case", "list active fido.r*", "215 information follows", {"fido.ro 3 3 n"}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(client->Ask(r.command), r.reply) << r.label;
    if (std::string(r.reply).starts_with("215")) {
      EXPECT_EQ(client->Block(), r.block) << r.label;
    }
  }
}

TEST_F(NNTPEngine, OverByRangeCurrentAndMessageId) {
  // OVER by id gives number 0 even for an article of the open group, unlike STAT. An empty range
  // gets 423 from OVER but an empty 224 listing from XOVER.
  struct Row {
    const char* label;
    const char* command;
    const char* reply;
    std::vector<std::string> lines;  // each line's first two fields
  } rows[] = {
      {"no group", "OVER 1-2", "412 No group selected", {}},
      {"another group's article without a group", "OVER <3@ro>", "224 data follows", {"0\tread only tab"}},
      {"unknown id", "OVER <x@y>", "430 no such article found", {}},
      {"select", "GROUP fido.test", "211 4 1 9 fido.test group selected", {}},
      {"current", "OVER", "224 data follows", {"1\tfirst tab"}},
      {"range", "OVER 2-6", "224 data follows", {"2\tsecond tab", "5\tfifth tab"}},
      {"open range", "OVER 5-", "224 data follows", {"5\tfifth tab", "9\tninth tab"}},
      {"empty range", "OVER 6-8", "423 No articles in that range", {}},
      {"XOVER keeps its empty listing", "XOVER 6-8", "224 data follows", {}},
      {"own group by id", "OVER <9@test>", "224 data follows", {"0\tninth tab"}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(client->Ask(r.command), r.reply) << r.label;
    if (std::string(r.reply).starts_with("224")) {
      std::vector<std::string> lines;
      // Keeps the number and the subject, the text before the second tab.
      for (auto& line : client->Block()) lines.push_back(line.substr(0, line.find('\t', line.find('\t') + 1)));
      EXPECT_EQ(lines, r.lines) << r.label;
    }
  }
}

TEST_F(NNTPEngine, HdrAndXhdr) {
  // HDR answers 225 and XHDR 221, and by id the number is 0. :bytes gives the body sizes 11 and 6,
  // an article without the header gives its number and an empty value, and the folded X-Keywords
  // comes back as "alpha beta".
  struct Row {
    const char* label;
    const char* command;
    const char* reply;
    std::vector<std::string> lines;
  } rows[] = {
      {"no group", "HDR Subject 1", "412 no newsgroup has been selected", {}},
      {"by id without a group", "HDR subject <3@ro>", "225 Headers follow", {"0 read only tab"}},
      {"any header by id", "XHDR X-Keywords <5@test>", "221 Header follows", {"0 alpha beta"}},
      {"unknown id", "HDR Subject <x@y>", "430 no such article found", {}},
      {"no field", "HDR", "501 Syntax error", {}},
      {"select", "GROUP fido.test", "211 4 1 9 fido.test group selected", {}},
      {"current article", "HDR Message-ID", "225 Headers follow", {"1 <1@test>"}},
      {"range of an overview field", "HDR :bytes 2-5", "225 Headers follow", {"2 11", "5 6"}},
      {"folded header, missing in others", "HDR x-keywords 1-6", "225 Headers follow",
       {"1 ", "2 ", "5 alpha beta"}},
      {"empty range", "HDR Subject 6-8", "423 No articles in that range", {}},
      {"XHDR keeps its empty listing", "XHDR Subject 6-8", "221 Header follows", {}},
      {"XHDR range", "XHDR from 9-", "221 Header follows", {"9 Author"}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(client->Ask(r.command), r.reply) << r.label;
    // "22" covers both 221 and 225.
    if (std::string(r.reply).starts_with("22")) {
      EXPECT_EQ(client->Block(), r.lines) << r.label;
    }
  }
}

}  // namespace
