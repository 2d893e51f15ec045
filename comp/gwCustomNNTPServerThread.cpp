// Session set-up, greeting and command dispatch of the news-reader engine;
// the command families live in the .article, .list and .post files.
#include "comp/gwCustomNNTPServerThread.h"

#include <algorithm>

#include "base/HostName.h"
#include "base/TextCase.h"
#include "comp/NNTPReplyTexts.h"

TgwCustomNNTPServerThread::TgwCustomNNTPServerThread() { FServiceName = "NNTP"; }

using T = TgwCustomNNTPServerThread;

// Prefix match: a word must come before any word it begins.
const TgwCommand<T> T::kCommands[] = {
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
    {"QUIT", &T::ProcessQUIT, cmdEndsSession},
    {"SLAVE", &T::ProcessSLAVE},
    {"STAT", &T::ProcessSTAT},
    {"AUTHINFO USER", &T::ProcessAUTHINFO_USER},
    {"AUTHINFO PASS", &T::ProcessAUTHINFO_PASS, cmdSecretArg},
    {"MODE READER", &T::ProcessMODE_READER},
    {"XOVER", &T::ProcessXOVER},
    {"DATE", &T::ProcessDATE},
    {"OVER", &T::ProcessOVER},
    {"HDR", &T::ProcessHDR},
    {"XHDR", &T::ProcessXHDR},
    {"CAPABILITIES", &T::ProcessCAPABILITIES},
    {"STARTTLS", &T::ProcessSTARTTLS},
};

// The shared loop gets this table; LISTGROUP and LIST OVERVIEW.FMT precede LIST so LIST does not
// take their lines. Only QUIT ends the session, only AUTHINFO PASS is secret, and no row carries
// cmdNeedsLogin.
std::span<const TgwCommand<T>> T::Commands() { return kCommands; }

void TgwCustomNNTPServerThread::Greet() {
  // After the gateway's Prepare, so the defaults come from this connection's settings.
  FSession.Rights = DefaultRights();
  WriteLn(Greeting());
}

void TgwCustomNNTPServerThread::Prepare() {
  TgwServerClientThread::Prepare();
  // The base Prepare runs first, then every session field goes back to its default.
  FSession = TSession{};
}

std::string TgwCustomNNTPServerThread::Greeting() const {
  // Whether posting is allowed picks both the code and the text of the greeting.
  if (FSession.Rights.MayPost)
    return FormatAnswer(nntpPostingOk, LocalHostName() + kNNTPReadyPosting);
  return FormatAnswer(nntpNoPosting, LocalHostName() + kNNTPReadyNoPosting);
}

void TgwCustomNNTPServerThread::ReplyUnknownCommand() {
  SendAnswer(nntpUnknownCommand, kNNTPUnknownCommand);
}

void TgwCustomNNTPServerThread::ReplyServiceUnavailable(std::string_view reason) {
  SendAnswer(nntpServiceUnavailable, reason);
}

void TgwCustomNNTPServerThread::ReplyLineTooLong() {
  SendAnswer(nntpSyntaxError, kNNTPLineTooLong);
}

// The list is sorted by upper-cased name; each entry keeps its key so a
// look-up upper-cases only the name asked for.
std::vector<TNNTPGroup>::const_iterator TgwCustomNNTPServerThread::GroupPosition(
    const std::string& key) const {
  // This requires Groups to be sorted by Key; AddGroup keeps that order by inserting at the lower
  // bound.
  return std::lower_bound(FSession.Groups.begin(), FSession.Groups.end(), key,
                          [](const TNNTPGroup& g, const std::string& k) { return g.Key < k; });
}

void TgwCustomNNTPServerThread::AddGroup(const std::string& name, std::size_t data) {
  std::string key = UpperCase(name);
  auto it = GroupPosition(key);
  // A case-insensitive duplicate, such as "Fido.Ru" after "FIDO.RU", is ignored, so the first
  // spelling and its data stay.
  if (it != FSession.Groups.end() && it->Key == key) return;
  FSession.Groups.insert(it, TNNTPGroup{name, data, std::move(key)});
}

