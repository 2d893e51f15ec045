// Hostile bytes as a posted article or letter read as MIME, and as a stored
// message rendered for a client: neither may crash, hang or leave a header
// line that a reader would take for the end of the head.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/gwError.h"
#include "gateway/MessageRender.h"
#include "gateway/MimeText.h"

namespace {

const TCharset* const kCharsets[] = {&charsets::Cp866, &charsets::Koi8r, &charsets::Cp1251, &charsets::Utf8};
const TClientCodePage kPages[] = {TClientCodePage::Koi8, TClientCodePage::Ansi, TClientCodePage::Oem,
                                  TClientCodePage::Utf8};

// A field of the stored message: the input up to the next NUL.
std::string_view TakeField(std::string_view& input) {
  const std::size_t end = input.find('\0');
  const std::string_view field = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  return field;
}

void CheckHeaderText(std::string_view value) {
  // Folding is CR LF and a blank; nothing else may break a field.
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\n' && (i == 0 || value[i - 1] != '\r' || i + 1 >= value.size() || value[i + 1] != ' '))
      std::abort();
    if (value[i] == '\r' && (i + 1 >= value.size() || value[i + 1] != '\n')) std::abort();
  }
}

// Whole header lines, each ended by CR LF and valid as above.
void CheckHeaderLines(std::string_view block) {
  while (!block.empty()) {
    std::size_t end = block.find("\r\n");
    if (end == std::string_view::npos) std::abort();
    while (end + 2 < block.size() && block[end + 2] == ' ') end = block.find("\r\n", end + 2);
    if (end == std::string_view::npos) std::abort();
    const std::string_view line = block.substr(0, end);
    if (line.find(':') == std::string_view::npos || line.front() == ' ') std::abort();
    CheckHeaderText(line);
    block.remove_prefix(end + 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const TCharset& unlabelled = *kCharsets[choice & 3];
  const TCharset& target = *kCharsets[(choice >> 2) & 3];
  try {
    const TMimeText parsed = ParseMimeText(input, unlabelled, target);
    for (const std::string& line : parsed.Headers)
      if (line.find_first_of("\r\n") != std::string::npos) std::abort();
  } catch (const EgwError&) {
  }

  TStoredMessage stored;
  stored.From = TakeField(input);
  stored.To = TakeField(input);
  stored.Subject = TakeField(input);
  stored.Kludges = TakeField(input);
  stored.FtscDate = TakeField(input);
  stored.Text = input;
  const TMessageRender render(stored, TRenderTarget{kPages[(choice >> 4) & 3],
                                                    (choice & 0x40) ? htcPlain : htcQuotedPrintable,
                                                    *kCharsets[choice >> 6], "fidonet.org"});
  CheckHeaderText(render.FromValue());
  CheckHeaderText(render.SubjectValue());
  CheckHeaderText(render.ToValue());
  CheckHeaderText(render.DateValue());
  CheckHeaderLines(render.TrailerHeaders());
  CheckHeaderLines(render.KeptHeaders({"Subject:"}));
  return 0;
}
