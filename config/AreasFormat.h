// Which reader an areas text file needs: named by the sysop or recognised
// from what the file holds. FastEcho's binary file is chosen by its own key.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/CustomAreasCfg.h"

enum class TAreasFormat { afRecognise, afSquish, afFidoConfig, afCrashmail };

// "squish", "fidoconfig", "crashmail" or "recognise", without regard to case.
std::optional<TAreasFormat> ParseAreasFormat(std::string_view name);
std::string_view AreasFormatName(TAreasFormat format);

// The format whose lines the text shows: crashmail's AREA and NETMAIL lines,
// else fidoconfig's own keywords, "#" comments or -b/-d flags, else Squish.
TAreasFormat RecogniseAreasFormat(std::string_view text);
// The same from the file's beginning; an unreadable file counts as Squish
// (its reader then reports why it cannot be read).
TAreasFormat RecogniseAreasFile(const std::string& path);

// A reader of the named format; afRecognise looks at the file first.
std::unique_ptr<TCustomAreasCfg> MakeAreasTextCfg(TAreasFormat format, const std::string& path);
