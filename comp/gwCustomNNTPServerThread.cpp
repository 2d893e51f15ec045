// Session set-up, greeting and command dispatch of the news-reader engine;
// the command families live in the .article, .list and .post files.
#include "comp/gwCustomNNTPServerThread.h"

#include <unistd.h>

#include <algorithm>

#include "comp/DotStuffing.h"
#include "comp/NNTPReplyTexts.h"
#include "base/TextCase.h"

namespace {

std::string TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(b, e - b));
}

std::string LocalHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "localhost";
  return name;
}

}  // namespace

TgwCustomNNTPServerThread::TgwCustomNNTPServerThread() {
  FServiceName = "NNTP";
  SetSecretCommands({"AUTHINFO PASS"});
}

const std::vector<TgwCustomNNTPServerThread::TCommand>& TgwCustomNNTPServerThread::Commands() {
  using T = TgwCustomNNTPServerThread;
  // Prefix match: a word must come before any word it begins.
  static const std::vector<TCommand> table = {
      {"ARTICLE", &T::ProcessARTICLE},
      {"BODY", &T::ProcessBODY},
      {"GROUP", &T::ProcessGROUP},
      {"HEAD", &T::ProcessHEAD},
      {"HELP", &T::ProcessHELP},
      {"IHAVE", &T::ProcessIHAVE},
      {"LAST", &T::ProcessLAST},
      {"LISTGROUP", &T::ProcessLISTGROUP},
      {"LIST OVERVIEW.FMT", &T::ProcessLIST_OVERVIEW_FMT},
      {"LIST", &T::ProcessLIST},
      {"NEWGROUPS", &T::ProcessNEWGROUPS},
      {"NEWNEWS", &T::ProcessNEWNEWS},
      {"NEXT", &T::ProcessNEXT},
      {"POST", &T::ProcessPOST},
      {"QUIT", &T::ProcessQUIT},
      {"SLAVE", &T::ProcessSLAVE},
      {"STAT", &T::ProcessSTAT},
      {"AUTHINFO USER", &T::ProcessAUTHINFO_USER},
      {"AUTHINFO PASS", &T::ProcessAUTHINFO_PASS},
      {"MODE READER", &T::ProcessMODE_READER},
      {"XOVER", &T::ProcessXOVER},
      {"DATE", &T::ProcessDATE},
  };
  return table;
}

void TgwCustomNNTPServerThread::ClientExecute() {
  if (!Connected()) return;
  Session = TSession{};
  Prepare();
  if (Connected()) {
    WriteLn(Greeting());
    TgwServerClientThread::ClientExecute();
  }
  UnPrepare();
}

std::string TgwCustomNNTPServerThread::Greeting() const {
  if (Session.PostingAllowed)
    return FormatAnswer(nntpPostingOk, LocalHostName() + kNNTPReadyPosting);
  return FormatAnswer(nntpNoPosting, LocalHostName() + kNNTPReadyNoPosting);
}

void TgwCustomNNTPServerThread::HandleRecivedCommand(const std::string& line) {
  TgwServerClientThread::HandleRecivedCommand(line);
  if (Terminated() || !Connected()) return;
  std::string trimmed = TrimBlanks(line);
  if (trimmed.empty()) return;

  // The argument follows the first blank or tab (a tab alone separates too,
  // as newsreaders may send one).
  std::string arg;
  if (auto sep = trimmed.find_first_of(" \t"); sep != std::string::npos)
    arg = TrimBlanks(std::string_view(trimmed).substr(sep + 1));

  for (const auto& command : Commands()) {
    if (!IsCommand(command.Word, trimmed)) continue;
    std::string_view word = command.Word;
    if (word.starts_with("AUTHINFO ")) arg = TrimBlanks(std::string_view(trimmed).substr(word.size()));
    (this->*command.Handler)(arg);
    if (command.Handler == &TgwCustomNNTPServerThread::ProcessQUIT) CloseConnection();
    return;
  }
  SendAnswer(nntpUnknownCommand, kNNTPUnknownCommand);
}

void TgwCustomNNTPServerThread::HandleLineTooLong() {
  SendAnswer(nntpSyntaxError, kNNTPLineTooLong);
}

// The list is sorted by upper-cased name; each entry keeps its key so a
// look-up upper-cases only the name asked for.
std::vector<TNNTPGroup>::const_iterator TgwCustomNNTPServerThread::GroupPosition(
    const std::string& key) const {
  return std::lower_bound(FGroups.begin(), FGroups.end(), key,
                          [](const TNNTPGroup& g, const std::string& k) { return g.Key < k; });
}

