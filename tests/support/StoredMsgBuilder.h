// The builder of FTS-0001 stored messages (one *.MSG file) for tests: state
// the fields a case is about, the rest are a plain netmail from 2:5020/1 to
// 2:5020/9999.
#pragma once

#include <cstdint>
#include <string>

#include "ftn/ByteWriter.h"

namespace mgtest {

struct TStoredMsg {
  std::string From = "Sysop";
  std::string To = "Ivan Petrov";
  std::string Subj = "Netmail";
  std::string Date = "15 Mar 24  13:45:30";
  std::uint16_t DestNode = 9999, OrigNode = 1, OrigNet = 5020, DestNet = 5020, DestZone = 2, OrigZone = 2;
  std::uint16_t DestPoint = 0, OrigPoint = 0, Attr = 0x0100;
  std::string Body = "\x01INTL 2:5020/9999 2:5020/1\r\x01MSGID: 2:5020/1 12345678\rHello\rWorld\r";
  std::string Junk;  // bytes after the NUL of every name field, as crashmail leaves them
};

inline std::string StoredMsgBytes(const TStoredMsg& m, bool terminatingNul = true) {
  TByteWriter w;
  auto field = [&](const std::string& s, std::size_t n) {
    std::string v = s + std::string(1, '\0') + m.Junk;
    w.FixedString(v, n);
  };
  field(m.From, 36);
  field(m.To, 36);
  field(m.Subj, 72);
  w.FixedString(m.Date, 20);
  for (std::uint16_t v : {std::uint16_t{3}, m.DestNode, m.OrigNode, std::uint16_t{0}, m.OrigNet, m.DestNet,
                          m.DestZone, m.OrigZone, m.DestPoint, m.OrigPoint, std::uint16_t{0}, m.Attr,
                          std::uint16_t{0}})
    w.U16LE(v);
  w.Bytes(m.Body);
  if (terminatingNul) w.U8(0);
  return std::string(w.Data().begin(), w.Data().end());
}

}  // namespace mgtest