const TNNTPGroup* TgwCustomNNTPServerThread::FindGroup(std::string_view name) const {
  std::string key = UpperCase(name);
  auto it = GroupPosition(key);
  if (it == FSession.Groups.end() || it->Key != key) return nullptr;
  return &*it;
}

// The engine's own storage: nothing is there, and nothing is granted.
bool TgwCustomNNTPServerThread::SetActiveGroup(const std::string&) { return false; }
bool TgwCustomNNTPServerThread::IsGroupReadOnly(const TNNTPGroup&) { return true; }
std::optional<TArticleHeader> TgwCustomNNTPServerThread::PrepareHeader(std::int32_t) {
  return std::nullopt;
}
std::int32_t TgwCustomNNTPServerThread::GetArticleNom(std::int32_t) { return 0; }
std::int32_t TgwCustomNNTPServerThread::GetArticlesCount() { return 0; }
std::optional<TNNTPArticle> TgwCustomNNTPServerThread::RetriveArticle(std::int32_t) {
  return std::nullopt;
}
std::optional<TNNTPArticle> TgwCustomNNTPServerThread::RetriveArticle(const std::string&) {
  return std::nullopt;
}
std::optional<TArticleHeader> TgwCustomNNTPServerThread::PrepareHeader(const std::string&) {
  return std::nullopt;
}
TNNTPPostVerdict TgwCustomNNTPServerThread::BeginSaveArticles(const std::vector<std::string>&) {
  return TNNTPPostVerdict::UnknownGroup;
}
TNNTPPostVerdict TgwCustomNNTPServerThread::DoSaveArticle(const std::string&, const std::string&) {
  return TNNTPPostVerdict::Failed;
}
TNNTPPostVerdict TgwCustomNNTPServerThread::EndSaveArticles(bool) {
  return TNNTPPostVerdict::Failed;
}
std::string TgwCustomNNTPServerThread::GetGroupDescription(const TNNTPGroup& group) { return group.Name; }
std::vector<std::string> TgwCustomNNTPServerThread::GetNewMessageIds(std::time_t) { return {}; }
TNNTPRights TgwCustomNNTPServerThread::DefaultRights() { return {}; }
std::optional<TNNTPRights> TgwCustomNNTPServerThread::CheckLogin(const std::string&,
                                                                 const std::string&) {
  return std::nullopt;
}

void TgwCustomNNTPServerThread::ProcessHELP(const std::string&) {
  // HELP sends only its status line and the terminator, with no help lines.
  BeginText(nntpHelpFollows, kNNTPHelpFollows).Finish();
}

void TgwCustomNNTPServerThread::ProcessIHAVE(const std::string&) {
  // IHAVE is always answered as not wanted; no transfer takes place.
  SendAnswer(nntpNotWanted, kNNTPNotWanted);
}

void TgwCustomNNTPServerThread::ProcessSLAVE(const std::string&) {
  SendAnswer(nntpSlaveNoted, kNNTPSlaveNoted);
}

void TgwCustomNNTPServerThread::ProcessQUIT(const std::string&) {
  // QUIT only replies; the cmdEndsSession flag in the table is what ends the session.
  SendAnswer(nntpGoodbye, kNNTPGoodbye);
}

// A login is asked for once; after it AUTHINFO is refused (RFC 4643).
bool TgwCustomNNTPServerThread::AuthinfoOffered() const { return !FSession.LoggedIn; }

void TgwCustomNNTPServerThread::ProcessAUTHINFO_USER(const std::string& arg) {
  if (!AuthinfoOffered()) {
    SendAnswer(nntpNoPermission, kNNTPAlreadyAuthenticated);
    return;
  }
  // In clear text, a refused login gets the encryption-required reply before any name is stored.
  if (CleartextLoginRefused()) {
    SendAnswer(nntpEncryptionRequired, kNNTPTlsRequired);
    return;
  }
  if (arg.empty()) {
    // An empty name gets nntpAuthOk but stores nothing and leaves LoggedIn false; a following PASS
    // is out of sequence unless an earlier USER stored a name.
    SendAnswer(nntpAuthOk, kNNTPNoUserName);
    return;
  }
  FSession.UserName = arg;
  SendAnswer(nntpMoreAuthNeeded, kNNTPMoreAuthNeeded);
}

