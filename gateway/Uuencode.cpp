/*
 * Encodes bytes in lines of up to 45 bytes. Each line starts with its byte count as a character,
 * and every three bytes become four characters of six bits each.
 */
#include "gateway/Uuencode.h"

#include <cstdint>

namespace {

// The grave accent stands for 0, so no line carries a blank.
char UUChar(unsigned value) { return value == 0 ? '`' : static_cast<char>(value + 32); }

}  // namespace

std::string UUEncode(std::string_view name, std::string_view bytes) {
  std::string out = "begin 666 " + std::string(name) + "\r\n";
  out.reserve(out.size() + bytes.size() * 4 / 3 + bytes.size() / 45 * 3 + 16);
  for (std::size_t pos = 0; pos < bytes.size(); pos += 45) {
    const std::size_t n = std::min<std::size_t>(45, bytes.size() - pos);
    out += UUChar(static_cast<unsigned>(n));
    for (std::size_t i = 0; i < n; i += 3) {
      std::uint32_t group = 0;
      // A short final group is padded with zero bytes. A full line starts with 'M' (45+32) and has
      // 60 characters after it.
      for (std::size_t k = 0; k < 3; ++k)
        group = (group << 8) | (i + k < n ? static_cast<std::uint8_t>(bytes[pos + i + k]) : 0u);
      for (int shift = 18; shift >= 0; shift -= 6) out += UUChar((group >> shift) & 0x3F);
    }
    out += "\r\n";
  }
  out += "`\r\nend\r\n";
  return out;
}
