// One mail-out session: greeting, command table, replies, the maildrop and
// its deletion marks (applied only at QUIT), the maildrop lock, the USER/PASS
// and SASL PLAIN logins. It knows nothing of FidoNet: the user check, the
// maildrop, the letters and their deletion are protected virtual storage
// questions whose answers the engine turns into replies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comp/gwServerClientThread.h"

class TgwCustomPOP3Server;

// One message of a maildrop.
struct TMailDropItem {
  std::int32_t Number = 0;  // storage's own position of the message, 1 for the first
  std::int64_t Size = 0;    // octets RETR sends for it (before dot-stuffing)
  std::string FileName;     // storage's name for the message
  std::string Uidl;         // what UIDL reports: unique in the maildrop, stable across logins
  bool Deleted = false;     // marked by DELE, cleared by RSET
};

class TgwCustomPOP3ServerThread : public TgwServerClientThread {
public:
  TgwCustomPOP3ServerThread();

  // The dispatch order; exposed so a test can pin it.
  static std::span<const TgwCommand<TgwCustomPOP3ServerThread>> Commands();

protected:
  void Prepare() override;
  void UnPrepare() override;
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
  // know no mailbox and no letter.
  // Whether a mailbox of that name may exist; true keeps the name for PASS.
  virtual bool CheckUser(const std::string& userName);
  // Whether the password is right for the name CheckUser accepted last.
  virtual bool CheckPassword(const std::string& password);
  // The messages of the accepted user's maildrop, in order; nothing when
  // it cannot be opened. Asked once the lock is held.
  virtual std::optional<std::vector<TMailDropItem>> LoadMaildrop();
  // The whole letter: RFC text with CR LF line ends, the last line ended,
  // without the terminating "."; nothing when it cannot be had any more.
  virtual std::optional<std::string> RetriveMsg(const TMailDropItem& item);
  // Removes the message for good (QUIT only); false when it failed.
  virtual bool DeleteMsg(const TMailDropItem& item);

  // Command handlers.
  void ProcessAUTH(const std::string& arg);
  void ProcessAUTH_PLAIN(const std::string& arg);
  void ProcessCAPA(const std::string& arg);
  void ProcessUSER(const std::string& arg);
  void ProcessPASS(const std::string& arg);
  void ProcessSTAT(const std::string& arg);
  void ProcessLIST(const std::string& arg);
  void ProcessRETR(const std::string& arg);
  void ProcessDELE(const std::string& arg);
  void ProcessNOOP(const std::string& arg);
  void ProcessRSET(const std::string& arg);
  void ProcessQUIT(const std::string& arg);
  void ProcessUIDL(const std::string& arg);
  void ProcessTOP(const std::string& arg);
  void ProcessSTLS(const std::string& arg);

  void SendOk(std::string_view text);
  void SendErr(std::string_view text);

  // What storage may read of the session.
  // The name of the last accepted USER (or SASL login), as typed.
  const std::string& UserName() const { return FSession.UserName; }
  bool MaildropLocked() const { return FSession.LockedName.has_value(); }
  const std::vector<TMailDropItem>& Maildrop() const { return FSession.Maildrop; }

private:
  // Per-session state, reset as a whole in Prepare.
  struct TSession {
    std::string UserName{};
    // The name the maildrop lock was taken with, while it is held.
    std::optional<std::string> LockedName{};
    std::vector<TMailDropItem> Maildrop{};
    std::int64_t TotalSize = 0;
  };

  TgwCustomPOP3Server& POP3Server() const;
  // Sends the refusal when a login would go in clear; true when it did.
  bool RefuseCleartextLogin();
  // The password check and maildrop opening shared by PASS and AUTH PLAIN.
  void Login(const std::string& password);
  bool LockMailDrop();
  void UnLockMailDrop();
  // Message n of a numeric argument, 1-based; nullptr when there is none.
  TMailDropItem* ItemOf(std::string_view arg);
  std::string NoSuchMessageOf(std::string_view arg) const;
  void SendListing(const std::string& arg, const std::string& status,
                   std::string (*value)(const TMailDropItem&));
  void LogRetrieval(std::string_view arg);
  // The letter of an argument, or -ERR sent and nothing.
  std::optional<std::string> LetterOf(std::string_view arg);

  static const TgwCommand<TgwCustomPOP3ServerThread> kCommands[];

  TSession FSession;
};
