// The news-reader listening server: a TgwServer on port 119 whose sessions
// get the server's header encoding. The gateway supplies the session class.
#pragma once

#include "comp/gwServer.h"

class TgwCustomNNTPServer : public TgwServer {
public:
  TgwCustomNNTPServer() : TgwServer(TgwServerSettings{.Port = 119}) {}
};
