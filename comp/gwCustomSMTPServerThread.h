// One mail-submission session: greeting, command table, replies, the AUTH
// LOGIN and AUTH PLAIN dialogues and the DATA phase. It knows nothing of
// FidoNet: logins, recipients and delivery are protected virtual storage
// questions whose verdicts the engine turns into replies.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "comp/gwServerClientThread.h"

enum TSMTPReply {
  smtpReady = 220,
  smtpClosing = 221,
  smtpServiceNotAvailable = 421,
  smtpAuthOk = 235,
  smtpOk = 250,
  smtpAuthChallenge = 334,
  smtpStartInput = 354,
  smtpLocalError = 451,
  smtpUnknownCommand = 500,
  smtpSyntaxError = 501,
  smtpNotImplemented = 502,
  smtpBadSequence = 503,
  smtpBadAuthType = 504,
  smtpAuthRequired = 530,
  smtpAuthFailed = 535,
  smtpEncryptionRequired = 538,
  smtpInvalidAddress = 550,
  smtpTooLarge = 552,
  smtpFailed = 554,
};

// Storage's answer to one RCPT.
enum class TSMTPRcptVerdict { Accepted, NotAnAddress, Refused };

// Storage's answer to a delivered letter.
enum class TSMTPSaveVerdict {
  Accepted,       // written where the tosser takes it
  NoRecipients,   // the letter names nobody to deliver to
  InvalidHeader,  // a header line has no name
  NotWritten,     // the letter could not be stored; nothing was left behind
};

class TCustomSMTPServerThread : public TgwServerClientThread {
public:
  TCustomSMTPServerThread();

  // Largest DATA text, counted unstuffed without the terminator.
  std::size_t GetMaxMsgSize() const { return FMaxMsgSize; }
  void SetMaxMsgSize(std::size_t value) { FMaxMsgSize = value; }

  // The dispatch order; exposed so a test can pin it.
  static std::span<const TgwCommand<TCustomSMTPServerThread>> Commands();

protected:
  void Prepare() override;
  void Greet() override;
  std::optional<TgwCommandMatch> FindCommand(std::string_view line) const override {
    return FindCommandIn(Commands(), line);
  }
  void RunCommand(std::size_t index, const std::string& arg) override {
    RunCommandIn(Commands(), *this, index, arg);
  }
  void ReplyUnknownCommand() override;
  void ReplyLineTooLong() override;
  void ReplyServiceUnavailable(std::string_view reason) override;

  // Storage questions, answered by the gateway. The engine's own versions
  // accept no login, no recipient and no letter.
  virtual bool CheckLogin(const std::string& userName, const std::string& password);
  virtual TSMTPSaveVerdict SaveMsg(const std::string& text);
  virtual void ClearRecipientsList();
  virtual TSMTPRcptVerdict AddRecipient(const std::string& address);

  // Command handlers.
  void ProcessHELO(const std::string& arg);
  void ProcessEHLO(const std::string& arg);
  void ProcessAUTH(const std::string& arg);
  void ProcessAUTH_PLAIN(const std::string& arg);
  void ProcessMAIL(const std::string& arg);
  void ProcessRCPT(const std::string& arg);
  void ProcessDATA(const std::string& arg);
  void ProcessRSET(const std::string& arg);
  void ProcessNOOP(const std::string& arg);
  void ProcessQUIT(const std::string& arg);
  void ProcessSTARTTLS(const std::string& arg);

  // One continuation line of a multi-line reply ("250-text").
  void SendAnswer_(int code, std::string_view text);

  bool Authorized() const { return FSession.Authorized; }

private:
  // Per connection, reset as a whole in Prepare.
  struct TSession {
    bool Authorized = false;
  };

  void AuthLogin(std::string_view initial);
  void AuthPlain(std::string_view initial);
  // The next dialogue line, right-trimmed; nothing when the session ended.
  std::optional<std::string> ReadAnswer();
  void FinishLogin(const std::string& user, const std::string& password);
  void ReceiveLetter();
  std::string TooLargeText() const;

  static const TgwCommand<TCustomSMTPServerThread> kCommands[];

  TSession FSession;
  std::size_t FMaxMsgSize = 2147483647;
};
