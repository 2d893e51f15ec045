/*
 * Renders one stored FTN message for an Internet client. The constructor picks the source charset
 * from the kludges (CHRS, then CHARSET, then CODEPAGE, else the target's FTN charset). It splits
 * the stored text into lines that are views into message.Text, then counts back over the closing
 * SEEN-BY, PATH and Via lines to find where the body ends. Body lines are converted once, on first
 * request; BodyBytes sizes them without keeping them. FMessage and FLines refer to the caller's
 * message, so that message must outlive the renderer.
 */
#include "gateway/MessageRender.h"

#include <algorithm>
#include <optional>

#include "base/TextCase.h"
#include "comp/EncodedWords.h"
#include "comp/LatinMailbox.h"
#include "comp/RfcDate.h"
#include "ftn/TextLines.h"

namespace {

// Header text never carries a control byte: a CR or LF would end the field.
std::string CleanHeaderText(std::string_view text) {
  // The text is cut at its first NUL: "Re\0x" gives "Re".
  std::string out(text.substr(0, text.find('\0')));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
  return out;
}

// RFC 5322 field name: printable ASCII but the colon.
bool IsFieldName(std::string_view name) {
  // An empty name is rejected, so "RFC-:" can never yield a header.
  if (name.empty()) return false;
  for (char c : name)
    if (c <= 0x20 || c >= 0x7F || c == ':') return false;
  return true;
}

struct TTrailerKind {
  std::string_view Prefix;  // as the line begins in the text
  std::string_view Header;
};

// The first matching prefix wins, so "\x01PATH:" must come before "\x01PATH". Otherwise the colon
// would stay in the value.
constexpr TTrailerKind kTrailers[] = {
    {"SEEN-BY:", "X-FTN-Seen-By:"},
    {"\x01PATH:", "X-FTN-Path:"},
    {"\x01PATH", "X-FTN-Path:"},
    {"\x01Via", "X-FTN-Via:"},
};

const TTrailerKind* TrailerKindOf(std::string_view line) {
  for (const TTrailerKind& kind : kTrailers)
    if (line.starts_with(kind.Prefix)) return &kind;
  return nullptr;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

int MonthOf(std::string_view abbrev) {
  for (int m = 1; m <= 12; ++m)
    if (SameText(abbrev, MonthAbbrev(m))) return m;
  return 0;
}

// FTS-0001 "dd mmm yy  hh:mm:ss", or SEAdog's "www dd mmm yy hh:mm".
std::optional<TDateTimeParts> ParseFtscDate(std::string_view text) {
  // Words are split on spaces, and reading stops at a NUL.
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\0') ++pos;
    if (pos > start) words.push_back(text.substr(start, pos - start));
    if (pos < text.size() && text[pos] == '\0') break;
  }
  // Five words means SEAdog's leading weekday, which is dropped.
  if (words.size() == 5) words.erase(words.begin());
  if (words.size() != 4) return std::nullopt;
  auto number = [](std::string_view s) {
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return -1;
      v = v * 10 + (c - '0');
    }
    return s.empty() ? -1 : v;
  };
  TDateTimeParts parts;
  parts.Day = number(words[0]);
  parts.Month = MonthOf(words[1]);
  const int year = number(words[2]);
  if (year < 0) return std::nullopt;
  // Two-digit years: FTS-0001 software wrote 80..99 for the last century.
  parts.Year = year >= 100 ? year : year >= 80 ? 1900 + year : 2000 + year;
  const std::string_view time = words[3];
  // Only hh:mm is required; the separators are not checked. "12:34" gets second 0. A bad day or
  // month word becomes -1 or 0, which is left for IsValidDate to judge.
  if (time.size() < 5) return std::nullopt;
  parts.Hour = number(time.substr(0, 2));
  parts.Minute = number(time.substr(3, 2));
  parts.Second = time.size() >= 8 ? number(time.substr(6, 2)) : 0;
  if (!IsValidDate(parts)) return std::nullopt;
  return parts;
}

}  // namespace

TCharset MessageCharset(const TKludges& kludges, const TCharset& fallback) {
  // A kludge naming an unknown charset falls through to the next name.
  for (std::string_view name : {"CHRS:", "CHARSET:", "CODEPAGE:"}) {
    const TKludge* kludge = kludges.FindByName(name);
    if (!kludge) continue;
    if (auto charset = CharsetOfKludge(kludge->GetValue())) return *charset;
  }
  return fallback;
}

TMessageRender::TMessageRender(const TStoredMessage& message, const TRenderTarget& target)
    : FMessage(message),
      FTarget(target),
      FKludges(message.Kludges),
      FSource(MessageCharset(FKludges, target.FtnCharset)),
      FClient(::ClientCharset(target.CodePage)) {
  // Lines split in the stored bytes: their ends and the trailer prefixes
  // are ASCII, the same in every charset a message may be stored in.
  const std::string_view text = message.Text;
  // One line per CR, plus one for a last line without an end.
  FLines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r')) + 1);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = LineEndFrom(text, pos);
    FLines.push_back(text.substr(pos, end - pos));
    pos = end;
    // CR, LF or CR LF after a line each count as one line end.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  // The count runs back only over trailing trailer lines. For [text, "SEEN-BY: 1/2", "\x01PATH:
  // 1/2"], FBodyCount is 1. A trailer-like line followed by body text stays in the body.
  FBodyCount = FLines.size();
  while (FBodyCount > 0 && TrailerKindOf(FLines[FBodyCount - 1])) --FBodyCount;
}

