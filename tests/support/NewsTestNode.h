// The news settings the gateway tests run with: a node whose Squish-style
// areas file and users file lie in the test's scratch folder.
#pragma once

#include <string>

#include "gateway/NewsSettings.h"
#include "support/TestSupport.h"

namespace mgtest {

inline TNewsSettings TestNodeNews(const TTempDir& dir, std::string defaultGroups, std::string defaultROGroups) {
  TNewsSettings news;
  news.AreasConfigType = TAreasConfig::acSquish;
  news.SquishCfgName = dir.File("areas.cfg");
  news.UsersCfgName = dir.File("users.cfg");
  news.DefaultGroups = std::move(defaultGroups);
  news.DefaultROGroups = std::move(defaultROGroups);
  return news;
}

}  // namespace mgtest
