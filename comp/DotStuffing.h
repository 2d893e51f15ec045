// Dot-stuffing of multi-line replies and unstuffing of posted or submitted
// text (RFC 3977 3.1.1, RFC 5321 4.5.2, RFC 1939 3): the one place where a
// message line "." is kept from ending a reply or a message early.
#pragma once

#include <string>
#include <string_view>

// Lines beginning with "." get one more; every line ends in CR LF (a bare LF
// becomes CR LF, a last line without any end gets one). The terminating "."
// line is the caller's to send.
std::string DotStuff(std::string_view text);

// The received text as ReadMsg returns it: the terminating "." line is
// removed and one leading "." is taken off every other line that has one.
// Line ends are kept as they came.
std::string DotUnstuff(std::string_view text);
