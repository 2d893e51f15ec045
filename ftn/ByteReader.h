// Bounds-checked little-endian cursor over bytes read from a file someone else
// wrote. Every read checks the remaining length first and names the field and
// offset when it fails, so a lying length can never read past the buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/gwError.h"

class TByteReader {
public:
  TByteReader(std::span<const std::uint8_t> data, std::string_view source)
      : FData(data), FSource(source) {}

  std::size_t Offset() const { return FPos; }
  std::size_t Size() const { return FData.size(); }
  std::size_t Remaining() const { return FData.size() - FPos; }

  std::uint8_t U8(std::string_view field) {
    Need(1, field);
    return FData[FPos++];
  }
  std::uint16_t U16LE(std::string_view field) {
    Need(2, field);
    std::uint16_t v = static_cast<std::uint16_t>(FData[FPos] | (FData[FPos + 1] << 8));
    FPos += 2;
    return v;
  }
  std::uint32_t U32LE(std::string_view field) {
    Need(4, field);
    std::uint32_t v = static_cast<std::uint32_t>(FData[FPos]) |
                      (static_cast<std::uint32_t>(FData[FPos + 1]) << 8) |
                      (static_cast<std::uint32_t>(FData[FPos + 2]) << 16) |
                      (static_cast<std::uint32_t>(FData[FPos + 3]) << 24);
    FPos += 4;
    return v;
  }
  std::int32_t I32LE(std::string_view field) { return static_cast<std::int32_t>(U32LE(field)); }

  std::span<const std::uint8_t> Bytes(std::size_t n, std::string_view field) {
    Need(n, field);
    auto s = FData.subspan(FPos, n);
    FPos += n;
    return s;
  }
  // A fixed-size text field: ends at its first NUL or at the end of the field.
  std::string FixedString(std::size_t n, std::string_view field) {
    auto s = Bytes(n, field);
    std::size_t len = 0;
    while (len < s.size() && s[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(s.data()), len);
  }
  void Skip(std::size_t n, std::string_view field) {
    Need(n, field);
    FPos += n;
  }
  void Seek(std::size_t offset, std::string_view field) {
    if (offset > FData.size()) Fail(field, "seek to " + std::to_string(offset) + " past end");
    FPos = offset;
  }

private:
  void Need(std::size_t n, std::string_view field) const {
    if (n > Remaining())
      Fail(field, "needs " + std::to_string(n) + " bytes, " + std::to_string(Remaining()) + " left");
  }
  [[noreturn]] void Fail(std::string_view field, const std::string& what) const {
    throw EgwError(std::string(FSource) + " at " + std::to_string(FPos) + ": " +
                   std::string(field) + " " + what);
  }

  std::span<const std::uint8_t> FData;
  std::string_view FSource;
  std::size_t FPos = 0;
};
