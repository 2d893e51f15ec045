/*
 * Drives a Lua script engine through files on disk. Each check writes a script into a temporary
 * directory, loads it, calls one function by name and compares either the returned value or the
 * error text. RunScript folds both outcomes into one TRun: a thrown EgwError becomes its message,
 * and a success leaves the message empty. The checks cover how results map onto TScriptValue
 * alternatives, how failures name file, line and source text, masking of arguments, the time limit
 * and its default, and reading the file again once it changes or disappears.
 */
#include "comp/gwScriptControl.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/gwError.h"
#include "support/TestSupport.h"

namespace {

// Holds one call's outcome; Value stays a default-constructed TScriptValue whenever Error is
// filled.
struct TRun {
  TScriptValue Value;
  std::string Error;  // empty when the run gave a value
};

// Loads before every call, so one engine can follow a file that changes between calls;
// ChangedScriptIsReadAgain shows the loaded state is kept while the file is unchanged.
TRun RunScript(TgwScriptControl& engine, const std::string& path, const char* function,
               std::vector<TScriptValue> args = {}) {
  try {
    engine.LoadFromFile(path);
    return {engine.Run(function, args), ""};
  } catch (const EgwError& e) {
    return {{}, e.what()};
  }
}

TEST(ScriptControl, ResultsComeBackAsTheirType) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("r.lua");
  mgtest::WriteFile(path,
                    "function T() return true end\n"
                    "function N() return 42 end\n"
                    "function R() return 1.5 end\n"
                    "function S(a) return 'user ' .. a end\n"
                    "function Table() return {} end\n");
  TgwScriptControl engine;
  struct Row {
    const char* label;
    const char* function;
    // The table row expects std::monostate, so a returned table cannot be told apart from a
    // function that yields no convertible value.
    TScriptValue expected;
  } rows[] = {
      {"boolean", "T", true},
      {"integer", "N", std::int64_t{42}},
      {"real", "R", 1.5},
      {"string", "S", std::string("user os.exit()")},
      {"table carries nothing", "Table", std::monostate{}},
  };
  for (const Row& r : rows) {
    // Every row passes the same argument but only S uses it; its expected result shows the text
    // arrives as plain string data and is concatenated, not run.
    const TRun run = RunScript(engine, path, r.function, {std::string("os.exit()")});
    EXPECT_EQ(run.Error, "") << r.label;
    EXPECT_EQ(run.Value, r.expected) << r.label;
  }
}

TEST(ScriptControl, FailuresNameFileLineAndText) {
  mgtest::TTempDir dir;
  struct Row {
    const char* label;
    const char* code;
    std::string expected;  // with FILE for the path
  } rows[] = {
      {"syntax error", "function F()\n  return 1 +\nend\n",
       "Lua syntax error. unexpected symbol near 'end' (file: FILE line: 3 column: 0) end "},
      {"error()", "function F()\n  local x = 1\n  error('refused')\nend\n",
       "Lua runtime error. refused (file: FILE line: 3 column: 0) error('refused') "},
      {"arithmetic on nil", "function F()\n  return nothing + 1\nend\n",
       "Lua runtime error. attempt to perform arithmetic on a nil value (global 'nothing') "
       "(file: FILE line: 2 column: 0) return nothing + 1 "},
      {"no result", "\nfunction F()\nend\n",
       "Lua runtime error. function 'F' returned no value (file: FILE line: 2 column: 0) function F() "},
      {"main chunk fails", "error('at load')\nfunction F() return 1 end\n",
       "Lua runtime error. at load (file: FILE line: 1 column: 0) error('at load') "},
      {"precompiled chunk refused", "\x1bLua\x54",
       "Lua syntax error. attempt to load a binary chunk (mode is 't') (file: FILE line: 0 column: 0)  "},
  };
  for (const Row& r : rows) {
    const std::string path = dir.File(std::string(r.label) + ".lua");
    mgtest::WriteFile(path, r.code);
    // A fresh engine per row, so no state from an earlier row's script is carried into the next.
    TgwScriptControl engine;
    std::string expected = r.expected;
    // The temp path is known only at run time, so the single FILE marker in each expected text is
    // replaced here.
    expected.replace(expected.find("FILE"), 4, path);
    EXPECT_EQ(RunScript(engine, path, "F").Error, expected) << r.label;
  }
}

TEST(ScriptControl, ArgumentsNeverReachTheErrorText) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("leak.lua");
  mgtest::WriteFile(path, "function F(name, password)\n  error('bad ' .. name .. ':' .. password)\nend\n");
  TgwScriptControl engine;
  const TRun run = RunScript(engine, path, "F", {std::string("sysop"), std::string("s3cret")});
  EXPECT_EQ(run.Error.find("s3cret"), std::string::npos) << run.Error;
  EXPECT_EQ(run.Error.find("sysop"), std::string::npos) << run.Error;
  // Both argument values are replaced by five asterisks in the error text, so neither the name nor
  // the password survives, while the surrounding text does.
  EXPECT_NE(run.Error.find("bad *****:*****"), std::string::npos) << run.Error;
}

TEST(ScriptControl, TimeLimitStopsEndlessLoopsEvenUnderPcall) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("loop.lua");
  mgtest::WriteFile(path,
                    "function Loop()\n  while true do end\nend\n"
                    "function Swallow() while true do pcall(function() while true do end end) end end\n"
                    "function Ok() return true end\n");
  TgwScriptControl engine;
  engine.SetTimeout(200);
  for (const char* function : {"Loop", "Swallow"})
    EXPECT_EQ(RunScript(engine, path, function).Error,
              "Script timeout. file:" + path + (function == std::string("Loop") ? " line: 2" : " line: 4"))
        << function;
  // The stopped state is dropped; the script is compiled afresh and runs.
  EXPECT_EQ(RunScript(engine, path, "Ok").Value, TScriptValue(true));
}

TEST(ScriptControl, DefaultTimeLimitWhenNoneIsSet) {
  TgwScriptControl engine;
  // Zero and a negative value both fall back to kDefaultTimeoutMs, so GetTimeout never reports
  // these as the limit.
  for (int ms : {0, -3}) {
    engine.SetTimeout(ms);
    EXPECT_EQ(engine.GetTimeout(), TgwScriptControl::kDefaultTimeoutMs) << ms;
  }
}

TEST(ScriptControl, ChangedScriptIsReadAgain) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("c.lua");
  mgtest::WriteFile(path, "calls = 0\nfunction F() calls = calls + 1 return calls end\n");
  TgwScriptControl engine;
  // The global counter persists between calls (1, then 2), showing the compiled script is reused;
  // after the rewrite F returns the new string.
  EXPECT_EQ(RunScript(engine, path, "F").Value, TScriptValue(std::int64_t{1}));
  EXPECT_EQ(RunScript(engine, path, "F").Value, TScriptValue(std::int64_t{2})) << "kept while unchanged";
  mgtest::WriteFile(path, "function F() return 'new' end\n");
  EXPECT_EQ(RunScript(engine, path, "F").Value, TScriptValue(std::string("new")));
  std::filesystem::remove(path);
  // A missing file is reported with the engine's open-failure text followed by the path.
  EXPECT_EQ(RunScript(engine, path, "F").Error, "Unable open script file: " + path);
}

}  // namespace
