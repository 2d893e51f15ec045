/*
 * Holds the time-stamp conversions shared by the formats, the byte-level record buffer, typed
 * field access and the record set's cursor. A format's ReadMsg fills a TMsgRecord through the Put
 * calls at offsets from its field table, and TFieldValue reads the current record back through the
 * Get calls. The cursor keeps a 0-based index; it reads each target into a scratch record and
 * swaps it in only on success, so a failed move keeps the current record. Delete and MoveTo go
 * through Resync, which settles on the target or on a neighbour.
 */
#include "msgbase/FTNDataSet.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdio>
#include <utility>

#include "base/DateTime.h"
#include "base/TextCase.h"
#include "base/gwError.h"
#include "comp/Transliterates.h"

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}


}  // namespace

bool EncodeTimeStamp(int year, int month, int day, int hour, int minute, int second,
                     std::int32_t& date, std::int32_t& timeMs) {
  // Month is tested before DaysInMonth runs, and the || chain stops at the first failure, so
  // days[m - 1] is never indexed out of range. Example: 13:05:09 gives ((13*60+5)*60+9)*1000 =
  // 47109000.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    return false;
  date = static_cast<std::int32_t>(DaysFromCivil(year, static_cast<unsigned>(month),
                                                 static_cast<unsigned>(day)) +
                                   UnixEpochDay);
  timeMs = ((hour * 60 + minute) * 60 + second) * 1000;
  return true;
}

void DecodeDate(std::int32_t date, int& year, int& month, int& day) {
  CivilFromDays(static_cast<std::int64_t>(date) - UnixEpochDay, year, month, day);
}

std::string FTSCDateText(std::int32_t date, std::int32_t timeMs) {
  int y, m, d;
  DecodeDate(date, y, m, d);
  const int secs = timeMs / 1000;
  // Formatted by hand: one per message read, and snprintf showed in profiles.
  std::string out = "00 Jan 00  00:00:00";
  // Writes the last two digits of v at position at. The double modulo keeps negatives in range, so
  // -3 becomes 97 and 2024 becomes 24.
  auto two = [&out](std::size_t at, int v) {
    v = ((v % 100) + 100) % 100;
    out[at] = static_cast<char>('0' + v / 10);
    out[at + 1] = static_cast<char>('0' + v % 10);
  };
  two(0, d);
  out.replace(3, 3, MonthAbbrev(m));
  two(7, y);
  // Positions follow the template: day at 0, month at 3 and year at 7, then hour, minute and
  // second at 11, 14 and 17. The hour is taken modulo 24.
  two(11, secs / 3600 % 24);
  two(14, secs / 60 % 60);
  two(17, secs % 60);
  return out;
}

std::int64_t TimeStampToUnix(std::int32_t date, std::int32_t timeMs) {
  return (static_cast<std::int64_t>(date) - UnixEpochDay) * 86400 + timeMs / 1000;
}

// --- TMsgRecord ----------------------------------------------------------

void TMsgRecord::Reset(std::size_t recordSize) {
  // Zero-filled so that fields a format never writes read as 0 or as empty text.
  Data.assign(recordSize, 0);
  KludgeText.clear();
  MsgText.clear();
  RecNo = 0;
}

