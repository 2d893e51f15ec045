// The POP3 unique id of a netmail, made of what identifies the letter itself
// (names, subject, date, addresses, kludges and text), not of its file name,
// which the tosser reuses, nor of what tossers and readers change (attributes,
// times read, reply links). Forty hexadecimal digits: within RFC 1939's 70.
#pragma once

#include <string>

struct TNetmail;

std::string NetmailUidl(const TNetmail& mail);
