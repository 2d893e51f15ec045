/*
 * Covers the script side of the configuration: TScriptCfg::SetPath reads WSHFUNCTION lines from a
 * file into instructions that can be looked up by name. TScriptInstruction::Execute later runs one
 * of them through a TgwScriptControl, handing it the named variables from a TgwScriptArgsList.
 * Failures in Execute show up only through the engine's OnLogEvent. ScriptAdmits, ScriptText and
 * ScriptRemoteAddress turn a script's answer or a peer address into the forms callers use.
 */
#include "comp/ScriptCfg.h"

#include <gtest/gtest.h>

#include "base/gwError.h"
#include "comp/gwScriptControl.h"
#include "support/TestSupport.h"

namespace {

TEST(ScriptCfg, ReadsInstructionLines) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("main.cfg");
  // The keyword is matched in any case, items split on commas or blanks, and a quoted path keeps
  // its blank. The Address line and the misspelled WSHFUNCTIO line are not instructions, which
  // leaves three.
  mgtest::WriteFile(path,
                    "Address 2:5020/1\n"
                    "WSHFUNCTION IsIpValid, Lua, /s/check.lua, CheckIp, REMOTE_IP\n"
                    "wshfunction IsUserValid Lua \"/my scripts/users.lua\" Login ACC_NAME,ACC_PASSWORD\n"
                    "WSHFUNCTION isipvalid, Lua, /s/second.lua, Other\n"
                    "WSHFUNCTIO IsIpValid, Lua, /s/third.lua, Other\n");
  TScriptCfg cfg;
  cfg.SetPath(path);
  ASSERT_EQ(cfg.Instructions().size(), 3u);
  // Lookup ignores case, and of the two IsIpValid lines the first one is returned.
  const TScriptInstruction* ip = cfg.InstructionByName("ISIPVALID");
  ASSERT_NE(ip, nullptr);
  EXPECT_EQ(ip->ScriptFile, "/s/check.lua") << "the first of a name wins";
  EXPECT_EQ(ip->FunctionName, "CheckIp");
  EXPECT_EQ(ip->ArgNames, std::vector<std::string>{"REMOTE_IP"});
  const TScriptInstruction* user = cfg.InstructionByName("isuservalid");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->LanguageName, "Lua");
  EXPECT_EQ(user->ScriptFile, "/my scripts/users.lua");
  EXPECT_EQ(user->ArgNames, (std::vector<std::string>{"ACC_NAME", "ACC_PASSWORD"}));
  // The duplicate name still takes a slot in Instructions(); with only four items it has no
  // argument names.
  EXPECT_TRUE(cfg.Instructions()[2]->ArgNames.empty());
  EXPECT_EQ(cfg.InstructionByName("IsCommandValid"), nullptr);
}

TEST(ScriptCfg, FewerThanFourItemsStopTheRead) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("main.cfg");
  // Three items, or a bare keyword, make SetPath throw; ADD_FAILURE fires only if SetPath returns
  // normally.
  for (const char* line : {"WSHFUNCTION IsIpValid, Lua, /s/check.lua\n", "WSHFUNCTION\n"}) {
    mgtest::WriteFile(path, line);
    TScriptCfg cfg;
    try {
      cfg.SetPath(path);
      ADD_FAILURE() << line;
    } catch (const EgwError& e) {
      EXPECT_STREQ(e.what(), "Bad Script command!") << line;
    }
  }
}

// Execute hands every failure to the log and answers nothing.
TEST(ScriptInstruction, ExecutePassesVariablesInOrderAndLogsFailures) {
  mgtest::TTempDir dir;
  const std::string script = dir.File("s.lua");
  mgtest::WriteFile(script,
                    "function Join(a, b, c) return a .. '|' .. tostring(b) .. '|' .. tostring(c) end\n"
                    "function Fail() error('no') end\n");
  TgwScriptControl engine;
  std::vector<std::string> logged;
  engine.OnLogEvent = [&](std::string_view text) { logged.emplace_back(text); };
  TgwScriptArgsList vars;
  vars.Set("remote_ip", std::string("127.0.0.2"));
  vars.Set("THREAD_ID", std::int64_t{7});

  // The language is accepted when written as "LUA", in another case.
  TScriptInstruction join("IsIpValid, LUA, " + script + ", Join, REMOTE_IP, Thread_Id, NEVER_SET");
  EXPECT_EQ(join.Execute(engine, vars), TScriptValue(std::string("127.0.0.2|7|0")));
  EXPECT_EQ(vars.ParamByName("never_set"), TScriptValue(std::int64_t{0}));
  EXPECT_TRUE(logged.empty());

  struct Row {
    const char* label;
    std::string line;
    std::string logStart;
  } rows[] = {
      {"script error", "X, Lua, " + script + ", Fail", "Lua runtime error. no (file: " + script + " line: 2"},
      {"missing file", "X, Lua, " + dir.File("none.lua") + ", Join",
       "Unable open script file: " + dir.File("none.lua")},
      {"other language", "X, VBScript, " + script + ", Join", "Script language 'VBScript' is not supported"},
      {"undefined function", "X, Lua, " + script + ", Nothing",
       "Lua runtime error. function 'Nothing' is not defined"},
  };
  for (const Row& r : rows) {
    logged.clear();
    // Each failure returns an empty TScriptValue and writes exactly one log line; only the start
    // of that line is fixed here.
    EXPECT_EQ(TScriptInstruction(r.line).Execute(engine, vars), TScriptValue{}) << r.label;
    ASSERT_EQ(logged.size(), 1u) << r.label;
    EXPECT_EQ(logged[0].substr(0, r.logStart.size()), r.logStart) << r.label << ": " << logged[0];
  }
}

// Admission holds for true, a non-zero integer and a real such as 0.5. Strings never admit but are
// the only values with text, and an empty value gives neither.
TEST(ScriptArgs, AdmissionAndLoginAnswers) {
  struct Row {
    const char* label;
    TScriptValue value;
    bool admits;
    std::string text;
  } rows[] = {
      {"true", true, true, ""},
      {"false", false, false, ""},
      {"non-zero number", std::int64_t{2}, true, ""},
      {"zero", std::int64_t{0}, false, ""},
      {"real", 0.5, true, ""},
      {"string", std::string("yes"), false, "yes"},
      {"empty string", std::string(), false, ""},
      {"nothing", std::monostate{}, false, ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ScriptAdmits(r.value), r.admits) << r.label;
    EXPECT_EQ(ScriptText(r.value), r.text) << r.label;
  }
}

// An IPv4-mapped IPv6 address comes back in dotted IPv4 form; other IPv6 addresses, loopback
// included, are kept as written.
TEST(ScriptArgs, RemoteAddressText) {
  struct Row {
    const char* label;
    const char* address;
    const char* text;
  } rows[] = {
      {"IPv4", "127.0.0.2", "127.0.0.2"},
      {"IPv4-mapped IPv6", "::ffff:192.0.2.7", "192.0.2.7"},
      {"IPv6", "2001:db8::1", "2001:db8::1"},
      {"IPv6 loopback", "::1", "::1"},
  };
  for (const Row& r : rows) EXPECT_EQ(ScriptRemoteAddress(r.address), r.text) << r.label;
}

}  // namespace
