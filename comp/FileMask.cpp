#include "comp/FileMask.h"

#include <optional>

#include "base/TextCase.h"

namespace {

unsigned char Up(char c) { return UpperChar(static_cast<unsigned char>(c)); }

struct TSetMatch {
  bool Matched;
  std::size_t Next;  // mask position after the closing "]"
};

// A bracketed set starting at mask[pos] == '['. An unclosed set is no set:
// the caller then takes "[" as an ordinary byte.
std::optional<TSetMatch> MatchSet(std::string_view mask, std::size_t pos, char c) {
  std::size_t i = pos + 1;
  bool negate = i < mask.size() && mask[i] == '!';
  if (negate) ++i;
  const std::size_t first = i;
  bool matched = false;
  const unsigned char uc = Up(c);
  // A "]" right after "[" or "[!" is a member, not the end.
  while (i < mask.size() && (mask[i] != ']' || i == first)) {
    unsigned char lo = Up(mask[i]);
    unsigned char hi = lo;
    if (i + 2 < mask.size() && mask[i + 1] == '-' && mask[i + 2] != ']') {
      hi = Up(mask[i + 2]);
      i += 3;
    } else {
      i += 1;
    }
    if (lo <= uc && uc <= hi) matched = true;
  }
  if (i >= mask.size()) return std::nullopt;
  return TSetMatch{matched != negate, i + 1};
}

// One mask step at mask[m] against name byte c: where the mask goes on, or
// nothing when the byte does not match.
std::optional<std::size_t> MatchOne(std::string_view mask, std::size_t m, char c) {
  if (mask[m] == '?') return m + 1;
  if (mask[m] == '[') {
    if (auto set = MatchSet(mask, m, c)) {
      if (!set->Matched) return std::nullopt;
      return set->Next;
    }
  }
  if (Up(mask[m]) == Up(c)) return m + 1;
  return std::nullopt;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  // Greedy scan with one backtrack point (the last "*"): linear in practice
  // and never exponential, whatever a hostile pattern holds.
  std::size_t n = 0, m = 0;
  std::optional<std::size_t> starMask;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = ++m;
      starName = n;
      continue;
    }
    if (m < mask.size()) {
      if (auto next = MatchOne(mask, m, name[n])) {
        m = *next;
        ++n;
        continue;
      }
    }
    if (!starMask) return false;
    m = *starMask;
    n = ++starName;
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}
