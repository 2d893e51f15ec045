/*
 * Splits setting lists, keeps case-insensitive sets of group names, and matches group names
 * against masks and wildmats. TGroupNameSet holds two parallel vectors: FKeys, upper-cased and
 * sorted, and FNames, in the spelling first added, at the same indices. Add and Remove
 * binary-search FKeys and change both vectors at one index, so the two stay aligned.
 */
#include "comp/Utils.h"

#include <algorithm>

#include "base/TextCase.h"
#include "comp/FileMask.h"

std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> items;
  std::string current;
  bool quoted = false, any = false;
  auto flush = [&] {
    // A pair of quotes with nothing between sets `any` but leaves `current` empty, so it is
    // dropped; for example `a, "b c",,""` gives {"a", "b c"}.
    if (any && !current.empty()) items.push_back(current);
    current.clear();
    any = false;
  };
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ',' || static_cast<unsigned char>(c) <= 0x20)) {
      flush();
    } else {
      current += c;
      any = true;
    }
  }
  flush();
  return items;
}

std::size_t TGroupNameSet::Position(const std::string& key) const {
  return static_cast<std::size_t>(std::lower_bound(FKeys.begin(), FKeys.end(), key) - FKeys.begin());
}

void TGroupNameSet::Add(const std::string& name) {
  std::string key = UpperCase(name);
  std::size_t at = Position(key);
  // A name differing only in case is ignored, so the first spelling stays.
  if (at < FKeys.size() && FKeys[at] == key) return;
  FKeys.insert(FKeys.begin() + static_cast<std::ptrdiff_t>(at), std::move(key));
  FNames.insert(FNames.begin() + static_cast<std::ptrdiff_t>(at), name);
}

bool TGroupNameSet::Remove(std::string_view name) {
  std::string key = UpperCase(name);
  std::size_t at = Position(key);
  if (at >= FKeys.size() || FKeys[at] != key) return false;
  FKeys.erase(FKeys.begin() + static_cast<std::ptrdiff_t>(at));
  FNames.erase(FNames.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

std::string TGroupNameSet::CommaText() const {
  std::string out;
  for (const auto& n : FNames) {
    if (!out.empty()) out += ',';
    out += n;
  }
  return out;
}

void AddMatchingGroups(std::string_view pattern, const std::vector<std::string>& groups,
                       TGroupNameSet& result) {
  bool isMask = pattern.find('*') != std::string_view::npos;
  for (const auto& g : groups) {
    if (isMask ? MatchesMask(g, pattern) : SameText(g, pattern)) {
      result.Add(g);
      // A literal pattern stops at its first match, so only one spelling is added even when
      // `groups` holds several that differ in case.
      if (!isMask) return;
    }
  }
}

void RemoveMatchingGroups(TGroupNameSet& result, std::string_view pattern) {
  if (pattern.find('*') == std::string_view::npos) {
    result.Remove(pattern);
    return;
  }
  // Names are collected first because Remove erases from FNames, which the loop would otherwise be
  // walking.
  std::vector<std::string> doomed;
  for (const auto& n : result.Names())
    if (MatchesMask(n, pattern)) doomed.push_back(n);
  for (const auto& n : doomed) result.Remove(n);
}

bool MatchesWildmat(std::string_view name, std::string_view wildmat) {
  if (wildmat.empty()) return true;
  bool matched = false;
  std::size_t start = 0;
  // The `<=` lets a trailing comma give a last, empty item, which is skipped. For example,
  // "a*,!a.b" against "a.b" sets true, then false, and returns false.
  while (start <= wildmat.size()) {
    std::size_t comma = wildmat.find(',', start);
    std::string_view item =
        wildmat.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    bool negate = !item.empty() && item.front() == '!';
    if (negate) item.remove_prefix(1);
    if (!item.empty() && MatchesMask(name, item)) matched = !negate;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return matched;
}

bool WildmatWithinBounds(std::string_view wildmat) {
  if (wildmat.size() > MaxWildmatLength) return false;
  const auto commas = static_cast<std::size_t>(std::count(wildmat.begin(), wildmat.end(), ','));
  // Items are one more than commas, so 63 commas (64 items) pass and 64 commas fail.
  return commas < MaxWildmatItems;
}
