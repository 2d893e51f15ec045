// A message base as a record set: one record per message, fields by name, a
// cursor that moves both ways and lookup by message number. The formats supply
// the field table, the record count and the reading of one message.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class TFieldKind { fkString, fkInteger, fkAutoInc, fkSmallint, fkWord, fkDate, fkTime, fkBytes, fkMemo };

// One field of a format's record. Size: characters of a text field, bytes of a
// bytes field, 0 otherwise. Offset: where the field starts in the record part.
struct TField_Info {
  std::string_view Name;
  TFieldKind Type;
  int Size;
  int Offset = 0;
};

constexpr int FieldWidth(TFieldKind kind, int size) {
  switch (kind) {
    case TFieldKind::fkString: return size + 1;
    case TFieldKind::fkSmallint:
    case TFieldKind::fkWord: return 2;
    case TFieldKind::fkBytes: return size;
    default: return 4;  // integers, dates, times and memo slots
  }
}

// Offsets are cumulative in table order, computed at compile time.
template <std::size_t N>
constexpr std::array<TField_Info, N> LayOutFields(std::array<TField_Info, N> table) {
  int offset = 0;
  for (auto& f : table) {
    f.Offset = offset;
    offset += FieldWidth(f.Type, f.Size);
  }
  return table;
}

template <std::size_t N>
constexpr int FieldsSize(const std::array<TField_Info, N>& table) {
  return table[N - 1].Offset + FieldWidth(table[N - 1].Type, table[N - 1].Size);
}

template <std::size_t N>
constexpr const TField_Info& FieldNamed(const std::array<TField_Info, N>& table, std::string_view name) {
  for (const auto& f : table)
    if (f.Name == name) return f;
  throw "no such field";  // compile-time only: a typo fails the build
}

// The 24 fields shared by Squish and JAM bases (262 bytes).
inline constexpr auto EchoBaseFields = LayOutFields(std::array<TField_Info, 24>{{
    {"Attr", TFieldKind::fkInteger, 0},    {"From", TFieldKind::fkString, 35},
    {"To", TFieldKind::fkString, 35},      {"Subj", TFieldKind::fkString, 71},
    {"OrigZone", TFieldKind::fkWord, 0},   {"OrigNet", TFieldKind::fkWord, 0},
    {"OrigNode", TFieldKind::fkWord, 0},   {"OrigPoint", TFieldKind::fkWord, 0},
    {"DestZone", TFieldKind::fkWord, 0},   {"DestNet", TFieldKind::fkWord, 0},
    {"DestNode", TFieldKind::fkWord, 0},   {"DestPoint", TFieldKind::fkWord, 0},
    {"TimeWritten", TFieldKind::fkTime, 0}, {"DateWritten", TFieldKind::fkDate, 0},
    {"UTC_Offs", TFieldKind::fkSmallint, 0}, {"ReplyTo", TFieldKind::fkInteger, 0},
    {"Replies", TFieldKind::fkBytes, 40},  {"FTSC_date", TFieldKind::fkString, 19},
    {"TimeArrived", TFieldKind::fkTime, 0}, {"DateArrived", TFieldKind::fkDate, 0},
    {"MsgNo", TFieldKind::fkAutoInc, 0},   {"MsgID", TFieldKind::fkInteger, 0},
    {"Kludges", TFieldKind::fkMemo, 0},    {"Text", TFieldKind::fkMemo, 0},
}});
static_assert(FieldsSize(EchoBaseFields) == 262);

// Day number of 1970-01-01 when day 1 is 0001-01-01 (the time-stamp date part).
inline constexpr std::int32_t UnixEpochDay = 719163;
// Time-stamp parts of a civil date and time; false when they are not a valid date.
bool EncodeTimeStamp(int year, int month, int day, int hour, int minute, int second,
                     std::int32_t& date, std::int32_t& timeMs);
void DecodeDate(std::int32_t date, int& year, int& month, int& day);
// "dd mmm yy  hh:nn:ss", the FTS-0001 form with English month names.
std::string FTSCDateText(std::int32_t date, std::int32_t timeMs);
// Seconds since 1970 of a date and time as stored (no zone is applied).
std::int64_t TimeStampToUnix(std::int32_t date, std::int32_t timeMs);

// One record: the record part laid out by the format's field table, plus the
// two memo texts it owns. Buffers are reused from message to message.
struct TMsgRecord {
  std::vector<std::uint8_t> Data;
  std::string KludgeText;
  std::string MsgText;
  int RecNo = 0;  // 1-based; the bookmark