const std::vector<std::string>& TMessageRender::BodyLines() const {
  // The mutable cache is filled once; later calls return the same vector.
  if (!FBodyMade) {
    FBody.reserve(FBodyCount);
    for (std::size_t i = 0; i < FBodyCount; ++i) FBody.push_back(ToClient(FLines[i]));
    FBodyMade = true;
  }
  return FBody;
}

std::size_t TMessageRender::BodyLineCount() const { return FBodyCount; }

std::size_t TMessageRender::BodyBytes() const {
  std::size_t bytes = 0;
  // The +2 counts the CR LF that each body line is sent with.
  for (std::size_t i = 0; i < FBodyCount; ++i) bytes += ConvertedSize(FLines[i], FSource, FClient) + 2;
  return bytes;
}

std::string TMessageRender::KludgeValue(std::string_view name) const {
  const TKludge* kludge = FKludges.FindByName(name);
  return kludge ? kludge->GetValue() : std::string();
}

std::string TMessageRender::ToClient(std::string_view text) const {
  return ConvertCharset(text, FSource, FClient);
}

std::string TMessageRender::Address() const {
  // A REPLYADDR that is blank once trimmed is ignored.
  if (const TKludge* replyAddr = FKludges.FindByName("REPLYADDR:"))
    if (!TrimBlanks(replyAddr->GetValue()).empty()) return CleanHeaderText(TrimBlanks(replyAddr->GetValue()));
  const TKludge* msgid = FKludges.FindByName("MSGID:");
  // The MSGID value names the origin; the header's OrigAddress is used only when MSGID is missing
  // or empty.
  const std::string origin = msgid && !msgid->GetValue().empty() ? msgid->GetValue() : FMessage.OrigAddress;
  const std::string name = ConvertCharset(FMessage.From, FSource, charsets::Utf8);
  return LatinMailbox(name) + "@" + ExtractFTNAddr(origin, FTarget.FtnDomain);
}

std::string TMessageRender::FromValue(std::string_view fold) const {
  const std::string name = CleanHeaderText(ToClient(FMessage.From));
  return EncodeDisplayName(name, FClient, FTarget.HeadersType, fold) + " <" + Address() + ">";
}

std::string TMessageRender::SubjectValue(std::string_view fold) const {
  return EncodeHeaderText(CleanHeaderText(ToClient(FMessage.Subject)), FClient, FTarget.HeadersType, fold);
}

std::string TMessageRender::ToValue(std::string_view fold) const {
  return EncodeHeaderText(CleanHeaderText(ToClient(FMessage.To)), FClient, FTarget.HeadersType, fold);
}

std::string TMessageRender::DateValue() const {
  TDateTimeParts when = FMessage.Written;
  // The date falls back in order: the Written field, then the parsed FtscDate text, then the
  // Arrived time.
  if (!IsValidDate(when)) when = ParseFtscDate(FMessage.FtscDate).value_or(TDateTimeParts{.Year = 0});
  const bool written = IsValidDate(when);
  if (!written) when = FMessage.Arrived;
  // The author's zone is only known for the date the author wrote.
  if (const TKludge* tz = FKludges.FindByName("TZUTC:"); tz && written)
    if (auto minutes = TzutcMinutes(tz->GetValue())) return RfcDateText(when, *minutes);
  // When no date is valid, the epoch is used with zone +0000.
  if (!IsValidDate(when)) return RfcDateText(TDateTimeParts{.Year = 1970, .Month = 1, .Day = 1}, 0);
  // Without a usable TZUTC, the local offset at that moment is applied.
  return RfcDateText(when, LocalOffsetMinutes(when));
}

std::string TMessageRender::MimeHeaders() const {
  return "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=" + std::string(FClient.Mime) +
         "\r\nContent-Transfer-Encoding: 8bit\r\n";
}

std::string TMessageRender::TrailerHeaders() const {
  std::string out;
  for (std::size_t i = FBodyCount; i < FLines.size(); ++i) {
    // Trailer prefixes are ASCII, so they still match after conversion.
    const std::string line = ToClient(FLines[i]);
    const TTrailerKind* kind = TrailerKindOf(line);
    // "\x01PATH: 2/3 4/5" becomes "X-FTN-Path: 2/3 4/5".
    std::string_view value = std::string_view(line).substr(kind->Prefix.size());
    out += std::string(kind->Header) + " " + CleanHeaderText(TrimBlanks(value)) + "\r\n";
  }
  return out;
}

std::string TMessageRender::KeptHeaders(const std::vector<std::string_view>& written) const {
  std::string out;
  for (std::size_t i = 0; i < FKludges.Count(); ++i) {
    const TKludge& kludge = FKludges[i];
    const std::string& name = kludge.GetName();
    // Only names of the form "RFC-" + field + ":" qualify. "RFC-Organization:" yields the field
    // "Organization".
    if (!StartsWithText(name, "RFC-") || name.size() < 6 || name.back() != ':') continue;
    const std::string_view field = std::string_view(name).substr(4, name.size() - 5);
    if (!IsFieldName(field)) continue;
    bool own = false;
    // Names are compared with their colon and without regard to case.
    for (std::string_view w : written) own = own || SameText(std::string(field) + ":", w);
    if (own) continue;
    const std::string value = CleanHeaderText(ToClient(kludge.GetValue()));
    out += std::string(field) + ": " + EncodeHeaderText(value, FClient, FTarget.HeadersType) + "\r\n";
  }
  return out;
}
