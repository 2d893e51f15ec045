/*
 * Reads a Squish base as a read-only record set, with message frames in the .sqd file and fixed
 * entries of frame offset, UMSGID and hash in the .sqi file. SetPath must come first, because it
 * derives the three file names that the open resolves. At open, the message count and the frame
 * header size come from the data file's header. The index is taken from a process-wide cache keyed
 * by the index file's path and settled stamp. ReadMsg follows one index entry into the data file
 * and turns the frame and message header into fields. It also copies the index entry and frame
 * header into the record's tail, then reads the control and text blocks.
 */
#include "msgbase/SquishBase.h"

#include <algorithm>
#include <cstring>

#include "base/gwError.h"
#include "ftn/ByteReader.h"
#include "ftn/ByteWriter.h"
#include "msgbase/SharedIndex.h"

namespace {

constexpr auto& F = EchoBaseFields;
constexpr int offAttr = FieldNamed(F, "Attr").Offset;
constexpr int offFrom = FieldNamed(F, "From").Offset;
constexpr int offTo = FieldNamed(F, "To").Offset;
constexpr int offSubj = FieldNamed(F, "Subj").Offset;
constexpr int offOrigZone = FieldNamed(F, "OrigZone").Offset;
constexpr int offTimeWritten = FieldNamed(F, "TimeWritten").Offset;
constexpr int offDateWritten = FieldNamed(F, "DateWritten").Offset;
constexpr int offUtcOffs = FieldNamed(F, "UTC_Offs").Offset;
constexpr int offReplyTo = FieldNamed(F, "ReplyTo").Offset;
constexpr int offReplies = FieldNamed(F, "Replies").Offset;
constexpr int offFtscDate = FieldNamed(F, "FTSC_date").Offset;
constexpr int offTimeArrived = FieldNamed(F, "TimeArrived").Offset;
constexpr int offDateArrived = FieldNamed(F, "DateArrived").Offset;
constexpr int offMsgNo = FieldNamed(F, "MsgNo").Offset;
constexpr int offMsgID = FieldNamed(F, "MsgID").Offset;
// The record's tail after the fields holds the index entry, then the frame header; the
// static_assert makes them end exactly at RecordSize.
constexpr int offIndexCopy = FieldsSize(F);
constexpr int offFrameCopy = offIndexCopy + TSquishBase::IndexEntrySize;
static_assert(offFrameCopy + TSquishBase::FrameHeaderSize == TSquishBase::RecordSize);

// Frames larger than this are not messages any tosser wrote.
constexpr std::uint64_t MaxMessageBytes = 64u << 20;
// An index larger than this is not read (about 22 million messages).
constexpr std::uint64_t MaxIndexBytes = 256u << 20;

// DOS date word (day, month, year-1980) and time word (seconds/2, minutes, hours).
void PutDosStamp(TMsgRecord& rec, std::uint16_t dosDate, std::uint16_t dosTime, int offTime, int offDate) {
  std::int32_t date = 0, timeMs = 0;
  // Seconds are stored halved, so a seconds field of 29 becomes 58.
  if (!EncodeTimeStamp(1980 + (dosDate >> 9), (dosDate >> 5) & 0x0F, dosDate & 0x1F, dosTime >> 11,
                       (dosTime >> 5) & 0x3F, (dosTime & 0x1F) * 2, date, timeMs)) {
    // A word that does not encode, such as month 0, leaves both fields at zero rather than
    // half-filled.
    date = 0;
    timeMs = 0;
  }
  rec.PutI32(offTime, timeMs);
  rec.PutI32(offDate, date);
}

// Kludges and text end at their first NUL, as the zero-terminated originals did.
void CutAtNul(std::string& s) {
  if (auto p = s.find('\0'); p != std::string::npos) s.resize(p);
}

}  // namespace

void TSquishBase::SetPath(std::string_view path) {
  // The three names are the bare path plus an extension, so the path is given without one.
  TFTNDataSet::SetPath(path);
  FSqdName = std::string(path) + ".sqd";
  FSqiName = std::string(path) + ".sqi";
  FSqlName = std::string(path) + ".sql";
}

