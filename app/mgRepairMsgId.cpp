/*
 * Resets the MSGID serial state of a settings file so the gateway's next serial follows every one
 * it has used. Given a SERIAL, that number is written as is. Otherwise the node's FTN address is
 * loaded, and the packet folder and every Squish, JAM and netmail base from the areas file are
 * scanned. The highest serial of an own MSGID wins, also against a state file that can still be
 * read. An own MSGID sits beside a PID starting with the program's internal name, and its address
 * matches the node's zone, net and node.
 */
#include "app/mgRepairMsgId.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/mgCheckConfig.h"
#include "app/mgInit.h"
#include "app/mgKeys.h"
#include "base/TextCase.h"
#include "base/gwError.h"
#include "config/FastechoCfg.h"
#include "config/SquishCfg.h"
#include "config/TextCfg.h"
#include "ftn/MsgIdSerial.h"
#include "msgbase/JAMBase.h"
#include "msgbase/MsgBase.h"
#include "msgbase/SquishBase.h"
#include "mgVersion.h"

namespace {

constexpr std::string_view kUsage = "usage: mgutil repair-msgid [--config FILE] [SERIAL]\n";
// Packets hold at most a few megabytes; anything far bigger is not ours.
constexpr std::uintmax_t kMaxPacketBytes = 256u << 20;

struct TArgs {
  std::string ConfigPath;
  std::optional<std::uint32_t> Serial;
};

// Decimal takes up to 10 digits, and hex after 0x up to 8; for example, "0x1A2B" gives 6699, while
// "4294967296" has 10 digits but exceeds 32 bits and is refused. The first-digit check rejects
// input that strtoull would accept, such as "+5" or " 5".
std::optional<std::uint32_t> ParseSerial(const std::string& text) {
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return std::nullopt;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
  if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(digits[0])) || v > 0xFFFFFFFFull)
    return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// A later --config replaces an earlier one. A second SERIAL, or --config with nothing after it, is
// a usage error. Without --config, the mgutil default path is used.
std::optional<TArgs> ParseArgs(std::span<const std::string> args) {
  TArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config" && i + 1 < args.size()) {
      parsed.ConfigPath = args[++i];
    } else if (!parsed.Serial && !args[i].starts_with('-')) {
      parsed.Serial = ParseSerial(args[i]);
      if (!parsed.Serial) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (parsed.ConfigPath.empty()) parsed.ConfigPath = DefaultMgutilConfigPath();
  return parsed;
}

// The ^A lines of one stored message text.
TKludges KludgeLinesOf(std::string_view text) {
  std::string kludges;
  for (std::size_t at = text.find('\x01'); at != std::string_view::npos; at = text.find('\x01', at + 1)) {
    const std::size_t end = text.find_first_of("\r\n", at);
    kludges.append(text.substr(at, end == std::string_view::npos ? end : end - at));
    kludges += '\r';
  }
  return TKludges(kludges);
}

// ".PKT" matches in any case; the ".mgpkt-" prefix is matched as written.
bool IsPacketFileName(const std::string& name) {
  return UpperCase(name).ends_with(".PKT") || name.starts_with(".mgpkt-");
}

// In a packet every message text ends with a NUL and follows the NUL-ended
// subject, so the text around a MSGID lies between two NULs.
std::uint32_t HighestInPacket(const std::string& bytes, const TCommonAddress& node) {
  std::uint32_t highest = 0;
  for (std::size_t at = bytes.find("\x01MSGID: "); at != std::string::npos;
       at = bytes.find("\x01MSGID: ", at + 1)) {
    const std::size_t before = bytes.rfind('\0', at);
    const std::size_t begin = before == std::string::npos ? 0 : before + 1;
    const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
    if (const auto serial = OwnMsgIdSerial(KludgeLinesOf(std::string_view(bytes).substr(begin, end - begin)), node))
      highest = std::max(highest, *serial);
  }
  return highest;
}

// A missing or unreadable folder leaves its error in ec and the loop runs zero times, so 0 packets
// and 0 are reported.
std::uint32_t HighestInPacketFolder(const std::string& dir, const TCommonAddress& node, std::ostream& out) {
  std::uint32_t highest = 0;
  int packets = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!IsPacketFileName(name) || !entry.is_regular_file(ec) || entry.file_size(ec) > kMaxPacketBytes)
      continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    highest = std::max(highest, HighestInPacket(bytes, node));
    ++packets;
  }
  out << "Packet folder " << (dir.empty() ? "." : dir) << ": " << packets << " packet(s), highest own serial "
      << highest << "\n";
  return highest;
}

// Netmail is always read as a TMsgBase, whatever the area's BaseType; echo areas other than Squish
// or JAM get no reader and add 0.
std::unique_ptr<TFTNDataSet> BaseFor(const TAreaInfo& area, bool netmail) {
  if (netmail) return std::make_unique<TMsgBase>();
  if (area.BaseType == kBaseTypeSquish) return std::make_unique<TSquishBase>();
  if (area.BaseType == kBaseTypeJam) return std::make_unique<TJAMBase>();
  return nullptr;
}

