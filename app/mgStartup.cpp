/*
 * Turns the command line into TStartupOptions and derives the paths that sit beside the settings
 * file. The remaining functions set process-wide state (the locale and the descriptor limit) and
 * append to the debug log.
 */
#include "app/mgStartup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <filesystem>

#include "base/TextCase.h"

namespace {

bool IsControlVerb(std::string_view arg) {
  return arg == "start" || arg == "stop" || arg == "status" || arg == "pause";
}

// Splits at commas and drops empty items: "MgsNNTP,,SMTP," gives MgsNNTP and SMTP, and "" gives
// none.
std::vector<std::string> SplitNames(std::string_view list) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    if (comma > pos) names.emplace_back(list.substr(pos, comma - pos));
    pos = comma + 1;
  }
  return names;
}

// "--name VALUE" or "--name=VALUE"; advances i past a separate value.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& i,
                                       std::string_view name, std::string& error) {
  const std::string& arg = args[i];
  // The "=" form is tried first, so "--config=" yields an empty value without an error.
  if (arg.starts_with(std::string(name) + "=")) return arg.substr(name.size() + 1);
  if (arg != name) return std::nullopt;
  // A missing value still returns an engaged empty string, so the caller's branch is taken; the
  // error then ends the parse loop.
  if (i + 1 >= args.size()) {
    error = std::string(name) + " needs a value";
    return std::string();
  }
  return args[++i];
}

}  // namespace

bool IsSwitch(std::string_view arg, std::string_view word) {
  // A lone "-" or "/" is never a switch.
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
  return SameText(arg.substr(1), word);
}

TStartupOptions ParseCommandLine(const std::vector<std::string>& args) {
  TStartupOptions options;
  for (std::size_t i = 0; i < args.size() && options.Error.empty(); ++i) {
    const std::string& arg = args[i];
    if (IsSwitch(arg, "Win9X")) {
      options.Win9X = true;
    } else if (IsSwitch(arg, "notimer")) {
      options.NoTimer = true;
    } else if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (auto config = OptionValue(args, i, "--config", options.Error)) {
      options.ConfigPath = *config;
    } else if (auto start = OptionValue(args, i, "--start", options.Error)) {
      for (auto& name : SplitNames(*start)) options.StartServices.push_back(name);
    } else if (!options.Control && IsControlVerb(arg)) {
      options.Control = TControlRequest{arg, ""};
      // The next argument is the name unless it starts with "-": "stop all" names all, while "stop
      // --config x" leaves the name empty and fails.
      if (i + 1 < args.size() && !args[i + 1].starts_with("-")) options.Control->Name = args[++i];
      if (options.Control->Name.empty() && arg != "status")
        options.Error = "marlgate " + arg + " needs a service name or all";
    } else if (arg.starts_with("--")) {
      options.Error = "unknown option " + arg;
    }
    // Other "-x" and "/x" switches belonged to the platform's service
    // framework (install, uninstall); they change nothing here.
  }
  return options;
}

std::string ConfigFileName(std::string_view exePath) {
  const std::size_t slash = exePath.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = exePath.rfind('.');
  // A dot in a directory does not count: "/opt/mg.d/marlgate" gives "/opt/mg.d/marlgate.cfg", and
  // a file name that starts with a dot gets ".cfg" appended.
  if (dot == std::string_view::npos || dot <= nameStart) return std::string(exePath) + ".cfg";
  return std::string(exePath.substr(0, dot)) + ".cfg";
}

// Only "/" separates: "marlgate.cfg" gives ".", "/marlgate.cfg" gives "/", and
// "/etc/mg/marlgate.cfg" gives "/etc/mg".
std::string DirectoryOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string DebugLogPath(std::string_view configPath) { return DirectoryOf(configPath) + "/mg_debug.log"; }

std::string ControlSocketPath(std::string_view configPath) { return DirectoryOf(configPath) + "/marlgate.ctl"; }

std::string ExecutablePath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read the bare name is used, so ConfigFileName gives "marlgate.cfg"
  // relative to the working directory.
  return ec ? std::string("marlgate") : path.string();
}

void FixProcessFormats() {
  // The "C" locale has both; nothing else in the process changes it later.
  std::setlocale(LC_ALL, "C");
}

long RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    // A failed setrlimit is not reported. The limit is read again, so the value returned is the
    // one actually in effect; -1 comes only from a failed first getrlimit.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<long>(limit.rlim_cur);
}

void AppendDebugLog(const std::string& path, std::string_view message) {
  // The file is opened and closed for each message, so every line reaches it at once.
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (!file) return;
  std::fwrite(message.data(), 1, message.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}
