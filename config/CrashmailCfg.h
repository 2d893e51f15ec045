// crashmail's prefs file as an areas file: "AREA "TAG" aka JAM "path"" and
// its NETMAIL and LOCALAREA kin, with the DESCRIPTION and GROUP lines that
// follow an area. The "BAD" area is kept apart; DEFAULT and DEFAULT_x areas
// are templates for new areas, not areas. Every other line is crashmail's.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "config/CustomAreasCfg.h"

class TCrashmailCfg : public TCustomAreasCfg {
public:
  std::string_view FormatName() const override { return "crashmail"; }

protected:
  void Clear() override;
  // ";" starts a comment at a line start or after a blank, outside quotes.
  bool TrimComments(std::string& line) override;
  void ImportCfgLine(std::string& line) override;

private:
  void AddArea(std::vector<TAreaInfo>* list, std::string_view line);
  void Describe(std::string_view word, std::string_view value, std::string_view line);
  void Skip(std::string_view line, std::string reason);
  void DropUnconfirmed(std::string_view line);

  // The area the DESCRIPTION, GROUP and UNCONFIRMED lines after it belong
  // to, and the list that holds it (none for the bad area).
  TAreaInfo* FLastArea = nullptr;
  std::vector<TAreaInfo>* FLastList = nullptr;
};