std::uint32_t HighestInBase(const TAreaInfo& area, bool netmail, const TCommonAddress& node,
                            std::ostream& out) {
  std::unique_ptr<TFTNDataSet> base = BaseFor(area, netmail);
  if (!base || area.Path.empty()) return 0;
  std::uint32_t highest = 0;
  // The hook is replaced with one that leaves text untouched, so kludges are compared as stored.
  base->OnTransliterate = [](TFTNDataSet&, std::string&, bool) {};
  try {
    base->SetPath(area.Path);
    base->Open();
    for (base->First(); !base->Eof(); base->Next())
      if (const auto serial = OwnMsgIdSerial(TKludges(base->Kludges()), node))
        highest = std::max(highest, *serial);
  } catch (const EgwError& e) {
    // An EgwError ends only this area; the highest serial read before it is still returned.
    out << "Area " << area.Tag << ": " << e.what() << " (skipped)\n";
  }
  return highest;
}

// AreasCfg and SquishCfg are read as Squish-style text and FastechoCfg as FastEcho, beside the
// main file. The count includes areas that were skipped or had no reader.
std::uint32_t HighestInBases(const TTextCfg& cfg, const std::string& mainPath,
                             const TCommonAddress& node, std::ostream& out) {
  const TAreasFileChoice choice = ChooseAreasFile(cfg);
  if (choice.FileName.empty()) return 0;
  TSquishCfg squishCfg;
  TFastechoCfg fastechoCfg;
  TCustomAreasCfg& areas = choice.Type == TAreasConfig::acSquish ? static_cast<TCustomAreasCfg&>(squishCfg)
                                                                 : fastechoCfg;
  areas.SetPath(BesideMainFile(mainPath, choice.FileName));
  std::uint32_t highest = 0;
  int bases = 0;
  for (const TAreaInfo& area : areas.EchoAreas()) {
    highest = std::max(highest, HighestInBase(area, false, node, out));
    ++bases;
  }
  for (const TAreaInfo& area : areas.NetAreas()) {
    highest = std::max(highest, HighestInBase(area, true, node, out));
    ++bases;
  }
  out << "Bases: " << bases << " area(s), highest own serial " << highest << "\n";
  return highest;
}

// A readable state that is further on already is kept: it may know of
// messages that have left the node. A damaged one is what is being repaired.
std::optional<std::uint32_t> ReadableState(const std::string& statePath) {
  try {
    return TMsgIdSerial::ReadState(statePath);
  } catch (const EMsgIdState&) {
    return std::nullopt;
  }
}

}  // namespace

// Worked case for node 2:5020/1: "2:5020/1.5 0012abcd" passes, since only zone, net and node are
// compared, and gives 0x12ABCD. "2:5020/1 12abcd" fails, because the serial must be exactly 8 hex
// digits.
std::optional<std::uint32_t> OwnMsgIdSerial(const TKludges& kludges, const TCommonAddress& node) {
  const TKludge* pid = kludges.FindByName("PID:");
  const TKludge* msgid = kludges.FindByName("MSGID:");
  if (!pid || !msgid || !pid->GetValue().starts_with(std::string(MG_INTERNAL_NAME) + " ")) return std::nullopt;
  const std::string& value = msgid->GetValue();
  const std::size_t blank = value.find(' ');
  if (blank == std::string::npos) return std::nullopt;
  const TCommonAddress from(value.substr(0, blank));
  if (from.Zone != node.Zone || from.Net != node.Net || from.Node != node.Node) return std::nullopt;
  const std::string serial = value.substr(blank + 1, value.find(' ', blank + 1) - blank - 1);
  if (serial.size() != 8 || !std::all_of(serial.begin(), serial.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return static_cast<std::uint32_t>(std::strtoul(serial.c_str(), nullptr, 16));
}

int RunRepairMsgId(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const std::optional<TArgs> parsed = ParseArgs(args);
  if (!parsed) {
    err << kUsage;
    return 2;
  }
  const std::string statePath = TMsgIdSerial::StatePathFor(parsed->ConfigPath);
  try {
    std::uint32_t last = 0;
    // A given serial is written without any scan and replaces the state even when it is lower than
    // the current one.
    if (parsed->Serial) {
      last = *parsed->Serial;
    } else {
      // Only the scan needs the settings file; a missing one becomes an EgwError and exit code 1.
      if (!std::filesystem::exists(parsed->ConfigPath)) throw EgwError("Settings file '" + parsed->ConfigPath + "' not found");
      TTextCfg cfg;
      cfg.SetPath(parsed->ConfigPath);
      const TFtnSettings ftn = LoadFtnSettings(cfg, LoadHostSettings(cfg));
      const TCommonAddress& node = ftn.FTNAddress;
      // The packet folder is resolved beside the main file, like the areas file.
      last = std::max(HighestInPacketFolder(BesideMainFile(parsed->ConfigPath, ftn.PktDir), node, out),
                      HighestInBases(cfg, parsed->ConfigPath, node, out));
      if (const auto current = ReadableState(statePath)) last = std::max(last, *current);
    }
    TMsgIdSerial::WriteState(statePath, last);
    out << "MSGID serial state " << statePath << ": last serial " << last << " (0x" << std::hex << last
        << std::dec << "); the next one follows it\n";
    return 0;
  } catch (const EgwError& e) {
    err << "mgutil repair-msgid: " << e.what() << "\n";
    return 1;
  }
}
