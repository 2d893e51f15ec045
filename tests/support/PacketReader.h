// Reads back a packet the gateways wrote, as a tosser would: header
// addresses and each packed message's names, subject and text.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "ftn/ByteReader.h"
#include "ftn/Ftnbasics.h"
#include "support/TestSupport.h"

namespace mgtest {

struct TPackedMsg {
  TNetAddr Orig;  // node and net only: the packed message has no zone or point
  TNetAddr Dest;
  std::uint16_t Attr = 0;
  std::string Date;
  std::string To;
  std::string From;
  std::string Subject;
  std::string Text;
};

struct TPacket {
  TNetAddr Orig;
  TNetAddr Dest;
  std::vector<TPackedMsg> Messages;
};

inline TPacket ReadPacket(const std::string& path) {
  const std::string data = mgtest::ReadFile(path);
  TByteReader r(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), path);
  TPacket p;
  p.Orig.Node = r.U16LE("orig node");
  p.Dest.Node = r.U16LE("dest node");
  r.Skip(14, "date and baud");
  EXPECT_EQ(r.U16LE("type"), 2);
  p.Orig.Net = r.U16LE("orig net");
  p.Dest.Net = r.U16LE("dest net");
  r.Skip(10, "product and password");
  p.Orig.Zone = r.U16LE("orig zone");
  p.Dest.Zone = r.U16LE("dest zone");
  r.Skip(12, "capabilities and zones");
  p.Orig.Point = r.U16LE("orig point");
  p.Dest.Point = r.U16LE("dest point");
  r.Skip(4, "product data");
  auto cstring = [&](const char* what) {
    std::string s;
    for (char c; (c = static_cast<char>(r.U8(what))) != 0;) s += c;
    return s;
  };
  while (r.U16LE("message type") == 2) {
    TPackedMsg m;
    m.Orig.Node = r.U16LE("orig node");
    m.Dest.Node = r.U16LE("dest node");
    m.Orig.Net = r.U16LE("orig net");
    m.Dest.Net = r.U16LE("dest net");
    m.Attr = r.U16LE("attributes");
    r.Skip(2, "cost");
    m.Date = r.FixedString(20, "date");
    m.To = cstring("to");
    m.From = cstring("from");
    m.Subject = cstring("subject");
    m.Text = cstring("text");
    p.Messages.push_back(m);
  }
  EXPECT_EQ(r.Remaining(), 0u);
  return p;
}

// The kludge line "^A" + name + " " + value of a packed text, or "<none>".
inline std::string KludgeIn(const std::string& text, const std::string& name) {
  const std::string key = "\x01" + name + " ";
  const std::size_t pos = text.find(key);
  if (pos == std::string::npos) return "<none>";
  const std::size_t start = pos + key.size();
  return text.substr(start, text.find('\r', start) - start);
}

}  // namespace mgtest
