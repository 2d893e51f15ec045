/*
 * Builds the netmails of a submitted letter. Build refuses invalid raw headers, converts the
 * letter with PostedText, neutralises ^A and NUL, collects the recipients, reserves one serial
 * block and calls Netmail once per recipient with consecutive serials. Netmail fills each
 * message's kludges and addresses and lets ApplyRfcHeaders add the RFC side. It then sets the To
 * name, the gate line, INTL, the tear line, the origin and Via. The serial source and the clock
 * are members, so tests can replace them.
 */
#include "gateway/MailPost.h"

#include <cstdio>

#include "base/TextCase.h"
#include "base/Trim.h"
#include "comp/Charsets.h"
#include "comp/UtcOffset.h"
#include "ftn/MsgIdSerial.h"
#include "gateway/NewsPost.h"
#include "gateway/PostedText.h"
#include "gateway/RfcHeaders.h"
#include "mgVersion.h"

namespace {

// Eight lower-case hex digits, zero-padded: serial 0x1A2B gives "00001a2b".
std::string SerialText(std::uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", serial);
  return text;
}

// The values of every header line of that name, in order.
std::vector<std::string_view> HeaderValues(const std::vector<std::string>& headers,
                                           std::string_view name) {
  std::vector<std::string_view> values;
  for (const std::string& line : headers)
    if (StartsWithText(line, name)) values.push_back(std::string_view(line).substr(name.size()));
  return values;
}

// Keeps the first of equal recipients and its position, so To: order wins over Cc: and the
// envelope. The linear scan makes collection quadratic in the recipient count.
void AddOnce(std::vector<TMailRecipient>& list, TMailRecipient recipient) {
  for (const TMailRecipient& known : list)
    if (SameRecipient(known, recipient)) return;
  list.push_back(std::move(recipient));
}

// As tossers do with a ^A inside text: it stays visible, it forges nothing;
// and no NUL ends the packed text early.
void DefuseControls(std::string& text) {
  for (char& c : text) {
    // Only these two bytes change, so the text keeps its length and every other byte.
    if (c == '\x01') c = '@';
    else if (c == '\0') c = '?';
  }
}

}  // namespace

TMailPost::TMailPost(TFtnSettings ftn, TSMTPSettings smtp, TgwSessionUser sender)
    : FFtn(std::move(ftn)),
      FSmtp(std::move(smtp)),
      FSender(std::move(sender)),
      FSerialSource(NextMsgIdSerialBlock),
      FClock([] { return EncodeDateTime(NowLocal()); }),
      FUtcHours(-GetUTC()) {}

// To: a@x, Cc: b@x, a@x and envelope b@x, c@x give a, b, c, in that order.
std::vector<TMailRecipient> TMailPost::Recipients(const std::vector<std::string>& headers,
                                                  const std::vector<TMailRecipient>& envelope) {
  std::vector<TMailRecipient> all;
  for (const char* name : {"To:", "Cc:"})
    for (std::string_view value : HeaderValues(headers, name))
      for (TMailRecipient& recipient : ParseAddressList(value)) AddOnce(all, std::move(recipient));
  for (const TMailRecipient& recipient : envelope) AddOnce(all, recipient);
  return all;
}

TMailPostResult TMailPost::Build(std::string_view letter,
                                 const std::vector<TMailRecipient>& envelope) const {
  TMailPostResult result;
  // Refused before a serial is spent on it.
  if (FindInvalidRfcHeader(RawHeaderLines(letter))) {
    result.Status = TMailPostResult::InvalidHeader;
    return result;
  }
  TMimeText rfc = PostedText(letter, FSender.CodePage, FFtn.FTNCharset);
  DefuseControls(rfc.Body);
  for (std::string& line : rfc.Headers) DefuseControls(line);
  // Recipients are read from the converted headers, after the control bytes were replaced.
  const std::vector<TMailRecipient> recipients = Recipients(rfc.Headers, envelope);
  if (recipients.empty()) {
    result.Status = TMailPostResult::NoRecipients;
    return result;
  }
  // One block of serials for the whole letter: the state file is synced once.
  std::uint32_t serial = FSerialSource(static_cast<std::uint32_t>(recipients.size()));
  for (const TMailRecipient& recipient : recipients)
    result.Messages.push_back(Netmail(rfc.Headers, rfc.Body, recipient, serial++));
  return result;
}

