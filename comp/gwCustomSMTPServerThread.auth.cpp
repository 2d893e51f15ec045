// The login dialogues of the mail-submission engine: AUTH LOGIN (RFC 4954's
// two prompts, an initial response taken as the user name) and AUTH PLAIN
// (RFC 4616, strict base64). Every answer is masked in the traffic log.
#include <string_view>

#include "base/TextCase.h"
#include "base/Trim.h"
#include "comp/Base64.h"
#include "comp/SMTPReplyTexts.h"
#include "comp/gwCustomSMTPServerThread.h"

namespace {

// The mechanism word and what follows it.
std::pair<std::string_view, std::string_view> SplitMechanism(std::string_view arg) {
  const std::size_t blank = arg.find(' ');
  if (blank == std::string_view::npos) return {arg, {}};
  return {arg.substr(0, blank), Trim(arg.substr(blank + 1))};
}

// Answers are base64; one that is not decodes to nothing, and the dialogue
// goes on with that.
std::string DecodedOrEmpty(std::string_view text) { return DecodePEMText(text).value_or(""); }

}  // namespace

void TCustomSMTPServerThread::ProcessAUTH(const std::string& arg) {
  if (CleartextLoginRefused()) {
    SendAnswer(smtpEncryptionRequired, kSMTPTlsRequired);
    return;
  }
  const auto [mechanism, initial] = SplitMechanism(arg);
  if (SameText(mechanism, "LOGIN"))
    AuthLogin(initial);
  else if (SameText(mechanism, "PLAIN"))
    AuthPlain(initial);
  else
    SendAnswer(smtpBadAuthType, kSMTPBadAuthType);
}

void TCustomSMTPServerThread::ProcessAUTH_PLAIN(const std::string& arg) {
  if (CleartextLoginRefused()) {
    SendAnswer(smtpEncryptionRequired, kSMTPTlsRequired);
    return;
  }
  AuthPlain(arg);
}

std::optional<std::string> TCustomSMTPServerThread::ReadAnswer() {
  if (Terminated() || !Connected()) return std::nullopt;
  MaskNextIn();
  const TgwReadLine read = ReadLn();
  if (read.Status != lsLine || Terminated() || !Connected()) return std::nullopt;
  return std::string(TrimRight(read.Line));
}

void TCustomSMTPServerThread::AuthLogin(std::string_view initial) {
  std::string user;
  if (initial.empty()) {
    SendAnswer(smtpAuthChallenge, kSMTPUserPrompt);
    const std::optional<std::string> answer = ReadAnswer();
    if (!answer) return;
    user = DecodedOrEmpty(*answer);
  } else {
    user = DecodedOrEmpty(initial);
  }
  SendAnswer(smtpAuthChallenge, kSMTPPasswordPrompt);
  const std::optional<std::string> password = ReadAnswer();
  if (!password) return;
  FinishLogin(user, DecodedOrEmpty(*password));
}

// authzid NUL authcid NUL passwd; an authorisation identity other than the
// login name would let one user act as another.
void TCustomSMTPServerThread::AuthPlain(std::string_view initial) {
  std::string response(initial);
  if (response.empty() || response == "=") {
    SendAnswer(smtpAuthChallenge, "");
    const std::optional<std::string> answer = ReadAnswer();
    if (!answer) return;
    response = *answer;
  }
  if (response == "*") {
    SendAnswer(smtpSyntaxError, kSMTPAuthCancelled);
    return;
  }
  const std::optional<std::string> decoded = DecodeBase64(response);
  const std::size_t first = decoded ? decoded->find('\0') : std::string::npos;
  const std::size_t second =
      first == std::string::npos ? std::string::npos : decoded->find('\0', first + 1);
  if (second == std::string::npos || decoded->find('\0', second + 1) != std::string::npos) {
    SendAnswer(smtpSyntaxError, kSMTPSyntaxError);
    return;
  }
  const std::string authzid = decoded->substr(0, first);
  const std::string user = decoded->substr(first + 1, second - first - 1);
  if (!authzid.empty() && authzid != user) {
    SendAnswer(smtpAuthFailed, kSMTPUnknownUser);
    return;
  }
  FinishLogin(user, decoded->substr(second + 1));
}

// A refused login leaves the session as it was.
void TCustomSMTPServerThread::FinishLogin(const std::string& user, const std::string& password) {
  if (!CheckLogin(user, password)) {
    SendAnswer(smtpAuthFailed, kSMTPUnknownUser);
    return;
  }
  FSession.Authorized = true;
  SendAnswer(smtpAuthOk, kSMTPAuthOk);
}
