// Hostile bytes into the mail-in side: the AUTH answers' base64, the MAIL and
// RCPT parameters, the address lists of To: and Cc:, and a whole submitted
// letter turned into netmail. Every netmail must keep the client's bytes from
// forging kludges or cutting the packed text, go to someone, and keep whole
// characters of the node's charset in its header fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "comp/DotStuffing.h"
#include "comp/Base64.h"
#include "comp/Charsets.h"
#include "comp/SMTPArguments.h"
#include "gateway/MailAddressList.h"
#include "gateway/MailPost.h"

namespace {

void CheckDecoder(std::string_view text) {
  const auto decoded = DecodePEMText(text);
  if (!decoded) return;
  if (decoded->size() > text.size() / 4 * 3) std::abort();
}

void CheckArguments(std::string_view line) {
  (void)SMTPDeclaredSize(line);
  if (auto path = SMTPRecipientPath(line); path && path->size() > line.size()) std::abort();
}

void CheckAddressList(std::string_view value) {
  for (const TMailRecipient& r : ParseAddressList(value)) {
    if (r.Mailbox.find('@') == std::string::npos) std::abort();
    if (!SameRecipient(r, r)) std::abort();
  }
}

void CheckLetter(std::string_view letter, const std::vector<TMailRecipient>& envelope,
                 TClientCodePage page, const TCharset& charset) {
  TFtnSettings ftn;
  ftn.FTNCharset = charset;
  ftn.FTNAddress = TCommonAddress("2:5020/9999");
  ftn.PktOrigAddress = "2:5020/1";
  TgwSessionUser sender;
  sender.Info.Address = TCommonAddress("2:5020/9999.1");
  sender.CodePage = page;
  TMailPost post(ftn, TSMTPSettings{}, sender);
  std::uint32_t serial = 1;
  post.SetSerialSource([&serial](std::uint32_t count) {
    const std::uint32_t first = serial;
    serial += count;
    return first;
  });
  post.SetClock([] { return EncodeDateTime({2026, 12, 15, 4, 5, 6, 0}); });
  post.SetUtcHours(0);
  const TMailPostResult result = post.Build(letter, envelope);
  if (result.Status == TMailPostResult::Built && result.Messages.empty()) std::abort();
  for (const auto& message : result.Messages) {
    for (const std::string& line : message->Body.Lines())
      if (line.find('\x01') != std::string::npos || line.find('\0') != std::string::npos) std::abort();
    if (message->Header.DateTime.empty()) std::abort();
    for (const std::string& field : {message->GetSubject(), message->GetFromName(), message->GetToName()})
      if (WholeCharacters(field, charset).size() != field.size()) std::abort();
    const std::string packed = message->PackedBytes();
    if (packed.empty() || packed.back() != '\0') std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckDecoder(input);
  const std::size_t lf = input.find('\n');
  const std::string_view first = input.substr(0, lf);
  CheckArguments(first);
  CheckAddressList(first);
  std::vector<TMailRecipient> envelope;
  if (auto path = SMTPRecipientPath(first))
    if (auto r = MailRecipient(*path)) envelope.push_back(*r);
  const std::string_view rest = lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);
  // The input's length picks the client's code page and the node's charset.
  static constexpr TClientCodePage kPages[] = {TClientCodePage::Koi8, TClientCodePage::Ansi,
                                               TClientCodePage::Oem, TClientCodePage::Utf8};
  const TCharset& charset = (size / 4) % 2 ? charsets::Utf8 : charsets::Cp866;
  CheckLetter(DotUnstuff(rest), envelope, kPages[size % 4], charset);
  return 0;
}
