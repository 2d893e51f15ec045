// What the mail gateway is configured with beyond its listening server and
// the FidoNet side: the users file, the letter size limit and the INTL rule.
// app/ fills it from the keys.
#pragma once

#include <cstddef>
#include <string>

struct TSMTPSettings {
  std::string UsersCfgName;
  std::size_t MaxMsgSize = 2147483647;  // largest DATA text, bytes
  bool ForceINTL = false;               // INTL in every netmail, not only across zones
};
