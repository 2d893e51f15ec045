// fidoconfig, a tosser configuration built on the Squish-style area
// lines with "#" comments, *.MSG as the format of an area that names none,
// and included files. Variables and conditions are not evaluated.
#pragma once

#include "config/SquishCfg.h"

class TFidoConfigCfg : public TSquishCfg {
public:
  std::string_view FormatName() const override { return "fidoconfig"; }

protected:
  std::uint8_t DefaultBaseType() const override { return kBaseTypeMsg; }
  // "#" starts a comment at a line start or after a blank, outside quotes;
  // ";" is an ordinary byte.
  bool TrimComments(std::string& line) override;
  void ImportCfgLine(std::string& line) override;
};
