/*
 * Builds the Internet letter for a stored netmail. ReadNetmail copies a record's fields with its
 * raw kludges and text. RenderNetmailLetter passes them to TMessageRender for the converted From,
 * Subject, Date, MIME and kept headers and the body lines. It adds To, Message-ID, References and
 * Lines itself, from the header words and the INTL, FMPT, TOPT, MSGID and REPLY kludges.
 */
#include "gateway/NetmailLetter.h"

#include <charconv>
#include <vector>

#include "base/Trim.h"
#include "comp/EncodedWords.h"
#include "comp/LatinMailbox.h"
#include "ftn/Kludges.h"
#include "gateway/FileAttach.h"
#include "gateway/MessageRender.h"
#include "gateway/RfcHeaders.h"
#include "msgbase/FTNDataSet.h"

namespace {

// Parses the decimal digits at the start and stops at the first other character, so "2:5020" gives
// 2; text that does not start with a number gives 0.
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
  // For the origin, everything up to the first blank is skipped: "2:5020/10 1:123/4" leaves
  // "1:123/4", which is zone 1. An INTL without a blank gives 0.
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

// The sender's address when the MSGID names none: the header's net/node,
// FMPT's point and the origin zone.
std::string OriginAddress(const TNetmail& mail, const TLetterStyle& style) {
  // INTL's origin zone comes first, then OrigZone, then the node's zone. The point is FMPT's, so
  // net 123 node 4 in zone 2 without FMPT gives "2:123/4.0".
  int zone = IntlZone(KludgeValue(mail.Kludges, "INTL"), true);
  if (zone == 0) zone = mail.OrigZone != 0 ? mail.OrigZone : style.NodeZone;
  const int point = KludgeNumber(mail.Kludges, "FMPT");
  return std::to_string(zone) + ":" + std::to_string(mail.OrigNet) + "/" + std::to_string(mail.OrigNode) + "." +
         std::to_string(point);
}

// The addressee's FTN address in its Internet form.
std::string DestinationHost(const TNetmail& mail, const TLetterStyle& style) {
  const int zone = DestinationZone(mail.Kludges, mail.DestZone, style.NodeZone);
  // The point is TOPT's, or 0 without it.
  const int point = KludgeNumber(mail.Kludges, "TOPT");
  return ExtractFTNAddr(std::to_string(zone) + ":" + std::to_string(mail.DestNet) + "/" +
                            std::to_string(mail.DestNode) + "." + std::to_string(point),
                        style.FTNDomain);
}

// A header value from a stored field: whoever wrote the netmail chose its
// bytes, and a CR or LF in them would start header lines of their own.
std::string HeaderText(std::string text) {
  // Each control character except tab becomes a blank, so "Joe\r\nBcc" gives "Joe  Bcc".
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
  return text;
}

}  // namespace

TNetmail ReadNetmail(TFTNDataSet& base) {
  // Each header word is cast to 16 bits; kludges and text are copied without conversion.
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
  // With INTL "2:5020/10 1:123/4" the zone is 2, whatever DestZone says.
  const int intl = IntlZone(KludgeValue(kludges, "INTL"), false);
  if (intl != 0) return intl;
  return destZone != 0 ? destZone : nodeZone;
}

int KludgeNumber(std::string_view kludges, std::string_view name) {
  return LeadingNumber(KludgeValue(kludges, name));
}

std::string RenderNetmailLetter(const TNetmail& mail, const TLetterStyle& style) {
  TStoredMessage stored;
  stored.From = mail.From;
  stored.To = mail.To;
  // The file attach bit (0x0010) sends the subject through AttachName.
  stored.Subject = mail.Attr & TNetmail::FileAttach ? AttachName(mail.Subj) : mail.Subj;
  stored.Kludges = mail.Kludges;
  stored.Text = mail.Text;
  stored.Written = TDateTimeParts{.Year = 0};
  stored.FtscDate = mail.FtscDate;
  stored.OrigAddress = OriginAddress(mail, style);
  const TMessageRender render(stored, TRenderTarget{style.CodePage, style.Headers, style.FtnCharset, style.FTNDomain});

  const std::string msgid = render.KludgeValue("MSGID:");
  const std::string reply = render.KludgeValue("REPLY:");
  // Without a MSGID the UIDL names the letter: Uidl "abc" with domain "d" gives "<abc@d>".
  const std::string messageId = msgid.empty() ? "<" + style.Uidl + "@" + style.FTNDomain + ">"
                                              : MSGID2MessageId(msgid, style.FTNDomain);
  const std::string toName = std::string(Trim(render.ToClient(mail.To)));
  // The name is converted from the render's source charset to UTF-8 before LatinMailbox forms the
  // mailbox part.
  const std::string toAddress =
      LatinMailbox(ConvertCharset(Trim(mail.To), render.SourceCharset(), charsets::Utf8)) + "@" +
      DestinationHost(mail, style);
  const std::vector<std::string>& body = render.BodyLines();

  // The header lines the letter states itself; the gateways that write
  // netmail keep the Subject as a kludge too, and a letter has one Subject.
  static const std::vector<std::string_view> Own = {
      "From:",         "To:",           "Subject:",     "Message-ID:",       "Date:",
      "References:",   "Lines:",        "Newsgroups:",  "MIME-Version:",     "Content-Type:",
      "Content-Transfer-Encoding:",     "X-FTN-Seen-By:", "X-FTN-Path:",     "X-FTN-Via:"};
  std::string letter;
  letter.reserve(mail.Text.size() + body.size() + style.Attachment.size() + 512);
  letter += "From: " + render.FromValue() + "\r\n";
  letter += "To: " + EncodeDisplayName(HeaderText(toName), render.ClientCharset(), style.Headers) + " <" +
            toAddress + ">\r\n";
  letter += "Subject: " + render.SubjectValue() + "\r\n";
  letter += "Message-ID: " + messageId + "\r\n";
  letter += "Date: " + render.DateValue() + "\r\n";
  // References is written only when the netmail has a REPLY kludge.
  if (!reply.empty()) letter += "References: " + MSGID2MessageId(reply, style.FTNDomain) + "\r\n";
  // Lines counts the body lines only, not the attachment.
  letter += "Lines: " + std::to_string(body.size()) + "\r\n";
  letter += render.MimeHeaders();
  letter += render.KeptHeaders(Own);
  letter += render.TrailerHeaders();
  // The empty line ends the headers; an attachment follows the body after one more empty line.
  letter += "\r\n";
  for (const auto& line : body) letter += line + "\r\n";
  if (!style.Attachment.empty()) letter += "\r\n" + style.Attachment;
  return letter;
}
