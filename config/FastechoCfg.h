// FastEcho's binary configuration file: a 4644-byte header, optional extra
// records, then 190-byte area records. Every count and offset comes from the
// file and is checked against what the file holds before it is used.
#pragma once

#include <cstdint>
#include <span>

#include "config/CustomAreasCfg.h"

class TFastechoCfg : public TCustomAreasCfg {
public:
  static constexpr std::size_t kHeaderSize = 4644;
  static constexpr std::size_t kAreaRecordSize = 190;
  static constexpr std::uint16_t kAreaActive = 0x4000;

  TFastechoCfg() { SetOpenMode("rb"); }
  std::string_view FormatName() const override { return "fastecho"; }

protected:
  // Not a line file.
  void ImportCfgLine(std::string&) override {}
  // A damaged file raises "Scan file error. Filename: ..."; the areas of the
  // whole records before the damage are kept, as the tosser's own readers do.
  void Scan(std::FILE* stream) override;

private:
  void ImportAreaRecord(std::span<const std::uint8_t> record);
  [[noreturn]] void FailKeepingWhatWasRead();
};