  void Reset(std::size_t recordSize);
  void PutI32(int offset, std::int32_t v);
  void PutU16(int offset, std::uint16_t v);
  void PutI16(int offset, std::int16_t v) { PutU16(offset, static_cast<std::uint16_t>(v)); }
  // A text field of `size` characters: cut there and NUL-terminated.
  void PutText(int offset, int size, std::string_view text);
  void PutBytes(int offset, std::span<const std::uint8_t> bytes);
  std::int32_t GetI32(int offset) const;
  std::uint16_t GetU16(int offset) const;
  std::string_view GetText(int offset, int size) const;
};

class TFTNDataSet;

// Typed reading of one field of the current record. Without a current record
// every value is empty or 0.
class TFieldValue {
public:
  TFieldValue(TFTNDataSet& owner, const TField_Info& info) : FOwner(owner), FInfo(info) {}
  const TField_Info& Info() const { return FInfo; }
  bool IsNull() const;
  std::int32_t AsInteger() const;
  // Text fields come back converted (OnTransliterate or OEM to ANSI); memo texts
  // were converted when the message was read; numbers give their decimal text.
  std::string AsString() const;
  std::span<const std::uint8_t> AsBytes() const;

private:
  TFTNDataSet& FOwner;
  const TField_Info& FInfo;
};

class TFTNDataSet {
public:
  // Converts a text read from the base in place; toOEM gives the direction.
  using TTransliterateEvent = std::function<void(TFTNDataSet& sender, std::string& text, bool toOEM)>;
  // Folder filtering: clear accept to leave the current record out.
  using TFilterRecordEvent = std::function<void(TFTNDataSet& sender, bool& accept)>;

  TFTNDataSet() = default;
  virtual ~TFTNDataSet() = default;
  TFTNDataSet(const TFTNDataSet&) = delete;
  TFTNDataSet& operator=(const TFTNDataSet&) = delete;

  const std::string& GetBasePath() const { return FBasePath; }
  virtual void SetPath(std::string_view path);

  void Open();
  void Close();
  bool GetActive() const { return FActive; }

  void First();
  void Last();
  void Next();
  void Prior();
  bool Bof() const { return FBof; }
  bool Eof() const { return FEof; }
  bool IsEmpty() const { return !FHasRecord; }

  int RecordCount() const { return FActive ? GetRecordCount() : 0; }
  int GetRecNo() const { return FHasRecord ? FRecord.RecNo : 0; }

  // The format's fields in record order.
  std::span<const TField_Info> Fields() const { return GetFieldsInfo(); }
  // Unknown names fail with "Field 'X' not found".
  TFieldValue FieldByName(std::string_view name);
  std::string_view Kludges() const;
  std::string_view Text() const;
  const TMsgRecord* GetActiveRecBuf() const { return FHasRecord ? &FRecord : nullptr; }

  // Positions on record recNo (1-based). Exact: fails with "Record not found"
  // when that record cannot be read; otherwise the nearest readable one.
  void MoveTo(int recNo, bool exact);
  virtual int GetMsgNo(int index);
  virtual bool FindByMsgNom(int number);

  // Removes the current record from the base (folder bases); read-only formats ignore it.
  void Delete();
  void SetFiltered(bool on);
  bool GetFiltered() const { return FFiltered; }

  TTransliterateEvent OnTransliterate;
  TFilterRecordEvent OnFilterRecord;

  void Translate(std::string& text, bool toOEM);

protected:
  virtual bool ReadMsg(int index, TMsgRecord& record) = 0;
  virtual std::span<const TField_Info> GetFieldsInfo() const = 0;
  virtual std::size_t GetRecordSize() const = 0;
  virtual int GetRecordCount() const = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  // True when the record at index is gone from the base and the list.
  virtual bool InternalDelete(int /*index*/) { return false; }
  // Called whenever the filter switch is set while open.
  virtual void ApplyFilter(bool /*on*/) {}

  // Converts both memo texts once, as each format does right after reading.
  void TranslateMemos(TMsgRecord& record);
  // Re-reads the record at FCurIndex (or its neighbours) after the list changed.
  void Resync(bool exact);
  int CurrentIndex() const { return FCurIndex; }
  // Lets a format read and test each record in turn (folder filtering).
  bool LoadRecord(int index);

private:
  enum class TGetResult { grOK, grBOF, grEOF, grError };
  TGetResult GetRecord(int delta);
  void ClearCursor();

  std::string FBasePath;
  bool FActive = false;
  bool FFiltered = false;
  int FCurIndex = -1;
  bool FBof = true;
  bool FEof = true;
  bool FHasRecord = false;
  TMsgRecord FRecord;   // the current record
  TMsgRecord FScratch;  // read target; swapped in on success
};
