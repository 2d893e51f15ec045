/*
 * Runs mgutil check-config. It loads the main settings file and prints each known key with its
 * value and source, the lines no reader used, and the structs built by the loaders the services
 * call, plus warnings. It then reads the blocked-address list, the script instructions, the users
 * file and the areas file. Only a failure to read the main file stops the run. Each later reader
 * runs inside TChecker::Step, which reports its EgwError and lets the check go on, so one run can
 * list several broken files. The exit status comes from TChecker::Failed after all readers have
 * run.
 */
#include "app/mgCheckConfig.h"

#include "comp/Charsets.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iomanip>
#include <set>
#include <string_view>
#include <vector>

#include "app/mgAreasReport.h"
#include "app/mgInit.h"
#include "app/mgKeys.h"
#include "base/TextCase.h"
#include "base/gwError.h"
#include "comp/Charsets.h"
#include "comp/ScriptCfg.h"
#include "config/AreasFormat.h"
#include "config/CustomUsersCfg.h"
#include "config/FastechoCfg.h"
#include "config/TextCfg.h"
#include "config/TwitIpCfg.h"
#include "gateway/PasswordHash.h"

namespace {

constexpr std::string_view kUsage = "usage: mgutil check-config [FILE]\n";
// TTwitIpCfg and TScriptCfg read lines starting with these words, not the key table, so
// PrintIgnoredLines must not list them as unknown.
constexpr std::string_view kScriptKeyword = "WSHFUNCTION";
constexpr std::string_view kTwitKeywords[] = {"TWITIPADDR", "NNTPTWITIP", "SMTPTWITIP",
                                              "POP3TWITIP"};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Builds the value column for one key. A flag is on exactly when its line exists. Text and integer
// values come from the MainKeyAs* readers, and the notes show where a value did not come from a
// valid line. For example, POP3HoldFlagsMask 65537 prints 65537 (low 16 bits kept: 1).
std::string KeyValueText(const TTextCfg& cfg, const TKeyInfo& key) {
  const std::optional<TMainKeyLine> line = FindMainKeyLine(cfg, key.Name);
  std::string text;
  switch (key.Kind) {
    case TKeyKind::Flag:
      return line ? "on" : "off (default)";
    case TKeyKind::Text:
      text = Quoted(MainKeyAsString(cfg, key.Name));
      // A text key is marked default when its line is absent, or when its value is empty and the
      // key falls back on invalid values.
      if (!line || (key.DefaultWhenInvalid && line->Value.empty())) text += " (default)";
      break;
    case TKeyKind::Integer: {
      const std::int32_t value = MainKeyAsInt(cfg, key.Name);
      text = std::to_string(value);
      if (!line) {
        text += key.OnlyWhenPresent ? " (default, kept by the server)" : " (default)";
        break;
      }
      // The line exists but does not parse. Its text is quoted, and the note says whether the key
      // then takes its default instead.
      if (!ParseCfgInt(line->Value))
        text += (key.DefaultWhenInvalid ? " (default: not a number: " : " (not a number: ") +
                Quoted(line->Value) + ")";
      if (SameText(key.Name, "POP3HoldFlagsMask") && (value & ~0xFFFF) != 0)
        text += " (low 16 bits kept: " + std::to_string(value & 0xFFFF) + ")";
      break;
    }
  }
  // A longer key that begins with this one supplies its value too.
  if (line && !SameText(line->Token, key.Name)) text += " (from the line of " + line->Token + ")";
  return text;
}

// Prints one row per entry of MainSettingsKeys, in table order, with names padded to 24.
void PrintKeys(const TTextCfg& cfg, std::ostream& out) {
  out << "Keys:\n";
  for (const TKeyInfo& key : MainSettingsKeys())
    out << "  " << std::left << std::setw(24) << key.Name << " = " << KeyValueText(cfg, key)
        << "\n";
}

using TRows = std::initializer_list<std::pair<std::string_view, std::string>>;

void PrintRows(std::ostream& out, std::string_view title, TRows rows) {
  out << title << ":\n";
  for (const auto& [name, value] : rows)
    out << "  " << std::left << std::setw(24) << name << " = " << value << "\n";
}

std::string OnOff(bool value) { return value ? "on" : "off"; }

// acUnknown falls out of the switch to "unknown", and so would any value outside the enum.
std::string AreasTypeText(TAreasConfig type) {
  switch (type) {
    case TAreasConfig::acSquish: return "Squish-style";
    case TAreasConfig::acFastEcho: return "FastEcho";
    case TAreasConfig::acUnknown: break;
  }
  return "unknown";
}

// What the services will run with: the same loaders build the same structs.
void PrintServiceSettings(const TTextCfg& cfg, std::ostream& out) {
  PrintServerSettings(out, "NNTP server", LoadServerSettings(cfg, NNTPServerKeys));
  PrintServerSettings(out, "SMTP server", LoadServerSettings(cfg, SMTPServerKeys));
  PrintServerSettings(out, "POP3 server", LoadServerSettings(cfg, POP3ServerKeys));
  PrintFtnSettings(out, LoadFtnSettings(cfg, LoadHostSettings(cfg)));
  PrintNewsSettings(out, LoadNewsSettings(cfg));
  PrintSMTPSettings(out, LoadSMTPSettings(cfg));
}

// Settings that work but that a sysop would not choose knowingly.
void PrintWarnings(const TTextCfg& cfg, std::ostream& out) {
  // Only SMTPServerKeys names an AuthRequired key, so only the SMTP struct can carry this flag.
  if (!LoadServerSettings(cfg, SMTPServerKeys).AuthRequired)
    out << "Warning: SMTP accepts mail without authentication (SMTPAuthRequired not set): "
           "anyone who can reach its port can send netmail as the node\n";
}

bool IsReaderLine(std::string_view line) {
  if (StartsWithText(line, kScriptKeyword)) return true;
  for (std::string_view keyword : kTwitKeywords)
    if (StartsWithText(line, keyword)) return true;
  return false;
}

// Lines that no reader takes: unknown keys (typos) and later duplicates.
void PrintIgnoredLines(const TTextCfg& cfg, std::ostream& out) {
  // Only the line each key's lookup returns counts as used. Any other line for the same key is
  // therefore listed. Line numbers are 1-based, hence i + 1 in the comparison.
  std::set<int> used;
  for (const TKeyInfo& key : MainSettingsKeys())
    if (auto line = FindMainKeyLine(cfg, key.Name)) used.insert(line->Number);
  std::vector<std::string_view> ignored;
  for (std::size_t i = 0; i < cfg.Lines().size(); ++i) {
    std::string_view line = cfg.Lines()[i];
    if (!used.contains(static_cast<int>(i + 1)) && !IsReaderLine(line)) ignored.push_back(line);
  }
  if (ignored.empty()) return;
  out << "Ignored lines (unknown key or a later duplicate):\n";
  for (std::string_view line : ignored) out << "  " << line << "\n";
}

// Prints one row per mask. An empty mask prints (empty) so that it stays visible.
void PrintList(std::ostream& out, std::string_view title, const std::vector<std::string>& masks) {
  for (const std::string& mask : masks)
    out << "  " << std::left << std::setw(11) << title << (mask.empty() ? "(empty)" : mask)
        << "\n";
}

// Prints a single "none" when all four lists are empty. Otherwise it prints every list, each row
// labelled by its keyword.
void PrintTwits(const TTwitIpCfg& twits, std::ostream& out) {
  out << "Blocked addresses:";
  if (twits.Twits().empty() && twits.NntpTwits().empty() && twits.SmtpTwits().empty() &&
      twits.Pop3Twits().empty()) {
    out << " none\n";
    return;
  }
  out << "\n";
  PrintList(out, "TWITIPADDR", twits.Twits());
  PrintList(out, "NNTPTWITIP", twits.NntpTwits());
  PrintList(out, "SMTPTWITIP", twits.SmtpTwits());
  PrintList(out, "POP3TWITIP", twits.Pop3Twits());
}

// Joins ArgNames with commas. A missing script file is flagged in the listing but does not fail
// the check, since only an exception in a Step sets Failed.
void PrintScriptInstructions(const TScriptCfg& scripts, bool scripting, std::ostream& out) {
  out << "Script instructions:" << (scripts.Instructions().empty() ? " none\n" : "\n");
  for (const auto& instruction : scripts.Instructions()) {
    std::string args;
    for (const std::string& name : instruction->ArgNames) args += (args.empty() ? "" : ", ") + name;
    out << "  " << instruction->InstrName << ": " << instruction->LanguageName << " "
        << Quoted(instruction->ScriptFile) << " " << instruction->FunctionName << "(" << args << ")"
        << (std::filesystem::exists(instruction->ScriptFile) ? "" : " (file missing)") << "\n";
  }
  if (scripting && !scripts.InstructionByName("IsIpValid"))
    out << "Warning: EnableWshSupport is set but there is no WSHFUNCTION IsIpValid line: "
           "every connection will be closed\n";
}

// Names of the users whose password matches `pick`, quoted, comma-separated.
template <class F>
std::pair<int, std::string> UsersWhose(const TCustomUsersCfg& users, F pick) {
  // The count doubles as the separator test, so the first match gets no comma. For example, two
  // matches return {2, "\"a\", \"b\""}.
  int count = 0;
  std::string names;
  for (const TUserInfo& user : users.Users()) {
    if (!pick(user.Password)) continue;
    names += (count++ ? ", " : "") + Quoted(user.Name);
  }
  return {count, names};
}

// Empty passwords fall in neither group. A non-empty value that is not a hash counts as clear
// text. A hash that IsUsablePasswordHash rejects is reported separately.
void PrintPasswordWarnings(const TCustomUsersCfg& users, std::ostream& out) {
  const auto [clear, clearNames] = UsersWhose(
      users, [](const std::string& p) { return !p.empty() && !IsPasswordHash(p); });
  if (clear > 0)
    out << "  Warning: " << clear << " user(s) with the password in clear text (mgutil passwd "
        << "prints a hash to use instead): " << clearNames << "\n";
  const auto [broken, brokenNames] = UsersWhose(
      users, [](const std::string& p) { return IsPasswordHash(p) && !IsUsablePasswordHash(p); });
  if (broken > 0)
    out << "  Warning: " << broken << " user(s) whose password hash libcrypt cannot use "
        << "(no login can succeed): " << brokenNames << "\n";
}

// Pads the address to 20. An address that prints as empty shows (no address).
void PrintUsers(const TCustomUsersCfg& users, std::ostream& out) {
  out << "  " << users.Users().size() << " user(s)\n";
  for (const TUserInfo& user : users.Users()) {
    std::string address = user.Address.GetAsString();
    out << "  " << std::left << std::setw(20) << (address.empty() ? "(no address)" : address)
        << " name=" << Quoted(user.Name) << " groups=" << Quoted(user.Groups)
        << " read-only=" << Quoted(user.ReadOnlyGroups) << " codepage=" << Quoted(user.CodePage)
        << "\n";
  }
  PrintPasswordWarnings(users, out);
}

// Collects reader failures. Step catches only EgwError, so any other exception still ends the run.
// Once any Step has failed, Failed stays true for the rest of the run.
class TChecker {
public:
  TChecker(std::ostream& out, std::ostream& err) : FOut(out), FErr(err) {}

