// Session set-up, command dispatch and the commands of the mail-submission
// engine; the login dialogues live in the .auth file.
#include "comp/gwCustomSMTPServerThread.h"

#include <cstdio>

#include "base/HostName.h"
#include "comp/DotStuffing.h"
#include "comp/RfcMessage.h"
#include "comp/SMTPArguments.h"
#include "comp/SMTPReplyTexts.h"
#include "comp/gwServer.h"

TCustomSMTPServerThread::TCustomSMTPServerThread() { FServiceName = "SMTP"; }

using T = TCustomSMTPServerThread;

// Prefix match: a word must come before any word it begins. "AUTH PLAIN"
// is its own row only so that the traffic log masks its initial response.
const TgwCommand<T> T::kCommands[] = {
    {"HELO", &T::ProcessHELO},
    {"EHLO", &T::ProcessEHLO},
    {"AUTH PLAIN", &T::ProcessAUTH_PLAIN, cmdSecretArg},
    {"AUTH", &T::ProcessAUTH},
    {"MAIL", &T::ProcessMAIL},
    {"RCPT", &T::ProcessRCPT},
    {"DATA", &T::ProcessDATA},
    {"RSET", &T::ProcessRSET},
    {"NOOP", &T::ProcessNOOP},
    {"QUIT", &T::ProcessQUIT, cmdEndsSession},
    {"STARTTLS", &T::ProcessSTARTTLS},
};

std::span<const TgwCommand<T>> T::Commands() { return kCommands; }

void TCustomSMTPServerThread::Prepare() {
  TgwServerClientThread::Prepare();
  FSession = TSession{.Authorized = !(Server() && Server()->Settings().AuthRequired)};
}

void TCustomSMTPServerThread::Greet() { SendAnswer(smtpReady, LocalHostName()); }

void TCustomSMTPServerThread::ReplyUnknownCommand() {
  SendAnswer(smtpUnknownCommand, kSMTPUnknownCommand);
}

// RFC 5321 4.2.2: 421 begins with the server's own name.
void TCustomSMTPServerThread::ReplyServiceUnavailable(std::string_view reason) {
  SendAnswer(smtpServiceNotAvailable, LocalHostName() + " " + std::string(reason));
}

void TCustomSMTPServerThread::ReplyLineTooLong() { SendAnswer(smtpSyntaxError, kSMTPLineTooLong); }

void TCustomSMTPServerThread::SendAnswer_(int code, std::string_view text) {
  char number[16];
  std::snprintf(number, sizeof number, "%3.3d-", code);
  WriteLn(number + std::string(text));
}

// The engine's own storage: nobody logs in, nothing is taken.
bool TCustomSMTPServerThread::CheckLogin(const std::string&, const std::string&) { return false; }
TSMTPSaveVerdict TCustomSMTPServerThread::SaveMsg(const std::string&) {
  return TSMTPSaveVerdict::NotWritten;
}
void TCustomSMTPServerThread::ClearRecipientsList() {}
TSMTPRcptVerdict TCustomSMTPServerThread::AddRecipient(const std::string&) {
  return TSMTPRcptVerdict::Refused;
}

std::string TCustomSMTPServerThread::TooLargeText() const {
  char text[128];
  std::snprintf(text, sizeof text, kSMTPTooLarge, FMaxMsgSize);
  return text;
}

void TCustomSMTPServerThread::ProcessHELO(const std::string&) {
  if (Server() && Server()->Settings().AuthRequired) {
    SendAnswer(smtpNotImplemented, kSMTPEhloRequired);
    CloseConnection();
    return;
  }
  FSession.Authorized = true;
  SendAnswer(smtpOk, LocalHostName());
}

void TCustomSMTPServerThread::ProcessEHLO(const std::string&) {
  FSession.Authorized = !(Server() && Server()->Settings().AuthRequired);
  char size[64];
  std::snprintf(size, sizeof size, kSMTPExtSize, FMaxMsgSize);
  SendAnswer_(smtpOk, LocalHostName() + kSMTPSaysHello);
  // A login that would be refused is not offered.
  if (!CleartextLoginRefused()) SendAnswer_(smtpOk, kSMTPExtAuth);
  SendAnswer_(smtpOk, size);
  SendAnswer_(smtpOk, kSMTPExt8BitMime);
  if (StartTlsOffered()) SendAnswer_(smtpOk, kSMTPExtStartTls);
  SendAnswer(smtpOk, kSMTPExtPipelining);
}

