// Group-name patterns of the news reader protocol: the NEWNEWS pattern lists
// (add the groups a pattern names, remove the negated ones) and the wildmat
// filters of LIST ACTIVE and LIST NEWSGROUPS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Commas and blanks separate, double quotes group; empty items are dropped.
std::vector<std::string> SplitCommaText(std::string_view text);

// A sorted list of group names without duplicates (compared without regard to case).
class TGroupNameSet {
public:
  void Add(const std::string& name);
  bool Remove(std::string_view name);
  const std::vector<std::string>& Names() const { return FNames; }
  std::string CommaText() const;

private:
  std::size_t Position(const std::string& key) const;

  std::vector<std::string> FNames;
  std::vector<std::string> FKeys;  // FNames upper-cased, the sort order
};

// A pattern with "*" is a mask over every name of `groups`; any other pattern
// names one group literally, taken in the form `groups` stores it.
void AddMatchingGroups(std::string_view pattern, const std::vector<std::string>& groups,
                       TGroupNameSet& result);
void RemoveMatchingGroups(TGroupNameSet& result, std::string_view pattern);

// A wildmat: comma-separated masks, "!" negates, the last mask that matches
// decides. An empty wildmat matches everything.
bool MatchesWildmat(std::string_view name, std::string_view wildmat);

// Matching costs the pattern's length times the name's for every group, so
// one pattern is bounded: no longer than a whole RFC 3977 command line, and
// with few comma-separated items.
inline constexpr std::size_t MaxWildmatLength = 512;
inline constexpr std::size_t MaxWildmatItems = 64;
bool WildmatWithinBounds(std::string_view wildmat);
