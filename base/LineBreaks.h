// Finding the next CR or LF in message texts and reply streams. Texts are
// mostly long runs without either, so eight bytes are tested at a time.
#pragma once

#include <cstdint>
#include <cstring>

// The first CR or LF in [p, end); end when there is none.
inline const char* FindCrOrLf(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t cr = word ^ (kOnes * '\r');
    const std::uint64_t lf = word ^ (kOnes * '\n');
    // Some byte of the word is a CR or an LF: found below, byte by byte.
    if ((((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHighs) break;
    p += 8;
  }
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return p;
}
