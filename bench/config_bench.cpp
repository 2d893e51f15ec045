// Configuration readers under the load a busy node gives them: a users
// lookup per login (stamp check, no re-read), a full re-read of a large
// users or areas file, and the blocked-address mask check per connection.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "comp/FileMask.h"
#include "config/CustomUsersCfg.h"
#include "config/SquishCfg.h"

namespace {

std::string ScratchFile(const std::string& name, const std::string& text) {
  // Made once, removed when the run ends.
  static const struct TScratchDir {
    TScratchDir() {
      std::string tmpl = (std::filesystem::temp_directory_path() / "mgbench.XXXXXX").string();
      if (!mkdtemp(tmpl.data())) std::abort();
      Path = tmpl;
    }
    ~TScratchDir() {
      std::error_code ec;
      std::filesystem::remove_all(Path, ec);
    }
    std::filesystem::path Path;
  } dir;
  const std::string path = (dir.Path / name).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

std::string UsersText(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i)
    text += "link 2:5020/9999." + std::to_string(i) + " ~\"User Number " + std::to_string(i) +
            "\" #pw" + std::to_string(i) + " $AB $-B &ANSI\n";
  return text;
}

std::string AreasText(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i)
    text += "EchoArea RU.AREA." + std::to_string(i) + " /var/spool/fido/jam/area" +
            std::to_string(i) + " -j -$gA -$n\"Area number " + std::to_string(i) + "\"\n";
  return text;
}

// A login against an unchanged users file of 5,000 users: stamp check and
// a walk to the last user.
void BM_FindUserUnchanged(benchmark::State& state) {
  TCustomUsersCfg users;
  users.SetPath(ScratchFile("users.cfg", UsersText(5000)));
  for (auto _ : state) benchmark::DoNotOptimize(users.FindUser("user number 5000"));
}
BENCHMARK(BM_FindUserUnchanged);

// A full read of the same file (after it changed).
void BM_ReadUsersFile(benchmark::State& state) {
  const std::string path = ScratchFile("users-read.cfg", UsersText(5000));
  for (auto _ : state) {
    TCustomUsersCfg users;
    users.SetPath(path);
    benchmark::DoNotOptimize(users.Users().size());
  }
}
BENCHMARK(BM_ReadUsersFile)->Unit(benchmark::kMillisecond);

void BM_ReadSquishAreas(benchmark::State& state) {
  const std::string path = ScratchFile("areas.cfg", AreasText(2000));
  for (auto _ : state) {
    TSquishCfg areas;
    areas.SetPath(path);
    benchmark::DoNotOptimize(areas.EchoAreas().size());
  }
}
BENCHMARK(BM_ReadSquishAreas)->Unit(benchmark::kMillisecond);

// The accept-time check: one address against 50 masks, none matching.
void BM_BlockedAddressCheck(benchmark::State& state) {
  std::vector<std::string> masks;
  for (int i = 0; i < 50; ++i) masks.push_back("10." + std::to_string(i) + ".*.1[0-9]");
  for (auto _ : state) {
    bool blocked = false;
    for (const std::string& mask : masks) blocked |= MatchesMask("192.168.100.254", mask);
    benchmark::DoNotOptimize(blocked);
  }
}
BENCHMARK(BM_BlockedAddressCheck);

}  // namespace

BENCHMARK_MAIN();
