// Squish-style areas file: one area per line, "EchoArea TAG path flags".
// Lines with other keywords are the tosser's and are ignored.
#pragma once

#include <string_view>

#include "config/CustomAreasCfg.h"

class TSquishCfg : public TCustomAreasCfg {
public:
  // Parses one area line (keyword, tag, path, flags) into a fresh record.
  TAreaInfo ParseArea(std::string_view line) const;

protected:
  void ImportCfgLine(std::string& line) override;
};
