// Test-only JAM builder: base header, message headers with subfields, index
// and texts, each field open to a lie (lengths, offsets, counts, deleted bits,
// CRCs) so a test states the one damage it is about.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ftn/ByteWriter.h"
#include "support/TestSupport.h"

namespace mgtest {

struct TJamSubfield {
  std::uint16_t Id;
  std::string Data;
  std::optional<std::uint32_t> LenOverride = {};
};

struct TJamTestMsg {
  std::vector<TJamSubfield> Subfields;
  std::string Text;
  std::uint32_t DateWritten = 1700000000;
  std::uint32_t DateReceived = 1700000100;
  std::uint32_t Attr = 0;
  std::optional<std::uint32_t> MsgNum;        // default: base number + position
  std::uint32_t IndexCrc = 0x5A5A1234;          // a recipient CRC; tests never rely on its value
  std::optional<std::uint32_t> IndexOffset;   // lie about where the header is
  std::optional<std::uint32_t> SubLenOverride;
  std::optional<std::uint32_t> TextOffsetOverride;
  std::optional<std::uint32_t> TextLenOverride;
};

inline TJamTestMsg JamEcho(std::string from, std::string to, std::string subj, std::string msgid, std::string text) {
  TJamTestMsg m;
  m.Subfields = {{0, "2:5020/1.3"}, {2, std::move(from)}, {3, std::move(to)}, {6, std::move(subj)}};
  if (!msgid.empty()) m.Subfields.push_back({4, std::move(msgid)});
  m.Text = std::move(text);
  return m;
}

class TJamBuilder {
public:
  std::vector<TJamTestMsg> Messages;
  std::uint32_t BaseMsgNum = 1;
  std::optional<std::uint32_t> ActiveCount;  // default: the live messages
  std::vector<std::array<std::uint32_t, 2>> ExtraIndexEntries;
  std::size_t HeaderFileSize = 1024;  // cut below 1024 to break the base header

  std::vector<std::uint8_t> Jhr, Jdx, Jdt;

  // Builds and writes stem.jhr, .jdx and .jdt.
  void WriteBase(const std::string& stem) {
    Build();
    WriteFile(stem + ".jhr", Jhr);
    WriteFile(stem + ".jdx", Jdx);
    WriteFile(stem + ".jdt", Jdt);
  }

  void Build() {
    TByteWriter hdr, idx;
    std::string jdt;
    std::uint32_t live = 0;
    for (const auto& m : Messages) live += (m.Attr & 0x80000000u) ? 0 : 1;
    hdr.Bytes(std::string_view("JAM\0", 4));
    hdr.U32LE(1700000000);
    hdr.U32LE(1);
    hdr.U32LE(ActiveCount.value_or(live));
    hdr.U32LE(0xFFFFFFFF);
    hdr.U32LE(BaseMsgNum);
    hdr.Zeros(1024 - hdr.Size());
    for (std::size_t i = 0; i < Messages.size(); ++i) {
      const auto& m = Messages[i];
      TByteWriter subs;
      for (const auto& s : m.Subfields) {
        subs.U16LE(s.Id);
        subs.U16LE(0);
        subs.U32LE(s.LenOverride.value_or(static_cast<std::uint32_t>(s.Data.size())));
        subs.Bytes(s.Data);
      }
      const auto offset = static_cast<std::uint32_t>(hdr.Size());
      idx.U32LE(m.IndexCrc);
      idx.U32LE(m.IndexOffset.value_or(offset));
      hdr.Bytes(std::string_view("JAM\0", 4));
      hdr.U16LE(1);
      hdr.U16LE(0);
      hdr.U32LE(m.SubLenOverride.value_or(static_cast<std::uint32_t>(subs.Size())));
      hdr.U32LE(0);           // times read
      hdr.U32LE(0xDEADBEEF);  // MSGID CRC, as garbage as crashmail leaves it
      hdr.U32LE(0xDEADBEEF);  // REPLY CRC
      hdr.U32LE(0);
      hdr.U32LE(0);
      hdr.U32LE(0);
      hdr.U32LE(m.DateWritten);
      hdr.U32LE(m.DateReceived);
      hdr.U32LE(m.DateReceived);
      hdr.U32LE(m.MsgNum.value_or(BaseMsgNum + static_cast<std::uint32_t>(i)));
      hdr.U32LE(m.Attr);
      hdr.U32LE(0);
      hdr.U32LE(m.TextOffsetOverride.value_or(static_cast<std::uint32_t>(jdt.size())));
      hdr.U32LE(m.TextLenOverride.value_or(static_cast<std::uint32_t>(m.Text.size())));
      hdr.U32LE(0xFFFFFFFF);
      hdr.U32LE(0);
      hdr.Bytes(std::string_view(reinterpret_cast<const char*>(subs.Data().data()), subs.Size()));
      jdt += m.Text;
    }
    for (const auto& e : ExtraIndexEntries) {
      idx.U32LE(e[0]);
      idx.U32LE(e[1]);
    }
    Jhr = hdr.Data();
    if (HeaderFileSize < 1024) Jhr.resize(HeaderFileSize);
    Jdx = idx.Data();
    Jdt.assign(jdt.begin(), jdt.end());
  }
};

}  // namespace mgtest
