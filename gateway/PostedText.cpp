#include "gateway/PostedText.h"

#include "ftn/FTNMsg.h"

TMimeText PostedText(std::string_view text, TClientCodePage page, const TCharset& ftn) {
  TMimeText posted = ParseMimeText(text, ClientCharset(page), ftn);
  // 0x8D is a soft CR to FTN software but a letter of CP866; in UTF-8 it is
  // part of letters and stays.
  if (ftn == charsets::Cp866) {
    SoftCrToH(posted.Body);
    for (std::string& line : posted.Headers) SoftCrToH(line);
  }
  return posted;
}

void KeepWholeCharacters(TCustomFTNMsg& message, const TCharset& ftn) {
  message.SetSubject(std::string(WholeCharacters(message.GetSubject(), ftn)));
  message.SetFromName(std::string(WholeCharacters(message.GetFromName(), ftn)));
  message.SetToName(std::string(WholeCharacters(message.GetToName(), ftn)));
}
