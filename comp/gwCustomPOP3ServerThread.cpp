// Session set-up, greeting, command dispatch, the maildrop lock and the
// logins of the mail-out engine; the maildrop commands live in the
// .maildrop file.
#include "comp/gwCustomPOP3ServerThread.h"

#include <cassert>

#include "base/Trim.h"
#include "comp/Base64.h"
#include "comp/POP3ReplyTexts.h"
#include "comp/gwCustomPOP3Server.h"

namespace {

// Plain ASCII upper-casing (a-z only), as the USER replies show the name.
std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// SASL PLAIN (RFC 4616): authorisation identity, login name and password,
// separated by NUL bytes.
struct TPlainCredentials {
  std::string AuthzId;
  std::string AuthcId;
  std::string Password;
};

std::optional<TPlainCredentials> ParsePlain(std::string_view response) {
  const std::optional<std::string> decoded = DecodeBase64(response);
  if (!decoded) return std::nullopt;
  const std::size_t first = decoded->find('\0');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = decoded->find('\0', first + 1);
  if (second == std::string::npos || decoded->find('\0', second + 1) != std::string::npos)
    return std::nullopt;
  TPlainCredentials c{decoded->substr(0, first), decoded->substr(first + 1, second - first - 1),
                      decoded->substr(second + 1)};
  if (c.AuthcId.empty()) return std::nullopt;
  return c;
}

}  // namespace

TgwCustomPOP3ServerThread::TgwCustomPOP3ServerThread() { FServiceName = "POP3"; }

using T = TgwCustomPOP3ServerThread;

// Prefix match: a word must come before any word it begins.
const TgwCommand<T> T::kCommands[] = {
    {"AUTH PLAIN", &T::ProcessAUTH_PLAIN, cmdSecretArg},
    {"AUTH", &T::ProcessAUTH},
    {"USER", &T::ProcessUSER},
    {"PASS", &T::ProcessPASS, cmdSecretArg},
    {"STAT", &T::ProcessSTAT},
    {"LIST", &T::ProcessLIST},
    {"RETR", &T::ProcessRETR},
    {"DELE", &T::ProcessDELE},
    {"NOOP", &T::ProcessNOOP},
    {"RSET", &T::ProcessRSET},
    {"QUIT", &T::ProcessQUIT, cmdEndsSession},
    {"UIDL", &T::ProcessUIDL},
    {"TOP", &T::ProcessTOP},
    {"CAPA", &T::ProcessCAPA},
    {"STLS", &T::ProcessSTLS},
};

std::span<const TgwCommand<T>> T::Commands() { return kCommands; }

TgwCustomPOP3Server& TgwCustomPOP3ServerThread::POP3Server() const {
  auto* server = dynamic_cast<TgwCustomPOP3Server*>(Server());
  assert(server && "a POP3 session runs under a POP3 server");
  return *server;
}

void TgwCustomPOP3ServerThread::Prepare() {
  TgwServerClientThread::Prepare();
  FSession = TSession{};
  // Header encoding as the server is set now, for each connection.
  SetHeadersTypeCode(POP3Server().Settings().HeadersTypeCode);
}

// A session that did not QUIT drops its marks and gives its lock back.
void TgwCustomPOP3ServerThread::UnPrepare() {
  if (MaildropLocked()) UnLockMailDrop();
  TgwServerClientThread::UnPrepare();
}

void TgwCustomPOP3ServerThread::Greet() { SendOk(kPOP3Ready); }

void TgwCustomPOP3ServerThread::ReplyUnknownCommand() { SendErr(kPOP3UnknownCommand); }

void TgwCustomPOP3ServerThread::ReplyLineTooLong() { SendErr(kPOP3LineTooLong); }

void TgwCustomPOP3ServerThread::ReplyServiceUnavailable(std::string_view reason) { SendErr(reason); }

void TgwCustomPOP3ServerThread::SendOk(std::string_view text) {
  SendLine("+OK " + std::string(text));
}

void TgwCustomPOP3ServerThread::SendErr(std::string_view text) {
  SendLine("-ERR " + std::string(text));
}

// The engine's own storage: no mailbox, no letter.
bool TgwCustomPOP3ServerThread::CheckUser(const std::string&) { return false; }
bool TgwCustomPOP3ServerThread::CheckPassword(const std::string&) { return false; }
std::optional<std::vector<TMailDropItem>> TgwCustomPOP3ServerThread::LoadMaildrop() {
  return std::nullopt;
}
std::optional<std::string> TgwCustomPOP3ServerThread::RetriveMsg(const TMailDropItem&) {
  return std::nullopt;
}
bool TgwCustomPOP3ServerThread::DeleteMsg(const TMailDropItem&) { return false; }

bool TgwCustomPOP3ServerThread::LockMailDrop() {
  FSession.Maildrop.clear();
  FSession.TotalSize = 0;
  if (!POP3Server().LockMailDrop(FSession.UserName)) return false;
  FSession.LockedName = FSession.UserName;
  std::optional<std::vector<TMailDropItem>> items = LoadMaildrop();
  if (!items) {
    // Nothing is open: the lock would only keep the user's next try out.
    UnLockMailDrop();
    return false;
  }
  FSession.Maildrop = std::move(*items);
  for (const auto& item : FSession.Maildrop) FSession.TotalSize += item.Size;
  return true;
}

