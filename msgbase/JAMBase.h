// A JAM echo area (.jhr headers, .jdx index, .jdt texts) as a read-only record
// set. The open walks the whole index and keeps the live messages' header
// offsets and numbers; each record is read from the header and text files on
// demand, its subfields turned into fields and kludge lines.
#pragma once

#include <cstdint>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/BaseFile.h"
#include "msgbase/FTNDataSet.h"

class TKludges;

class TJAMBase : public TFTNDataSet {
public:
  static constexpr std::size_t BaseHeaderSize = 1024;
  static constexpr std::size_t MsgHeaderSize = 76;
  static constexpr std::uint32_t DeletedBit = 0x80000000u;
  // The record: the 24 fields, then a copy of the 76-byte message header.
  static constexpr std::size_t RecordSize = 338;

  void SetPath(std::string_view path) override;
  int GetMsgNo(int index) override;
  bool FindByMsgNom(int number) override;

  const std::string& JhrName() const { return FJhrName; }
  const std::string& JdxName() const { return FJdxName; }
  const std::string& JdtName() const { return FJdtName; }

  // Subfields to record fields and kludges; stops at a subfield that runs past the block.
  static void ProcessSubfields(std::span<const std::uint8_t> data, TKludges& kludges, TMsgRecord& record);

protected:
  bool ReadMsg(int index, TMsgRecord& record) override;
  std::span<const TField_Info> GetFieldsInfo() const override { return EchoBaseFields; }
  std::size_t GetRecordSize() const override { return RecordSize; }
  int GetRecordCount() const override { return static_cast<int>(List().size()); }
  void InternalOpen() override;
  void InternalClose() override;

private:
  struct TListEntry {
    std::uint32_t MsgNum;
    std::uint32_t HeaderOffset;
  };

  // The messages of the base in index order, shared by every session that
  // has the same version of it open.
  struct TIndex {
    std::vector<TListEntry> List;
    bool NumbersAscending = false;
  };

  void OpenJAMFiles();
  void CloseJAMFiles();
  TIndex WalkIndex(std::span<const std::uint8_t> index);
  const std::vector<TListEntry>& List() const;

  std::string FJhrName;
  std::string FJdxName;
  std::string FJdtName;
  TBaseFile FJhr;
  TBaseFile FJdt;
  std::shared_ptr<const TIndex> FIndex;
  std::vector<std::uint8_t> FHeaderBuf;  // reused for every header read
  std::string FSubfieldBuf;
};