void TSquishBase::OpenSquishFiles() {
  // Resetting first means every early return below leaves an empty base with FCount 0 and no
  // index.
  FIndex.reset();
  FCount = 0;
  // Only the tosser creates bases: one not written yet reads as empty.
  const std::string sqd = ResolveBaseFileName(FSqdName);
  if (!BaseFileExists(sqd)) return;
  std::uint8_t header[BaseHeaderSize];
  // In the base header, the message count sits at offset 4 and the frame header size at offset
  // 130.
  if (!FSqd.Open(sqd) || !FSqd.ReadAt(0, header)) throw EgwError("Unable open base");
  TByteReader r(header, FSqd.Path());
  r.Seek(4, "message count");
  const std::uint32_t count = r.U32LE("message count");
  r.Seek(130, "frame header size");
  const std::uint16_t frameHeader = r.U16LE("frame header size");
  // Only the first 28 bytes of a frame header mean anything to a reader.
  FFrameHeaderSize = frameHeader >= FrameHeaderSize && frameHeader <= 1024 ? frameHeader : FrameHeaderSize;

  const std::string sqi = ResolveBaseFileName(FSqiName);
  // A data file without its index yet: nothing is findable.
  if (!BaseFileExists(sqi)) return;
  // Static, so every TSquishBase in the process shares one cache, and an empty stamp makes the
  // index private to this caller.
  static TSharedIndexes<std::vector<TIndexEntry>> shared;
  const std::string stamp = SettledFileStamp(sqi);
  FIndex = shared.Get(stamp.empty() ? std::string() : sqi + "|" + stamp, [&] {
    TBaseFile idx;
    std::vector<std::uint8_t> raw;
    if (!idx.Open(sqi) || !idx.ReadAll(raw, MaxIndexBytes)) throw EgwError("Unable open base");
    std::vector<TIndexEntry> entries;
    entries.reserve(raw.size() / IndexEntrySize + 1);
    TByteReader ir(raw, idx.Path());
    // A trailing partial entry is ignored.
    while (ir.Remaining() >= IndexEntrySize) {
      TIndexEntry e{};
      e.Offset = ir.U32LE("frame offset");
      e.UMsgId = ir.U32LE("UMSGID");
      e.Hash = ir.U32LE("hash");
      entries.push_back(e);
    }
    return entries;
  });
  const std::vector<TIndexEntry>& index = *FIndex;
  // Tossers leave filler entries behind the live ones after deletions, and
  // one caught mid-write may leave the index short: trust neither side alone.
  FCount = static_cast<int>(std::min<std::uint64_t>(count, index.size()));
  // The comparison is strict, so a repeated UMSGID turns FindByMsgNom into a linear search.
  FIdsAscending = true;
  for (int i = 1; i < FCount && FIdsAscending; ++i)
    FIdsAscending = index[i - 1].UMsgId < index[i].UMsgId;
}

void TSquishBase::CloseSquishFiles() {
  FSqd.Close();
  FIndex.reset();
  FCount = 0;
}

void TSquishBase::InternalOpen() {
  try {
    OpenSquishFiles();
  } catch (const EgwError&) {
    // Closing before the rethrow leaves no half-open data file or stale index; only EgwError is
    // caught here.
    CloseSquishFiles();
    throw EgwError("Unable open base");
  }
}

void TSquishBase::InternalClose() { CloseSquishFiles(); }

