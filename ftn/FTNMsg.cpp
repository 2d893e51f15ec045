// FTN message layouts of FTS-0001: the 190-byte stored header, the packed
// message of packets and the *.MSG file. Everything is built field by field;
// a NUL never reaches a written text, since readers take it as its end.
#include "ftn/FTNMsg.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "base/Trim.h"
#include "base/gwError.h"
#include "ftn/ByteReader.h"
#include "ftn/ByteWriter.h"
#include "ftn/TextLines.h"

namespace {

constexpr std::string_view kOriginMarker = " * Origin:";

// What a fixed field of n bytes can carry: up to the first NUL, at most n-1 bytes.
std::string_view FieldText(std::string_view s, std::size_t n) {
  // FieldText("Bob\0junk", 36) gives "Bob", and a 40-byte name keeps 35 bytes, so FixedString
  // always pads with at least one NUL and CString's terminator ends a field of at most n bytes.
  s = s.substr(0, s.find('\0'));
  return s.substr(0, n - 1);
}

// Kludge text and the tail of a packed message go through this, because there a NUL ends the text.
std::string WithoutNul(std::string s) {
  std::erase(s, '\0');
  return s;
}

void WriteAll(std::ostream& stream, std::string_view bytes) {
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A stream left in a failed state raises EgwError at once, so a short write is reported at the
  // call that made it.
  if (!stream) throw EgwError("Stream write error");
}

void WriteAll(std::ostream& stream, const std::vector<std::uint8_t>& bytes) {
  WriteAll(stream, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Tossers take a message for echomail only when its text begins with the
// AREA: line, so it leads even when FMPT or others were set before it.
std::string ExportAreaFirst(const TKludges& kludges) {
  const TKludge* area = kludges.FindByName("AREA:");
  // An AREA: kludge with an empty value counts as absent, and the kludges go out in their own
  // order.
  if (!area || area->GetValue().empty()) return kludges.Export();
  // A copy is edited so the message's own kludges keep their order; the AREA: line goes first with
  // its CR, then the rest.
  TKludges rest = kludges;
  rest.Delete("AREA:");
  return area->GetKludgeString() + '\r' + rest.Export();
}

std::string ReadRest(std::istream& stream) {
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace

// Order and widths follow the 190-byte layout: text fields of 36, 36, 72 and 20 bytes (164) and
// thirteen 16-bit words (26); Read must keep the same order.
void TFTNMsgHeader::Write(TByteWriter& out) const {
  out.FixedString(FieldText(FromUserName, FromSize), FromSize);
  out.FixedString(FieldText(ToUserName, ToSize), ToSize);
  out.FixedString(FieldText(Subject, SubjSize), SubjSize);
  out.FixedString(FieldText(DateTime, DateSize), DateSize);
  for (std::uint16_t w : {TimesRead, DestNode, OrigNode, Cost, OrigNet, DestNet, DestZone,
                          OrigZone, DestPoint, OrigPoint, ReplyTo, Attr, NextReply})
    out.U16LE(w);
}

// A buffer shorter than 190 bytes makes the reader throw EgwError naming the field where it ran
// out.
TFTNMsgHeader TFTNMsgHeader::Read(TByteReader& in) {
  TFTNMsgHeader h;
  h.FromUserName = in.FixedString(FromSize, "from name");
  h.ToUserName = in.FixedString(ToSize, "to name");
  h.Subject = in.FixedString(SubjSize, "subject");
  h.DateTime = in.FixedString(DateSize, "date");
  h.TimesRead = in.U16LE("times read");
  h.DestNode = in.U16LE("destination node");
  h.OrigNode = in.U16LE("origin node");
  h.Cost = in.U16LE("cost");
  h.OrigNet = in.U16LE("origin net");
  h.DestNet = in.U16LE("destination net");
  h.DestZone = in.U16LE("destination zone");
  h.OrigZone = in.U16LE("origin zone");
  h.DestPoint = in.U16LE("destination point");
  h.OrigPoint = in.U16LE("origin point");
  h.ReplyTo = in.U16LE("reply to");
  h.Attr = in.U16LE("attributes");
  h.NextReply = in.U16LE("next reply");
  return h;
}

namespace {

// Line ends made CR in place: CR, LF and CR LF each end a line.
void MakeLineEndsCr(std::string& text) {
  // Compacts in place with w trailing i: the LF of a CR LF pair is dropped and another LF becomes
  // CR, so "a\r\nb\nc" (six bytes) becomes "a\rb\rc" (five).
  std::size_t w = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' && i > 0 && text[i - 1] == '\r') continue;
    text[w++] = c == '\n' ? '\r' : c;
  }
  text.resize(w);
}

}  // namespace

TFTNMsgBody::TFTNMsgBody(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) AddLine(line);
}

// Cutting at the NUL before copying means only the part that is kept gets copied.
void TFTNMsgBody::SetText(std::string_view text) { SetText(std::string(text.substr(0, text.find('\0')))); }

void TFTNMsgBody::SetText(std::string&& text) {
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  MakeLineEndsCr(text);
  // Only a non-empty text gets a final CR, so an empty text stays at zero lines, while "a\rb"
  // becomes "a\rb\r", two lines.
  if (!text.empty() && text.back() != '\r') text += '\r';
  FText = std::move(text);
}

// Counting CRs gives the line count because every setter ends the text with one.
std::size_t TFTNMsgBody::size() const { return static_cast<std::size_t>(std::count(FText.begin(), FText.end(), '\r')); }

std::vector<std::string> TFTNMsgBody::Lines() const { return SplitTextLines(FText); }

// Unlike SetText, a NUL is removed rather than ending the line, and the CR is added even to an
// empty line, which gives a blank line.
void TFTNMsgBody::AddLine(std::string_view line) {
  std::string text(line);
  std::erase(text, '\0');
  MakeLineEndsCr(text);
  FText += text;
  FText += '\r';
}

void TFTNMsgBody::Prepend(std::initializer_list<std::string_view> lines) {
  // The list constructor gives the new lines the same NUL and line-end handling as AddLine before
  // they are put in front.
  TFTNMsgBody front(lines);
  FText.insert(0, front.FText);
}

// Searches from the end for the marker, then widens to the CR before it (or the text start) and
// the CR after it; begin is the line's first byte and end is its CR, which ReplaceRange keeps.
bool TFTNMsgBody::FindLastLineWith(std::string_view marker, std::size_t& begin, std::size_t& end) const {
  const std::size_t at = FText.rfind(marker);
  if (at == std::string::npos) return false;
  // When the marker starts the text, at - 1 would wrap around, so the line simply begins at 0.
  const std::size_t cr = at == 0 ? std::string::npos : FText.rfind('\r', at - 1);
  begin = cr == std::string::npos ? 0 : cr + 1;
  end = FText.find('\r', at);
  return true;
}

void TFTNMsgBody::ReplaceRange(std::size_t begin, std::size_t end, std::string_view line) {
  std::string text(line);
  std::erase(text, '\0');
  // Only the bytes of the line are replaced; the CR at end stays, so the line remains ended.
  FText.replace(begin, end - begin, text);
}

void TFTNMsgBody::SaveToStream(std::ostream& stream) const { WriteAll(stream, FText); }

void TFTNMsgBody::LoadFromStreamEx(std::istream& stream, std::size_t count) {
  // Read in steps: a count taken from a damaged file must not size the buffer.
  std::string text;
  // Each read is bounded by this 64 KiB chunk, not by count.
  char chunk[65536];
  while (text.size() < count) {
    const std::size_t want = std::min(sizeof chunk, count - text.size());
    stream.read(chunk, static_cast<std::streamsize>(want));
    text.append(chunk, static_cast<std::size_t>(stream.gcount()));
    // A short read means the stream ended; the check after the loop turns it into an error giving
    // the bytes wanted and the bytes read.
    if (static_cast<std::size_t>(stream.gcount()) != want) break;
  }
  if (text.size() != count)
    throw EgwError("Stream read error: message text needs " + std::to_string(count) +
                   " bytes, " + std::to_string(text.size()) + " read");
  SetText(std::move(text));
}

void TCustomFTNMsg::Clear() {
  Header = TFTNMsgHeader{};
  Body.clear();
}

// Stored form: the 190 header bytes, then the text, then one NUL.
void TCustomFTNMsg::SaveToStream(std::ostream& stream) const {
  TByteWriter out;
  Header.Write(out);
  WriteAll(stream, out.Data());
  // The text holds no NUL: the terminator is the only one.
  WriteAll(stream, Body.Text());
  WriteAll(stream, std::string_view("\0", 1));
}

void TCustomFTNMsg::WritePacked(const std::function<void(std::string_view)>& out) const {
  TByteWriter head;
  // The packed header begins with the message type word 2, then node, net, attribute and cost
  // words, the 20-byte date padded with NULs, and NUL-terminated to, from and subject.
  head.U16LE(2);
  head.U16LE(Header.OrigNode);
  head.U16LE(Header.DestNode);
  head.U16LE(Header.OrigNet);
  head.U16LE(Header.DestNet);
  head.U16LE(Header.Attr);
  head.U16LE(Header.Cost);
  head.FixedString(FieldText(Header.DateTime, TFTNMsgHeader::DateSize), TFTNMsgHeader::DateSize);
  head.CString(FieldText(Header.ToUserName, TFTNMsgHeader::ToSize));
  head.CString(FieldText(Header.FromUserName, TFTNMsgHeader::FromSize));
  head.CString(FieldText(Header.Subject, TFTNMsgHeader::SubjSize));
  // The kludge block starts the text right after the subject, with the AREA: line first.
  head.Bytes(WithoutNul(ExportAreaFirst(Kludges)));
  const auto& bytes = head.Data();
  out(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // The text holds no NUL and goes out as it stands, however big.
  out(Body.Text());
  // Tear and origin lines follow the body, with the origin giving OrigAddr in 4D form, and the
  // trailing kludges come after them; the tail loses its NULs and then gets one NUL, which ends
  // the packed message.
  std::string tail = "--- " + TearLine + "\r";
  tail += " * Origin: " + OriginText + " (" + OrigAddr.GetAs4dString() + ")\r";
  tail += TrailingKludges.Export();
  tail = WithoutNul(std::move(tail));
  tail += '\0';
  out(tail);
}

// Gathers every piece into one string; SaveToStreamPacked and the packet writer's Append pass the
// pieces on without this copy.
std::string TCustomFTNMsg::PackedBytes() const {
  std::string bytes;
  WritePacked([&bytes](std::string_view piece) { bytes += piece; });
  return bytes;
}

void TCustomFTNMsg::SaveToStreamPacked(std::ostream& stream) const {
  WritePacked([&stream](std::string_view piece) { WriteAll(stream, piece); });
}

void TCustomFTNMsg::LoadFromStream(std::istream& stream) {
  // The whole stream is read first; the header decodes from the first 190 bytes and the rest
  // becomes the body, cut at its first NUL by SetText.
  const std::string data = ReadRest(stream);
  TByteReader in(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                 "message");
  Header = TFTNMsgHeader::Read(in);
  // This substr is in range, since Read has already thrown if fewer than 190 bytes were there.
  Body.SetText(std::string_view(data).substr(TFTNMsgHeader::Size));
}

void TCustomFTNMsg::LoadFromStreamPacked(std::istream&) {
  throw EgwError("function LoadFromStreamPacked is not designed");
}

void TCustomFTNMsg::SaveToFile(const std::string& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw EgwError("Unable create file '" + path + "'");
  SaveToStream(file);
  // close() flushes, so a write that fails only on flush is still caught by the check after it.
  file.close();
  if (!file) throw EgwError("Unable write file '" + path + "'");
}

void TCustomFTNMsg::LoadFromFile(const std::string& path) {
  // Clearing first means an open failure leaves the header and body empty; kludges, addresses and
  // origin text stay as Clear leaves them.
  Clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EgwError("Unable open file '" + path + "'");
  LoadFromStream(file);
}

void TCustomFTNMsg::SetOrigAddr(const TCommonAddress& addr) {
  OrigAddr = addr;
  // Node and net are cut to 16 bits; the header's zone and point words are not set here, and point
  // 0 leaves any existing FMPT kludge as it was.
  Header.OrigNode = static_cast<std::uint16_t>(addr.Node);
  Header.OrigNet = static_cast<std::uint16_t>(addr.Net);
  if (addr.Point != 0) Kludges.KludgeByName("FMPT").SetValue(std::to_string(addr.Point));
}

void TCustomFTNMsg::SetDestAddr(const TCommonAddress& addr) {
  DestAddr = addr;
  Header.DestNode = static_cast<std::uint16_t>(addr.Node);
  Header.DestNet = static_cast<std::uint16_t>(addr.Net);
  if (addr.Point != 0) Kludges.KludgeByName("TOPT").SetValue(std::to_string(addr.Point));
}

void TCustomFTNMsg::SetOrigTime(TDateTime value) {
  OrigTime = value;
  const TDateTimeParts p = DecodeDateTime(value);
  char text[32];
  // Two-digit day, month abbreviation, two-digit year, two blanks and the time; with a
  // three-letter abbreviation that is 19 characters, the most substr keeps, which leaves the
  // 20-byte date field its NUL.
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", p.Day, MonthAbbrev(p.Month),
                p.Year % 100, p.Hour, p.Minute, p.Second);
  Header.DateTime = std::string(text).substr(0, 19);
}

void TCustomFTNMsg::SetFromName(std::string_view text) {
  // Text is stored already cut to at most 35 bytes and up to any NUL, so the getters return
  // exactly what will be written.
  Header.FromUserName = FieldText(text, TFTNMsgHeader::FromSize);
}

void TCustomFTNMsg::SetToName(std::string_view text) {
  Header.ToUserName = FieldText(text, TFTNMsgHeader::ToSize);
}

void TCustomFTNMsg::SetSubject(std::string_view text) {
  Header.Subject = FieldText(text, TFTNMsgHeader::SubjSize);
}

std::string TCustomFTNMsg::GetOrigin() const {
  std::size_t begin = 0, end = 0;
  if (!Body.FindLastLineWith(kOriginMarker, begin, end)) return {};
  const std::string_view line = std::string_view(Body.Text()).substr(begin, end - begin);
  const std::size_t pos = line.find(kOriginMarker);
  // Skips the marker and the one blank after it.
  std::string s(line.substr(std::min(line.size(), pos + kOriginMarker.size() + 1)));
  // The address in parentheses at the end, with the blank before it.
  for (std::size_t i = s.size() >= 2 ? s.size() - 1 : 0; i-- > 0;) {
    if (s[i] != '(') continue;
    if (i >= 1) s.erase(i - 1, 32);
    break;
  }
  return std::string(Trim(s));
}

void TCustomFTNMsg::SetOrigin(std::string_view text) {
  // The line is built from OrigAddr, so SetOrigAddr has to come first for the right address to
  // appear.
  const std::string line =
      std::string(kOriginMarker) + " " + std::string(text) + " (" + OrigAddr.GetAsString() + ")";
  std::size_t begin = 0, end = 0;
  // The last origin line is replaced in place and keeps its CR; without one, a new line is
  // appended.
  if (Body.FindLastLineWith(kOriginMarker, begin, end))
    Body.ReplaceRange(begin, end, line);
  else
    Body.AddLine(line);
}

void TCustomFTNMsg::InvalidateOldTechInfo() {
  // For each line, only the first kind that matches is changed: "* Origin:" has its '*' made '+',
  // "--- " becomes "-+- ", and "SEEN-BY" becomes "SEEN+BY". Sizes stay the same, as EditLines
  // requires, and the tear and origin lines WritePacked adds later are not touched.
  Body.EditLines([](std::span<char> bytes) {
    const std::string_view line(bytes.data(), bytes.size());
    if (auto pos = line.find("* Origin:"); pos != std::string_view::npos) {
      bytes[pos] = '+';
    } else if (pos = line.find("--- "); pos != std::string_view::npos) {
      bytes[pos + 1] = '+';
    } else if (pos = line.find("SEEN-BY"); pos != std::string_view::npos) {
      bytes[pos + 4] = '+';
    }
  });
}