  // Runs one reader; its failure is reported and the check goes on.
  void Step(const std::function<void()>& read) {
    try {
      read();
    } catch (const EgwError& e) {
      FOut << "  error: " << e.what() << "\n";
      FErr << "check-config: " << e.what() << "\n";
      FFailed = true;
    }
  }
  bool Failed() const { return FFailed; }

private:
  std::ostream& FOut;
  std::ostream& FErr;
  bool FFailed = false;
};

void CheckUsers(const TTextCfg& text, const std::string& mainPath, TChecker& check,
                std::ostream& out) {
  // A missing UsersCfg is reported but is not an error.
  const std::string name = MainKeyAsString(text, "UsersCfg");
  if (name.empty()) {
    out << "Users file: none (UsersCfg not set)\n";
    return;
  }
  TCustomUsersCfg users;
  const std::string path = BesideMainFile(mainPath, name);
  out << "Users file: " << path << "\n";
  // SetPath runs inside the Step, so a users file that cannot be read is reported and counted
  // instead of ending the run.
  check.Step([&] {
    users.SetPath(path);
    PrintUsers(users, out);
  });
}

void CheckAreas(const TTextCfg& text, const std::string& mainPath, TChecker& check,
                std::ostream& out) {
  // ChooseAreasFile picks the key that names the file and its type. A Squish-style file gets a
  // text reader for the given AreasFormat, or the recognising reader when the value is missing or
  // unknown. Any other type gets the FastEcho reader, which ignores AreasFormat.
  const TAreasFileChoice choice = ChooseAreasFile(text);
  if (choice.FileName.empty()) {
    out << "Areas file: none (no AreasCfg, SquishCfg or FastechoCfg)\n";
    return;
  }
  const std::string path = BesideMainFile(mainPath, choice.FileName);
  const std::string formatName = MainKeyAsString(text, "AreasFormat");
  const std::optional<TAreasFormat> format = ParseAreasFormat(formatName);
  const bool squish = choice.Type == TAreasConfig::acSquish;
  std::unique_ptr<TCustomAreasCfg> areas;
  if (squish)
    areas = MakeAreasTextCfg(format.value_or(TAreasFormat::afRecognise), path);
  else
    areas = std::make_unique<TFastechoCfg>();
  // named is true only for a Squish-style file whose AreasFormat parsed to a specific format, not
  // to recognise.
  const bool named = squish && format && *format != TAreasFormat::afRecognise;
  // The title comes from the reader object before SetPath reads the file.
  out << "Areas file: " << path << " (" << AreasFormatTitle(*areas) << ", from " << choice.Key
      << (named ? " and AreasFormat" : "") << ")\n";
  // A value ParseAreasFormat rejects only gets a warning. The recognising reader built above is
  // still used, so the check does not fail.
  if (squish && !format)
    out << "  Warning: AreasFormat " << Quoted(formatName)
        << " is none of squish, fidoconfig, crashmail, recognise: the format is recognised\n";
  check.Step([&] {
    areas->SetPath(path);
    PrintAreasReport(*areas, out);
  });
}

}  // namespace