// Little-endian: 0x01020304 is stored as 04 03 02 01, and negative values keep their
// two's-complement bits.
void TMsgRecord::PutI32(int offset, std::int32_t v) {
  assert(offset >= 0 && static_cast<std::size_t>(offset) + 4 <= Data.size());
  auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) Data[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

void TMsgRecord::PutU16(int offset, std::uint16_t v) {
  assert(offset >= 0 && static_cast<std::size_t>(offset) + 2 <= Data.size());
  Data[offset] = static_cast<std::uint8_t>(v);
  Data[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Writes exactly size + 1 bytes, which is the field's width: up to size characters, then zeros
// through the terminator, so no bytes of an earlier message stay behind. Example: a 40-character
// text in a 35 field keeps 35 characters and byte 35 is 0.
void TMsgRecord::PutText(int offset, int size, std::string_view text) {
  assert(offset >= 0 && static_cast<std::size_t>(offset + size) + 1 <= Data.size());
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size));
  std::copy_n(text.begin(), n, Data.begin() + offset);
  std::fill(Data.begin() + offset + static_cast<std::ptrdiff_t>(n), Data.begin() + offset + size + 1, 0);
}

void TMsgRecord::PutBytes(int offset, std::span<const std::uint8_t> bytes) {
  assert(offset >= 0 && static_cast<std::size_t>(offset) + bytes.size() <= Data.size());
  std::copy(bytes.begin(), bytes.end(), Data.begin() + offset);
}

std::int32_t TMsgRecord::GetI32(int offset) const {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(Data[offset + i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

std::uint16_t TMsgRecord::GetU16(int offset) const {
  return static_cast<std::uint16_t>(Data[offset] | (Data[offset + 1] << 8));
}

// Stops at the first NUL or after size bytes. The view points into Data's buffer: after GetRecord
// swaps records, that buffer belongs to the scratch record, which the next read overwrites.
std::string_view TMsgRecord::GetText(int offset, int size) const {
  const char* p = reinterpret_cast<const char*>(Data.data() + offset);
  std::size_t len = 0;
  while (len < static_cast<std::size_t>(size) && p[len] != 0) ++len;
  return {p, len};
}

// --- TFieldValue ---------------------------------------------------------

bool TFieldValue::IsNull() const { return FOwner.GetActiveRecBuf() == nullptr; }

std::int32_t TFieldValue::AsInteger() const {
  const TMsgRecord* rec = FOwner.GetActiveRecBuf();
  if (!rec) return 0;
  switch (FInfo.Type) {
    case TFieldKind::fkInteger:
    case TFieldKind::fkAutoInc:
    case TFieldKind::fkDate:
    case TFieldKind::fkTime: return rec->GetI32(FInfo.Offset);
    // Smallint sign-extends, so bytes FF FF give -1; Word does not, so the same bytes give 65535.
    case TFieldKind::fkSmallint: return static_cast<std::int16_t>(rec->GetU16(FInfo.Offset));
    case TFieldKind::fkWord: return rec->GetU16(FInfo.Offset);
    case TFieldKind::fkString: {
      auto text = rec->GetText(FInfo.Offset, FInfo.Size);
      std::int32_t v = 0;
      // The whole text must be a number; empty text, spaces or trailing characters all throw.
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec != std::errc() || ptr != text.data() + text.size())
        throw EgwError("'" + std::string(text) + "' is not a valid integer value");
      return v;
    }
    default: throw EgwError("Field '" + std::string(FInfo.Name) + "' has no integer value");
  }
}

std::string TFieldValue::AsString() const {
  const TMsgRecord* rec = FOwner.GetActiveRecBuf();
  if (!rec) return {};
  switch (FInfo.Type) {
    case TFieldKind::fkString: {
      std::string text(rec->GetText(FInfo.Offset, FInfo.Size));
      if (!text.empty()) FOwner.Translate(text, false);
      return text;
    }
    case TFieldKind::fkMemo:
      // Any memo field other than Kludges yields the message text.
      return FInfo.Name == "Kludges" ? rec->KludgeText : rec->MsgText;
    case TFieldKind::fkBytes: {
      auto b = AsBytes();
      return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    }
    case TFieldKind::fkDate: {
      int y, m, d;
      DecodeDate(rec->GetI32(FInfo.Offset), y, m, d);
      char buf[24];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      return buf;
    }
    case TFieldKind::fkTime: {
      const int s = rec->GetI32(FInfo.Offset) / 1000;
      char buf[24];
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
      return buf;
    }
    default: return std::to_string(AsInteger());
  }
}

std::span<const std::uint8_t> TFieldValue::AsBytes() const {
  const TMsgRecord* rec = FOwner.GetActiveRecBuf();
  if (!rec || FInfo.Type == TFieldKind::fkMemo) return {};
  // The span covers the field's full width, so a text field includes its terminator byte. It
  // points into the current record's buffer.
  return std::span<const std::uint8_t>(rec->Data).subspan(
      static_cast<std::size_t>(FInfo.Offset), static_cast<std::size_t>(FieldWidth(FInfo.Type, FInfo.Size)));
}

// --- TFTNDataSet ---------------------------------------------------------

void TFTNDataSet::SetPath(std::string_view path) {
  // TJAMBase derives its file names from the path, so changing the path under an open base is
  // refused.
  if (FActive) throw EgwError("Unable change path in Active state");
  FBasePath = path;
}

void TFTNDataSet::Open() {
  if (FActive) return;
  InternalOpen();
  FActive = true;
  First();
}

void TFTNDataSet::Close() {
  if (!FActive) return;
  InternalClose();
  FActive = false;
  ClearCursor();
}

void TFTNDataSet::ClearCursor() {
  FCurIndex = -1;
  FHasRecord = false;
  FBof = true;
  FEof = true;
}

TFTNDataSet::TGetResult TFTNDataSet::GetRecord(int delta) {
  const int count = GetRecordCount();
  // An empty set reports grError, not BOF or EOF; every caller here only compares the result with
  // grOK.
  if (count == 0) return TGetResult::grError;
  const int i = FCurIndex + delta;
  if (i < 0) return TGetResult::grBOF;
  if (i >= count) return TGetResult::grEOF;
  if (!ReadMsg(i, FScratch)) return TGetResult::grError;
  FScratch.RecNo = i + 1;
  FCurIndex = i;
  // Swapping instead of copying hands the old record's buffers to the scratch record, which reuses
  // them on the next read.
  std::swap(FRecord, FScratch);
  FHasRecord = true;
  return TGetResult::grOK;
}

void TFTNDataSet::First() {
  if (!FActive) return;
  ClearCursor();
  // After First on a non-empty set, Bof is still true and Eof false; on an empty set both stay
  // true.
  if (GetRecord(+1) == TGetResult::grOK) FEof = false;
}

void TFTNDataSet::Last() {
  if (!FActive) return;
  ClearCursor();
  // Starting one past the end makes the step back read index count - 1. After Last, Eof is true
  // and Bof is false.
  FCurIndex = GetRecordCount();
  if (GetRecord(-1) == TGetResult::grOK) FBof = false;
  else FCurIndex = -1;
}

void TFTNDataSet::Next() {
  if (!FActive || FEof) return;
  FBof = false;
  // A failed step leaves FCurIndex and the current record where they were and only sets the flag.
  if (GetRecord(+1) != TGetResult::grOK) FEof = true;
}

void TFTNDataSet::Prior() {
  if (!FActive || FBof) return;
  FEof = false;
  if (GetRecord(-1) != TGetResult::grOK) FBof = true;
}

bool TFTNDataSet::LoadRecord(int index) {
  FCurIndex = index - 1;
  return GetRecord(+1) == TGetResult::grOK;
}

TFieldValue TFTNDataSet::FieldByName(std::string_view name) {
  const auto fields = GetFieldsInfo();
  for (const auto& f : fields)  // callers mostly spell names as the table does
    if (f.Name == name) return TFieldValue(*this, f);
  for (const auto& f : fields)
    if (SameText(f.Name, name)) return TFieldValue(*this, f);
  throw EgwError("Field '" + std::string(name) + "' not found");
}

std::string_view TFTNDataSet::Kludges() const {
  return FHasRecord ? std::string_view(FRecord.KludgeText) : std::string_view();
}

std::string_view TFTNDataSet::Text() const {
  return FHasRecord ? std::string_view(FRecord.MsgText) : std::string_view();
}

// Example: deleting the last of 5 records (index 4) leaves 4 records. Index 4 and index 5 fail, so
// index 3 is read and becomes current.
void TFTNDataSet::Resync(bool exact) {
  const int target = FCurIndex;
  const int count = GetRecordCount();
  auto tryRead = [&](int i) { return i >= 0 && i < count && LoadRecord(i); };
  if (tryRead(target)) {
    FBof = FEof = false;
    return;
  }
  if (exact) {
    // Restores the index to the record still held, because the failed LoadRecord call moved it.
    FCurIndex = FHasRecord ? FRecord.RecNo - 1 : -1;
    throw EgwError("Record not found");
  }
  if (tryRead(target + 1) || tryRead(target - 1)) {
    FBof = FEof = false;
    return;
  }
  ClearCursor();
}

void TFTNDataSet::MoveTo(int recNo, bool exact) {
  if (!FActive) return;
  // Clamping keeps the index from running far past the end. Example: recNo 50 in 10 records gives
  // index 10, which fails, so a non-exact move lands on record 10.
  FCurIndex = std::min(recNo - 1, GetRecordCount());
  Resync(exact);
}

int TFTNDataSet::GetMsgNo(int /*index*/) { return 0; }

bool TFTNDataSet::FindByMsgNom(int /*number*/) { return false; }

void TFTNDataSet::Delete() {
  if (!FActive || !FHasRecord) return;
  // RecNo, not FCurIndex, names the record shown, because LoadRecord may have moved the index
  // without a record being read.
  const int index = FRecord.RecNo - 1;
  if (!InternalDelete(index)) return;
  FCurIndex = index;
  // The record after the deleted one moves into its index and becomes current; when the deleted
  // record was the last, its predecessor becomes current.
  Resync(false);
}

void TFTNDataSet::SetFiltered(bool on) {
  // The flag is stored even while closed. While open, the format refilters and the cursor returns
  // to the first record.
  FFiltered = on;
  if (!FActive) return;
  ApplyFilter(on);
  First();
}

void TFTNDataSet::Translate(std::string& text, bool toOEM) {
  // A handler replaces the built-in OEM/ANSI conversion entirely.
  if (OnTransliterate) {
    OnTransliterate(*this, text, toOEM);
    return;
  }
  if (toOEM) AnsiToOem(text);
  else OemToAnsi(text);
}

void TFTNDataSet::TranslateMemos(TMsgRecord& record) {
  if (!record.KludgeText.empty()) Translate(record.KludgeText, false);
  if (!record.MsgText.empty()) Translate(record.MsgText, false);
}
