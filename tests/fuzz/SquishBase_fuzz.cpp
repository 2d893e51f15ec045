// Squish reader against arbitrary .sqi and .sqd contents.
#include "FuzzSupport.h"
#include "msgbase/SquishBase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  const std::string path = mgfuzz::ScratchDir() + "/area";
  // The sized first part becomes .sqi and the rest becomes .sqd, under one path.
  mgfuzz::WriteFile(path + ".sqi", mgfuzz::TakeSized(in));
  mgfuzz::WriteFile(path + ".sqd", in);
  TSquishBase base;
  // A no-op transliteration hook keeps the test on the reader.
  base.OnTransliterate = [](TFTNDataSet&, std::string&, bool) {};
  base.SetPath(path);
  mgfuzz::Exercise(base, EchoBaseFields);
  return 0;
}
