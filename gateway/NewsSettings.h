// What the news gateway is configured with beyond its listening server and
// the FidoNet side: the areas and users files, the rights of clients that do
// not log in, the posting limit and lookups. app/ fills it from the keys.
#pragma once

#include <cstddef>
#include <string>

#include "config/AreasFormat.h"

// Which reader the areas file needs: Squish-style text or FastEcho's binary.
enum class TAreasConfig { acUnknown, acSquish, acFastEcho };

struct TNewsSettings {
  std::string SquishCfgName;  // the areas file, whichever its format
  TAreasConfig AreasConfigType = TAreasConfig::acUnknown;
  // The text file's format (acSquish): named, or recognised from its lines.
  TAreasFormat AreasFormat = TAreasFormat::afRecognise;
  std::string UsersCfgName;
  std::string DefaultGroups;    // group codes of clients that do not log in
  std::string DefaultROGroups;  // of those, the read-only ones
  bool TryFoundTo = false;      // address replies to the author they answer
  bool DescriptionsInAnsi = false;
  std::size_t MaxArticleSize = 16 * 1024 * 1024;  // largest posted article, bytes
  std::size_t PostingMemory = 64 * 1024 * 1024;   // all postings in flight together, bytes
  std::size_t OverviewCacheSize = 16 * 1024 * 1024;  // overview records kept, bytes
};
