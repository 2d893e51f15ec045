// Server set-up shared by the tests that run a real listening server.
#pragma once

#include "comp/gwServer.h"

namespace mgtest {

// Changes some of a server's settings and keeps the rest:
//   EditSettings(server, [&](TgwServerSettings& s) { s.LogLevel = 2; });
template <class TEdit>
void EditSettings(TgwServer& server, TEdit edit) {
  TgwServerSettings settings = server.Settings();
  edit(settings);
  server.SetSettings(settings);
}

}  // namespace mgtest
