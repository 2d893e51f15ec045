// A file in uuencoding as a mail text carries it: "begin 666 NAME", lines of
// at most 45 bytes each, the closing "`" line and "end", every line ended
// with CR LF like the rest of the letter.
#pragma once

#include <string>
#include <string_view>

std::string UUEncode(std::string_view name, std::string_view bytes);
