// Packet writer: collects messages and writes them as one type-2+ packet
// (FSC-0039 header, FTS-0001 packed messages, two-byte terminator) into the
// directory the tosser picks packets up from. Reading packets is the tosser's job.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/AtomicFile.h"
#include "base/DateTime.h"
#include "ftn/FTNMsg.h"
#include "ftn/Ftnbasics.h"

// The 58-byte packet header, field by field.
struct TPKTHeader {
  static constexpr std::size_t Size = 58;
  static constexpr std::size_t PasswordSize = 8;

  std::uint16_t OrigNode = 0;
  std::uint16_t DestNode = 0;
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;  // 0..11
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
  std::uint16_t Baud = 0;
  std::uint16_t PacketType = 0;
  std::uint16_t OrigNet = 0;
  std::uint16_t DestNet = 0;
  std::uint8_t ProductCodeLow = 0;
  std::uint8_t MajorRevision = 0;
  std::string Password;  // at most 8 bytes, no NUL
  std::uint16_t OrigZone = 0;
  std::uint16_t DestZone = 0;
  std::uint16_t AuxNet = 0;
  std::uint16_t CapabilityCopy = 0;
  std::uint8_t ProductCodeHigh = 0;
  std::uint8_t MinorRevision = 0;
  std::uint16_t CapabilityWord = 0;
  std::uint16_t OrigZone2 = 0;
  std::uint16_t DestZone2 = 0;
  std::uint16_t OrigPoint = 0;
  std::uint16_t DestPoint = 0;
  std::uint32_t ProductData = 0;

  std::vector<std::uint8_t> Bytes() const;
};

class TFTNPKT {
public:
  using TClock = std::function<TDateTimeParts()>;
  using TSleep = std::function<void(std::chrono::milliseconds)>;

  TFTNPKT();
  ~TFTNPKT() = default;
  TFTNPKT(const TFTNPKT&) = delete;
  TFTNPKT& operator=(const TFTNPKT&) = delete;

  // Frees the messages and resets the header (addresses and password too).
  void Clear();

  void SetOrigAddr(const TNetAddr& addr);
  void SetDestAddr(const TNetAddr& addr);
  TNetAddr GetOrigAddr() const;
  TNetAddr GetDestAddr() const;
  void SetPassword(std::string_view text);
  std::string GetPassword() const { return FHeader.Password; }
  // Trailing "/", "\" and "." are dropped.
  void SetPath(std::string_view path);
  const std::string& GetPath() const { return FPath; }
  const TPKTHeader& GetHeader() const { return FHeader; }

  // The file name a packet written at that time gets: the day, hour, minute,
  // second and hundredths as bit fields, eight hex digits, ".pkt".
  static std::string PKTFileName(const TDateTimeParts& time);
  // Removes the temporary files a packet writer of this program left in
  // `dir` when its process died mid-write (only that name pattern, only
  // regular files); the number removed. Call it only while no writer runs.
  static int RemoveStaleTemporaries(const std::string& dir);

  // Writes the packet under a temporary name in Path, flushes it to disk and
  // gives it its final name, never replacing an existing file. Returns the
  // final path. On failure nothing but the error remains.
  std::string WriteToFile();
  // The packet bytes as WriteToFile writes them for that creation time.
  std::string PacketBytes(const TDateTimeParts& time);

  // The same in steps, for messages too big to keep until the end: the
  // header at Begin, each message as it comes (not kept in Messages), the
  // end and the final name at Finish. Until then the file stands under a
  // temporary name, which goes with the packet. Each step throws EgwError.
  void Begin();
  void Append(const TFTNMsg& message);
  std::string Finish();

  // Messages to write, in order; the packet owns them.
  std::vector<std::unique_ptr<TFTNMsg>> Messages;
  // Called once the packet stands complete under its final name.
  std::function<void(TFTNPKT&)> OnAfterPacketCreate;

  // Replace the clock and the pause between name attempts (tests).
  void SetClock(TClock clock) { FClock = std::move(clock); }
  void SetSleep(TSleep sleep) { FSleep = std::move(sleep); }

private:
  std::string HeaderBytes(const TDateTimeParts& time);

  std::string FPath;
  std::unique_ptr<TAtomicFile> FFile;
  TDateTimeParts FTime{};
  TPKTHeader FHeader;
  TClock FClock;
  TSleep FSleep;
};
