// Dot-stuffing of multi-line replies and unstuffing of posted or submitted
// text (RFC 3977 3.1.1, RFC 5321 4.5.2, RFC 1939 3): the one place where a
// message line "." is kept from ending a reply or a message early.
#pragma once

#include <string>
#include <string_view>

// The stuffing rule, fed a text in pieces of any size: a line beginning with
// "." gets one more, every line ends in CR LF (a bare LF becomes CR LF). A
// piece may end anywhere, even between the CR and the LF of one line end.
class TDotStuffer {
public:
  // Appends the stuffed form of `text` to `out`.
  void Feed(std::string_view text, std::string& out);
  // Ends an unfinished last line with CR LF. The terminating "." line is the
  // caller's to send.
  void End(std::string& out);

private:
  bool FLineStart = true;
  // A CR that may be the first half of a CR LF still to come.
  bool FPendingCr = false;
};

// The whole text through one TDotStuffer.
std::string DotStuff(std::string_view text);

// The received text as ReadMsg returns it: the terminating "." line is
// removed and one leading "." is taken off every other line that has one.
// Line ends are kept as they came.
std::string DotUnstuff(std::string_view text);
// The same within `text`'s own buffer, for texts too big to copy.
void DotUnstuffInPlace(std::string& text);
