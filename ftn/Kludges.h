// Kludge lines of FTN messages (^AMSGID:, ^AREPLY:, ^AFMPT, the AREA: line ...)
// as an ordered list, and the mapping of FTN identities (MSGID origin, FTN
// address) to Internet names under the FTN gateway domain.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Domain under which FTN addresses are published as host names when the
// main settings name none (key FTNDomain).
inline constexpr std::string_view DefaultFTNDomain = "fidonet.org";

class TKludge {
public:
  TKludge() = default;
  // One line: the name is what comes before the first blank.
  explicit TKludge(std::string_view line);
  TKludge(std::string_view name, std::string_view value);

  const std::string& GetName() const { return FName; }
  void SetName(std::string_view name) { FName = std::string(name); }
  const std::string& GetValue() const { return FValue; }
  void SetValue(std::string_view value) { FValue = std::string(value); }
  // ^A, name, blank, value; the echomail AREA: line has neither ^A nor blank.
  std::string GetKludgeString() const;

private:
  std::string FName;
  std::string FValue;
};

class TCustomKludges {
public:
  TCustomKludges() = default;
  explicit TCustomKludges(std::string_view text);
  virtual ~TCustomKludges() = default;
  TCustomKludges(const TCustomKludges& other);
  TCustomKludges& operator=(const TCustomKludges& other);

  // Replaces the list by the lines of a kludge block (^A, CR, LF or CR LF separated).
  virtual void Import(std::string_view text);
  // Every kludge with a value, each followed by CR alone.
  virtual std::string Export() const;
  virtual void Add(std::unique_ptr<TKludge> kludge);
  // Removes every kludge of that name.
  virtual void Delete(std::string_view name);
  virtual void SaveToStream(std::ostream& stream) const;

  // The first kludge of that name; when there is none, an empty one is appended
  // and returned, so callers read (empty value = absent) and assign through it.
  TKludge& KludgeByName(std::string_view name);
  // Looks without appending; nullptr when absent.
  const TKludge* FindByName(std::string_view name) const;
  void Clear() { FItems.clear(); }

  std::size_t Count() const { return FItems.size(); }
  const TKludge& operator[](std::size_t i) const { return *FItems[i]; }
  TKludge& operator[](std::size_t i) { return *FItems[i]; }

private:
  std::vector<std::unique_ptr<TKludge>> FItems;
};

class TKludges : public TCustomKludges {
public:
  using TCustomKludges::TCustomKludges;
  ~TKludges() override = default;
  TKludges(const TKludges&) = default;
  TKludges& operator=(const TKludges&) = default;

  // Each returns the value of its kludge (appending an empty one when absent).
  std::string GetMsgId() { return KludgeByName("MSGID:").GetValue(); }
  std::string GetReply() { return KludgeByName("REPLY:").GetValue(); }
  std::string GetPID() { return KludgeByName("PID:").GetValue(); }
  std::string GetTID() { return KludgeByName("TID:").GetValue(); }
  std::string GetRFC_Message_ID() { return KludgeByName("RFC-Message-ID:").GetValue(); }
  std::string GetRFC_References() { return KludgeByName("RFC-References:").GetValue(); }
  std::string GetReplyAddr() { return KludgeByName("REPLYADDR:").GetValue(); }
};

// "9:99/999.4 1a2b3c4d" -> "<1a2b3c4d@p4.f999.n99.z9.DOMAIN>"; a 5D or
// non-FTN origin keeps its own domain.
std::string MSGID2MessageId(std::string_view msgid, std::string_view ftnDomain);
// "9:99/999.4" -> "p4.f999.n99.z9.DOMAIN"; empty unless the text starts with a
// digit and zone and net are not 0.
std::string ExtractFTNAddr(std::string_view text, std::string_view ftnDomain);

// The value of the first kludge of that name in a kludge block, read as
// TKludges reads it, without building the whole list: listings ask for a
// few kludges of every message. "" when there is none.
std::string KludgeValue(std::string_view block, std::string_view name);
// The local part of an Internet address made of a FidoNet name: trimmed,
// every character but A-Z, a-z and 0-9 replaced by "_".
std::string MailboxName(std::string_view name);
