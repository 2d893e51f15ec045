// Hostile command dialogues against the news-reader engine: the input is sent
// as one client's lines (after an optional login the first byte chooses) to a
// real server over loopback with two groups held in memory. Ranges, header
// names, Message-IDs, LIST keywords and posted articles all come from the
// input. Every reply must be whole CR LF lines, the first the greeting.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comp/gwCustomNNTPServer.h"
#include "comp/gwCustomNNTPServerThread.h"
#include "FuzzClient.h"

namespace {

// An article held in memory: its number within its group and its Message-ID, the two keys by which
// the server can ask for it.
struct TFuzzArticle {
  std::int32_t Number;
  std::string Id;
};

// Serves each connection from the two in-memory groups in FBases; FOpen tracks the selected group,
// and every lookup by article number reads it.
class TFuzzThread : public TgwCustomNNTPServerThread {
protected:
  // Runs the base preparation, then registers both groups and clears FOpen, so a session starts
  // with no group selected and number lookups find nothing until SetActiveGroup succeeds.
  void Prepare() override {
    TgwCustomNNTPServerThread::Prepare();
    AddGroup("fido.one", 0);
    AddGroup("fido.two", 1);
    FOpen = nullptr;
  }
  // A session that has not logged in may read but not post.
  TNNTPRights DefaultRights() override { return TNNTPRights{.MayPost = false}; }
  // Only the one fixed user and password pair returns rights, and those allow posting; any other
  // pair returns no rights.
  std::optional<TNNTPRights> CheckLogin(const std::string& user, const std::string& password) override {
    if (user != "ivan" || password != "secret") return std::nullopt;
    return TNNTPRights{.MayPost = true};
  }
  // Points FOpen into FBases for a known name and at nothing otherwise; the pointer stays valid
  // because FBases is never changed after construction.
  bool SetActiveGroup(const std::string& name) override {
    auto it = FBases.find(name);
    FOpen = it == FBases.end() ? nullptr : &it->second;
    return FOpen != nullptr;
  }
  // Only fido.two is reported read-only.
  bool IsGroupReadOnly(const TNNTPGroup& group) override { return group.Name == "fido.two"; }
  std::int32_t GetArticlesCount() override { return FOpen ? std::int32_t(FOpen->size()) : 0; }
  // Maps a zero-based position to an article number, giving 0 with no group or out of range;
  // position 3 of fido.one gives 2147483647.
  std::int32_t GetArticleNom(std::int32_t index) override {
    if (!FOpen || index < 0 || index >= GetArticlesCount()) return 0;
    return (*FOpen)[index].Number;
  }
  // Number lookups search only the selected group.
  std::optional<TArticleHeader> PrepareHeader(std::int32_t number) override {
    if (const TFuzzArticle* a = Find(number)) return Header(*a);
    return std::nullopt;
  }
  // Message-ID lookups search every group, so they succeed even when no group is selected.
  std::optional<TArticleHeader> PrepareHeader(const std::string& id) override {
    if (const TFuzzArticle* a = FindId(id)) return Header(*a);
    return std::nullopt;
  }
  std::optional<TNNTPArticle> RetriveArticle(std::int32_t number) override {
    if (const TFuzzArticle* a = Find(number)) return Render(*a);
    return std::nullopt;
  }
  std::optional<TNNTPArticle> RetriveArticle(const std::string& id) override {
    if (const TFuzzArticle* a = FindId(id)) return Render(*a);
    return std::nullopt;
  }
  // Accepts a post only if every named group exists; an empty group list passes.
  TNNTPPostVerdict BeginSaveArticles(const std::vector<std::string>& groups) override {
    for (const auto& g : groups)
      if (!FBases.count(g)) return TNNTPPostVerdict::UnknownGroup;
    return TNNTPPostVerdict::Accepted;
  }
  // An article passes only when it contains a blank line between its head and its body.
  TNNTPPostVerdict DoSaveArticle(const std::string&, const std::string& text) override {
    return text.find("\r\n\r\n") == std::string::npos ? TNNTPPostVerdict::Failed : TNNTPPostVerdict::Accepted;
  }
  // Commits succeed and aborted batches report failure.
  TNNTPPostVerdict EndSaveArticles(bool commit) override {
    return commit ? TNNTPPostVerdict::Accepted : TNNTPPostVerdict::Failed;
  }

private:
  // A linear scan of the selected group; it returns nullptr when no group is selected.
  const TFuzzArticle* Find(std::int32_t number) const {
    if (!FOpen) return nullptr;
    for (const auto& a : *FOpen)
      if (a.Number == number) return &a;
    return nullptr;
  }
  const TFuzzArticle* FindId(const std::string& id) const {
    for (const auto& [name, base] : FBases)
      for (const auto& a : base)
        if (a.Id == id) return &a;
    return nullptr;
  }
  // Every header is fixed apart from the number and Message-ID; the subject carries a tab before
  // the Message-ID.
  static TArticleHeader Header(const TFuzzArticle& a) {
    return TArticleHeader{a.Number, "subject\t" + a.Id, "author", "date", a.Id, "<ref@x>", 10, 1};
  }
  // The head has a folded field, and the body line starts with a dot, which NNTP requires the
  // server to double on the wire.
  static TNNTPArticle Render(const TFuzzArticle& a) {
    return {a.Number, a.Id, "Subject: s\r\nX-Folded: one\r\n two\r\nMessage-ID: " + a.Id + "\r\n", ".body\r\n"};
  }

