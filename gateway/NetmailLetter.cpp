#include "gateway/NetmailLetter.h"

#include <charconv>
#include <vector>

#include "base/Trim.h"
#include "ftn/Kludges.h"
#include "ftn/TextLines.h"
#include "gateway/FileAttach.h"
#include "gateway/RfcHeaders.h"
#include "msgbase/FTNDataSet.h"

namespace {

int LeadingNumber(std::string_view text) {
  text = Trim(text);
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() ? value : 0;
}

// "2:5020/10 1:123/4": the zone of the first (destination) or second
// (origin) address; 0 when absent.
int IntlZone(std::string_view intl, bool origin) {
  intl = Trim(intl);
  if (origin) {
    const std::size_t blank = intl.find(' ');
    if (blank == std::string_view::npos) return 0;
    intl = Trim(intl.substr(blank));
  }
  const std::string_view address = intl.substr(0, intl.find(' '));
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return 0;
  return LeadingNumber(address.substr(0, colon));
}

// The sender's host when the MSGID names none: the header's net/node, FMPT's
// point and the origin zone.
std::string OriginHost(const TNetmail& mail, const TLetterStyle& style) {
  int zone = IntlZone(KludgeValue(mail.Kludges, "INTL"), true);
  if (zone == 0) zone = mail.OrigZone != 0 ? mail.OrigZone : style.NodeZone;
  const int point = KludgeNumber(mail.Kludges, "FMPT");
  const std::string address = std::to_string(zone) + ":" + std::to_string(mail.OrigNet) + "/" +
                              std::to_string(mail.OrigNode) + "." + std::to_string(point);
  return ExtractFTNAddr(address, style.FTNDomain);
}

std::string Converted(TClientCodePage page, std::string text) {
  ConvertToClient(page, text);
  return text;
}

// A header value from a stored field: whoever wrote the netmail chose its
// bytes, and a CR or LF in them would start header lines of their own.
std::string HeaderValue(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
  return text;
}

}  // namespace

TNetmail ReadNetmail(TFTNDataSet& base) {
  auto word = [&](const char* name) { return static_cast<std::uint16_t>(base.FieldByName(name).AsInteger()); };
  TNetmail mail;
  mail.From = base.FieldByName("From").AsString();
  mail.To = base.FieldByName("To").AsString();
  mail.Subj = base.FieldByName("Subj").AsString();
  mail.FtscDate = base.FieldByName("FTSC_date").AsString();
  mail.Attr = word("Attr");
  mail.OrigZone = word("OrigZone");
  mail.OrigNet = word("OrigNet");
  mail.OrigNode = word("OrigNode");
  mail.OrigPoint = word("OrigPoint");
  mail.DestZone = word("DestZone");
  mail.DestNet = word("DestNet");
  mail.DestNode = word("DestNode");
  mail.DestPoint = word("DestPoint");
  mail.Kludges = std::string(base.Kludges());
  mail.Text = std::string(base.Text());
  return mail;
}

int DestinationZone(std::string_view kludges, int destZone, int nodeZone) {
  const int intl = IntlZone(KludgeValue(kludges, "INTL"), false);
  if (intl != 0) return intl;
  return destZone != 0 ? destZone : nodeZone;
}

int KludgeNumber(std::string_view kludges, std::string_view name) {
  return LeadingNumber(KludgeValue(kludges, name));
}

std::string RenderNetmailLetter(const TNetmail& mail, const TLetterStyle& style) {
  const TClientCodePage page = style.CodePage;
  TKludges kludges(Converted(page, mail.Kludges));
  const std::string msgid = kludges.GetMsgId();
  const std::string reply = kludges.GetReply();

  // Trailing kludges (Via lines) leave the body for the header, in order.
  std::vector<std::string> body = SplitTextLines(Converted(page, mail.Text));
  std::vector<std::string> path;
  while (!body.empty() && body.back().starts_with('\x01')) {
    path.insert(path.begin(), "X-Comment-Path " + body.back());
    body.pop_back();
  }

  const std::string from = HeaderValue(Converted(page, mail.From));
  std::string address = kludges.GetReplyAddr();
  if (address.empty()) {
    std::string host = msgid.empty() ? std::string() : ExtractFTNAddr(msgid, style.FTNDomain);
    if (host.empty()) host = OriginHost(mail, style);
    address = MailboxName(from) + "@" + host;
  }
  std::string subject = HeaderValue(Converted(page, mail.Subj));
  if (mail.Attr & TNetmail::FileAttach) subject = AttachName(subject);
  const std::string messageId = msgid.empty() ? "<" + style.Uidl + "@" + style.FTNDomain + ">"
                                              : MSGID2MessageId(msgid, style.FTNDomain);

  auto recode = [&](std::string_view text) { return RecodeHeader(text, style.Headers); };
  // The header lines the letter states itself; the gateways that write
  // netmail keep the Subject as a kludge too, and a letter has one Subject.
  static constexpr std::string_view Own[] = {"RFC-Newsgroups:", "RFC-Date:",       "RFC-Lines:",
                                             "RFC-To:",         "RFC-Message-ID:", "RFC-References:",
                                             "RFC-From:",       "RFC-Subject:"};
  std::string letter;
  letter.reserve(mail.Text.size() + body.size() + style.Attachment.size() + 512);
  letter += "From: \"" + recode(from) + "\" <" + address + ">\r\n";
  letter += "To: " + recode(Trim(HeaderValue(Converted(page, mail.To)))) + "\r\n";
  letter += "Subject: " + recode(subject) + "\r\n";
  letter += "Message-ID: " + messageId + "\r\n";
  letter += "Date: " + HeaderValue(mail.FtscDate) + "\r\n";
  if (!reply.empty()) letter += "References: " + MSGID2MessageId(reply, style.FTNDomain) + "\r\n";
  letter += "Lines: " + std::to_string(body.size()) + "\r\n";
  letter += KeptRfcHeaders(kludges, Own);
  for (const auto& line : path) letter += line + "\r\n";
  letter += "\r\n";
  for (const auto& line : body) letter += line + "\r\n";
  if (!style.Attachment.empty()) letter += "\r\n" + style.Attachment;
  return letter;
}
