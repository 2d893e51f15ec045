// The printable encoding of RFC 1421 (standard base64 with "=" padding) as
// AUTH dialogues send their answers: strict, stateless, no blanks or line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decodes `inputLen` characters into `output`, which holds at least
// `inputLen` bytes; `outputLen` receives the decoded length. Returns 0, or
// non-zero for a length that is no multiple of 4 or a character out of place.
int R_DecodePEMBlock(std::uint8_t* output, std::size_t* outputLen, const std::uint8_t* input,
                     std::size_t inputLen);

// The decoded bytes, NULs included; nothing on an encoding error.
std::optional<std::string> DecodePEMText(std::string_view text);