bool TSquishBase::ReadMsg(int index, TMsgRecord& record) {
  // FSqd is closed when the base has no data file, and then FCount is 0 too.
  if (index < 0 || index >= FCount || !FSqd.IsOpen()) return false;
  const TIndexEntry& entry = (*FIndex)[static_cast<std::size_t>(index)];
  // The file's own frame header size is used, so a longer frame header is skipped and the message
  // header is read from where it starts.
  const std::size_t headLen = FFrameHeaderSize + MsgHeaderSize;
  FFrameBuf.resize(headLen);
  if (!FSqd.ReadCached(entry.Offset, FFrameBuf)) return false;

  TByteReader r(FFrameBuf, FSqd.Path());
  r.Skip(12, "frame links");
  r.Skip(4, "frame length");
  const std::uint32_t msgLen = r.U32LE("message length");
  const std::uint32_t ctrlLen = r.U32LE("control length");
  // Corrupt lengths are refused here, before they can size a read.
  if (msgLen > MaxMessageBytes || ctrlLen > MaxMessageBytes) return false;

  record.Reset(RecordSize);
  // Only the standard FrameHeaderSize bytes are kept, even when the file's frame header is longer.
  record.PutBytes(offFrameCopy, std::span<const std::uint8_t>(FFrameBuf.data(), FrameHeaderSize));
  r.Seek(FFrameHeaderSize, "message header");
  record.PutI32(offAttr, r.I32LE("attributes"));
  record.PutText(offFrom, 35, r.FixedString(36, "from"));
  record.PutText(offTo, 35, r.FixedString(36, "to"));
  record.PutText(offSubj, 71, r.FixedString(72, "subject"));
  for (int i = 0; i < 8; ++i) record.PutU16(offOrigZone + 2 * i, r.U16LE("address"));
  const std::uint16_t writtenDate = r.U16LE("date written");
  const std::uint16_t writtenTime = r.U16LE("time written");
  const std::uint16_t arrivedDate = r.U16LE("date arrived");
  const std::uint16_t arrivedTime = r.U16LE("time arrived");
  PutDosStamp(record, arrivedDate, arrivedTime, offTimeArrived, offDateArrived);
  PutDosStamp(record, writtenDate, writtenTime, offTimeWritten, offDateWritten);
  record.PutU16(offUtcOffs, r.U16LE("UTC offset"));
  record.PutI32(offReplyTo, r.I32LE("reply to"));
  record.PutBytes(offReplies, r.Bytes(40, "replies"));
  record.PutText(offFtscDate, 19, r.FixedString(20, "FTS date"));
  // MsgNo is the 1-based position in the index, while MsgID carries the UMSGID.
  record.PutI32(offMsgNo, index + 1);
  record.PutI32(offMsgID, static_cast<std::int32_t>(entry.UMsgId));
  TByteWriter idx;
  idx.U32LE(entry.Offset);
  idx.U32LE(entry.UMsgId);
  idx.U32LE(entry.Hash);
  record.PutBytes(offIndexCopy, idx.Data());

  // A text length below zero reads as an empty text.
  const std::uint64_t body = msgLen > MsgHeaderSize ? msgLen - MsgHeaderSize : 0;
  const std::uint64_t textLen = body > ctrlLen ? body - ctrlLen : 0;
  // The control block follows the frame and message headers directly, and the text follows the
  // control block.
  const std::uint64_t ctrlStart = static_cast<std::uint64_t>(entry.Offset) + headLen;
  if (!FSqd.ReadCached(ctrlStart, ctrlLen, record.KludgeText)) return false;
  if (!FSqd.ReadCached(ctrlStart + ctrlLen, textLen, record.MsgText)) return false;
  CutAtNul(record.KludgeText);
  CutAtNul(record.MsgText);
  TranslateMemos(record);
  return true;
}

int TSquishBase::GetMsgNo(int index) {
  // Returns the UMSGID, not the record number, and 0 for an index out of range.
  if (index < 0 || index >= FCount) return 0;
  return static_cast<int>((*FIndex)[static_cast<std::size_t>(index)].UMsgId);
}

bool TSquishBase::FindByMsgNom(int number) {
  if (!GetActive()) return false;
  // FIndex is null when the base has no index file.
  if (!FIndex) return false;
  const auto id = static_cast<std::uint32_t>(number);
  const auto begin = FIndex->begin();
  const auto end = begin + FCount;
  auto it = end;
  if (FIdsAscending) {
    it = std::lower_bound(begin, end, id, [](const TIndexEntry& e, std::uint32_t v) { return e.UMsgId < v; });
    // lower_bound gives the first entry not below the id, so an entry that differs means the id is
    // absent.
    if (it != end && it->UMsgId != id) it = end;
  } else {
    it = std::find_if(begin, end, [id](const TIndexEntry& e) { return e.UMsgId == id; });
  }
  if (it == end) return false;
  // MoveTo takes a 1-based record number.
  MoveTo(static_cast<int>(it - begin) + 1, true);
  return true;
}
