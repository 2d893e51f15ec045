// What a gateway needs of the FidoNet side to write messages and packets:
// its own address, where packets go and the texts it signs with. The news
// and mail gateways share it; app/ fills it from the settings file.
#pragma once

#include <string>

#include "comp/Charsets.h"
#include "ftn/Ftnbasics.h"
#include "ftn/Kludges.h"

struct TFtnSettings {
  TCommonAddress FTNAddress;        // the gateway's own address
  std::string PktOrigAddress;       // origin address of written packets
  std::string PktDir;               // folder the tosser takes packets from
  std::string PostFlag;             // flag file made after each packet; empty: none
  std::string TearLine;             // empty: the product's own
  std::string Origin;               // empty: the product's own
  std::string DefaultInternetGate;  // empty: the gateway's own address
  std::string FTNDomain = std::string(DefaultFTNDomain);  // of FTN host names and Message-IDs
  bool PlainFido = false;           // no RFC kludges in written messages
  // What written messages are in (with a CHRS kludge) and what a stored
  // message without CHRS or CODEPAGE is read as.
  TCharset FTNCharset = charsets::Cp866;
};
