/*
 * Turns address text into TCommonAddress fields and renders it back out. SetAsString first takes a
 * personal name from "Name <addr>" or "addr (Name)". A ':' in what remains marks an FTN address,
 * which TScanner reads as zone:net/node.point. Any other text is read as user@host, and the host
 * is taken as FTN only if the pP.fN.nN.zZ.domain form yields a nonzero zone and net. The renderers
 * pick the FTN or RFC form from HasFtnNumbers, and GetAsFTSStruct narrows the numbers to the
 * 16-bit record.
 */
#include "ftn/Ftnbasics.h"

#include "base/Trim.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace {

// Space plus tab, LF, VT, FF and CR, the C-locale white space set.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A bounded stand-in for a scanf format made of literal bytes and unsigned
// numbers: each number skips leading white space, needs one digit, and
// saturates instead of overflowing. Returns false at the first mismatch,
// leaving the numbers read so far assigned.
class TScanner {
public:
  explicit TScanner(std::string_view text) : FText(text) {}

  bool Literal(char c) {
    if (FPos >= FText.size() || FText[FPos] != c) return false;
    ++FPos;
    return true;
  }

  // The 64-bit accumulator is clamped after every digit, so it never exceeds 2147483647*10+9. For
  // example, "  99999999999" yields 2147483647 and consumes every digit.
  bool Number(std::int32_t& out) {
    std::size_t p = FPos;
    while (p < FText.size() && IsSpace(FText[p])) ++p;
    if (p >= FText.size() || !IsDigit(FText[p])) return false;
    std::int64_t value = 0;
    for (; p < FText.size() && IsDigit(FText[p]); ++p) {
      value = value * 10 + (FText[p] - '0');
      if (value > std::numeric_limits<std::int32_t>::max())
        value = std::numeric_limits<std::int32_t>::max();
    }
    out = static_cast<std::int32_t>(value);
    FPos = p;
    return true;
  }

  // "%255s": white space skipped, then up to max bytes that are not white space.
  bool Word(std::string& out, std::size_t max) {
    std::size_t p = FPos;
    while (p < FText.size() && IsSpace(FText[p])) ++p;
    std::size_t start = p;
    while (p < FText.size() && !IsSpace(FText[p]) && p - start < max) ++p;
    if (p == start) return false;
    out.assign(FText.substr(start, p - start));
    FPos = p;
    return true;
  }

private:
  std::string_view FText;
  std::size_t FPos = 0;
};

// Every byte outside ASCII letters and digits, 8-bit bytes included, becomes '_'. For example,
// "Joe Bloggs" becomes "Joe_Bloggs".
std::string NameForRfc(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    auto b = static_cast<std::uint8_t>(c);
    bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (!alnum) c = '_';
  }
  return out;
}

}  // namespace

TCommonAddress::TCommonAddress(int zone, int net, int node, int point, std::string_view name,
                               std::string_view domain)
    : Name(name), Domain(domain), Zone(zone), Net(net), Node(node), Point(point), IsFTN(true) {}

void TCommonAddress::Clear() {
  Name.clear();
  Host.clear();
  User.clear();
  Domain.clear();
  Zone = Net = Node = Point = 0;
}

