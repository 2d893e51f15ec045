// JAM reader against arbitrary .jdx, .jdt and .jhr contents.
#include "FuzzSupport.h"
#include "msgbase/JAMBase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  const std::string path = mgfuzz::ScratchDir() + "/echo";
  // The input is cut into a sized .jdx part, a sized .jdt part and the rest as .jhr, all under one
  // base path.
  mgfuzz::WriteFile(path + ".jdx", mgfuzz::TakeSized(in));
  mgfuzz::WriteFile(path + ".jdt", mgfuzz::TakeSized(in));
  mgfuzz::WriteFile(path + ".jhr", in);
  TJAMBase base;
  // A no-op transliteration hook, so only the reader itself is exercised.
  base.OnTransliterate = [](TFTNDataSet&, std::string&, bool) {};
  base.SetPath(path);
  mgfuzz::Exercise(base, EchoBaseFields);
  return 0;
}