  // fido.one has gaps in its numbering and ends at the largest int32, so ranges from the input
  // reach the top of the number space.
  std::map<std::string, std::vector<TFuzzArticle>> FBases{
      {"fido.one", {{1, "<1@x>"}, {2, "<2@x>"}, {7, "<7@x>"}, {2147483647, "<max@x>"}}},
      {"fido.two", {{3, "<3@x>"}}}};
  // Null while no group is selected.
  std::vector<TFuzzArticle>* FOpen = nullptr;
};

// Binds port 0 so the system picks a free port, which GetListenPort returns. The server opens in
// the constructor and closes in the destructor.
class TFuzzServer : public TgwCustomNNTPServer {
public:
  TFuzzServer() {
    TgwServerSettings s = Settings();
    s.Port = 0;
    s.ThreadCacheSize = 2;
    s.IdleTimeout = 5000;
    SetSettings(s);
    Open();
  }
  ~TFuzzServer() override { Close(); }

protected:
  // Each accepted connection gets a fresh thread, so neither login nor group selection carries
  // over to the next session.
  std::unique_ptr<TgwServerClientThread> GetThread() override { return std::make_unique<TFuzzThread>(); }
};

// Replies must open with 201, the NNTP greeting for no posting, which matches DefaultRights. Every
// LF must follow a CR, and the stream must end in CR LF.
void CheckWholeLines(const std::string& replies) {
  if (!replies.starts_with("201 ")) std::abort();
  if (!replies.ends_with("\r\n")) std::abort();
  for (std::size_t lf = replies.find('\n'); lf != std::string::npos; lf = replies.find('\n', lf + 1))
    if (lf == 0 || replies[lf - 1] != '\r') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so one server is started once and serves every fuzz input.
  static TFuzzServer server;
  std::string input;
  // An odd first byte prepends the posting login; the first byte itself is never sent.
  if (size > 0 && (data[0] & 1)) input = "AUTHINFO USER ivan\r\nAUTHINFO PASS secret\r\n";
  if (size > 0) input.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A line break and QUIT end every session, even when the input leaves its last line unfinished.
  input += "\r\nQUIT\r\n";
  CheckWholeLines(mgfuzz::Talk(server.GetListenPort(), input));
  return 0;
}
