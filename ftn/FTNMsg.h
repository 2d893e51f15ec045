// One FidoNet message as the gateways build it: the FTS-0001 stored-message
// header, leading kludges, text lines, tear and origin line, trailing kludges.
// Writes the packed form for packets and the stored form of *.MSG files;
// packets themselves are the packet writer's business.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "ftn/Ftnbasics.h"
#include "ftn/Kludges.h"

class TByteReader;
class TByteWriter;

// FTS-0001 message attribute bits.
enum : std::uint16_t {
  msgPrivate = 0x0001,
  msgCrash = 0x0002,
  msgReceived = 0x0004,
  msgSent = 0x0008,
  msgFileAttached = 0x0010,
  msgInTransit = 0x0020,
  msgOrphan = 0x0040,
  msgKillSent = 0x0080,
  msgLocal = 0x0100,
  msgHoldForPickup = 0x0200,
  msgFileRequest = 0x0800,
  msgReturnReceiptRequest = 0x1000,
  msgIsReturnReceipt = 0x2000,
  msgAuditRequest = 0x4000,
  msgFileUpdateReq = 0x8000,
};

// The 190-byte stored-message header, decoded field by field. Text fields hold
// what comes before the first NUL; writing keeps at least one NUL per field.
struct TFTNMsgHeader {
  static constexpr std::size_t Size = 190;
  static constexpr std::size_t FromSize = 36;
  static constexpr std::size_t ToSize = 36;
  static constexpr std::size_t SubjSize = 72;
  static constexpr std::size_t DateSize = 20;

  std::string FromUserName;
  std::string ToUserName;
  std::string Subject;
  std::string DateTime;
  std::uint16_t TimesRead = 0;
  std::uint16_t DestNode = 0;
  std::uint16_t OrigNode = 0;
  std::uint16_t Cost = 0;
  std::uint16_t OrigNet = 0;
  std::uint16_t DestNet = 0;
  std::uint16_t DestZone = 0;
  std::uint16_t OrigZone = 0;
  std::uint16_t DestPoint = 0;
  std::uint16_t OrigPoint = 0;
  std::uint16_t ReplyTo = 0;
  std::uint16_t Attr = 0;
  std::uint16_t NextReply = 0;

  void Write(TByteWriter& out) const;
  static TFTNMsgHeader Read(TByteReader& in);
  bool operator==(const TFTNMsgHeader&) const = default;
};

// The message text as FTN software stores it: every line ended by CR, no
// NUL anywhere (readers take it for the end). Held as one string, so a big
// posting costs its size once and is written out without being copied.
class TFTNMsgBody {
public:
  TFTNMsgBody() = default;
  // One line per element.
  TFTNMsgBody(std::initializer_list<std::string_view> lines);

  const std::string& Text() const { return FText; }
  std::string GetText() const { return FText; }
  // Replaces the lines by the text (CR, LF or CR LF end a line; a NUL ends the text).
  void SetText(std::string_view text);
  // The same, reusing the given string's storage.
  void SetText(std::string&& text);
  void SetText(const char* text) { SetText(std::string_view(text)); }

  bool empty() const { return FText.empty(); }
  void clear() { FText.clear(); }
  std::size_t size() const;  // lines
  std::vector<std::string> Lines() const;
  // Appends one line (a NUL in it is dropped; a CR or LF in it ends a line).
  void AddLine(std::string_view line);
  // Puts the lines before the text.
  void Prepend(std::initializer_list<std::string_view> lines);

  // Calls `edit` with every line, which may change bytes but not sizes.
  template <typename F>
  void EditLines(F edit) {
    for (std::size_t pos = 0; pos < FText.size();) {
      const std::size_t end = FText.find('\r', pos);
      edit(std::span<char>(FText.data() + pos, end - pos));
      pos = end + 1;
    }
  }
  // Bounds of the last line holding `marker`; false when none does.
  bool FindLastLineWith(std::string_view marker, std::size_t& begin, std::size_t& end) const;
  void ReplaceRange(std::size_t begin, std::size_t end, std::string_view line);

  void SaveToStream(std::ostream& stream) const;
  // Replaces the lines by the next count bytes of the stream.
  void LoadFromStreamEx(std::istream& stream, std::size_t count);

  bool operator==(const TFTNMsgBody&) const = default;

private:
  std::string FText;
};

class TCustomFTNMsg {
public:
  TCustomFTNMsg() = default;
  virtual ~TCustomFTNMsg() = default;
  TCustomFTNMsg(const TCustomFTNMsg&) = default;
  TCustomFTNMsg& operator=(const TCustomFTNMsg&) = default;

  // Zeroes the header and empties the body; kludges, addresses, tear line and
  // origin text stay.
  virtual void Clear();
  // *.MSG layout: header, body lines each ended by CR, one NUL.
  virtual void SaveToStream(std::ostream& stream) const;
  // FTS-0001 packed message as it stands in a packet.
  virtual void SaveToStreamPacked(std::ostream& stream) const;
  virtual void LoadFromStream(std::istream& stream);
  // Packets are only written; always throws.
  virtual void LoadFromStreamPacked(std::istream& stream);

  void SaveToFile(const std::string& path) const;
  void LoadFromFile(const std::string& path);

  // The header's node and net words and, for a point, the FMPT/TOPT kludge.
  void SetOrigAddr(const TCommonAddress& addr);
  void SetDestAddr(const TCommonAddress& addr);
  // "dd mmm yy  hh:nn:ss" into the header.
  void SetOrigTime(TDateTime value);
  void SetFromName(std::string_view text);
  void SetToName(std::string_view text);
  void SetSubject(std::string_view text);
  const std::string& GetToName() const { return Header.ToUserName; }
  const std::string& GetFromName() const { return Header.FromUserName; }
  const std::string& GetSubject() const { return Header.Subject; }

  // Text of the last " * Origin:" line of the body without its address part.
  std::string GetOrigin() const;
  // Sets the body's origin line to the text and OrigAddr.
  void SetOrigin(std::string_view text);
  // Defuses tear, origin and SEEN-BY lines of quoted text so tossers do not
  // take them for this message's own.
  void InvalidateOldTechInfo();

  // The packed form as bytes (what SaveToStreamPacked writes).
  std::string PackedBytes() const;
  // The packed form in pieces, the text as it stands, so a big message is
  // never copied whole.
  void WritePacked(const std::function<void(std::string_view)>& out) const;

  TDateTime OrigTime = 0;
  TCommonAddress OrigAddr;
  TCommonAddress DestAddr;
  TFTNMsgHeader Header;
  TKludges Kludges;
  TFTNMsgBody Body;
  std::string TearLine;
  std::string OriginText;
  TKludges TrailingKludges;
};

class TFTNMsg : public TCustomFTNMsg {
public:
  using TCustomFTNMsg::TCustomFTNMsg;
};
