// What the mail-out gateway is configured with beyond its listening server
// (which holds the netmail folder): the node's address, the trash, which
// letters are held back, BBS mode and where file attaches may come from.
// app/ fills it from the keys.
#pragma once

#include <cstdint>
#include <string>

#include "comp/Charsets.h"
#include "ftn/Ftnbasics.h"
#include "ftn/Kludges.h"

struct TPOP3Settings {
  TCommonAddress FTNAddress;      // the node's own address
  std::string TrashPath;          // deleted netmail goes here; empty: erased
  std::uint16_t HoldFlagsMask = 0;  // letters with any of these attributes are not offered
  bool BBSMode = false;           // users without an address of their own get netmail by name
  // The only folder file attaches are read from (the node's inbound); empty:
  // attaches are not included.
  std::string AttachPath;
  std::string FTNDomain = std::string(DefaultFTNDomain);  // of FTN host names and Message-IDs
  TCharset FTNCharset = charsets::Cp866;  // of stored netmail without a CHRS kludge
};
