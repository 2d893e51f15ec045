#include "config/TwitIpCfg.h"

#include "base/TextCase.h"
#include "base/Trim.h"

namespace {

constexpr std::size_t kKeywordSize = 10;  // all four keywords

}  // namespace

void TTwitIpCfg::Clear() { FReading = TTwitLists{}; }

void TTwitIpCfg::CommitRead() { FLists = std::move(FReading); }

void TTwitIpCfg::ImportCfgLine(std::string& line) {
  const std::string keyword = UpperCase(std::string_view(line).substr(0, kKeywordSize));
  std::vector<std::string>* target = nullptr;
  if (keyword == "TWITIPADDR")
    target = &FReading.Twits;
  else if (keyword == "NNTPTWITIP")
    target = &FReading.NntpTwits;
  else if (keyword == "SMTPTWITIP")
    target = &FReading.SmtpTwits;
  else if (keyword == "POP3TWITIP")
    target = &FReading.Pop3Twits;
  else
    return;
  // The byte after the keyword is skipped whatever it is; then blanks and
  // TABs. One line is one mask, blanks and all.
  std::string_view value;
  if (line.size() > kKeywordSize + 1) value = std::string_view(line).substr(kKeywordSize + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  target->emplace_back(Trim(value));
}
