// A submitted letter turned into netmail: one message per recipient (To:,
// then Cc:, then envelope-only recipients), each from the logged-in user,
// to an FTN address directly or through the Internet gate. The packet, the
// flag file and the SMTP replies are the session's business.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "ftn/FTNMsg.h"
#include "gateway/FtnSettings.h"
#include "gateway/MailAddressList.h"
#include "gateway/SMTPSettings.h"
#include "gateway/gwUsers.h"

struct TMailPostResult {
  enum TStatus { Built, NoRecipients, InvalidHeader };
  TStatus Status = Built;
  std::vector<std::unique_ptr<TFTNMsg>> Messages;
};

class TMailPost {
public:
  // The first of `count` consecutive MSGID serials.
  using TSerialSource = std::function<std::uint32_t(std::uint32_t count)>;
  using TClock = std::function<TDateTime()>;

  // `sender`: the session's user; its Address signs every netmail.
  TMailPost(TFtnSettings ftn, TSMTPSettings smtp, TgwSessionUser sender);

  // `letter`: the unstuffed DATA text without its terminator; `envelope`:
  // the accepted RCPT recipients in order.
  TMailPostResult Build(std::string_view letter, const std::vector<TMailRecipient>& envelope) const;

  // Every recipient of a letter once: To:, Cc:, then the envelope's others.
  static std::vector<TMailRecipient> Recipients(const std::vector<std::string>& headers,
                                                const std::vector<TMailRecipient>& envelope);

  // The letter as the FTN side stores it: the client's code page to the
  // node's, and no byte that could forge a kludge (^A) or end the packed
  // text (NUL).
  static void LetterToFtn(TClientCodePage page, std::string& text);

  // The process-wide allocator and the local clock unless replaced (tests).
  void SetSerialSource(TSerialSource source) { FSerialSource = std::move(source); }
  void SetClock(TClock clock) { FClock = std::move(clock); }
  // Hours east of UTC written in the Via line; the local offset unless set.
  void SetUtcHours(int hours) { FUtcHours = hours; }

private:
  std::unique_ptr<TFTNMsg> Netmail(const std::vector<std::string>& headers, std::string_view body,
                                   const TMailRecipient& recipient, std::uint32_t serial) const;
  TCommonAddress Gate() const;
  bool NeedsIntl(const TFTNMsg& message) const;
  std::string ViaLine(TDateTime now) const;

  TFtnSettings FFtn;
  TSMTPSettings FSmtp;
  TgwSessionUser FSender;
  TSerialSource FSerialSource;
  TClock FClock;
  int FUtcHours;
};
