// Trimming as every reader of FTN and protocol text does it: a byte up to
// 0x20 (blank, tab, line ends, other controls) counts as blank at either end.
#pragma once

#include <string_view>

constexpr bool IsTrimmedByte(char c) { return static_cast<unsigned char>(c) <= 0x20; }

constexpr std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsTrimmedByte(text.front())) text.remove_prefix(1);
  return text;
}

constexpr std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && IsTrimmedByte(text.back())) text.remove_suffix(1);
  return text;
}

constexpr std::string_view Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }
