/*
 * Runs Lua scripts for a session. Each script file gets its own Lua state, which is compiled and
 * has its main chunk run once, then is kept in a map by path while the file's stamp is unchanged.
 * LoadFromFile picks the current entry, and Run calls one of its global functions with converted
 * values. Both go through ProtectedCall, which puts MessageHandler under the called function and
 * arms a deadline that CountHook checks. Failures become EgwError text with a line and its source,
 * with string arguments masked.
 */
#include "comp/gwScriptControl.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include <lua.hpp>

#include "base/TextCase.h"
#include "base/gwError.h"

namespace {

// The chunk name every script is compiled under, so that positions in Lua's
// messages have one known prefix; the file itself is named in the log line.
constexpr const char* kChunkName = "=script";
// CutPosition matches this against Lua's message; the '=' in kChunkName makes Lua use the name
// exactly as written.
constexpr std::string_view kPositionPrefix = "script:";
// The clock is read once per this many VM instructions.
constexpr int kHookInstructions = 1000;

// The state's extra space holds the owning control, so the static hook and message handler can
// reach it.
TgwScriptControl*& Owner(lua_State* state) {
  return *static_cast<TgwScriptControl**>(lua_getextraspace(state));
}

// "script:12: text" gives line 12 and "text"; other messages stay whole.
int CutPosition(std::string& message) {
  if (!message.starts_with(kPositionPrefix)) return 0;
  std::size_t pos = kPositionPrefix.size();
  int line = 0;
  // Digit reading stops at 100000000 so the int cannot overflow; any digits left over then fail
  // the ": " test, giving 0.
  while (pos < message.size() && message[pos] >= '0' && message[pos] <= '9' && line < 100000000)
    line = line * 10 + (message[pos++] - '0');
  if (pos == kPositionPrefix.size() || message.compare(pos, 2, ": ") != 0) return 0;
  message.erase(0, pos + 2);
  return line;
}

std::string SourceLine(std::string_view code, int line) {
  if (line <= 0) return {};
  std::size_t begin = 0;
  for (int i = 1; i < line; ++i) {
    begin = code.find('\n', begin);
    if (begin == std::string_view::npos) return {};
    ++begin;
  }
  // On the last line find returns npos, and substr clamps the oversized length to the end of the
  // code.
  std::string_view text = code.substr(begin, code.find('\n', begin) - begin);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return std::string(text);
}

// A script may quote its arguments in its own errors; the log never shows them.
std::string Masked(std::string text, std::span<const TScriptValue> args) {
  std::vector<std::string_view> secrets;
  for (const TScriptValue& arg : args)
    if (const std::string* s = std::get_if<std::string>(&arg); s && !s->empty()) secrets.push_back(*s);
  // Longest first, so a secret that contains a shorter one is masked whole before the shorter one
  // can split it.
  std::sort(secrets.begin(), secrets.end(),
            [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  // The search resumes just past the five stars, so a secret is never found inside its own mask.
  for (std::string_view secret : secrets)
    for (std::size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 5))
      text.replace(pos, secret.size(), "*****");
  return text;
}

void PushValue(lua_State* state, const TScriptValue& value) {
  if (const bool* b = std::get_if<bool>(&value))
    lua_pushboolean(state, *b);
  else if (const std::int64_t* i = std::get_if<std::int64_t>(&value))
    lua_pushinteger(state, static_cast<lua_Integer>(*i));
  else if (const double* d = std::get_if<double>(&value))
    lua_pushnumber(state, *d);
  else if (const std::string* s = std::get_if<std::string>(&value))
    lua_pushlstring(state, s->data(), s->size());
  else
    lua_pushnil(state);
}

// Tables, functions and the like carry nothing the callers read.
TScriptValue ValueAt(lua_State* state, int index) {
  switch (lua_type(state, index)) {
    case LUA_TBOOLEAN: return lua_toboolean(state, index) != 0;
    case LUA_TNUMBER:
      // Lua 5.4 numbers have an integer subtype: 3 stays a whole number and 3.0 a real number.
      if (lua_isinteger(state, index)) return std::int64_t{lua_tointeger(state, index)};
      return double{lua_tonumber(state, index)};
    case LUA_TSTRING: {
      std::size_t size = 0;
      const char* text = lua_tolstring(state, index, &size);
      return std::string(text, size);
    }
    default: return std::monostate{};
  }
}

std::string MessageAtTop(lua_State* state) {
  std::size_t size = 0;
  const char* text = lua_tolstring(state, -1, &size);
  std::string message = text ? std::string(text, size) : std::string("(error object is not a string)");
  lua_pop(state, 1);
  return message;
}

}  // namespace

void TgwScriptControl::TStateCloser::operator()(lua_State* state) const { lua_close(state); }

TgwScriptControl::TgwScriptControl() = default;

TgwScriptControl::~TgwScriptControl() = default;

void TgwScriptControl::SetLanguage(std::string_view name) {
  // Setting the same name again, in any case, keeps the compiled scripts; a different name closes
  // every cached state.
  if (SameText(name, FLanguage)) return;
  FLanguage = std::string(name);
  FLanguageKnown = SameText(name, "Lua");
  FCurrent = nullptr;
  FScripts.clear();
}

void TgwScriptControl::SetTimeout(int ms) { FTimeoutMs = ms > 0 ? ms : kDefaultTimeoutMs; }

void TgwScriptControl::LoadFromFile(const std::string& path) {
  // Cleared first, so a throw before the main chunk runs leaves no script current and Run refuses.
  FCurrent = nullptr;
  FLoadedFile = path;
  if (!FLanguageKnown)
    throw EgwError("Script language '" + FLanguage + "' is not supported. file: " + path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    throw EgwError("Unable open script file: " + path);
  // The stamp holds the modification time to the nanosecond, the size, the device and the inode,
  // so an edit or a file moved over the path forces a recompile.
  const TFileStamp stamp{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                         static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                         static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_dev),
                         static_cast<std::uint64_t>(st.st_ino)};
  if (auto known = FScripts.find(path); known != FScripts.end()) {
    if (known->second.Stamp == stamp) {
      FCurrent = &known->second;
      return;
    }
    FScripts.erase(known);
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (!file || !(text << file.rdbuf())) throw EgwError("Unable open script file: " + path);

  TLoadedScript script{stamp, std::move(text).str(), TStateHandle(luaL_newstate())};
  lua_State* state = script.State.get();
  if (!state) throw EgwError("Unable create script engine for " + path);
  Owner(state) = this;
  luaL_openlibs(state);
  // The hook is armed before the main chunk runs, so top-level code is under the time limit too.
  lua_sethook(state, CountHook, LUA_MASKCOUNT, kHookInstructions);
  // Text only: a precompiled chunk is not checked by the VM and can crash it.
  if (luaL_loadbufferx(state, script.Code.data(), script.Code.size(), kChunkName, "t") != LUA_OK) {
    std::string message = MessageAtTop(state);
    const int line = CutPosition(message);
    ThrowError({"Lua syntax error", message, line, 0, SourceLine(script.Code, line)}, {});
  }
  // The script is made current before its main chunk runs so that error text takes source lines
  // from its code; the state pointer is unchanged by the move into the map.
  FCurrent = &script;
  ProtectedCall(state, 0, 0, {});
  FCurrent = &(FScripts[path] = std::move(script));
}

TScriptValue TgwScriptControl::Run(std::string_view function, std::span<const TScriptValue> args) {
  if (!FCurrent) throw EgwError("No script loaded to run " + std::string(function));
  lua_State* state = FCurrent->State.get();
  lua_settop(state, 0);
  const std::string name(function);
  if (lua_getglobal(state, name.c_str()) != LUA_TFUNCTION) {
    lua_settop(state, 0);
    ThrowError({"Lua runtime error", "function '" + name + "' is not defined", 0, 0, ""}, args);
  }
  lua_Debug info{};
  lua_pushvalue(state, -1);
  lua_getinfo(state, ">S", &info);
  const int defined = info.linedefined;
  // Room for the arguments plus headroom, one slot of which goes to the handler that ProtectedCall
  // inserts.
  if (!lua_checkstack(state, static_cast<int>(args.size()) + 2))
    throw EgwError("Too many script arguments for " + name);
  for (const TScriptValue& arg : args) PushValue(state, arg);
  ProtectedCall(state, static_cast<int>(args.size()), 1, args);
  // With nresults 1, a nil result and no result look the same, and both count as no value.
  const bool none = lua_isnil(state, -1);
  TScriptValue result = ValueAt(state, -1);
  lua_settop(state, 0);
  if (none)
    ThrowError({"Lua runtime error", "function '" + name + "' returned no value", defined, 0,
                SourceLine(FCurrent->Code, defined)},
               args);
  return result;
}

void TgwScriptControl::ProtectedCall(lua_State* state, int nargs, int nresults,
                                     std::span<const TScriptValue> args) {
  // The function sits nargs below the top, and the handler goes in its slot. For example, [f, a,
  // b] with nargs 2 gives index 1 and [h, f, a, b]; one result leaves [h, r], then [r].
  const int handler = lua_gettop(state) - nargs;
  lua_pushcfunction(state, MessageHandler);
  lua_insert(state, handler);
  FTimedOut = false;
  FErrorLine = 0;
  FDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FTimeoutMs);
  const int rc = lua_pcall(state, nargs, nresults, handler);
  lua_remove(state, handler);
  // This is checked before the result code, so a run that ran late is reported as a timeout
  // whatever error text it ended with.
  if (FTimedOut) {
    lua_settop(state, 0);
    ThrowTimeout();
  }
  if (rc == LUA_OK) return;
  std::string message = MessageAtTop(state);
  const int cut = CutPosition(message);
  // The line that MessageHandler found wins over the position in the text, which error() levels or
  // C functions may shift or omit.
  const int line = FErrorLine ? FErrorLine : cut;
  ThrowError({"Lua runtime error", message, line, 0, SourceLine(FCurrent->Code, line)}, args);
}

void TgwScriptControl::ThrowError(const TScriptErrorInfo& info, std::span<const TScriptValue> args) const {
  throw EgwError(info.Source + ". " + Masked(info.Description, args) + " (file: " + FLoadedFile +
                 " line: " + std::to_string(info.Line) + " column: " + std::to_string(info.Column) +
                 ") " + Masked(info.Text, args) + " ");
}

// A state stopped in the middle of its work is not run again.
void TgwScriptControl::ThrowTimeout() {
  FCurrent = nullptr;
  FScripts.erase(FLoadedFile);
  throw EgwError("Script timeout. file:" + FLoadedFile + " line: " + std::to_string(std::max(FErrorLine, 0)));
}

// Once late, raised again at every instruction, so that a pcall in the
// script only hands it to the instruction after it and cannot swallow it.
void TgwScriptControl::CountHook(lua_State* state, lua_Debug* ar) {
  TgwScriptControl* self = Owner(state);
  if (!self->FTimedOut) {
    if (std::chrono::steady_clock::now() < self->FDeadline) return;
    self->FTimedOut = true;
    // ar describes the running function here, so currentline is the script line that was running
    // when the deadline passed.
    self->FErrorLine = lua_getinfo(state, "l", ar) ? ar->currentline : 0;
    lua_sethook(state, CountHook, LUA_MASKCOUNT, 1);
  }
  luaL_error(state, "script timeout");
}

// Notes the script line the error was raised on while the stack still holds it.
int TgwScriptControl::MessageHandler(lua_State* state) {
  TgwScriptControl* self = Owner(state);
  // A non-string error object is turned into text with luaL_tolstring, which honours __tostring.
  if (!lua_isstring(state, 1)) {
    luaL_tolstring(state, 1, nullptr);
    lua_replace(state, 1);
  }
  lua_Debug info{};
  // The walk goes from the innermost level outward; C functions report no line, so the first level
  // in the script's chunk with a line is taken.
  for (int level = 0; lua_getstack(state, level, &info); ++level) {
    lua_getinfo(state, "Sl", &info);
    if (info.currentline > 0 && std::string_view(info.source) == kChunkName) {
      self->FErrorLine = info.currentline;
      break;
    }
  }
  lua_settop(state, 1);
  return 1;
}
