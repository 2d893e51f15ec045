#include "comp/EncodedWords.h"

#include <cstdint>

namespace {

constexpr std::size_t kMaxWord = 75;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// RFC 2047 section 5 (3): the characters a Q word may carry as they are,
// in a phrase too; the rest is hex-encoded, blanks as "_".
bool QLiteral(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
         c == '*' || c == '+' || c == '-' || c == '/';
}

// Bytes of the character starting at `pos`: UTF-8 sequences stay whole.
std::size_t CharLength(std::string_view text, std::size_t pos, const TCharset& charset) {
  if (!(charset == charsets::Utf8)) return 1;
  const auto lead = static_cast<std::uint8_t>(text[pos]);
  std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t len = 1;
  while (len < n && pos + len < text.size() && (static_cast<std::uint8_t>(text[pos + len]) & 0xC0) == 0x80)
    ++len;
  return len;
}

std::string QChar(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    if (c == ' ') {
      out += '_';
    } else if (QLiteral(c)) {
      out += c;
    } else {
      const auto b = static_cast<std::uint8_t>(c);
      out += '=';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::size_t QLength(std::string_view run) {
  std::size_t n = 0;
  for (char c : run) n += c == ' ' || QLiteral(c) ? 1 : 3;
  return n;
}

// One run of text as as many encoded words as it needs, Q or B, whichever
// is shorter: names of Cyrillic letters then mostly fit in one word, which
// readers that break phrases at word boundaries show whole.
std::string EncodeRun(std::string_view run, const TCharset& charset, std::string_view fold) {
  const bool b = (run.size() + 2) / 3 * 4 < QLength(run);
  const std::string open = "=?" + std::string(charset.Mime) + (b ? "?B?" : "?Q?");
  const std::size_t room = kMaxWord - open.size() - 2;
  std::string out;
  std::string chunk;  // raw bytes (B) or encoded text (Q) of the word being filled
  auto flush = [&](bool last) {
    out += open + (b ? Base64(chunk) : chunk) + "?=";
    if (!last) out += fold;
    chunk.clear();
  };
  for (std::size_t pos = 0; pos < run.size();) {
    const std::size_t len = CharLength(run, pos, charset);
    const std::string piece = b ? std::string(run.substr(pos, len)) : QChar(run.substr(pos, len));
    pos += len;
    const std::size_t filled = b ? (chunk.size() + piece.size() + 2) / 3 * 4 : chunk.size() + piece.size();
    if (!chunk.empty() && filled > room) flush(false);
    chunk += piece;
  }
  if (!chunk.empty()) flush(true);
  return out;
}

// A word that must not go out as it is: 8-bit, or ASCII that a reader
// would take for an encoded word.
bool NeedsEncoding(std::string_view word) {
  return HasEightBit(word) || word.find("=?") != std::string_view::npos;
}

}  // namespace

std::string EncodeHeaderText(std::string_view text, const TCharset& charset, THeadersTypeCode typeCode,
                             std::string_view fold) {
  if (typeCode == htcPlain || !NeedsEncoding(text)) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t wordStart = pos;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    out.append(text.substr(wordStart, pos - wordStart));
    // A run: consecutive words to encode, with the blanks between them.
    std::size_t runEnd = pos;
    std::size_t scan = pos;
    while (scan < text.size()) {
      std::size_t end = scan;
      while (end < text.size() && !IsBlank(text[end])) ++end;
      if (!NeedsEncoding(text.substr(scan, end - scan))) break;
      runEnd = end;
      while (end < text.size() && IsBlank(text[end])) ++end;
      scan = end;
    }
    if (runEnd > pos) {
      out += EncodeRun(text.substr(pos, runEnd - pos), charset, fold);
      pos = runEnd;
      continue;
    }
    std::size_t end = pos;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    out.append(text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

std::string EncodeDisplayName(std::string_view name, const TCharset& charset, THeadersTypeCode typeCode,
                              std::string_view fold) {
  if (typeCode != htcPlain && NeedsEncoding(name)) return EncodeRun(name, charset, fold);
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
