// *.MSG folder reader against arbitrary message files, filtered and unfiltered.
#include <unistd.h>

#include "FuzzSupport.h"
#include "msgbase/MsgBase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  const std::string dir = mgfuzz::ScratchDir();
  // The sized first part becomes 1.msg and the rest becomes 2.MSG, so two messages and both
  // extension cases are read.
  mgfuzz::WriteFile(dir + "/1.msg", mgfuzz::TakeSized(in));
  mgfuzz::WriteFile(dir + "/2.MSG", in);
  TMsgBase base;
  base.OnTransliterate = [](TFTNDataSet&, std::string&, bool) {};
  // The filter accepts even destination nodes or kludges containing TOPT, so the filtered walk
  // sees a subset.
  base.OnFilterRecord = [](TFTNDataSet& b, bool& accept) {
    accept = b.FieldByName("DestNode").AsInteger() % 2 == 0 || b.Kludges().find("TOPT") != std::string_view::npos;
  };
  base.SetPath(dir);
  mgfuzz::Exercise(base, MsgFolderFields);
  // Exercise closed the base, so it is opened again for the walk with the filter on.
  base.Open();
  base.SetFiltered(true);
  for (base.First(); !base.Eof(); base.Next()) mgfuzz::ReadAllFields(base, MsgFolderFields);
  base.SetFiltered(false);
  base.Close();
  return 0;
}
