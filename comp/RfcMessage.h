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