TCommonAddress TMailPost::Gate() const {
  // With no gate configured, the gateway's own address serves as the gate.
  if (FFtn.DefaultInternetGate.empty()) return TCommonAddress(FFtn.FTNAddress.GetAsString());
  return TCommonAddress(FFtn.DefaultInternetGate);
}

std::unique_ptr<TFTNMsg> TMailPost::Netmail(const std::vector<std::string>& headers,
                                            std::string_view body,
                                            const TMailRecipient& recipient,
                                            std::uint32_t serial) const {
  const TDateTime now = FClock();
  const TUserInfo& user = FSender.Info;
  // A recipient without FTN numbers is Internet mail. Its netmail goes to the gate, is addressed
  // to "UUCP" and gets a "To:" line and an empty line before its text.
  const bool viaGate = !recipient.Address.HasFtnNumbers();
  auto message = std::make_unique<TFTNMsg>();
  message->Kludges.KludgeByName("MSGID:").SetValue(user.Address.GetAsString() + " " +
                                                   SerialText(serial));
  message->SetOrigAddr(TCommonAddress(user.Address.GetAsString()));
  message->SetDestAddr(viaGate ? Gate() : recipient.Address);
  message->SetOrigTime(now);
  message->Kludges.KludgeByName("PID:").SetValue(TNewsPost::PIDText());
  message->Kludges.KludgeByName("CHRS:").SetValue(ChrsKludgeValue(FFtn.FTNCharset));
  message->Header.Attr = msgPrivate | msgLocal;
  message->SetFromName(user.Name);
  message->Body.SetText(body);

  ApplyRfcHeaders(*message, headers, Gate().GetAsString(), FFtn.PlainFido, &user, FFtn.FTNDomain);
  // The netmail is for this recipient, whoever the To: header names first.
  message->SetToName(viaGate ? "UUCP" : recipient.Address.Name);
  KeepWholeCharacters(*message, FFtn.FTNCharset);
  message->InvalidateOldTechInfo();
  if (viaGate) {
    // The gate reads the Internet addressee from the first text line.
    message->Body.Prepend({"To: " + recipient.Address.GetAsRFCString(), ""});
  }
  // INTL holds zone:net/node of the destination, then of the origin, without points. Destination
  // 2:5020/1 and origin 2:5020/2 give "2:5020/1 2:5020/2".
  if (NeedsIntl(*message)) {
    const TCommonAddress& d = message->DestAddr;
    const TCommonAddress& o = message->OrigAddr;
    message->Kludges.KludgeByName("INTL").SetValue(
        std::to_string(d.Zone) + ":" + std::to_string(d.Net) + "/" + std::to_string(d.Node) + " " +
        std::to_string(o.Zone) + ":" + std::to_string(o.Net) + "/" + std::to_string(o.Node));
  }
  message->TearLine = FFtn.TearLine.empty() ? TNewsPost::DefaultTearLine() : FFtn.TearLine;
  if (!FFtn.Origin.empty()) message->OriginText = FFtn.Origin;
  message->TrailingKludges.KludgeByName("Via").SetValue(ViaLine(now));
  return message;
}

// The packed message has no zone field (FTS-0004): a tosser takes the zone
// from the packet unless INTL names it.
bool TMailPost::NeedsIntl(const TFTNMsg& message) const {
  // INTL is added when forced, or when the destination zone differs from the origin's, the packet
  // origin's or the gateway's own zone. It is left out only when all four zones agree.
  if (FSmtp.ForceINTL) return true;
  const std::int32_t zone = message.DestAddr.Zone;
  return zone != message.OrigAddr.Zone || zone != TCommonAddress(FFtn.PktOrigAddress).Zone ||
         zone != FFtn.FTNAddress.Zone;
}

std::string TMailPost::ViaLine(TDateTime now) const {
  const TDateTimeParts p = DecodeDateTime(now);
  char text[512];
  // The offset keeps its sign, so 3 prints as "UTC+3" and 0 as "UTC+0"; snprintf cuts any text
  // longer than 511 characters.
  std::snprintf(text, sizeof text, "%s @%04u%02u%02u.%02u%02u%02u.UTC%+d %s %s",
                FFtn.PktOrigAddress.c_str(), unsigned(p.Year), unsigned(p.Month), unsigned(p.Day),
                unsigned(p.Hour), unsigned(p.Minute), unsigned(p.Second), FUtcHours, MG_INTERNAL_NAME,
                MG_VERSION);
  return text;
}
