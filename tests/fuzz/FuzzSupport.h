// What the base fuzzers share: one scratch folder per process, files written
// from slices of the input, and a walk that touches everything a session reads.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "base/gwError.h"
#include "msgbase/FTNDataSet.h"

namespace mgfuzz {

inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string tmpl = "/tmp/mgfuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  return dir;
}

inline void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Cuts the input into a leading part whose length the first two bytes give and the rest.
inline std::span<const std::uint8_t> TakeSized(std::span<const std::uint8_t>& in) {
  if (in.size() < 2) {
    auto all = in;
    in = {};
    return all;
  }
  std::size_t n = static_cast<std::size_t>(in[0] | (in[1] << 8));
  in = in.subspan(2);
  if (n > in.size()) n = in.size();
  auto part = in.subspan(0, n);
  in = in.subspan(n);
  return part;
}

inline void ReadAllFields(TFTNDataSet& base, std::span<const TField_Info> fields) {
  for (const auto& f : fields) {
    auto v = base.FieldByName(f.Name);
    if (f.Type == TFieldKind::fkString || f.Type == TFieldKind::fkMemo) (void)v.AsString();
    else if (f.Type == TFieldKind::fkBytes) (void)v.AsBytes();
    else (void)v.AsInteger();
  }
}

// Opens, walks both ways, looks up numbers; a base may fail to open with
// EgwError and a lookup may miss, nothing else is allowed to happen.
template <class TBase>
void Exercise(TBase& base, std::span<const TField_Info> fields) {
  try {
    base.Open();
  } catch (const EgwError&) {
    return;
  }
  const int count = base.RecordCount();
  int steps = 0;
  for (base.First(); !base.Eof() && steps < 4096; base.Next(), ++steps) ReadAllFields(base, fields);
  for (base.Last(); !base.Bof() && steps < 8192; base.Prior(), ++steps) ReadAllFields(base, fields);
  for (int i = -1; i <= count && i < 64; ++i) {
    const int n = base.GetMsgNo(i);
    try {
      if (base.FindByMsgNom(n)) ReadAllFields(base, fields);
    } catch (const EgwError&) {
    }
    try {
      base.MoveTo(i + 1, false);
      ReadAllFields(base, fields);
    } catch (const EgwError&) {
    }
  }
  base.Close();
}

}  // namespace mgfuzz
