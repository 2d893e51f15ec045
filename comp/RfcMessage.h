// An Internet message split into its unfolded header lines and its body, as
// the gateways take posted and submitted text apart. Nothing is decoded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TgwRfcMessage {
  std::vector<std::string> Headers;  // unfolded header lines
  std::string Body;
};

// Splits at the first CR LF CR LF (no empty line: all headers, no body);
// CR, LF or CR LF end a header line, and a line beginning with a blank or a
// tab continues the one before it.
TgwRfcMessage SplitRfcMessage(std::string_view message);

// RFC 5322 sets no limit on header lines; this many is plenty, and a bound
// keeps what one message costs to take apart in proportion.
inline constexpr std::size_t MaxHeaderLines = 5000;

// Whether the header block (every line before the first empty one, folded
// lines counted one by one) has at most `limit` lines. Stops counting there.
bool HeaderLinesWithin(std::string_view message, std::size_t limit);

// A NUL ends the text of a packed FTN message and a C string: each becomes
// a blank, so nothing after it is lost.
void ReplaceNulBytes(std::string& text);
