/*
 * Decodes base64 in groups of four characters: SixBits gives each character its 6-bit value,
 * R_DecodePEMBlock packs a group into 24 bits and writes one to three bytes, DecodePEMText wraps
 * that block decoder in an optional string, and DecodeBase64 adds a check on where "=" may stand.
 */
#include "comp/Base64.h"

#include <vector>

namespace {

// 0..63 for an alphabet character, -1 otherwise ("=" included).
int SixBits(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

int R_DecodePEMBlock(std::uint8_t* output, std::size_t* outputLen, const std::uint8_t* input,
                     std::size_t inputLen) {
  *outputLen = 0;
  if (inputLen % 4 != 0) return 1;
  std::size_t out = 0;
  for (std::size_t at = 0; at < inputLen; at += 4) {
    const bool last = at + 4 == inputLen;
    const int a = SixBits(input[at]);
    const int b = SixBits(input[at + 1]);
    int c = SixBits(input[at + 2]);
    int d = SixBits(input[at + 3]);
    if (a < 0 || b < 0) return 1;
    const bool padC = last && input[at + 2] == '=';
    const bool padD = last && input[at + 3] == '=';
    if ((c < 0 && !padC) || (d < 0 && !padD)) return 1;
    if (padC) c = 0;
    if (padD) d = 0;
    // Worked: "TWE=" gives 19, 22, 4 and a padded 0; the group's top two bytes are 77 and 97,
    // "Ma", and the padded fourth place keeps it to two bytes.
    const std::uint32_t group = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) |
                                (std::uint32_t(c) << 6) | std::uint32_t(d);
    const int bytes = padC ? 1 : padD ? 2 : 3;
    output[out++] = std::uint8_t(group >> 16);
    if (bytes > 1) output[out++] = std::uint8_t(group >> 8);
    if (bytes > 2) output[out++] = std::uint8_t(group);
  }
  *outputLen = out;
  return 0;
}

std::optional<std::string> DecodePEMText(std::string_view text) {
  // One byte more than the text, so the buffer is never empty even for an empty text; four
  // characters decode to at most three bytes.
  std::vector<std::uint8_t> buffer(text.size() + 1);
  std::size_t length = 0;
  if (R_DecodePEMBlock(buffer.data(), &length, reinterpret_cast<const std::uint8_t*>(text.data()),
                       text.size()) != 0)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  // RFC 4648 allows "=" only as the last characters: "YQ=x" is refused here.
  if (text.size() >= 2 && text[text.size() - 2] == '=' && text.back() != '=') return std::nullopt;
  return DecodePEMText(text);
}
