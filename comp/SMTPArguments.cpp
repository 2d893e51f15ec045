/*
 * Reads two values from SMTP command arguments: the first SIZE= word among blank-separated words,
 * and the path after TO:, with or without angle brackets.
 */
#include "comp/SMTPArguments.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/TextCase.h"
#include "base/Trim.h"

std::optional<std::size_t> SMTPDeclaredSize(std::string_view arg) {
  for (std::size_t pos = 0; pos < arg.size();) {
    const std::size_t end = std::min(arg.find(' ', pos), arg.size());
    const std::string_view word = arg.substr(pos, end - pos);
    if (StartsWithText(word, "SIZE=")) {
      const std::string_view digits = word.substr(5);
      std::size_t value = 0;
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // A number too large for size_t reads as SIZE_MAX, not as nothing; "SIZE=" without digits,
      // or with text after them, gives nothing.
      if (ec == std::errc::result_out_of_range) return SIZE_MAX;
      if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
      return value;
    }
    pos = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> SMTPRecipientPath(std::string_view arg) {
  if (!StartsWithText(arg, "TO:")) return std::nullopt;
  std::string_view path = Trim(arg.substr(3));
  if (!path.empty() && path.front() == '<') {
    const std::size_t close = path.find('>');
    // The path is the text between the brackets, or runs to the end when no ">" closes it: "TO:
    // <a@b> X" gives "a@b". Without brackets it ends at the first blank.
    path = path.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else {
    path = path.substr(0, path.find(' '));
  }
  return std::string(Trim(path));
}
