// A folder of FTS-0001 stored messages (*.MSG, the netmail folder) as a record
// set: the folder is listed at open, each file read when its record is needed.
// Deleting a record erases its file or moves it into DeletedPath; the filter
// event picks a user's messages once, when filtering is switched on.
#pragma once

#include <string>
#include <vector>

#include "msgbase/FTNDataSet.h"

inline constexpr auto MsgFolderFields = LayOutFields(std::array<TField_Info, 22>{{
    {"From", TFieldKind::fkString, 35},  {"To", TFieldKind::fkString, 35},
    {"Subj", TFieldKind::fkString, 71},  {"FTSC_date", TFieldKind::fkString, 19},
    {"TimesRead", TFieldKind::fkWord, 0}, {"DestNode", TFieldKind::fkWord, 0},
    {"OrigNode", TFieldKind::fkWord, 0}, {"Cost", TFieldKind::fkWord, 0},
    {"OrigNet", TFieldKind::fkWord, 0},  {"DestNet", TFieldKind::fkWord, 0},
    {"DestZone", TFieldKind::fkWord, 0}, {"OrigZone", TFieldKind::fkWord, 0},
    {"DestPoint", TFieldKind::fkWord, 0}, {"OrigPoint", TFieldKind::fkWord, 0},
    {"ReplyTo", TFieldKind::fkWord, 0},  {"Attr", TFieldKind::fkWord, 0},
    {"ReplyNext", TFieldKind::fkWord, 0}, {"MsgNo", TFieldKind::fkInteger, 0},
    {"Kludges", TFieldKind::fkMemo, 0},  {"Text", TFieldKind::fkMemo, 0},
    {"MsgSize", TFieldKind::fkInteger, 0}, {"FileName", TFieldKind::fkString, 8},
}});
static_assert(FieldsSize(MsgFolderFields) == 215);

class TMsgBase : public TFTNDataSet {
public:
  static constexpr std::size_t HeaderSize = 190;
  static constexpr std::size_t RecordSize = 215;

  const std::string& GetDeletedPath() const { return FDeletedPath; }
  void SetDeletedPath(std::string_view path) { FDeletedPath = path; }

  // Lists the folder's *.msg files (any case), padded to sort by number.
  void ImportMsgFolder();
  // The file name of a list entry: its padding zeros dropped, at most seven.
  static std::string ExtractFileName(std::string_view entry);
  // The leading run of ^A lines is the kludge block; the text starts after the
  // CR that ends it (a CR not followed by ^A), which belongs to neither.
  struct TTextSplit {
    std::size_t KludgeEnd;
    std::size_t TextBegin;
  };
  static TTextSplit FoundBeginText(std::string_view text);

  // The file of the current record as found on disk ("12.MSG"); "" without one.
  std::string CurrentFileName() const;
  // The record number of a file (exact name); 0 when it is not in the list.
  int FindFileName(std::string_view name) const;

protected:
  bool ReadMsg(int index, TMsgRecord& record) override;
  std::span<const TField_Info> GetFieldsInfo() const override { return MsgFolderFields; }
  std::size_t GetRecordSize() const override { return RecordSize; }
  int GetRecordCount() const override { return static_cast<int>(FList.size()); }
  void InternalOpen() override;
  void InternalClose() override;
  bool InternalDelete(int index) override;
  void ApplyFilter(bool on) override;

private:
  std::string Folder() const;

  struct TListEntry {
    std::string Padded;  // sorts numbered names by number
    std::string Name;    // as found on disk
  };
  std::vector<TListEntry> FList;
  std::string FDeletedPath;
};
