// The cost of one script run as a login sees it: IsUserValid through
// TScriptInstruction::Execute, script file unchanged (stamp check only).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "comp/ScriptCfg.h"
#include "comp/gwScriptControl.h"

namespace {

// The script is written once per call of this function, outside the timed loop, so only Execute is
// measured; with sysop and pw1 the Login function finds the pair and returns its non-empty string.
void BM_IsUserValid(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mg-script-bench";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "user.lua").string();
  // The temporary stream closes at the end of the statement, so the file is on disk before Execute
  // runs.
  std::ofstream(path) << "users = { sysop = 'pw1', guest = 'pw2' }\n"
                         "function Login(name, password)\n"
                         "  if users[name] == password then return '2:5020/9999.7, , , AB, B' end\n"
                         "  return ''\n"
                         "end\n";
  TScriptInstruction instruction("IsUserValid, Lua, " + path + ", Login, ACC_NAME, ACC_PASSWORD");
  TgwScriptControl engine;
  TgwScriptArgsList vars;
  vars.Set("ACC_NAME", std::string("sysop"));
  vars.Set("ACC_PASSWORD", std::string("pw1"));
  for (auto _ : state) benchmark::DoNotOptimize(instruction.Execute(engine, vars));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IsUserValid);

}  // namespace

BENCHMARK_MAIN();
