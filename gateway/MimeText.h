// A posted article or submitted letter read as MIME (GMime 3): header
// values with their encoded words decoded, the body's text part decoded
// from quoted-printable or base64 and out of its charset, format=flowed
// un-flowed, alternatives reduced to text/plain, and every part that is not
// carried named in one line. The result is in the charset the FTN side
// writes; building messages from it is the gateways'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "comp/Charsets.h"

struct TMimeText {
  // Unfolded "Name: value" lines in the order posted; the MIME headers of
  // the message itself (MIME-Version, Content-*) describe the posted bytes
  // only and are left out.
  std::vector<std::string> Headers;
  // Lines each ending in CR LF.
  std::string Body;
};

// `text` is the message as read: headers, empty line, body. Unlabelled
// 8-bit text (headers and body) is taken as `unlabelled`; the result is in
// `target`.
TMimeText ParseMimeText(std::string_view text, const TCharset& unlabelled, const TCharset& target);

// The raw header lines of a message, unfolded, before any decoding: what a
// caller checks for lines without a colon.
std::vector<std::string> RawHeaderLines(std::string_view text);
