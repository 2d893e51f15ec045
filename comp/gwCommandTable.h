// The dispatch table an engine declares: each command word with its handler
// and what the shared read-dispatch loop must do around it. Words are tried
// first to last with the case-insensitive prefix test, so order is behaviour.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum TgwCommandFlag : unsigned { cmdSecretArg = 1, cmdEndsSession = 2, cmdNeedsLogin = 4 };

template <class TEngine>
struct TgwCommand {
  std::string_view Word;
  void (TEngine::*Handler)(const std::string& arg);
  unsigned Flags = 0;
};

// The row a line matched, as the loop sees it without the engine's type.
struct TgwCommandMatch {
  std::size_t Index = 0;
  std::string_view Word;
  unsigned Flags = 0;
};

// `line` begins with `command`, compared without regard to case. No word
// boundary: LIST matches "LISTGROUP x".
bool IsCommand(std::string_view command, std::string_view line);
// What follows `command` in `line`, blanks and controls trimmed off both ends;
// nothing when the line does not begin with it.
std::optional<std::string> CommandRest(std::string_view command, std::string_view line);
bool IsCommand(std::string_view command, std::string_view line, std::string& rest);

// The handler's argument for a trimmed line that matched `word`: what follows
// the word when the word has a blank of its own ("AUTHINFO PASS x"), else what
// follows the line's first blank or tab ("GROUP x", "HEADER x" for HEAD).
std::string CommandArgument(std::string_view word, std::string_view line);

template <class TEngine>
std::optional<TgwCommandMatch> FindCommandIn(std::span<const TgwCommand<TEngine>> table,
                                             std::string_view line) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (IsCommand(table[i].Word, line)) return TgwCommandMatch{i, table[i].Word, table[i].Flags};
  return std::nullopt;
}

template <class TEngine>
void RunCommandIn(std::span<const TgwCommand<TEngine>> table, TEngine& engine, std::size_t index,
                  const std::string& arg) {
  (engine.*(table[index].Handler))(arg);
}
