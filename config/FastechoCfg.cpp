/*
 * Reads the tosser's binary area list. Scan reads the fixed header and works out where the area
 * records begin from the node count, the node record size and the extra size. It checks that
 * offset and the record count against the file size, then passes each whole record to
 * ImportAreaRecord. ImportAreaRecord keeps only active areas and sorts them by board kind into the
 * echo, net or local list of the read in progress.
 */
#include "config/FastechoCfg.h"

#include <sys/types.h>

#include <array>
#include <cstdio>

#include "ftn/ByteReader.h"

namespace {

// Header fields that locate the area records.
constexpr std::size_t kNodeCountAt = 6;
constexpr std::size_t kAreaCountAt = 8;
constexpr std::size_t kNodeRecordSizeAt = 4638;
constexpr std::size_t kExtraSizeAt = 4640;

// Area record fields.
constexpr std::size_t kTagAt = 0, kTagSize = 52;
constexpr std::size_t kFlagsAt = 52;
constexpr std::size_t kGroupAt = 61;
constexpr std::size_t kFormatAt = 62;
constexpr std::size_t kPathAt = 82, kPathSize = 56;
constexpr std::size_t kDescriptionAt = 138, kDescriptionSize = 52;

constexpr std::uint8_t kPassthroughFormat = 7;

}  // namespace

// Publishing before the throw makes the areas of the records already taken visible. Because Scan
// then leaves by exception, DoRefresh never remembers the stamp, so the next Refresh reads the
// file again.
void TFastechoCfg::FailKeepingWhatWasRead() {
  CommitRead();
  ThrowScanError();
}

void TFastechoCfg::Scan(std::FILE* stream) {
  std::array<std::uint8_t, kHeaderSize> header{};
  // Fewer than kHeaderSize bytes means the header itself is cut short, so nothing has been read
  // yet.
  if (std::fread(header.data(), 1, header.size(), stream) != header.size())
    FailKeepingWhatWasRead();
  TByteReader h(header, GetPath());
  h.Seek(kNodeCountAt, "node count");
  const std::uint16_t nodeCount = h.U16LE("node count");
  h.Seek(kAreaCountAt, "area count");
  const std::uint16_t areaCount = h.U16LE("area count");
  h.Seek(kNodeRecordSizeAt, "node record size");
  const std::uint16_t nodeRecordSize = h.U16LE("node record size");
  h.Seek(kExtraSizeAt, "extra size");
  const std::int32_t extraSize = h.I32LE("extra size");

  // 16-bit times 16-bit plus 32-bit cannot overflow 64 bits; a negative
  // total lands before the start of the file, which no seek reaches.
  const std::int64_t areasAt = static_cast<std::int64_t>(kHeaderSize) +
                               std::int64_t{nodeCount} * nodeRecordSize + extraSize;
  // Size comes from the stamp that fstat took when the file was opened, so the offset is checked
  // against that same version of the file.
  if (areasAt < 0 || static_cast<std::uint64_t>(areasAt) > ReadingStamp().Size ||
      fseeko(stream, static_cast<off_t>(areasAt), SEEK_SET) != 0)
    FailKeepingWhatWasRead();

  // A count larger than the records the file holds: the whole records there
  // are taken, then the damage is reported.
  const std::uint64_t recordsHeld =
      (ReadingStamp().Size - static_cast<std::uint64_t>(areasAt)) / kAreaRecordSize;
  const bool countLies = areaCount > recordsHeld;
  const std::uint64_t toRead = countLies ? recordsHeld : areaCount;

  std::array<std::uint8_t, kAreaRecordSize> record{};
  for (std::uint64_t i = 0; i < toRead; ++i) {
    if (std::fread(record.data(), 1, record.size(), stream) != record.size())
      FailKeepingWhatWasRead();
    ImportAreaRecord(record);
  }
  // The bad count is reported only after the whole records that are present have been imported.
  if (countLies) FailKeepingWhatWasRead();
}

void TFastechoCfg::ImportAreaRecord(std::span<const std::uint8_t> bytes) {
  TByteReader r(bytes, GetPath());
  r.Seek(kFlagsAt, "area flags");
  // The flags must equal kAreaActive exactly; a record with any other bit set is dropped.
  if (r.U16LE("area flags") != kAreaActive) return;

  TAreaInfo area;
  r.Seek(kTagAt, "area tag");
  area.Tag = r.FixedString(kTagSize, "area tag");
  r.Seek(kPathAt, "area path");
  area.Path = r.FixedString(kPathSize, "area path");
  r.Seek(kDescriptionAt, "area description");
  area.Description = r.FixedString(kDescriptionSize, "area description");
  r.Seek(kGroupAt, "area group");
  // The stored byte counts from 'A': 0 gives 'A' and 2 gives 'C'.
  area.Group = static_cast<std::uint8_t>('A' + r.U8("area group"));
  r.Seek(kFormatAt, "area format");
  const std::uint8_t format = r.U8("area format");
  // The low nibble is the base type and the high nibble the board kind. For example, 0x12 gives a
  // Squish net area and 0x07 a passthrough echo area.
  area.BaseType = format & 0x0F;
  area.Passthrough = area.BaseType == kPassthroughFormat;

  TAreasContents& areas = Reading();
  switch (format >> 4) {
    case 0: areas.EchoAreas.push_back(std::move(area)); break;
    case 1: areas.NetAreas.push_back(std::move(area)); break;
    case 2: areas.LocalAreas.push_back(std::move(area)); break;
    default: break;  // other board kinds are not served
  }
}
