// Base64 (RFC 4648) as the mail protocols' authentication dialogues carry it.
// Only decoding: the engines never send base64 of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The bytes of a base64 text; nothing when it is not valid base64 (a byte
// outside the alphabet, a length that is no multiple of four, padding
// anywhere but at the end). An empty text gives an empty result.
std::optional<std::string> DecodeBase64(std::string_view text);
