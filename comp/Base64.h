// Base64 as the mail protocols' authentication dialogues carry it: the
// printable encoding of RFC 1421 (R_DecodePEMBlock, what AUTH LOGIN decodes
// with) and the strict RFC 4648 form on top of it. Only decoding: the
// engines never send base64 of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decodes `inputLen` characters into `output`, which holds at least
// `inputLen` bytes; `outputLen` receives the decoded length. Returns 0, or
// non-zero for a length that is no multiple of 4 or a character out of place.
// A last group with "=" third gives one byte whatever stands fourth, and the
// low bits a last group does not need are ignored. Keeps no state.
int R_DecodePEMBlock(std::uint8_t* output, std::size_t* outputLen, const std::uint8_t* input,
                     std::size_t inputLen);

// R_DecodePEMBlock's bytes, NULs included; nothing on an encoding error.
std::optional<std::string> DecodePEMText(std::string_view text);

// The bytes of a base64 text; nothing when it is not valid base64 (a byte
// outside the alphabet, a length that is no multiple of four, padding
// anywhere but at the end). An empty text gives an empty result.
std::optional<std::string> DecodeBase64(std::string_view text);
