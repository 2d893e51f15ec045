// The tosser's areas: echo, net and local lists plus the bad and dupe areas,
// filled by one reader per tosser format (Squish-style or fidoconfig text,
// crashmail's prefs, FastEcho's binary file). Which areas become newsgroups
// is the news gateway's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/CustomCfg.h"

struct TAreaInfo {
  std::string Tag;
  std::string Path;         // base path without extension, or folder; empty for passthrough
  std::string Description;  // the tag when none is given
  std::uint8_t BaseType = 0;  // 1 *.MSG, 2 Squish, 3 JAM; 0 no format flag; FastEcho: its format number
  std::uint8_t Group = 0;     // group code; 0 = none
  bool Passthrough = false;
  bool operator==(const TAreaInfo&) const = default;
};

// The *.MSG number is FastEcho's, so both kinds of file agree.
enum : std::uint8_t { kBaseTypeMsg = 1, kBaseTypeSquish = 2, kBaseTypeJam = 3 };

// A line that looked like it meant an area but gave none, for the sysop.
struct TSkippedLine {
  std::string File;
  int Line = 0;  // 1-based
  std::string Text;
  std::string Reason;
  bool operator==(const TSkippedLine&) const = default;
};

struct TAreasContents {
  TAreaInfo BadArea;
  TAreaInfo DupeArea;
  std::vector<TAreaInfo> NetAreas;
  std::vector<TAreaInfo> LocalAreas;
  std::vector<TAreaInfo> EchoAreas;
  std::vector<TSkippedLine> Skipped;
};

class TCustomAreasCfg : public TCustomCfg {
public:
  const TAreaInfo& BadArea() const { return FAreas.BadArea; }
  const TAreaInfo& DupeArea() const { return FAreas.DupeArea; }
  const std::vector<TAreaInfo>& NetAreas() const { return FAreas.NetAreas; }
  const std::vector<TAreaInfo>& LocalAreas() const { return FAreas.LocalAreas; }
  const std::vector<TAreaInfo>& EchoAreas() const { return FAreas.EchoAreas; }
  const std::vector<TSkippedLine>& SkippedLines() const { return FAreas.Skipped; }
  // The file format this reader takes, as the sysop names it.
  virtual std::string_view FormatName() const = 0;

  // The text reader lower-cases every tag (platform lower-casing).
  bool GetTagLowerCase() const { return FTagLowerCase; }
  void SetTagLowerCase(bool value) { FTagLowerCase = value; }

protected:
  void Clear() override;
  void CommitRead() override;
  // The read in progress; published by CommitRead.
  TAreasContents& Reading() { return FReading; }

private:
  TAreasContents FAreas;
  TAreasContents FReading;
  bool FTagLowerCase = false;
};
