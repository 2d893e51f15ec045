// Kludge lists keep insertion order and allow duplicate names; names compare
// without regard to case. Text is 8-bit and passed through unchanged.
#include "ftn/Kludges.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/TextCase.h"
#include "base/Trim.h"
#include "ftn/Ftnbasics.h"
#include "ftn/TextLines.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One decimal number as a scanf conversion reads it (leading white space
// skipped), without a sign, saturating at the largest 32-bit signed value as
// the address parser does.
std::optional<std::uint32_t> ScanUnsigned(std::string_view& s) {
  constexpr std::uint64_t kMax = 0x7FFFFFFF;
  std::size_t i = 0;
  while (i < s.size() && IsCSpace(s[i])) ++i;
  std::size_t start = i;
  std::uint64_t value = 0;
  while (i < s.size() && IsDigit(s[i])) {
    value = value * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (value > kMax) value = kMax;
    ++i;
  }
  if (i == start) return std::nullopt;
  s.remove_prefix(i);
  return static_cast<std::uint32_t>(value);
}

struct TFtnNumbers {
  std::uint32_t Zone = 0, Net = 0, Node = 0, Point = 0;
};

// "zone:net/node.point" read from the front of `s`, which keeps what follows;
// the fields the text does not reach stay 0, and `read` counts those it does.
TFtnNumbers ScanFtn4d(std::string_view& s, int& read) {
  TFtnNumbers n;
  std::uint32_t* fields[] = {&n.Zone, &n.Net, &n.Node, &n.Point};
  const char seps[] = {':', '/', '.'};
  read = 0;
  for (std::size_t f = 0; f < 4; ++f) {
    if (f > 0) {
      if (s.empty() || s.front() != seps[f - 1]) break;
      s.remove_prefix(1);
    }
    auto v = ScanUnsigned(s);
    if (!v) break;
    *fields[f] = *v;
    ++read;
  }
  return n;
}

TFtnNumbers ScanFtn4d(std::string_view s) {
  int read = 0;
  return ScanFtn4d(s, read);
}

// "zone:net/node" or "zone:net/node.point" and nothing else, zone and net not
// 0: the origin of nearly every MSGID. Its numbers saturate as the address
// parser's do, so it reads them without that parser.
std::optional<TFtnNumbers> PlainFtn4d(std::string_view s) {
  int read = 0;
  const TFtnNumbers n = ScanFtn4d(s, read);
  if (!s.empty() || read < 3 || n.Zone == 0 || n.Net == 0) return std::nullopt;
  return n;
}

// The next white-space-delimited word, cut at 1023 characters.
std::string NextWord(std::string_view& s) {
  constexpr std::size_t kMaxWord = 1023;
  std::size_t i = 0;
  while (i < s.size() && IsCSpace(s[i])) ++i;
  std::size_t start = i;
  while (i < s.size() && !IsCSpace(s[i])) ++i;
  std::string word(s.substr(start, std::min(i - start, kMaxWord)));
  s.remove_prefix(i);
  return word;
}

}  // namespace

TKludge::TKludge(std::string_view line) {
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) {
    FName = std::string(line);
    return;
  }
  FName = std::string(Trim(line.substr(0, blank)));
  FValue = std::string(Trim(line.substr(blank)));
}

TKludge::TKludge(std::string_view name, std::string_view value)
    : FName(Trim(name)), FValue(Trim(value)) {}

std::string TKludge::GetKludgeString() const {
  // A kludge is one line: a line end inside a value set by a caller would
  // otherwise start a line of the caller's choosing in the message text.
  std::string text = SameText(FName, "AREA:") ? FName + FValue : "\x01" + FName + " " + FValue;
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}

TCustomKludges::TCustomKludges(std::string_view text) { TCustomKludges::Import(text); }

TCustomKludges::TCustomKludges(const TCustomKludges& other) { *this = other; }

