// Recipients of a submitted letter: RFC 5322 address lists (To:, Cc:) and
// envelope paths turned into FTN or Internet addresses, with the name a
// netmail is addressed to. Which of them get a netmail is the caller's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/Ftnbasics.h"

// One recipient. For an FTN address Name is the person the netmail names:
// the display name, else the local part with "_" as blanks.
struct TMailRecipient {
  TCommonAddress Address;
  std::string Mailbox;  // local@domain as written
};

// A mailbox ("local@domain", optionally with a display name). An FTN host
// (p1.f2.n3.z4.domain, or without the point label: f2.n3.z4.domain) gives
// an FTN address; anything else with a local part and a domain is Internet
// mail. Nothing for text that is no address.
std::optional<TMailRecipient> MailRecipient(std::string_view mailbox, std::string_view displayName = {});

// Every mailbox of an address-list value, left to right: quoted names and
// comments may hold commas, a group gives its members, empty pieces and
// pieces that are no address give nothing. 8-bit text passes unchanged.
std::vector<TMailRecipient> ParseAddressList(std::string_view value);

// Whether two recipients are the same mailbox: the whole address, FTN
// numbers or Internet domain, and the local part (without regard to case).
bool SameRecipient(const TMailRecipient& a, const TMailRecipient& b);
