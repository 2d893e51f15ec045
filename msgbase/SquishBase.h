// A Squish echo area (.sqd frames, .sqi index) as a record set. The header and
// the index are read at open; each message frame is read when its record is
// needed. Squish bases are only read here: the tosser alone creates and writes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/BaseFile.h"
#include "msgbase/FTNDataSet.h"

class TSquishBase : public TFTNDataSet {
public:
  static constexpr std::size_t BaseHeaderSize = 256;
  static constexpr std::size_t FrameHeaderSize = 28;
  static constexpr std::size_t MsgHeaderSize = 238;
  static constexpr std::size_t IndexEntrySize = 12;
  static constexpr std::uint32_t FrameId = 0xAFAE4453;
  // The record: the 24 fields, then copies of the index entry and the frame header.
  static constexpr std::size_t RecordSize = 302;

  void SetPath(std::string_view path) override;
  int GetMsgNo(int index) override;
  bool FindByMsgNom(int number) override;

  const std::string& SqdName() const { return FSqdName; }
  const std::string& SqiName() const { return FSqiName; }

protected:
  bool ReadMsg(int index, TMsgRecord& record) override;
  std::span<const TField_Info> GetFieldsInfo() const override { return EchoBaseFields; }
  std::size_t GetRecordSize() const override { return RecordSize; }
  int GetRecordCount() const override { return FCount; }
  void InternalOpen() override;
  void InternalClose() override;

private:
  struct TIndexEntry {
    std::uint32_t Offset;
    std::uint32_t UMsgId;
    std::uint32_t Hash;
  };

  void OpenSquishFiles();
  void CloseSquishFiles();
  void ReadIndex();

  std::string FSqdName;
  std::string FSqiName;
  std::string FSqlName;
  TBaseFile FSqd;
  std::uint32_t FFrameHeaderSize = FrameHeaderSize;
  // The parsed index file, shared by every session that has the same
  // version of the base open.
  std::shared_ptr<const std::vector<TIndexEntry>> FIndex;
  int FCount = 0;
  bool FIdsAscending = false;
  std::vector<std::uint8_t> FFrameBuf;  // reused for every frame read
};