// The one place a login is decided. A refused password forgets the name, so
// the next attempt starts with USER again.
void TgwCustomNNTPServerThread::ProcessAUTHINFO_PASS(const std::string& arg) {
  if (!AuthinfoOffered()) {
    SendAnswer(nntpNoPermission, kNNTPAlreadyAuthenticated);
    return;
  }
  if (CleartextLoginRefused()) {
    SendAnswer(nntpEncryptionRequired, kNNTPTlsRequired);
    return;
  }
  if (FSession.UserName.empty()) {
    SendAnswer(nntpAuthOutOfSequence, kNNTPAuthOutOfSequence);
    return;
  }
  std::optional<TNNTPRights> rights = CheckLogin(FSession.UserName, arg);
  // The name is cleared whatever CheckLogin decided.
  FSession.UserName.clear();
  if (!rights) {
    SendAnswer(nntpAuthRejected, kNNTPAuthRejected);
    return;
  }
  // The login's rights replace the defaults Greet set.
  FSession.Rights = *rights;
  FSession.LoggedIn = true;
  SendAnswer(nntpAuthOk, kNNTPAuthAccepted);
}

// Only what this session can use now is listed.
void TgwCustomNNTPServerThread::ProcessCAPABILITIES(const std::string&) {
  std::string list = "VERSION 2\r\nREADER\r\n";
  if (FSession.Rights.MayPost) list += "POST\r\n";
  list += "NEWNEWS\r\nLIST ACTIVE NEWSGROUPS OVERVIEW.FMT HEADERS\r\nOVER MSGID\r\nHDR\r\n";
  // A login that would be refused in clear is not advertised.
  if (AuthinfoOffered() && !CleartextLoginRefused()) list += "AUTHINFO USER\r\n";
  // STARTTLS is not listed after a login, since ProcessSTARTTLS refuses it then.
  if (StartTlsOffered() && !FSession.LoggedIn) list += "STARTTLS\r\n";
  TgwTextWriter text = BeginText(nntpCapabilities, kNNTPCapabilities);
  text.Write(list);
  text.Finish();
}

void TgwCustomNNTPServerThread::ProcessMODE_READER(const std::string&) {
  if (FSession.Rights.MayPost)
    SendAnswer(nntpPostingOk, kNNTPModeReaderPosting);
  else
    SendAnswer(nntpNoPosting, kNNTPModeReaderNoPosting);
}

void TgwCustomNNTPServerThread::ProcessDATE(const std::string&) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  // A four-digit year, then two digits each for month, day, hour, minute and second, all in UTC.
  std::snprintf(text, sizeof(text), "%4d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  SendAnswer(nntpDate, text);
}

void TgwCustomNNTPServerThread::ProcessSTARTTLS(const std::string&) {
  if (OnTls() || FSession.LoggedIn) {
    // Both refusals use nntpNoPermission; only the text tells them apart.
    SendAnswer(nntpNoPermission, OnTls() ? kNNTPAlreadyTls : kNNTPTlsAfterLogin);
    return;
  }
  // The continue reply is formatted here and handed to StartTls. A false result is answered with
  // nntpTlsFailed, and the session stays as it was.
  if (!StartTls(FormatAnswer(nntpContinueTls, kNNTPBeginTls))) {
    SendAnswer(nntpTlsFailed, kNNTPTlsUnavailable);
    return;
  }
  // Nothing the client said in clear carries over: no name, no group.
  FSession.UserName.clear();
  // Without a group, article commands answer "no group selected" until GROUP is sent again.
  FSession.CurrentGroup.clear();
  FSession.GroupOpen = false;
  FSession.CurrentArticleNo = 0;
  FSession.Current.reset();
}
