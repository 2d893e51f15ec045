/*
 * Build turns one posted article into an echomail message. It refuses articles that
 * FindInvalidRfcHeader rejects and decodes the rest into the FTN charset. It then sets the AREA,
 * MSGID, PID and CHRS kludges, the addresses and the body. After that it applies the article's
 * headers, and then completes the addressee, tear line and origin in that order. The serial and
 * the clock are replaceable functions.
 */
#include "gateway/NewsPost.h"

#include <cstdio>

#include "base/TextCase.h"
#include "comp/Charsets.h"
#include "comp/Transliterates.h"
#include "ftn/MsgIdSerial.h"
#include "gateway/PostedText.h"
#include "gateway/RfcHeaders.h"
#include "mgVersion.h"

namespace {

constexpr std::string_view kDefaultOrigin = "Default Marlgate Origin";

std::string SerialText(std::uint32_t serial) {
  char text[16];
  // Eight lowercase hex digits, zero-padded: 255 becomes "000000ff".
  std::snprintf(text, sizeof text, "%08x", serial);
  return text;
}

}  // namespace

TNewsPost::TNewsPost(TFtnSettings settings, TNewsPoster poster)
    : FSettings(std::move(settings)),
      FPoster(std::move(poster)),
      FSerialSource(NextMsgIdSerial),
      FClock([] { return EncodeDateTime(NowLocal()); }) {}

std::string TNewsPost::DefaultTearLine() {
  return "Marlgate NNTP Server/FTN Gate v." + std::string(MG_VERSION);
}

std::string TNewsPost::PIDText() {
  return std::string(MG_INTERNAL_NAME) + " " + MG_VERSION + "Free";
}

std::unique_ptr<TFTNMsg> TNewsPost::Build(std::string_view group, std::string_view article) const {
  const TDateTime now = FClock();

  // Refused before a serial is spent on it.
  if (FindInvalidRfcHeader(RawHeaderLines(article))) return nullptr;
  const TCharset& charset = FSettings.FTNCharset;
  TMimeText posted = PostedText(article, FPoster.CodePage, charset);

  auto message = std::make_unique<TFTNMsg>();
  const TUserInfo& user = FPoster.User;
  message->Kludges.KludgeByName("AREA:").SetValue(UpperCase(group));
  // The MSGID is the poster's address, a blank, and the next serial in hex.
  message->Kludges.KludgeByName("MSGID:").SetValue(user.Address.GetAsString() + " " +
                                                   SerialText(FSerialSource()));
  message->SetOrigAddr(TCommonAddress(user.Address.GetAsString()));
  message->SetDestAddr(FSettings.FTNAddress);
  message->SetOrigTime(now);
  message->Kludges.KludgeByName("PID:").SetValue(PIDText());
  message->Kludges.KludgeByName("CHRS:").SetValue(ChrsKludgeValue(charset));
  message->SetToName("All");
  message->Header.Attr = 0;
  message->Body.SetText(std::move(posted.Body));

  // An empty DefaultInternetGate falls back to the node's own address.
  const std::string gate = FSettings.DefaultInternetGate.empty()
                               ? FSettings.FTNAddress.GetAsString()
                               : FSettings.DefaultInternetGate;
  // User details are passed only for a logged-in poster.
  ApplyRfcHeaders(*message, posted.Headers, gate, FSettings.PlainFido,
                  FPoster.LoggedIn ? &user : nullptr, FSettings.FTNDomain);
  KeepWholeCharacters(*message, charset);
  // Runs after the headers are applied, so a To name they set stays; only an empty or "All"
  // addressee is looked up.
  CompleteAddressee(*message);
  message->InvalidateOldTechInfo();
  CompleteTearAndOrigin(*message);
  // Echomail names no points; the header words carry the node only.
  message->Kludges.KludgeByName("FMPT").SetValue("");
  message->Kludges.KludgeByName("TOPT").SetValue("");
  return message;
}

void TNewsPost::CompleteAddressee(TFTNMsg& message) const {
  if (!FFindAuthor) return;
  // REPLY must be non-empty and AREA present; an empty author leaves the name as it was.
  if (!message.GetToName().empty() && message.GetToName() != "All") return;
  const TKludge* reply = message.Kludges.FindByName("REPLY:");
  const TKludge* area = message.Kludges.FindByName("AREA:");
  if (!reply || reply->GetValue().empty() || !area) return;
  const std::string author = FFindAuthor(area->GetValue(), reply->GetValue());
  if (!author.empty()) message.SetToName(author);
}

void TNewsPost::CompleteTearAndOrigin(TFTNMsg& message) const {
  // The tear line is always replaced, but the origin is filled only when empty, so one already set
  // on the message stays.
  message.TearLine = FSettings.TearLine.empty() ? DefaultTearLine() : FSettings.TearLine;
  if (!message.OriginText.empty()) return;
  message.OriginText = FSettings.Origin.empty() ? std::string(kDefaultOrigin) : FSettings.Origin;
}