// TimeOut and IdleTimeout print in milliseconds, as LoadServerSettings stores them. Any
// HeadersTypeCode other than htcPlain prints as quoted-printable. The code page shows as its MIME
// name.
void PrintServerSettings(std::ostream& out, std::string_view title,
                         const TgwServerSettings& settings) {
  PrintRows(out, title,
            {{"Port", std::to_string(settings.Port)},
             {"ThreadCacheSize", std::to_string(settings.ThreadCacheSize)},
             {"TimeOut", std::to_string(settings.TimeOut) + " ms"},
             {"IdleTimeout", std::to_string(settings.IdleTimeout) + " ms"},
             {"LogLevel", std::to_string(settings.LogLevel)},
             {"LogName", Quoted(settings.LogName)},
             {"NumSameConnections", std::to_string(settings.NumSameConnections)},
             {"ScriptingEnable", OnOff(settings.ScriptingEnable)},
             {"WshTimeout", std::to_string(settings.WshTimeout) + " s"},
             {"HeadersTypeCode",
              settings.HeadersTypeCode == htcPlain ? "plain" : "quoted-printable"},
             {"AuthRequired", OnOff(settings.AuthRequired)},
             {"BoxesPath", Quoted(settings.BoxesPath)},
             {"DefaultCodePage", std::string(ClientCharset(settings.DefaultCodePage).Mime)}});
}

