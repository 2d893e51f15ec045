// The POST dialogue: read the article, complete its Lines and Date headers,
// then the two-phase storage driver (check every group, store in each, finish).
#include <ctime>

#include "base/DateTime.h"
#include "base/TextCase.h"
#include "comp/DotStuffing.h"
#include "comp/NNTPReplyTexts.h"
#include "comp/RfcMessage.h"
#include "comp/Utils.h"
#include "comp/gwCustomNNTPServerThread.h"

namespace {

// Position of the line in `head` (lower case) that starts with `name`, or npos.
std::size_t FindHeader(std::string_view head, std::string_view name) {
  for (std::size_t pos = 0; pos < head.size();) {
    if (head.substr(pos, name.size()) == name) return pos;
    std::size_t lf = head.find('\n', pos);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return std::string_view::npos;
}

std::string CurrentDateHeader() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[64];
  std::snprintf(text, sizeof(text), "Date: %s, %02d %s %04d %02d:%02d:%02d\r\n", kDays[t.tm_wday],
                t.tm_mday, MonthAbbrev(t.tm_mon + 1), t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// Any bare LF becomes CR LF, so the header search works for every client;
// text that has none (the usual case) is not copied again.
void NormaliseLineEnds(std::string& text) {
  bool bare = false;
  for (std::size_t lf = text.find('\n'); lf != std::string::npos && !bare;
       lf = text.find('\n', lf + 1))
    bare = lf == 0 || text[lf - 1] != '\r';
  if (!bare) return;
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  text = std::move(out);
}

// A head line that is neither "name: value" nor the continuation of one.
bool HasMalformedHeaderLine(std::string_view head) {
  for (std::size_t pos = 0; pos < head.size();) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) return true;
    if (line.front() == ' ' || line.front() == '\t') continue;
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos ||
        line.substr(0, colon).find_first_of(" \t") != std::string_view::npos)
      return true;
  }
  return false;
}

}  // namespace

// The posting right is the session's; a group's own read-only state is the
// verdict of the posting to it.
void TgwCustomNNTPServerThread::ProcessPOST(const std::string&) {
  if (!FSession.Rights.MayPost) {
    // A login may grant what the defaults do not: say so, and clients ask.
    if (FSession.LoggedIn)
      SendAnswer(nntpPostingNotAllowed, kNNTPPostingNotAllowed);
    else
      SendAnswer(nntpAuthRequired, kNNTPAuthRequired);
    return;
  }
  SendAnswer(nntpSendArticle, kNNTPContinuePosting);
  // Held until the posting is done: the article's copies live as long.
  TgwMemoryReservation reservation(FPostingBudget);
  TgwReadMsgResult message = ReadMsg(FMaxArticleSize, &reservation);
  if (message.TooLarge) {
    SendAnswer(nntpPostingFailed, kNNTPArticleTooLarge);
    return;
  }
  if (message.OverBudget) {
    SendAnswer(nntpPostingFailed, kNNTPServerBusy);
    return;
  }
  if (!message.Complete || Terminated() || !Connected()) {
    SendAnswer(nntpPostingFailed, kNNTPPostingFailed);
    return;
  }
  std::string article = std::move(message.Text);
  DotUnstuffInPlace(article);
  if (!HeaderLinesWithin(article, MaxHeaderLines)) {
    SendAnswer(nntpPostingFailed, kNNTPTooManyHeaders);
    return;
  }
  ReplaceNulBytes(article);
  NormaliseLineEnds(article);
  CheckValidFields(article);
  SaveArticle(article);
}