void TCustomSMTPServerThread::ProcessSTARTTLS(const std::string& arg) {
  // Without TLS set up there is no such command.
  if (!StartTlsOffered() && !OnTls()) {
    ReplyUnknownCommand();
    return;
  }
  if (!arg.empty()) {
    SendAnswer(smtpSyntaxError, kSMTPSyntaxError);
    return;
  }
  if (OnTls()) {
    SendAnswer(smtpBadSequence, kSMTPAlreadyTls);
    return;
  }
  StartTls(FormatAnswer(smtpReady, kSMTPBeginTls));
  // The client starts over with EHLO; nothing said in clear counts, not
  // even a login.
  ClearRecipientsList();
  FSession = TSession{.Authorized = !(Server() && Server()->Settings().AuthRequired)};
}

// The sender is not looked at: the netmail is signed with the login's
// address. A declared size over the limit is refused before any text comes.
void TCustomSMTPServerThread::ProcessMAIL(const std::string& arg) {
  if (!FSession.Authorized) {
    SendAnswer(smtpAuthRequired, kSMTPAuthRequired);
    return;
  }
  if (const auto size = SMTPDeclaredSize(arg); size && *size > FMaxMsgSize) {
    SendAnswer(smtpTooLarge, TooLargeText());
    return;
  }
  ClearRecipientsList();
  SendAnswer(smtpOk, kSMTPOk);
}

void TCustomSMTPServerThread::ProcessRCPT(const std::string& arg) {
  if (!FSession.Authorized) {
    SendAnswer(smtpAuthRequired, kSMTPAuthRequired);
    return;
  }
  const std::optional<std::string> path = SMTPRecipientPath(arg);
  if (!path || path->empty()) {
    SendAnswer(smtpSyntaxError, kSMTPSyntaxError);
    return;
  }
  switch (AddRecipient(*path)) {
    case TSMTPRcptVerdict::Accepted: SendAnswer(smtpOk, kSMTPOk); break;
    case TSMTPRcptVerdict::NotAnAddress: SendAnswer(smtpSyntaxError, kSMTPInvalidAddress); break;
    case TSMTPRcptVerdict::Refused: SendAnswer(smtpInvalidAddress, kSMTPInvalidAddress); break;
  }
}

void TCustomSMTPServerThread::ProcessDATA(const std::string&) {
  if (!FSession.Authorized) {
    SendAnswer(smtpAuthRequired, kSMTPAuthRequired);
    return;
  }
  ReceiveLetter();
  // The transaction ends with its DATA, whatever became of it (RFC 5321 4.1.4).
  ClearRecipientsList();
}

void TCustomSMTPServerThread::ReceiveLetter() {
  SendAnswer(smtpStartInput, kSMTPStartInput);
  TgwReadMsgResult message = ReadMsg(FMaxMsgSize);
  if (message.TooLarge) {
    SendAnswer(smtpTooLarge, TooLargeText());
    return;
  }
  if (!message.Complete || !Connected()) {
    SendAnswer(smtpLocalError, kSMTPInternalError);
    return;
  }
  std::string letter = std::move(message.Text);
  DotUnstuffInPlace(letter);
  if (!HeaderLinesWithin(letter, MaxHeaderLines)) {
    SendAnswer(smtpFailed, kSMTPTooManyHeaders);
    return;
  }
  ReplaceNulBytes(letter);
  switch (SaveMsg(letter)) {
    case TSMTPSaveVerdict::Accepted: SendAnswer(smtpOk, kSMTPOk); break;
    case TSMTPSaveVerdict::NoRecipients: SendAnswer(smtpFailed, kSMTPNoRecipients); break;
    case TSMTPSaveVerdict::InvalidHeader: SendAnswer(smtpFailed, kSMTPInvalidHeader); break;
    case TSMTPSaveVerdict::NotWritten: SendAnswer(smtpLocalError, kSMTPNotWritten); break;
  }
}

void TCustomSMTPServerThread::ProcessRSET(const std::string&) {
  ClearRecipientsList();
  SendAnswer(smtpOk, kSMTPOk);
}

void TCustomSMTPServerThread::ProcessNOOP(const std::string&) { SendAnswer(smtpOk, kSMTPOk); }

void TCustomSMTPServerThread::ProcessQUIT(const std::string&) {
  SendAnswer(smtpClosing, LocalHostName() + kSMTPClosing);
}