// Released under the name it was taken with, whatever USER said since.
void TgwCustomPOP3ServerThread::UnLockMailDrop() {
  FSession.Maildrop.clear();
  FSession.TotalSize = 0;
  if (!FSession.LockedName) return;
  POP3Server().UnLockMailDrop(*FSession.LockedName);
  FSession.LockedName.reset();
}

bool TgwCustomPOP3ServerThread::RefuseCleartextLogin() {
  if (!CleartextLoginRefused()) return false;
  SendErr(kPOP3TlsRequired);
  return true;
}

void TgwCustomPOP3ServerThread::ProcessUSER(const std::string& arg) {
  if (RefuseCleartextLogin()) return;
  if (MaildropLocked()) UnLockMailDrop();
  if (!CheckUser(arg)) {
    SendErr(FillReply(kPOP3NoMailbox, {AsciiUpper(arg)}));
    return;
  }
  FSession.UserName = arg;
  SendOk(FillReply(kPOP3MailboxFound, {AsciiUpper(arg)}));
}

void TgwCustomPOP3ServerThread::ProcessPASS(const std::string& arg) {
  if (RefuseCleartextLogin()) return;
  Login(arg);
}

// The one place a login is decided: a password without a name checks nothing.
void TgwCustomPOP3ServerThread::Login(const std::string& password) {
  if (MaildropLocked()) UnLockMailDrop();
  FSession.Maildrop.clear();
  FSession.TotalSize = 0;
  if (FSession.UserName.empty() || !CheckPassword(password)) {
    SendErr(kPOP3InvalidPassword);
    return;
  }
  if (!LockMailDrop()) {
    SendErr(kPOP3UnableToLock);
    return;
  }
  SendOk(kPOP3MaildropReady);
}

void TgwCustomPOP3ServerThread::ProcessAUTH(const std::string& arg) {
  if (RefuseCleartextLogin()) return;
  if (arg.empty()) {
    // RFC 5034 clients read the mechanisms as a list ending in ".".
    TgwTextWriter list = BeginBlock("+OK " + std::string(kPOP3Mechanisms));
    list.Write("PLAIN\r\n");
    list.Finish();
    return;
  }
  const std::size_t blank = arg.find_first_of(" \t");
  const std::string mechanism = arg.substr(0, blank);
  if (AsciiUpper(mechanism) != "PLAIN") {
    SendErr(kPOP3UnknownMechanism);
    return;
  }
  ProcessAUTH_PLAIN(blank == std::string::npos ? std::string() : std::string(Trim(arg.substr(blank))));
}

void TgwCustomPOP3ServerThread::ProcessAUTH_PLAIN(const std::string& arg) {
  if (RefuseCleartextLogin()) return;
  std::string response = arg;
  if (response.empty()) {
    SendLine("+ ");
    MaskNextIn();
    const TgwReadLine read = ReadLn();
    if (read.Status != lsLine) return;
    response = std::string(Trim(read.Line));
  }
  if (response == "*") {
    SendErr(kPOP3AuthCancelled);
    return;
  }
  const std::optional<TPlainCredentials> credentials = ParsePlain(response);
  // Acting for another user is not offered.
  if (!credentials || (!credentials->AuthzId.empty() && credentials->AuthzId != credentials->AuthcId)) {
    SendErr(kPOP3BadAuthData);
    return;
  }
  if (MaildropLocked()) UnLockMailDrop();
  FSession.UserName.clear();
  if (CheckUser(credentials->AuthcId)) FSession.UserName = credentials->AuthcId;
  Login(credentials->Password);
}

void TgwCustomPOP3ServerThread::ProcessCAPA(const std::string&) {
  TgwTextWriter list = BeginBlock("+OK " + std::string(kPOP3Capabilities));
  // A login that would be refused is not offered.
  const bool logins = !CleartextLoginRefused();
  if (logins) list.Write("USER\r\n");
  list.Write("TOP\r\nUIDL\r\nRESP-CODES\r\n");
  if (logins) list.Write("SASL PLAIN\r\n");
  if (StartTlsOffered()) list.Write("STLS\r\n");
  list.Finish();
}

void TgwCustomPOP3ServerThread::ProcessSTLS(const std::string&) {
  if (OnTls()) {
    SendErr(kPOP3AlreadyTls);
    return;
  }
  if (MaildropLocked()) {
    SendErr(kPOP3TlsAfterLogin);
    return;
  }
  if (!StartTls("+OK " + std::string(kPOP3BeginTls))) {
    SendErr(kPOP3TlsUnavailable);
    return;
  }
  // A name given in clear does not count under TLS.
  FSession.UserName.clear();
}

void TgwCustomPOP3ServerThread::ProcessNOOP(const std::string&) { SendOk(""); }
