// FTN message layouts of FTS-0001: the 190-byte stored header, the packed
// message of packets and the *.MSG file. Everything is built field by field;
// a NUL never reaches a written text, since readers take it as its end.
#include "ftn/FTNMsg.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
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
  s = s.substr(0, s.find('\0'));
  return s.substr(0, n - 1);
}

std::string WithoutNul(std::string s) {
  std::erase(s, '\0');
  return s;
}

void WriteAll(std::ostream& stream, std::string_view bytes) {
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw EgwError("Stream write error");
}

void WriteAll(std::ostream& stream, const std::vector<std::uint8_t>& bytes) {
  WriteAll(stream, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Tossers take a message for echomail only when its text begins with the
// AREA: line, so it leads even when FMPT or others were set before it.
std::string ExportAreaFirst(const TKludges& kludges) {
  const TKludge* area = kludges.FindByName("AREA:");
  if (!area || area->GetValue().empty()) return kludges.Export();
  TKludges rest = kludges;
  rest.Delete("AREA:");
  return area->GetKludgeString() + '\r' + rest.Export();
}

std::string ReadRest(std::istream& stream) {
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace

void TFTNMsgHeader::Write(TByteWriter& out) const {
  out.FixedString(FieldText(FromUserName, FromSize), FromSize);
  out.FixedString(FieldText(ToUserName, ToSize), ToSize);
  out.FixedString(FieldText(Subject, SubjSize), SubjSize);
  out.FixedString(FieldText(DateTime, DateSize), DateSize);
  for (std::uint16_t w : {TimesRead, DestNode, OrigNode, Cost, OrigNet, DestNet, DestZone,
                          OrigZone, DestPoint, OrigPoint, ReplyTo, Attr, NextReply})
    out.U16LE(w);
}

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

std::string TFTNMsgBody::GetText() const {
  std::string text;
  for (const auto& line : *this) {
    text += line;
    text += '\r';
  }
  return text;
}

void TFTNMsgBody::SetText(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  auto lines = SplitTextLines(text);
  assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

void TFTNMsgBody::SaveToStream(std::ostream& stream) const { WriteAll(stream, GetText()); }

void TFTNMsgBody::LoadFromStreamEx(std::istream& stream, std::size_t count) {
  // Read in steps: a count taken from a damaged file must not size the buffer.
  std::string text;
  char chunk[65536];
  while (text.size() < count) {
    const std::size_t want = std::min(sizeof chunk, count - text.size());
    stream.read(chunk, static_cast<std::streamsize>(want));
    text.append(chunk, static_cast<std::size_t>(stream.gcount()));
    if (static_cast<std::size_t>(stream.gcount()) != want) break;
  }
  if (text.size() != count)
    throw EgwError("Stream read error: message text needs " + std::to_string(count) +
                   " bytes, " + std::to_string(text.size()) + " read");
  SetText(text);
}

void TCustomFTNMsg::Clear() {
  Header = TFTNMsgHeader{};
  Body.clear();
}

void TCustomFTNMsg::SaveToStream(std::ostream& stream) const {
  TByteWriter out;
  Header.Write(out);
  out.Bytes(WithoutNul(Body.GetText()));
  out.U8(0);
  WriteAll(stream, out.Data());
}

std::string TCustomFTNMsg::PackedBytes() const {
  TByteWriter out;
  out.U16LE(2);
  out.U16LE(Header.OrigNode);
  out.U16LE(Header.DestNode);
  out.U16LE(Header.OrigNet);
  out.U16LE(Header.DestNet);
  out.U16LE(Header.Attr);
  out.U16LE(Header.Cost);
  out.FixedString(FieldText(Header.DateTime, TFTNMsgHeader::DateSize), TFTNMsgHeader::DateSize);
  out.CString(FieldText(Header.ToUserName, TFTNMsgHeader::ToSize));
  out.CString(FieldText(Header.FromUserName, TFTNMsgHeader::FromSize));
  out.CString(FieldText(Header.Subject, TFTNMsgHeader::SubjSize));

  std::string text = ExportAreaFirst(Kludges);
  text += Body.GetText();
  text += "--- " + TearLine + "\r";
  text += " * Origin: " + OriginText + " (" + OrigAddr.GetAs4dString() + ")\r";
  text += TrailingKludges.Export();
  out.Bytes(WithoutNul(std::move(text)));
  out.U8(0);
  const auto& d = out.Data();
  return std::string(d.begin(), d.end());
}

void TCustomFTNMsg::SaveToStreamPacked(std::ostream& stream) const {
  WriteAll(stream, PackedBytes());
}

void TCustomFTNMsg::LoadFromStream(std::istream& stream) {
  const std::string data = ReadRest(stream);
  TByteReader in(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                 "message");
  Header = TFTNMsgHeader::Read(in);
  Body.SetText(std::string_view(data).substr(TFTNMsgHeader::Size));
}

void TCustomFTNMsg::LoadFromStreamPacked(std::istream&) {
  throw EgwError("function LoadFromStreamPacked is not designed");
}

void TCustomFTNMsg::SaveToFile(const std::string& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw EgwError("Unable create file '" + path + "'");
  SaveToStream(file);
  file.close();
  if (!file) throw EgwError("Unable write file '" + path + "'");
}

void TCustomFTNMsg::LoadFromFile(const std::string& path) {
  Clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EgwError("Unable open file '" + path + "'");
  LoadFromStream(file);
}

void TCustomFTNMsg::SetOrigAddr(const TCommonAddress& addr) {
  OrigAddr = addr;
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
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", p.Day, MonthAbbrev(p.Month),
                p.Year % 100, p.Hour, p.Minute, p.Second);
  Header.DateTime = std::string(text).substr(0, 19);
}

void TCustomFTNMsg::SetFromName(std::string_view text) {
  Header.FromUserName = FieldText(text, TFTNMsgHeader::FromSize);
}

void TCustomFTNMsg::SetToName(std::string_view text) {
  Header.ToUserName = FieldText(text, TFTNMsgHeader::ToSize);
}

void TCustomFTNMsg::SetSubject(std::string_view text) {
  Header.Subject = FieldText(text, TFTNMsgHeader::SubjSize);
}

std::string TCustomFTNMsg::GetOrigin() const {
  for (auto it = Body.rbegin(); it != Body.rend(); ++it) {
    const auto pos = it->find(kOriginMarker);
    if (pos == std::string::npos) continue;
    std::string s = it->substr(std::min(it->size(), pos + kOriginMarker.size() + 1));
    // The address in parentheses at the end, with the blank before it.
    for (std::size_t i = s.size() >= 2 ? s.size() - 1 : 0; i-- > 0;) {
      if (s[i] != '(') continue;
      if (i >= 1) s.erase(i - 1, 32);
      break;
    }
    return std::string(Trim(s));
  }
  return {};
}

void TCustomFTNMsg::SetOrigin(std::string_view text) {
  const std::string line =
      std::string(kOriginMarker) + " " + std::string(text) + " (" + OrigAddr.GetAsString() + ")";
  for (auto it = Body.rbegin(); it != Body.rend(); ++it) {
    if (it->find(kOriginMarker) == std::string::npos) continue;
    *it = line;
    return;
  }
  Body.push_back(line);
}

void TCustomFTNMsg::InvalidateOldTechInfo() {
  for (auto& line : Body) {
    if (auto pos = line.find("* Origin:"); pos != std::string::npos) {
      line[pos] = '+';
    } else if (pos = line.find("--- "); pos != std::string::npos) {
      line[pos + 1] = '+';
    } else if (pos = line.find("SEEN-BY"); pos != std::string::npos) {
      line[pos + 4] = '+';
    }
  }
}
