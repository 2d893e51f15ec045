// The main settings file: every non-comment line kept in file order, its key
// upper-cased, answering key lookups. Which keys exist is the loaders' business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/CustomCfg.h"

// A settings integer: optional sign, then decimal digits, or "$"/"0x" and hex
// digits; the whole text must be the number and fit 32 bits signed.
std::optional<std::int32_t> ParseCfgInt(std::string_view text);

class TTextCfg : public TCustomCfg {
public:
  // 1-based index of the first line that begins with `name` (without regard
  // to case, a prefix test: "PktDir" finds "PKTDIRECTORY x"); 0 when none.
  int ExistParam(std::string_view name) const;
  // The rest of that line after its first token and the blanks that follow;
  // "" when there is none.
  std::string ParamAsString(std::string_view name) const;
  // ParamAsString as an integer; 0 when missing, empty or not a number.
  int ParamAsInt(std::string_view name) const;

  const std::vector<std::string>& Lines() const { return FLines; }

protected:
  void Clear() override;
  void ImportCfgLine(std::string& line) override;
  void CommitRead() override;

private:
  std::vector<std::string> FLines;
  std::vector<std::string> FReading;
};
