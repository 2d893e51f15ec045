// The mail-submission listening server: a TgwServer on port 25. Whether mail
// needs a login is its AuthRequired setting; the gateway supplies the
// session class.
#pragma once

#include "comp/gwServer.h"

class TgwCustomSMTPServer : public TgwServer {
public:
  TgwCustomSMTPServer() : TgwServer(TgwServerSettings{.Port = 25}) {}
};
