/*
 * Reads JAM message bases made of a .jhr header file, a .jdx index and a .jdt text file. Opening
 * walks the .jdx once into a list of live messages (number and header offset) and shares that list
 * through a process-wide cache keyed by path and file stamps. ReadMsg maps a list position to a
 * record: it copies the raw header, decodes stamps and subfields into fields and kludge lines, and
 * reads the text. A base whose text file does not exist opens empty.
 */
#include "msgbase/JAMBase.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "base/gwError.h"
#include "ftn/ByteReader.h"
#include "ftn/ByteWriter.h"
#include "ftn/Ftnbasics.h"
#include "ftn/Kludges.h"
#include "msgbase/SharedIndex.h"

namespace {

constexpr auto& F = EchoBaseFields;
constexpr int offFrom = FieldNamed(F, "From").Offset;
constexpr int offTo = FieldNamed(F, "To").Offset;
constexpr int offSubj = FieldNamed(F, "Subj").Offset;
constexpr int offOrigZone = FieldNamed(F, "OrigZone").Offset;
constexpr int offDestZone = FieldNamed(F, "DestZone").Offset;
constexpr int offTimeWritten = FieldNamed(F, "TimeWritten").Offset;
constexpr int offDateWritten = FieldNamed(F, "DateWritten").Offset;
constexpr int offFtscDate = FieldNamed(F, "FTSC_date").Offset;
constexpr int offTimeArrived = FieldNamed(F, "TimeArrived").Offset;
constexpr int offDateArrived = FieldNamed(F, "DateArrived").Offset;
constexpr int offMsgNo = FieldNamed(F, "MsgNo").Offset;
constexpr int offMsgID = FieldNamed(F, "MsgID").Offset;
// The raw message header is copied after the shared fields, at byte 262, and the assertion ties
// that layout to RecordSize.
constexpr int offHeaderCopy = FieldsSize(F);
static_assert(offHeaderCopy + TJAMBase::MsgHeaderSize == TJAMBase::RecordSize);

enum : std::uint16_t {
  jsOAddress = 0,
  jsDAddress = 1,
  jsSenderName = 2,
  jsReceiverName = 3,
  jsMsgId = 4,
  jsReplyId = 5,
  jsSubject = 6,
  jsPid = 7,
  jsFtsKludge = 2000,
};

// Header and text blocks larger than this are not what a tosser writes.
constexpr std::uint64_t MaxBlockBytes = 64u << 20;
constexpr std::uint64_t MaxIndexBytes = 256u << 20;

// Splits seconds since 1970 into milliseconds of the day and a stored day number. Example: 90061
// gives 3661000 ms (01:01:01) and day UnixEpochDay + 1.
void PutStamp(TMsgRecord& rec, std::uint32_t seconds, int offTime, int offDate) {
  rec.PutI32(offTime, static_cast<std::int32_t>(seconds % 86400) * 1000);
  rec.PutI32(offDate, static_cast<std::int32_t>(seconds / 86400) + UnixEpochDay);
}

// The four parts go into consecutive 16-bit words, matching the Zone, Net, Node, Point order of
// the field table; values wider than 16 bits are cut.
void PutAddress(TMsgRecord& rec, int offset, std::string_view text) {
  TCommonAddress a(text);
  rec.PutU16(offset, static_cast<std::uint16_t>(a.Zone));
  rec.PutU16(offset + 2, static_cast<std::uint16_t>(a.Net));
  rec.PutU16(offset + 4, static_cast<std::uint16_t>(a.Node));
  rec.PutU16(offset + 6, static_cast<std::uint16_t>(a.Point));
}

std::string_view AsText(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

void TJAMBase::SetPath(std::string_view path) {
  // The base call comes first, so an active base throws before its file names change.
  TFTNDataSet::SetPath(path);
  FJhrName = std::string(path) + ".jhr";
  FJdxName = std::string(path) + ".jdx";
  FJdtName = std::string(path) + ".jdt";
}

void TJAMBase::ProcessSubfields(std::span<const std::uint8_t> data, TKludges& kludges, TMsgRecord& record) {
  TByteReader r(data, "JAM subfields");
  std::string replyId;
  // Each subfield is an 8-byte head (a 16-bit id, 2 skipped bytes and a 32-bit length) followed by
  // its data. A length larger than what remains ends the walk quietly instead of throwing, and a
  // trailing head shorter than 8 bytes is ignored.
  while (r.Remaining() >= 8) {
    const std::uint16_t id = r.U16LE("subfield id");
    r.Skip(2, "subfield high id");
    const std::uint32_t len = r.U32LE("subfield length");
    if (len > r.Remaining()) break;
    const std::string_view value = AsText(r.Bytes(len, "subfield data"));
    switch (id) {
      case jsOAddress: PutAddress(record, offOrigZone, value); break;
      case jsDAddress: PutAddress(record, offDestZone, value); break;
      case jsSenderName: record.PutText(offFrom, 35, value); break;
      case jsReceiverName: record.PutText(offTo, 35, value); break;
      case jsSubject: record.PutText(offSubj, 71, value); break;
      case jsMsgId: kludges.Add(std::make_unique<TKludge>("\x01MSGID: " + std::string(value))); break;
      case jsPid: kludges.Add(std::make_unique<TKludge>("\x01PID: " + std::string(value))); break;
      case jsFtsKludge: kludges.Add(std::make_unique<TKludge>(value)); break;
      // Tossers keep the REPLY kludge only here; without it replies lose their thread.
      case jsReplyId: replyId = std::string(value); break;
      default: break;  // trace, SEEN-BY, PATH, flags ... are not shown
    }
  }
  // The REPLY line is added after the walk, and only when no subfield already supplied one; the
  // last REPLY id seen wins.
  if (!replyId.empty() && !kludges.FindByName("REPLY:"))
    kludges.Add(std::make_unique<TKludge>("\x01REPLY: " + replyId));
}

const std::vector<TJAMBase::TListEntry>& TJAMBase::List() const {
  static const std::vector<TListEntry> none;
  // An empty list stands in when no index was built, so reads and lookups see zero messages.
  return FIndex ? FIndex->List : none;
}

TJAMBase::TIndex TJAMBase::WalkIndex(std::span<const std::uint8_t> index) {
  TIndex walked;
  walked.List.reserve(index.size() / 8);
  std::uint8_t header[MsgHeaderSize];
  TByteReader r(index, FJdxName);
  while (r.Remaining() >= 8) {
    r.Skip(4, "recipient CRC");  // left uninitialised by some tossers: not evidence of anything
    const std::uint32_t offset = r.U32LE("header offset");
    // Entries some tossers mark deleted (0xFFFFFFFF in both fields) point outside the file.
    if (!FJhr.ReadCached(offset, header)) continue;
    TByteReader h(header, FJhrName);
    // The message number is at byte 48, and the attributes follow at 52.
    h.Seek(48, "message number");
    const std::uint32_t number = h.U32LE("message number");
    if (h.U32LE("attributes") & DeletedBit) continue;
    walked.List.push_back({number, offset});
  }
  walked.NumbersAscending = true;
  // Only strictly increasing numbers count. Example: 1, 2, 5 allows the binary search in
  // FindByMsgNom, while 1, 3, 3 or any step down forces a linear scan.
  for (std::size_t i = 1; i < walked.List.size() && walked.NumbersAscending; ++i)
    walked.NumbersAscending = walked.List[i - 1].MsgNum < walked.List[i].MsgNum;
  return walked;
}

void TJAMBase::OpenJAMFiles() {
  FIndex.reset();
  // Only the tosser creates bases: one not written yet reads as empty.
  if (!BaseFileExists(ResolveBaseFileName(FJdtName))) return;
  std::uint8_t header[BaseHeaderSize];
  // The .jhr must open and must hold at least the base header, or opening fails.
  if (!FJhr.Open(ResolveBaseFileName(FJhrName)) || !FJhr.ReadAt(0, header)) throw EgwError("Unable open base");
  // The header's active-message count is not read: tossers in the wild leave
  // garbage there, so the count is what the index walk finds.
  static TSharedIndexes<TIndex> shared;
  const std::string jdx = ResolveBaseFileName(FJdxName);
  const std::string jhr = ResolveBaseFileName(FJhrName);
  const std::string jdxStamp = SettledFileStamp(jdx), jhrStamp = SettledFileStamp(jhr);
  // The key joins the index path with the stamps of both files; when either stamp is empty, the
  // key is empty.
  const std::string key = jdxStamp.empty() || jhrStamp.empty() ? std::string() : jdx + "|" + jdxStamp + "|" + jhrStamp;
  // The builder reads headers through FJhr inside WalkIndex, which is why the .jhr is opened above
  // first. The static cache is shared by every TJAMBase in the process.
  FIndex = shared.Get(key, [&] {
    TBaseFile file;
    std::vector<std::uint8_t> index;
    if (!file.Open(jdx) || !file.ReadAll(index, MaxIndexBytes)) throw EgwError("Unable open base");
    return WalkIndex(index);
  });
  if (!FJdt.Open(ResolveBaseFileName(FJdtName))) throw EgwError("Unable open base");
}

void TJAMBase::CloseJAMFiles() {
  FJhr.Close();
  FJdt.Close();
  FIndex.reset();
}

void TJAMBase::InternalOpen() {
  try {
    // Any failure closes whatever was opened and rethrows, and the base Open then leaves the set
    // inactive.
    OpenJAMFiles();
  } catch (...) {
    CloseJAMFiles();
    throw;
  }
}

void TJAMBase::InternalClose() { CloseJAMFiles(); }

bool TJAMBase::ReadMsg(int index, TMsgRecord& record) {
  const std::vector<TListEntry>& list = List();
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return false;
  const TListEntry& entry = list[static_cast<std::size_t>(index)];
  FHeaderBuf.resize(MsgHeaderSize);
  if (!FJhr.ReadCached(entry.HeaderOffset, FHeaderBuf)) return false;

  TByteReader h(FHeaderBuf, FJhrName);
  // Header layout used below: subfield length at 8, dates written, received and processed at 36,
  // 40 and 44, number at 48, and text offset and length at 60 and 64.
  h.Seek(8, "subfield length");
  const std::uint32_t subLen = h.U32LE("subfield length");
  h.Seek(36, "date written");
  const std::uint32_t written = h.U32LE("date written");
  const std::uint32_t received = h.U32LE("date received");
  h.Skip(4, "date processed");
  const std::uint32_t number = h.U32LE("message number");
  h.Seek(60, "text offset");
  const std::uint32_t textOffset = h.U32LE("text offset");
  const std::uint32_t textLen = h.U32LE("text length");
  // Both lengths are capped before any buffer is sized from them.
  if (subLen > MaxBlockBytes || textLen > MaxBlockBytes) return false;

  // The string form checks the file holds the block before sizing the buffer.
  if (!FJhr.ReadCached(static_cast<std::uint64_t>(entry.HeaderOffset) + MsgHeaderSize, subLen, FSubfieldBuf))
    return false;

  // The base class passes its scratch record here, so a false return at any later step leaves the
  // current record unchanged.
  record.Reset(RecordSize);
  record.PutBytes(offHeaderCopy, std::span<const std::uint8_t>(FHeaderBuf.data(), MsgHeaderSize));
  // MsgNo is the 1-based list position, while MsgID is the number stored in the header.
  record.PutI32(offMsgNo, index + 1);
  record.PutI32(offMsgID, static_cast<std::int32_t>(number));
  PutStamp(record, written, offTimeWritten, offDateWritten);
  PutStamp(record, received, offTimeArrived, offDateArrived);
  record.PutText(offFtscDate, 19,
                 FTSCDateText(record.GetI32(offDateWritten), record.GetI32(offTimeWritten)));
  TKludges kludges;
  ProcessSubfields(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(FSubfieldBuf.data()), FSubfieldBuf.size()), kludges, record);
  record.KludgeText = kludges.Export();

  if (!FJdt.ReadCached(textOffset, textLen, record.MsgText)) return false;
  if (auto nul = record.MsgText.find('\0'); nul != std::string::npos) record.MsgText.resize(nul);
  TranslateMemos(record);
  return true;
}

int TJAMBase::GetMsgNo(int index) {
  const std::vector<TListEntry>& list = List();
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return 0;
  return static_cast<int>(list[static_cast<std::size_t>(index)].MsgNum);
}

bool TJAMBase::FindByMsgNom(int number) {
  if (!GetActive()) return false;
  const auto n = static_cast<std::uint32_t>(number);
  const std::vector<TListEntry>& list = List();
  auto it = list.end();
  if (FIndex && FIndex->NumbersAscending) {
    // Example: with numbers 3, 7, 9, looking up 7 finds index 1 and calls MoveTo(2). Looking up 8
    // lands on 9, which does not match, so the result is false.
    it = std::lower_bound(list.begin(), list.end(), n,
                          [](const TListEntry& e, std::uint32_t v) { return e.MsgNum < v; });
    if (it != list.end() && it->MsgNum != n) it = list.end();
  } else {
    it = std::find_if(list.begin(), list.end(), [n](const TListEntry& e) { return e.MsgNum == n; });
  }
  if (it == list.end()) return false;
  MoveTo(static_cast<int>(it - list.begin()) + 1, true);
  return true;
}
