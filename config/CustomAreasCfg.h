// The tosser's areas: echo, net and local lists plus the bad and dupe areas,
// filled by a Squish-style text reader or the FastEcho binary reader. Which
// areas become newsgroups is the news gateway's business.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/CustomCfg.h"

struct TAreaInfo {
  std::string Tag;
  std::string Path;         // base path without extension, or folder; empty for passthrough
  std::string Description;  // the tag when none is given
  std::uint8_t BaseType = 0;  // 2 Squish, 3 JAM; 0 no format flag; FastEcho: its format number
  std::uint8_t Group = 0;     // group code; 0 = none
  bool Passthrough = false;
  bool operator==(const TAreaInfo&) const = default;
};

enum : std::uint8_t { kBaseTypeSquish = 2, kBaseTypeJam = 3 };

struct TAreasContents {
  TAreaInfo BadArea;
  TAreaInfo DupeArea;
  std::vector<TAreaInfo> NetAreas;
  std::vector<TAreaInfo> LocalAreas;
  std::vector<TAreaInfo> EchoAreas;
};

class TCustomAreasCfg : public TCustomCfg {
public:
  const TAreaInfo& BadArea() const { return FAreas.BadArea; }
  const TAreaInfo& DupeArea() const { return FAreas.DupeArea; }
  const std::vector<TAreaInfo>& NetAreas() const { return FAreas.NetAreas; }
  const std::vector<TAreaInfo>& LocalAreas() const { return FAreas.LocalAreas; }
  const std::vector<TAreaInfo>& EchoAreas() const { return FAreas.EchoAreas; }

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
