// Mirror of TByteReader: builds little-endian records field by field into a
// growing byte string, so no struct layout or padding ever reaches a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TByteWriter {
public:
  void U8(std::uint8_t v) { FData.push_back(v); }
  void U16LE(std::uint16_t v) {
    FData.push_back(static_cast<std::uint8_t>(v));
    FData.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32LE(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) FData.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Bytes(std::string_view s) { FData.insert(FData.end(), s.begin(), s.end()); }
  // A fixed-size text field: cut to n bytes, padded with zeros. Callers that
  // need a terminating NUL pass at most n-1 bytes.
  void FixedString(std::string_view s, std::size_t n) {
    std::size_t len = s.size() < n ? s.size() : n;
    FData.insert(FData.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(len));
    FData.insert(FData.end(), n - len, 0);
  }
  void Zeros(std::size_t n) { FData.insert(FData.end(), n, 0); }
  // A zero-terminated text field of variable length.
  void CString(std::string_view s) {
    Bytes(s);
    U8(0);
  }

  const std::vector<std::uint8_t>& Data() const { return FData; }
  std::size_t Size() const { return FData.size(); }

private:
  std::vector<std::uint8_t> FData;
};