void PrintFtnSettings(std::ostream& out, const TFtnSettings& settings) {
  PrintRows(out, "FTN side",
            {{"FTNAddress", Quoted(settings.FTNAddress.GetAsString())},
             {"PktOrigAddress", Quoted(settings.PktOrigAddress)},
             {"PktDir", Quoted(settings.PktDir)},
             {"PostFlag", Quoted(settings.PostFlag)},
             {"TearLine", Quoted(settings.TearLine)},
             {"Origin", Quoted(settings.Origin)},
             {"DefaultInternetGate", Quoted(settings.DefaultInternetGate)},
             {"FTNDomain", Quoted(settings.FTNDomain)},
             {"PlainFido", OnOff(settings.PlainFido)},
             {"FTNCharset", std::string(settings.FTNCharset.Mime)}});
}

void PrintNewsSettings(std::ostream& out, const TNewsSettings& settings) {
  PrintRows(out, "News",
            {{"SquishCfgName", Quoted(settings.SquishCfgName)},
             {"AreasConfigType", AreasTypeText(settings.AreasConfigType)},
             {"AreasFormat", std::string(AreasFormatName(settings.AreasFormat))},
             {"UsersCfgName", Quoted(settings.UsersCfgName)},
             {"DefaultGroups", Quoted(settings.DefaultGroups)},
             {"DefaultROGroups", Quoted(settings.DefaultROGroups)},
             {"TryFoundTo", OnOff(settings.TryFoundTo)},
             {"DescriptionsInAnsi", OnOff(settings.DescriptionsInAnsi)},
             {"MaxArticleSize", std::to_string(settings.MaxArticleSize) + " bytes"},
             {"PostingMemory", std::to_string(settings.PostingMemory) + " bytes"},
             {"OverviewCacheSize", std::to_string(settings.OverviewCacheSize) + " bytes"}});
}

