// The script engine of one session thread: Lua 5.4. A script file is
// compiled once and kept while its stamp stays the same, so an edited script
// takes effect at the next run without a restart. Every run has a time limit.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "comp/gwScriptArgsList.h"
#include "config/CustomCfg.h"

struct lua_State;

// What a failed run reports, as the log line shows it.
struct TScriptErrorInfo {
  std::string Source;       // "Lua syntax error", "Lua runtime error", ...
  std::string Description;  // the message without its position
  int Line = 0;             // 0 when unknown
  int Column = 0;           // Lua knows no columns: always 0
  std::string Text;         // the script's source line at Line
};

class TgwScriptControl {
public:
  // The default when the configured limit is absent or 0: a script always
  // has one.
  static constexpr int kDefaultTimeoutMs = 5000;

  TgwScriptControl();
  ~TgwScriptControl();
  TgwScriptControl(const TgwScriptControl&) = delete;
  TgwScriptControl& operator=(const TgwScriptControl&) = delete;

  // "Lua" in any case is the only language; another name makes the next
  // LoadFromFile fail. A new language forgets every compiled script.
  void SetLanguage(std::string_view name);
  // Milliseconds; 0 or less gives kDefaultTimeoutMs.
  void SetTimeout(int ms);
  int GetTimeout() const { return FTimeoutMs; }

  // Makes the file's code current, compiling it (and running its main
  // chunk) only when it is new or changed. Throws EgwError with the log text.
  void LoadFromFile(const std::string& path);
  const std::string& LoadedFile() const { return FLoadedFile; }

  // Calls the global function of the current script with `args` in order.
  // A raised error, the time limit or a missing result throws EgwError with
  // the log text; string arguments never appear in it.
  TScriptValue Run(std::string_view function, std::span<const TScriptValue> args);

  // Receives the text of a failed run, for the session log.
  std::function<void(std::string_view text)> OnLogEvent;

private:
  struct TStateCloser {
    void operator()(lua_State* state) const;
  };
  using TStateHandle = std::unique_ptr<lua_State, TStateCloser>;
  struct TLoadedScript {
    TFileStamp Stamp;
    std::string Code;
    TStateHandle State;
  };

  // Calls the function on the stack with `nargs` arguments under the time
  // limit; throws on failure.
  void ProtectedCall(lua_State* state, int nargs, int nresults,
                     std::span<const TScriptValue> args);
  [[noreturn]] void ThrowError(const TScriptErrorInfo& info,
                               std::span<const TScriptValue> args) const;
  [[noreturn]] void ThrowTimeout();

  static void CountHook(lua_State* state, struct lua_Debug* ar);
  static int MessageHandler(lua_State* state);

  std::string FLanguage = "Lua";
  bool FLanguageKnown = true;
  int FTimeoutMs = kDefaultTimeoutMs;
  std::string FLoadedFile;
  std::map<std::string, TLoadedScript> FScripts;
  TLoadedScript* FCurrent = nullptr;
  std::chrono::steady_clock::time_point FDeadline{};
  bool FTimedOut = false;
  int FErrorLine = 0;  // where the last error was raised, 0 when unknown
};
