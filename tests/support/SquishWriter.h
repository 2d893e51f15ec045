// Test-only Squish writer: base header, index and a frame chain laid out as
// real bases are (gaps between frames, free frames, index entries beyond the
// header's count, non-consecutive UMSGIDs), with knobs to break one field.
// Shared by the unit tests, the fuzz seeds and the benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ftn/ByteWriter.h"
#include "support/TestSupport.h"

namespace mgtest {

struct TSquishTestMsg {
  std::uint32_t Attr = 0;
  std::string From = "Sender Name";
  std::string To = "All";
  std::string Subj = "Subject";
  std::array<std::uint16_t, 4> Orig{2, 5020, 1, 0};
  std::array<std::uint16_t, 4> Dest{2, 5020, 9999, 0};
  std::uint16_t WrittenDate = 0, WrittenTime = 0, ArrivedDate = 0, ArrivedTime = 0;
  std::int16_t UtcOffs = 0;
  std::uint32_t ReplyTo = 0;
  std::array<std::uint32_t, 10> Replies{};
  std::string FtscDate = "01 Jan 24  12:00:00";
  std::string Control;  // ^A-joined kludges, as Squish stores them
  std::string Text;
  std::optional<std::uint32_t> UMsgId;  // default: next of the base
  // Damage knobs: lie about lengths in the frame header.
  std::optional<std::uint32_t> MsgLenOverride;
  std::optional<std::uint32_t> CtrlLenOverride;
};

inline std::uint16_t DosDate(int y, int m, int d) { return static_cast<std::uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
inline std::uint16_t DosTime(int h, int mi, int s) { return static_cast<std::uint16_t>((h << 11) | (mi << 5) | (s / 2)); }

inline std::uint32_t SquishNameHash(const std::string& name) {
  std::uint32_t hash = 0;
  for (unsigned char c : name) {
    hash = (hash << 4) + static_cast<std::uint32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (std::uint32_t g = hash & 0xF0000000u) hash |= g | (g >> 24);
  }
  return hash & 0x7FFFFFFFu;
}

class TSquishWriter {
public:
  std::vector<TSquishTestMsg> Messages;
  std::uint32_t GapBetweenFrames = 0;  // junk bytes between frames, as after relocation
  std::uint32_t FrameSlack = 0;        // unused bytes at the end of each frame
  int FreeFrameAfter = -1;             // a free frame follows message k
  std::optional<std::uint32_t> HeaderCount;        // default: the number of messages
  std::vector<std::array<std::uint32_t, 3>> ExtraIndexEntries;  // fillers left by deletions
  std::optional<std::size_t> IndexEntriesWritten;  // cut the index short
  std::optional<std::uint16_t> FrameHeaderSizeField;
  std::uint32_t FirstUMsgId = 1;

  std::vector<std::uint32_t> FrameOffsets;  // filled by Build
  std::vector<std::uint8_t> Sqd, Sqi;

  // Builds and writes stem.sqd and stem.sqi.
  void WriteBase(const std::string& stem) {
    Build();
    WriteFile(stem + ".sqd", Sqd);
    WriteFile(stem + ".sqi", Sqi);
  }

  void Build() {
    TByteWriter body;
    FrameOffsets.clear();
    std::vector<std::array<std::uint32_t, 3>> index;
    std::uint32_t umsgid = FirstUMsgId;
    std::uint32_t pos = 256;
    std::uint32_t freeOffset = 0;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> frames;  // offset, bytes
    for (std::size_t i = 0; i < Messages.size(); ++i) {
      const auto& m = Messages[i];
      pos += i ? GapBetweenFrames : 0;
      const std::uint32_t id = m.UMsgId.value_or(umsgid);
      umsgid = id + 1;
      FrameOffsets.push_back(pos);
      index.push_back({pos, id, SquishNameHash(m.To)});
      auto frame = MessageFrame(m);
      frames.push_back({pos, frame});
      pos += static_cast<std::uint32_t>(frame.size());
      if (static_cast<int>(i) == FreeFrameAfter) {
        freeOffset = pos;
        TByteWriter f;
        f.U32LE(0xAFAE4453);
        f.U32LE(0);
        f.U32LE(0);
        f.U32LE(100);
        f.U32LE(0);
        f.U32LE(0);
        f.U16LE(1);
        f.U16LE(0);
        f.Zeros(100);
        frames.push_back({pos, f.Data()});
        pos += static_cast<std::uint32_t>(f.Size());
      }
    }
    // Link the message frames; free frames are chained apart.
    for (std::size_t i = 0; i < FrameOffsets.size(); ++i) {
      for (auto& fr : frames)
        if (fr.first == FrameOffsets[i]) {
          PutU32(fr.second, 4, i + 1 < FrameOffsets.size() ? FrameOffsets[i + 1] : 0);
          PutU32(fr.second, 8, i ? FrameOffsets[i - 1] : 0);
        }
    }
    TByteWriter h;
    h.U16LE(256);
    h.U16LE(0);
    h.U32LE(HeaderCount.value_or(static_cast<std::uint32_t>(Messages.size())));
    h.U32LE(static_cast<std::uint32_t>(Messages.size()));
    h.U32LE(0);
    h.U32LE(static_cast<std::uint32_t>(Messages.size()));
    h.U32LE(umsgid);
    h.FixedString("test.sqd", 80);
    h.U32LE(FrameOffsets.empty() ? 0 : FrameOffsets.front());
    h.U32LE(FrameOffsets.empty() ? 0 : FrameOffsets.back());
    h.U32LE(freeOffset);
    h.U32LE(freeOffset);
    h.U32LE(pos);
    h.U32LE(0);
    h.U16LE(0);
    h.U16LE(FrameHeaderSizeField.value_or(28));
    h.Zeros(256 - h.Size());
    Sqd = h.Data();
    for (auto& fr : frames) {
      if (Sqd.size() < fr.first) Sqd.resize(fr.first, 0xEE);  // gap filled with junk
      Sqd.insert(Sqd.end(), fr.second.begin(), fr.second.end());
    }
    for (auto& e : ExtraIndexEntries) index.push_back(e);
    if (IndexEntriesWritten && *IndexEntriesWritten < index.size()) index.resize(*IndexEntriesWritten);
    TByteWriter x;
    for (auto& e : index) {
      x.U32LE(e[0]);
      x.U32LE(e[1]);
      x.U32LE(e[2]);
    }
    Sqi = x.Data();
  }

  std::vector<std::uint8_t> MessageFrame(const TSquishTestMsg& m) const {
    TByteWriter hdr;
    hdr.U32LE(m.Attr);
    hdr.FixedString(m.From, 36);
    hdr.FixedString(m.To, 36);
    hdr.FixedString(m.Subj, 72);
    for (auto w : m.Orig) hdr.U16LE(w);
    for (auto w : m.Dest) hdr.U16LE(w);
    hdr.U16LE(m.WrittenDate);
    hdr.U16LE(m.WrittenTime);
    hdr.U16LE(m.ArrivedDate);
    hdr.U16LE(m.ArrivedTime);
    hdr.U16LE(static_cast<std::uint16_t>(m.UtcOffs));
    hdr.U32LE(m.ReplyTo);
    for (auto r : m.Replies) hdr.U32LE(r);
    hdr.FixedString(m.FtscDate, 20);
    const std::uint32_t ctrlLen = static_cast<std::uint32_t>(m.Control.size() + 1);
    const std::uint32_t msgLen = static_cast<std::uint32_t>(238 + ctrlLen + m.Text.size());
    TByteWriter f;
    f.U32LE(0xAFAE4453);
    f.U32LE(0);
    f.U32LE(0);
    f.U32LE(msgLen + FrameSlack);
    f.U32LE(m.MsgLenOverride.value_or(msgLen));
    f.U32LE(m.CtrlLenOverride.value_or(ctrlLen));
    f.U16LE(0);
    f.U16LE(0);
    auto out = f.Data();
    out.insert(out.end(), hdr.Data().begin(), hdr.Data().end());
    out.insert(out.end(), m.Control.begin(), m.Control.end());
    out.push_back(0);
    out.insert(out.end(), m.Text.begin(), m.Text.end());
    out.insert(out.end(), FrameSlack, 0);
    return out;
  }

private:
  static void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

}  // namespace mgtest
