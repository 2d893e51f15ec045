// Process start-up: the command line, the main settings file name, the
// process-wide formats, the descriptor limit and the debug log. What runs
// after start-up (the service host or the window) is decided elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TControlRequest {
  std::string Verb;  // start, stop, status, pause
  std::string Name;  // a service name, "all", or "" for status
};

struct TStartupOptions {
  bool Win9X = false;
  bool NoTimer = false;
  bool Help = false;     // --help, -h: usage on standard output
  bool Version = false;  // --version
  std::string ConfigPath;                  // --config; "" = beside the executable
  std::vector<std::string> StartServices;  // --start NAME[,NAME]
  std::optional<TControlRequest> Control;  // marlgate start|stop|status|pause NAME
  std::string Error;                       // not empty when the line is unusable
};

TStartupOptions ParseCommandLine(const std::vector<std::string>& args);
// Whether `arg` is the switch `word` introduced by "-" or "/", the whole rest
// compared without regard to case.
bool IsSwitch(std::string_view arg, std::string_view word);

// The executable's path with its extension replaced by ".cfg", or ".cfg"
// appended when the file name has none.
std::string ConfigFileName(std::string_view exePath);
std::string DirectoryOf(std::string_view path);
std::string DebugLogPath(std::string_view configPath);
std::string ControlSocketPath(std::string_view configPath);
std::string ExecutablePath();

// "." as the decimal separator and the English month names, whatever the
// environment's locale says; dates in protocol texts depend on it.
void FixProcessFormats();
// Lifts the soft limit on open descriptors to the hard limit, so that a
// thousand sessions fit. Returns the soft limit in effect afterwards.
long RaiseDescriptorLimit();
// Appends the message and a line end to the debug log; errors are ignored.
void AppendDebugLog(const std::string& path, std::string_view message);
