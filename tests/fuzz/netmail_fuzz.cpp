// A stored netmail of hostile bytes rendered as a letter: header fields,
// kludges (INTL, FMPT, MSGID, REPLY, REPLYADDR, RFC- lines) and text cut from
// the input. Every line must end in CR LF, and the letter must open with
// exactly one From, To and Subject line: nothing from the netmail may start
// header lines of its own.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "FuzzSupport.h"
#include "gateway/NetmailLetter.h"

namespace {

std::string Take(std::span<const std::uint8_t>& in) {
  const auto part = mgfuzz::TakeSized(in);
  return std::string(reinterpret_cast<const char*>(part.data()), part.size());
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  TNetmail mail;
  mail.From = Take(in);
  mail.To = Take(in);
  mail.Subj = Take(in);
  mail.FtscDate = Take(in);
  mail.Kludges = Take(in);
  if (in.size() >= 4) {
    mail.Attr = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
    mail.OrigZone = in[2];
    mail.DestZone = in[3];
    in = in.subspan(4);
  }
  mail.Text = std::string(reinterpret_cast<const char*>(in.data()), in.size());
  TLetterStyle style;
  style.CodePage = static_cast<TClientCodePage>(size % 3);
  style.Headers = size % 2 ? htcPlain : htcQuotedPrintable;
  style.FTNDomain = "fidonet.org";
  style.NodeZone = 2;
  style.Uidl = "0123456789abcdef";
  const std::string letter = RenderNetmailLetter(mail, style);
  for (std::size_t i = 0; i < letter.size(); ++i) {
    if (letter[i] == '\r' && (i + 1 >= letter.size() || letter[i + 1] != '\n')) std::abort();
    if (letter[i] == '\n' && (i == 0 || letter[i - 1] != '\r')) std::abort();
  }
  if (!letter.starts_with("From: ") || !letter.ends_with("\r\n")) std::abort();
  const std::string head = letter.substr(0, letter.find("\r\n\r\n") + 2);
  if (Count(head, "\r\nTo: ") != 1 || Count(head, "\r\nSubject: ") != 1 ||
      head.find("\r\nTo: ") > head.find("\r\nSubject: "))
    std::abort();
  return 0;
}
