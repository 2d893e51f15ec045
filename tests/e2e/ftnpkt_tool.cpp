// Test helper for the end-to-end scripts: writes packets with the packet writer
// from a small line-based description, and reads *.MSG files back with the
// message class, so scripts can check a real tosser against both ends.
//
//   ftnpkt_tool write DIR < description     prints each packet's path
//   ftnpkt_tool readmsg FILE                prints "field=value" lines
//
// Description lines are "key=value"; values take \xNN escapes (8-bit text).
//   packet orig=Z:N/F.P dest=Z:N/F.P [password=PW]   starts a packet
//   msg                                               starts a message of it
//   from= to= subj= orig= dest= attr= cost= date=YYYY-MM-DD hh:mm:ss
//   kludge=NAME VALUE   (before the text, in order; AREA:TAG for echomail)
//   trail=NAME VALUE    (after the origin line)
//   body=LINE  tear=TEXT  origin=TEXT  invalidate  (defuse quoted control lines)
//   end                                               writes the packet
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "ToolText.h"
#include "base/gwError.h"
#include "ftn/FTNMsg.h"
#include "ftn/FTNPKT.h"

namespace {

TDateTimeParts ParseDate(const std::string& s) {
  TDateTimeParts p;
  if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &p.Year, &p.Month, &p.Day, &p.Hour,
                  &p.Minute, &p.Second) != 6)
    throw EgwError("bad date '" + s + "'");
  p.Millisecond = 0;
  return p;
}

// "orig=2:5020/1 dest=2:5020/9999 password=x" after the word "packet".
std::string Word(const std::string& line, const std::string& key) {
  const auto pos = line.find(" " + key + "=");
  if (pos == std::string::npos) return {};
  const auto start = pos + key.size() + 2;
  return line.substr(start, line.find(' ', start) - start);
}

int Write(const std::string& dir) {
  std::unique_ptr<TFTNPKT> pkt;
  TFTNMsg* msg = nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("packet", 0) == 0) {
      pkt = std::make_unique<TFTNPKT>();
      pkt->SetPath(dir);
      pkt->SetOrigAddr(TCommonAddress(Word(line, "orig")).GetAsFTSStruct());
      pkt->SetDestAddr(TCommonAddress(Word(line, "dest")).GetAsFTSStruct());
      pkt->SetPassword(Word(line, "password"));
      continue;
    }
    if (!pkt) throw EgwError("description must start with a packet line");
    if (line == "msg") {
      pkt->Messages.push_back(std::make_unique<TFTNMsg>());
      msg = pkt->Messages.back().get();
      continue;
    }
    if (line == "end") {
      std::cout << pkt->WriteToFile() << "\n";
      pkt.reset();
      msg = nullptr;
      continue;
    }
    if (!msg) throw EgwError("message field outside a message: " + line);
    if (line == "invalidate") {
      msg->InvalidateOldTechInfo();
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) throw EgwError("bad line: " + line);
    const std::string key = line.substr(0, eq);
    const std::string value = Unescape(line.substr(eq + 1));
    if (key == "from") msg->SetFromName(value);
    else if (key == "to") msg->SetToName(value);
    else if (key == "subj") msg->SetSubject(value);
    else if (key == "orig") msg->SetOrigAddr(TCommonAddress(value));
    else if (key == "dest") msg->SetDestAddr(TCommonAddress(value));
    else if (key == "attr") msg->Header.Attr = static_cast<std::uint16_t>(std::stoul(value, nullptr, 0));
    else if (key == "cost") msg->Header.Cost = static_cast<std::uint16_t>(std::stoul(value, nullptr, 0));
    else if (key == "date") msg->SetOrigTime(EncodeDateTime(ParseDate(value)));
    else if (key == "kludge") msg->Kludges.Add(std::make_unique<TKludge>(value));
    else if (key == "trail") msg->TrailingKludges.Add(std::make_unique<TKludge>(value));
    else if (key == "body") msg->Body.AddLine(value);
    else if (key == "tear") msg->TearLine = value;
    else if (key == "origin") msg->OriginText = value;
    else throw EgwError("unknown key: " + key);
  }
  if (pkt) throw EgwError("description ends inside a packet");
  return 0;
}

int ReadMsg(const std::string& path) {
  TFTNMsg m;
  m.LoadFromFile(path);
  const auto& h = m.Header;
  std::cout << "from=" << Escape(h.FromUserName) << "\n"
            << "to=" << Escape(h.ToUserName) << "\n"
            << "subj=" << Escape(h.Subject) << "\n"
            << "date=" << Escape(h.DateTime) << "\n"
            << "orignode=" << h.OrigNode << "\norignet=" << h.OrigNet << "\n"
            << "destnode=" << h.DestNode << "\ndestnet=" << h.DestNet << "\n"
            << "origzone=" << h.OrigZone << "\ndestzone=" << h.DestZone << "\n"
            << "origpoint=" << h.OrigPoint << "\ndestpoint=" << h.DestPoint << "\n"
            << "attr=" << h.Attr << "\n";
  for (const auto& line : m.Body.Lines()) std::cout << "body=" << Escape(line) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "write" && argc == 3) return Write(argv[2]);
    if (cmd == "readmsg" && argc == 3) return ReadMsg(argv[2]);
    std::cerr << "usage: ftnpkt_tool write DIR < description | readmsg FILE\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "ftnpkt_tool: " << e.what() << "\n";
    return 1;
  }
}
