/*
 * Parses settings integers and keeps the main settings file's lines for key lookups. Clear and
 * ImportCfgLine fill FReading, and CommitRead moves it into FLines, so lookups keep answering from
 * the previous lines until a read completes. ExistParam finds a line by key prefix, and
 * ParamAsString and ParamAsInt build on that index.
 */
#include "config/TextCfg.h"

#include <limits>

#include "base/TextCase.h"
#include "base/Trim.h"

std::optional<std::int32_t> ParseCfgInt(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  // The sign is taken before the base prefix, so "-$10" gives -16; "+", "$" or "0x" alone leaves
  // no digits and fails at the next check.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * base + digit;
    // Stopping as soon as the value passes 4294967295 keeps it inside int64, however many digits
    // follow.
    if (value > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return std::nullopt;
  }
  if (negative) value = -value;
  // Hex may spell the whole 32-bit pattern ($FFFFFFFF is -1), as the
  // original platform's conversion allowed.
  if (base == 16 && !negative && value > std::numeric_limits<std::int32_t>::max())
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  // Decimal text must fit int32: "-2147483648" passes and "2147483648" fails.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void TTextCfg::Clear() { FReading.clear(); }

void TTextCfg::CommitRead() { FLines = std::move(FReading); }

void TTextCfg::ImportCfgLine(std::string& line) {
  // Only the key, up to its first separator, is upper-cased, so values keep their case while
  // ExistParam can compare against an upper-cased name.
  const std::size_t keyEnd = SkipToSeparator(line, 0);
  for (std::size_t i = 0; i < keyEnd; ++i)
    line[i] = static_cast<char>(UpperChar(static_cast<unsigned char>(line[i])));
  FReading.emplace_back(TrimRight(line));
}

int TTextCfg::ExistParam(std::string_view name) const {
  const std::string key = UpperCase(name);
  for (std::size_t i = 0; i < FLines.size(); ++i)
    if (std::string_view(FLines[i]).starts_with(key)) return static_cast<int>(i + 1);
  return 0;
}

std::string TTextCfg::ParamAsString(std::string_view name) const {
  const int index = ExistParam(name);
  if (index == 0) return {};
  // ExistParam's index is 1-based, hence the minus one.
  std::string_view line = FLines[static_cast<std::size_t>(index - 1)];
  return std::string(TrimLeft(line.substr(SkipToSeparator(line, 0))));
}

int TTextCfg::ParamAsInt(std::string_view name) const {
  // The whole rest of the line must be the number, so a value such as "10 x" yields 0.
  return ParseCfgInt(ParamAsString(name)).value_or(0);
}
