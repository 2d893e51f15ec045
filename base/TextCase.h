// The platform's upper- and lower-casing: ASCII letters plus the Cyrillic
// letters of the ANSI code page (CP1251). Every case-insensitive compare of
// keys, names, tags and masks goes through here, never through a locale.
#pragma once

#include <string>
#include <string_view>

unsigned char UpperChar(unsigned char c);
unsigned char LowerChar(unsigned char c);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// Equal without regard to case (same length, same letters).
bool SameText(std::string_view a, std::string_view b);
// `text` begins with `prefix`, without regard to case.
bool StartsWithText(std::string_view text, std::string_view prefix);
