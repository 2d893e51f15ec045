// Every key of the main settings file that a loader reads: name, kind, the
// value an absent key gives and which servers read it. The loaders and the
// sysop's check-config both work from this one table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gateway/NewsSettings.h"

class TTextCfg;

enum class TKeyKind { Integer, Text, Flag };

// Which servers read a key.
enum TKeyServers : unsigned { ksNNTP = 1, ksSMTP = 2, ksPOP3 = 4, ksAll = 7 };

struct TKeyInfo {
  std::string_view Name;
  TKeyKind Kind;
  unsigned Servers;
  std::string_view Default;  // what an absent key gives, as text ("" or a number)
  std::string_view Meaning;  // a few words for the sysop
  // Keys added on this platform: a value that is not a number gives the
  // default too, never 0 (a 0 idle time or size limit would be a trap).
  bool DefaultWhenInvalid = false;
  // Assigned only when present; otherwise the server keeps its own value
  // (the default shown here).
  bool OnlyWhenPresent = false;
};

// All keys, in the order a sample file lists them.
std::span<const TKeyInfo> MainSettingsKeys();
// The table row of a key (exact name, without regard to case), if any.
const TKeyInfo* FindMainSettingsKey(std::string_view name);

// What a loader assigns for a key of the table, following its row: the
// first line beginning with the key, or the default when there is none.
std::int32_t MainKeyAsInt(const TTextCfg& cfg, std::string_view name);
std::string MainKeyAsString(const TTextCfg& cfg, std::string_view name);
bool MainKeyAsFlag(const TTextCfg& cfg, std::string_view name);

// The line that supplies a key of the table, as the sysop wrote it: its
// 1-based number in the file, its first word and the value text after it.
struct TMainKeyLine {
  int Number = 0;
  std::string Token;
  std::string Value;
};
std::optional<TMainKeyLine> FindMainKeyLine(const TTextCfg& cfg, std::string_view name);

// The areas file the news gateway reads: AreasCfg, else SquishCfg (both a
// Squish-style text file), else FastechoCfg (FastEcho's binary file).
struct TAreasFileChoice {
  std::string FileName;  // may be empty
  TAreasConfig Type = TAreasConfig::acFastEcho;
  std::string_view Key;  // the key that named it; empty when none did
};
TAreasFileChoice ChooseAreasFile(const TTextCfg& cfg);
