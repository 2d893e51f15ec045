/*
 * Matches command words against client lines by case-insensitive prefix and cuts out the text
 * after the word as the handler's argument.
 */
#include "comp/gwCommandTable.h"

#include "base/TextCase.h"
#include "base/Trim.h"

bool IsCommand(std::string_view command, std::string_view line) {
  return StartsWithText(line, command);
}

std::optional<std::string> CommandRest(std::string_view command, std::string_view line) {
  if (!IsCommand(command, line)) return std::nullopt;
  return std::string(Trim(line.substr(command.size())));
}

bool IsCommand(std::string_view command, std::string_view line, std::string& rest) {
  auto found = CommandRest(command, line);
  if (!found) return false;
  rest = std::move(*found);
  return true;
}

std::string CommandArgument(std::string_view word, std::string_view line) {
  if (word.find(' ') != std::string_view::npos) return std::string(Trim(line.substr(word.size())));
  // A tab alone separates too, as newsreaders may send one.
  const std::size_t sep = line.find_first_of(" \t");
  // A line with no blank or tab, such as "QUIT", gives an empty argument.
  if (sep == std::string_view::npos) return "";
  return std::string(Trim(line.substr(sep + 1)));
}