TCustomKludges& TCustomKludges::operator=(const TCustomKludges& other) {
  if (this == &other) return *this;
  FItems.clear();
  FItems.reserve(other.FItems.size());
  for (const auto& k : other.FItems) FItems.push_back(std::make_unique<TKludge>(*k));
  return *this;
}

void TCustomKludges::Import(std::string_view text) {
  // A NUL ends the block, as it ends a message text in every FTN format.
  // Each kludge starts a line: an SOH ends the line before it as a CR does.
  const std::string_view work = Trim(text.substr(0, text.find('\0')));
  FItems.clear();
  std::size_t pos = 0;
  while (pos < work.size()) {
    const std::size_t end = LineEndFrom(work, pos, true);
    Add(std::make_unique<TKludge>(work.substr(pos, end - pos)));
    pos = end;
    if (pos < work.size() && (work[pos] == '\r' || work[pos] == '\x01')) ++pos;
    if (pos < work.size() && work[pos] == '\n') ++pos;
  }
}

std::string TCustomKludges::Export() const {
  std::string out;
  for (const auto& k : FItems) {
    if (k->GetValue().empty()) continue;
    out += k->GetKludgeString();
    out += '\r';
  }
  return out;
}

void TCustomKludges::Add(std::unique_ptr<TKludge> kludge) { FItems.push_back(std::move(kludge)); }

void TCustomKludges::Delete(std::string_view name) {
  std::erase_if(FItems, [&](const auto& k) { return SameText(k->GetName(), name); });
}

void TCustomKludges::SaveToStream(std::ostream& stream) const {
  for (const auto& k : FItems) {
    if (k->GetValue().empty()) continue;
    const std::string line = k->GetKludgeString() + '\r';
    stream.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
}

TKludge& TCustomKludges::KludgeByName(std::string_view name) {
  for (auto& k : FItems)
    if (SameText(k->GetName(), name)) return *k;
  FItems.push_back(std::make_unique<TKludge>(name, ""));
  return *FItems.back();
}

const TKludge* TCustomKludges::FindByName(std::string_view name) const {
  for (const auto& k : FItems)
    if (SameText(k->GetName(), name)) return k.get();
  return nullptr;
}

std::string MSGID2MessageId(std::string_view msgid, std::string_view ftnDomain) {
  std::string_view rest = msgid;
  const std::string origin = NextWord(rest);
  const std::string serial = NextWord(rest);
  std::string result = "<";
  result.reserve(64 + ftnDomain.size());
  result += serial;
  result += '@';
  if (const std::optional<TFtnNumbers> n = PlainFtn4d(origin)) {
    AppendFtnRfcHost(result, n->Zone, n->Net, n->Node, n->Point);
    result += '.';
    result += ftnDomain;
    return result + ">";
  }
  TCommonAddress addr(origin);
  result += addr.GetAsRFCString();
  if (addr.HasFtnNumbers() && addr.Domain.empty()) {
    result += '.';
    result += ftnDomain;
  }
  return result + ">";
}

std::string ExtractFTNAddr(std::string_view text, std::string_view ftnDomain) {
  if (text.empty() || !IsDigit(text.front())) return {};
  const TFtnNumbers n = ScanFtn4d(text);
  if (n.Zone == 0 || n.Net == 0) return {};
  std::string host;
  host.reserve(48 + ftnDomain.size());
  AppendFtnRfcHost(host, n.Zone, n.Net, n.Node, n.Point);
  host += '.';
  host += ftnDomain;
  return host;
}

std::string KludgeValue(std::string_view text, std::string_view name) {
  text = text.substr(0, text.find('\0'));
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = LineEndFrom(text, pos, true);
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    const std::size_t blank = line.find(' ');
    const std::string_view lineName = blank == std::string_view::npos ? line : Trim(line.substr(0, blank));
    if (line.empty() || !SameText(lineName, name)) continue;
    return blank == std::string_view::npos ? std::string() : std::string(Trim(line.substr(blank)));
  }
  return {};
}

std::string MailboxName(std::string_view name) {
  std::string out(Trim(name));
  for (auto& c : out)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
  return out;
}