void TgwCustomNNTPServerThread::AddGroup(const std::string& name, std::size_t data) {
  std::string key = UpperCase(name);
  auto it = GroupPosition(key);
  if (it != FGroups.end() && it->Key == key) return;
  FGroups.insert(it, TNNTPGroup{name, data, std::move(key)});
}

const TNNTPGroup* TgwCustomNNTPServerThread::FindGroup(std::string_view name) const {
  std::string key = UpperCase(name);
  auto it = GroupPosition(key);
  if (it == FGroups.end() || it->Key != key) return nullptr;
  return &*it;
}

void TgwCustomNNTPServerThread::SetCurrentArticle(std::int32_t number, std::string messageId,
                                                  std::string head, std::string body) {
  Session.CurrentArticleNo = number;
  Session.CurrentMessageId = std::move(messageId);
  Session.CurrentHead = std::move(head);
  Session.CurrentBody = std::move(body);
  Session.HaveArticle = true;
}

// The engine's own storage: nothing is there.
bool TgwCustomNNTPServerThread::SetActiveGroup(const std::string&) { return false; }
bool TgwCustomNNTPServerThread::PrepareHeader(TArticleHeader&) { return false; }
std::int32_t TgwCustomNNTPServerThread::GetArticleNom(std::int32_t) { return 0; }
std::int32_t TgwCustomNNTPServerThread::GetArticlesCount() { return 0; }
bool TgwCustomNNTPServerThread::RetriveArticle(std::int32_t) {
  SendAnswer(nntpNoSuchNumber, kNNTPNoSuchNumber);
  return false;
}
bool TgwCustomNNTPServerThread::RetriveArticle(const std::string&) {
  SendAnswer(nntpNoSuchId, kNNTPNoSuchId);
  return false;
}
int TgwCustomNNTPServerThread::BeginSaveArticles(const std::vector<std::string>&) { return 3; }
bool TgwCustomNNTPServerThread::DoSaveArticle(const std::string&, const std::string&) { return false; }
bool TgwCustomNNTPServerThread::EndSaveArticles(bool) { return false; }
std::string TgwCustomNNTPServerThread::GetGroupDescription(const TNNTPGroup& group) { return group.Name; }
std::vector<std::string> TgwCustomNNTPServerThread::GetNewMessageIds(std::time_t) { return {}; }

void TgwCustomNNTPServerThread::ProcessHELP(const std::string&) {
  SendMultiLine(nntpHelpFollows, kNNTPHelpFollows, "");
}

void TgwCustomNNTPServerThread::ProcessIHAVE(const std::string&) {
  SendAnswer(nntpNotWanted, kNNTPNotWanted);
}

void TgwCustomNNTPServerThread::ProcessSLAVE(const std::string&) {
  SendAnswer(nntpSlaveNoted, kNNTPSlaveNoted);
}

void TgwCustomNNTPServerThread::ProcessQUIT(const std::string&) {
  SendAnswer(nntpGoodbye, kNNTPGoodbye);
  Session.Authorized = false;
}

void TgwCustomNNTPServerThread::ProcessAUTHINFO_USER(const std::string&) {
  Session.Authorized = true;
  SendAnswer(nntpAuthOk, kNNTPAuthOk);
}

void TgwCustomNNTPServerThread::ProcessAUTHINFO_PASS(const std::string&) {
  SendAnswer(nntpAuthOk, kNNTPAuthOk);
}

void TgwCustomNNTPServerThread::ProcessMODE_READER(const std::string&) {
  if (Session.PostingAllowed)
    SendAnswer(nntpPostingOk, kNNTPModeReaderPosting);
  else
    SendAnswer(nntpNoPosting, kNNTPModeReaderNoPosting);
}

void TgwCustomNNTPServerThread::ProcessDATE(const std::string&) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::snprintf(text, sizeof(text), "%4d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  SendAnswer(nntpDate, text);
}

// A status line and its dot-stuffed text go out in one write, so a reader
// never waits for a second segment.
void TgwCustomNNTPServerThread::SendMultiLine(int code, const std::string& status,
                                              const std::string& text) {
  std::string out = FormatAnswer(code, status) + "\r\n";
  out += DotStuff(text);
  out += ".\r\n";
  Write(out);
}
