// Test helper for the end-to-end scripts, the demo and the benchmarks: writes
// a Squish echo base (BASE.sqd, BASE.sqi) from a small line-based description,
// with the test-only Squish writer. crashmail tosses into JAM only, so the
// Squish side of a node is made here.
//
//   squish_tool write BASE < description
//
// Description lines are "key=value"; values take \xNN escapes (8-bit text).
//   msg                                    starts a message
//   from= to= subj= orig=Z:N/F.P dest=Z:N/F.P
//   date=YYYY-MM-DD hh:mm:ss      written (also the FTS date text)
//   arrived=YYYY-MM-DD hh:mm:ss   arrived (default: the written date)
//   kludge=NAME VALUE             a control-information line, in order
//   body=LINE                     a text line (SEEN-BY and ^APATH lines too)
//   umsgid=N                      its UMSGID (default: the next one)
// GCC 12 at -O2 reports the writer's byte appends as overflows of the
// vector it has just grown (a known false positive of -Wstringop-overflow).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "ToolText.h"
#include "base/DateTime.h"
#include "base/gwError.h"
#include "ftn/Ftnbasics.h"
#include "support/SquishWriter.h"

namespace {

struct TStamp {
  int Year = 2026, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};

TStamp ParseStamp(const std::string& s) {
  TStamp t;
  if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &t.Year, &t.Month, &t.Day, &t.Hour, &t.Minute,
                  &t.Second) != 6)
    throw EgwError("bad date '" + s + "'");
  return t;
}

std::string FtsDate(const TStamp& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", t.Day, MonthAbbrev(t.Month),
                t.Year % 100, t.Hour, t.Minute, t.Second);
  return buf;
}

std::array<std::uint16_t, 4> Address(const std::string& text) {
  const TNetAddr a = TCommonAddress(text).GetAsFTSStruct();
  return {a.Zone, a.Net, a.Node, a.Point};
}

void SetWritten(mgtest::TSquishTestMsg& m, const TStamp& t, bool alsoArrived) {
  m.WrittenDate = mgtest::DosDate(t.Year, t.Month, t.Day);
  m.WrittenTime = mgtest::DosTime(t.Hour, t.Minute, t.Second);
  m.FtscDate = FtsDate(t);
  if (alsoArrived) {
    m.ArrivedDate = m.WrittenDate;
    m.ArrivedTime = m.WrittenTime;
  }
}

int Write(const std::string& base) {
  mgtest::TSquishWriter writer;
  mgtest::TSquishTestMsg* msg = nullptr;
  bool arrivedGiven = false;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "msg") {
      writer.Messages.emplace_back();
      msg = &writer.Messages.back();
      msg->Text.clear();
      arrivedGiven = false;
      continue;
    }
    if (!msg) throw EgwError("field outside a message: " + line);
    const auto eq = line.find('=');
    if (eq == std::string::npos) throw EgwError("bad line: " + line);
    const std::string key = line.substr(0, eq);
    const std::string value = Unescape(line.substr(eq + 1));
    if (key == "from") msg->From = value;
    else if (key == "to") msg->To = value;
    else if (key == "subj") msg->Subj = value;
    else if (key == "orig") msg->Orig = Address(value);
    else if (key == "dest") msg->Dest = Address(value);
    else if (key == "date") SetWritten(*msg, ParseStamp(value), !arrivedGiven);
    else if (key == "arrived") {
      const TStamp t = ParseStamp(value);
      msg->ArrivedDate = mgtest::DosDate(t.Year, t.Month, t.Day);
      msg->ArrivedTime = mgtest::DosTime(t.Hour, t.Minute, t.Second);
      arrivedGiven = true;
    } else if (key == "kludge") msg->Control += "\x01" + value;
    else if (key == "body") msg->Text += value + "\r";
    else if (key == "umsgid") msg->UMsgId = static_cast<std::uint32_t>(std::stoul(value));
    else throw EgwError("unknown key: " + key);
  }
  writer.Build();
  for (const auto& [ext, bytes] : {std::pair{".sqd", &writer.Sqd}, std::pair{".sqi", &writer.Sqi}}) {
    std::ofstream out(base + ext, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (!out) throw EgwError("cannot write " + base + ext);
  }
  std::cout << writer.Messages.size() << " messages written to " << base << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "write" && argc == 3) return Write(argv[2]);
    std::cerr << "usage: squish_tool write BASE < description\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "squish_tool: " << e.what() << "\n";
    return 1;
  }
}