void TCommonAddress::SetAsString(std::string_view text) {
  Clear();
  if (text.empty()) return;

  std::string_view work = text;
  // For example, "Joe <2:5020/1.3>" gives Name "Joe " and work "2:5020/1.3". The trailing blank
  // goes at the trims below.
  if (auto lt = work.find('<'); lt != std::string_view::npos) {
    Name.assign(work.substr(0, lt));
    work = work.substr(lt + 1);
    if (auto gt = work.find('>'); gt != std::string_view::npos) work = work.substr(0, gt);
  }
  // This runs after the angle form, so a parenthesised name replaces one taken before '<'. For
  // example, "u@h (Joe)" gives Name "Joe" and work "u@h".
  if (auto paren = work.find(" ("); paren != std::string_view::npos) {
    std::string_view inner = work.substr(paren + 2);
    Name.assign(inner.substr(0, inner.find(')')));
    work = work.substr(0, paren);
  }

  IsFTN = work.find(':') != std::string_view::npos;
  auto at = work.find('@');
  if (IsFTN) {
    TScanner scan(work);
    (void)(scan.Number(Zone) && scan.Literal(':') && scan.Number(Net) && scan.Literal('/') &&
           scan.Number(Node) && scan.Literal('.') && scan.Number(Point));
    if (at != std::string_view::npos) Domain.assign(work.substr(at + 1));
  } else {
    if (at != std::string_view::npos) {
      User.assign(work.substr(0, at));
      work = work.substr(at + 1);
    }
    // Only the full form with the point label is taken as an FTN host name.
    std::string domain;
    // For example, "p3.f100.n5020.z2.fidonet.org" gives Point 3, Node 100, Net 5020, Zone 2 and
    // domain "fidonet.org".
    if (work.size() > 2 && work[0] == 'p' && IsDigit(work[1])) {
      TScanner scan(work);
      (void)(scan.Literal('p') && scan.Number(Point) && scan.Literal('.') && scan.Literal('f') &&
             scan.Number(Node) && scan.Literal('.') && scan.Literal('n') && scan.Number(Net) &&
             scan.Literal('.') && scan.Literal('z') && scan.Number(Zone) && scan.Literal('.') &&
             scan.Word(domain, 255));
    }
    // Clear zeroed Zone and Net, so only a p-form parse that reached the zone turns the host into
    // an FTN address. Otherwise the whole text stays the host.
    if (Zone != 0 && Net != 0) {
      IsFTN = true;
      Domain = domain;
      Host = domain;
    } else {
      Host.assign(work);
    }
  }

  Name = std::string(Trim(Name));
  // The first and last bytes are dropped whatever the last one is, so "\"Joe\"" gives "Joe" and a
  // lone quote gives "".
  if (!Name.empty() && Name.front() == '"')
    Name = Name.size() >= 2 ? Name.substr(1, Name.size() - 2) : std::string();
  Host = std::string(Trim(Host));
  User = std::string(Trim(User));
  Domain = std::string(Trim(Domain));
}

std::string TCommonAddress::GetAsString() const {
  return HasFtnNumbers() ? GetAs5dString() : GetAsRFCString();
}

std::string TCommonAddress::GetAs4dString() const {
  std::string s = std::to_string(Zone) + ":" + std::to_string(Net) + "/" + std::to_string(Node);
  if (Point != 0) s += "." + std::to_string(Point);
  return s;
}

std::string TCommonAddress::GetAs5dString() const {
  std::string s = GetAs4dString();
  if (!Domain.empty()) s += "@" + Domain;
  return s;
}

void AppendFtnRfcHost(std::string& out, std::uint32_t zone, std::uint32_t net, std::uint32_t node,
                      std::uint32_t point) {
  // Each part takes a separator, a letter and at most 10 digits, so 4 × 12 bytes always suffice.
  char text[4 * 12];
  char* end = text;
  const std::pair<char, std::uint32_t> parts[] = {{'p', point}, {'f', node}, {'n', net}, {'z', zone}};
  for (const auto& [letter, value] : parts) {
    if (end != text) *end++ = '.';
    *end++ = letter;
    end = std::to_chars(end, text + sizeof text, value).ptr;
  }
  out.append(text, end);
}

std::string TCommonAddress::GetAsRFCString() const {
  // The casts turn negative fields into large unsigned numbers instead of printing a minus sign.
  auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
  std::string s;
  if (HasFtnNumbers()) {
    if (!Name.empty()) s = NameForRfc(Name) + "@";
    AppendFtnRfcHost(s, u(Zone), u(Net), u(Node), u(Point));
    if (!Domain.empty()) s += "." + Domain;
  } else {
    if (!User.empty()) {
      s = User;
      if (!Host.empty()) s += "@";
    }
    s += Host;
  }
  // In the FTN form the name therefore appears twice: mangled as the local part and as written in
  // the parentheses.
  if (!Name.empty()) s += " (" + Name + ")";
  return s;
}

void TCommonAddress::SetAsFTSStruct(const TNetAddr& addr) {
  Zone = addr.Zone;
  Net = addr.Net;
  Node = addr.Node;
  Point = addr.Point;
  Host.clear();
  User.clear();
  IsFTN = true;
}

TNetAddr TCommonAddress::GetAsFTSStruct() const {
  // Only the low 16 bits are kept, so 70000 becomes 4464.
  auto w = [](std::int32_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); };
  return TNetAddr{w(Zone), w(Net), w(Node), w(Point)};
}
