// Hostile bytes into every configuration reader and the mask matcher. The
// first byte picks the reader; the file readers read the rest from a file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/gwError.h"
#include "comp/FileMask.h"
#include "comp/ScriptCfg.h"
#include "config/AreasFormat.h"
#include "config/CrashmailCfg.h"
#include "config/CustomUsersCfg.h"
#include "config/FastechoCfg.h"
#include "config/FidoConfigCfg.h"
#include "config/SquishCfg.h"
#include "config/TextCfg.h"
#include "config/TwitIpCfg.h"

namespace {

// The file the readers read; removed when the run ends.
struct TScratchFile {
  TScratchFile() {
    char tmpl[] = "/tmp/mgcfgfuzz.XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    close(fd);
    Path = tmpl;
  }
  ~TScratchFile() { unlink(Path.c_str()); }
  std::string Path;
};

void WriteScratch(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

template <class TCfg>
void ReadFile(const std::string& path, std::string_view bytes) {
  WriteScratch(path, bytes);
  TCfg cfg;
  try {
    cfg.SetPath(path);
  } catch (const EgwError&) {
    // A damaged file is an error text, never a crash.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TScratchFile scratch;
  const std::string& path = scratch.Path;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 10) {
    case 0: ParseUserLine(bytes); break;
    case 1: TSquishCfg().ParseArea(bytes); break;
    case 2: ReadFile<TTextCfg>(path, bytes); break;
    case 3: ReadFile<TFastechoCfg>(path, bytes); break;
    case 4:  // both read their lines from the main settings file
      ReadFile<TTwitIpCfg>(path, bytes);
      ReadFile<TScriptCfg>(path, bytes);
      break;
    case 5: ReadFile<TCustomUsersCfg>(path, bytes); break;
    case 6: ReadFile<TFidoConfigCfg>(path, bytes); break;
    case 7: ReadFile<TCrashmailCfg>(path, bytes); break;
    case 8: RecogniseAreasFormat(bytes); break;
    default: {
      const std::size_t split = bytes.find('\n');
      if (split != std::string_view::npos)
        MatchesMask(bytes.substr(split + 1), bytes.substr(0, split));
      break;
    }
  }
  return 0;
}