void TgwCustomNNTPServerThread::CheckValidFields(std::string& article) {
  std::size_t blank = article.find("\r\n\r\n");
  if (article.empty() || blank == std::string::npos) return;
  std::size_t insertAt = blank + 2;
  std::string head = LowerCase(std::string_view(article).substr(0, insertAt));

  std::string added;
  if (FindHeader(head, "date:") == std::string::npos) added += CurrentDateHeader();
  if (FindHeader(head, "lines:") == std::string::npos) {
    std::string_view body = std::string_view(article).substr(blank + 4);
    std::size_t lines = 0;
    for (std::size_t pos = 0; (pos = body.find("\r\n", pos)) != std::string_view::npos; pos += 2) ++lines;
    if (!body.empty() && !body.ends_with("\r\n")) ++lines;
    added += "Lines: " + std::to_string(lines) + "\r\n";
  }
  article.insert(insertAt, added);
}

void TgwCustomNNTPServerThread::SaveArticle(const std::string& article) {
  std::size_t blank = article.find("\r\n\r\n");
  if (blank == std::string::npos) {
    SendAnswer(nntpPostingFailed, kNNTPNoBlankLine);
    return;
  }
  if (HasMalformedHeaderLine(std::string_view(article).substr(0, blank))) {
    SendAnswer(nntpPostingFailed, kNNTPMalformedHeader);
    return;
  }
  std::string head = LowerCase(article.substr(0, blank + 2));

  std::vector<std::string> groups;
  if (std::size_t pos = FindHeader(head, "newsgroups:"); pos != std::string::npos) {
    std::size_t start = pos + 11;
    std::size_t lf = head.find('\n', start);
    groups = SplitCommaText(std::string_view(head).substr(start, lf - start));
  }
  if (groups.empty()) {
    SendAnswer(nntpPostingFailed, kNNTPNoNewsgroups);
    return;
  }

  TNNTPPostVerdict verdict = BeginSaveArticles(groups);
  if (GetLogLevel() >= 4)
    Log("First save phase exit code: " + std::to_string(static_cast<int>(verdict)) + "\r\n");
  if (verdict == TNNTPPostVerdict::Accepted) verdict = StoreInEveryGroup(groups, article);
  // Acknowledge only what was really handed over.
  if (verdict == TNNTPPostVerdict::Accepted)
    SendAnswer(nntpPosted, kNNTPPosted);
  else
    ReplyPostRefused(verdict);
}

// After 340 a refusal is 441 with its reason; a group a login might open
// asks for the login instead (RFC 4643).
void TgwCustomNNTPServerThread::ReplyPostRefused(TNNTPPostVerdict verdict) {
  const bool loginMayHelp =
      !FSession.LoggedIn &&
      (verdict == TNNTPPostVerdict::NoRights || verdict == TNNTPPostVerdict::ReadOnlyGroup);
  if (loginMayHelp) {
    SendAnswer(nntpAuthRequired, kNNTPAuthRequired);
    return;
  }
  switch (verdict) {
    case TNNTPPostVerdict::ReadOnlyGroup: SendAnswer(nntpPostingFailed, kNNTPReadOnlyGroupPosted); break;
    case TNNTPPostVerdict::NoRights: SendAnswer(nntpPostingFailed, kNNTPGroupNotAllowed); break;
    case TNNTPPostVerdict::UnknownGroup: SendAnswer(nntpPostingFailed, kNNTPUnknownGroupPosted); break;
    default: SendAnswer(nntpPostingFailed, kNNTPPostingFailed); break;
  }
}

// Every group gets its try; the first refusal decides, and nothing is
// written unless all accepted.
TNNTPPostVerdict TgwCustomNNTPServerThread::StoreInEveryGroup(
    const std::vector<std::string>& groups, const std::string& article) {
  TNNTPPostVerdict verdict = TNNTPPostVerdict::Accepted;
  for (const auto& group : groups) {
    TNNTPPostVerdict stored = DoSaveArticle(group, article);
    if (verdict == TNNTPPostVerdict::Accepted) verdict = stored;
  }
  TNNTPPostVerdict ended = EndSaveArticles(verdict == TNNTPPostVerdict::Accepted);
  return verdict == TNNTPPostVerdict::Accepted ? ended : verdict;
}
