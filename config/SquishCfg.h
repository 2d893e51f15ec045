// Squish-style areas file: one area per line, "EchoArea TAG path flags",
// with the fidoconfig extensions sysops use in such files (-d, -b, -g, -pass,
// NetmailArea, EchoAreaDefaults, include). Lines with other keywords are the
// tosser's and are ignored.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "config/CustomAreasCfg.h"

class TSquishCfg : public TCustomAreasCfg {
public:
  // Included files nest no deeper than this.
  static constexpr std::size_t kMaxIncludeDepth = 8;

  // Parses one area line (keyword, tag, path, flags) into a fresh record.
  TAreaInfo ParseArea(std::string_view line) const;
  std::string_view FormatName() const override { return "squish"; }

protected:
  void Clear() override;
  void CommitRead() override;
  void ImportCfgLine(std::string& line) override;
  bool OtherFilesChanged() const override;
  // The format an area has when its line names none.
  virtual std::uint8_t DefaultBaseType() const { return 0; }
  // The area line parsed over a template (EchoAreaDefaults or a fresh record).
  TAreaInfo ParseAreaOver(std::string_view line, const TAreaInfo& start) const;
  // Notes a line the sysop meant for something that gave no area.
  void Skip(std::string_view line, std::string reason);

private:
  struct TIncludeState {
    std::vector<std::string> Files;  // the files being read, outermost first
    std::optional<TAreaInfo> EchoDefaults;
    std::vector<std::pair<std::string, std::optional<TFileStamp>>> Included;
  };

  void AddArea(std::vector<TAreaInfo>& list, std::string_view line, const TAreaInfo& start);
  void SetEchoDefaults(std::string_view line);
  void Include(std::string_view line);
  std::string CurrentFile() const;

  TIncludeState FReadingState;
  std::vector<std::pair<std::string, std::optional<TFileStamp>>> FIncluded;
};