void PrintSMTPSettings(std::ostream& out, const TSMTPSettings& settings) {
  PrintRows(out, "Mail in",
            {{"UsersCfgName", Quoted(settings.UsersCfgName)},
             {"MaxMsgSize", std::to_string(settings.MaxMsgSize) + " bytes"},
             {"ForceINTL", OnOff(settings.ForceINTL)}});
}

// /proc/self/exe links to the running binary. If the link cannot be read, the bare file name is
// returned and resolves against the current folder.
std::string DefaultMgutilConfigPath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "marlgate.cfg";
  return (exe.parent_path() / "marlgate.cfg").string();
}

int RunCheckConfig(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  // Accepts at most one argument, and it must not start with '-'. For example, "check-config -v"
  // or two file names give the usage text and status 2.
  if (args.size() > 1 || (args.size() == 1 && args[0].starts_with('-'))) {
    err << kUsage;
    return 2;
  }
  const std::string mainPath = args.empty() ? DefaultMgutilConfigPath() : args[0];

  TTextCfg text;
  try {
    // Failing to read the main file ends the run with status 1 before any report, since every
    // later step depends on it.
    text.SetPath(mainPath);
  } catch (const EgwError& e) {
    err << "check-config: " << e.what() << "\n";
    return 1;
  }
  out << "Main settings file: " << text.GetPath() << "\n";
  PrintKeys(text, out);
  PrintIgnoredLines(text, out);
  PrintServiceSettings(text, out);
  PrintWarnings(text, out);

  TChecker check(out, err);
  // The blocked-address and script readers parse the main file on their own, so they get mainPath
  // rather than the loaded text.
  TTwitIpCfg twits;
  check.Step([&] {
    twits.SetPath(mainPath);
    PrintTwits(twits, out);
  });
  TScriptCfg scripts;
  check.Step([&] {
    scripts.SetPath(mainPath);
    // EnableWshSupport is read the same way for all three servers, so the NNTP key set is enough
    // to tell whether scripting is on.
    PrintScriptInstructions(scripts, LoadServerSettings(text, NNTPServerKeys).ScriptingEnable, out);
  });
  CheckUsers(text, mainPath, check, out);
  CheckAreas(text, mainPath, check, out);

  out << (check.Failed() ? "Configuration has errors\n" : "Configuration OK\n");
  return check.Failed() ? 1 : 0;
}

// Empty and absolute names are returned unchanged. A relative name is joined to the main file's
// folder, e.g. /etc/mg/marlgate.cfg with users.cfg gives /etc/mg/users.cfg. A main path with no
// folder part returns the name unchanged.
std::string BesideMainFile(const std::string& mainPath, const std::string& name) {
  if (name.empty() || name.front() == '/') return name;
  std::filesystem::path dir = std::filesystem::path(mainPath).parent_path();
  if (dir.empty()) return name;
  return (dir / name).string();
}
