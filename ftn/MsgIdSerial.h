// MSGID serials: every message this node creates gets a serial no other message
// of the node has had. serial = max(current UTC seconds, last serial + 1); the
// last serial is kept in a small state file so a restart never repeats one.
// A state that cannot be trusted stops the allocator instead of guessing.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/gwError.h"

// The state file is missing its past (damaged, a symbolic link, older than
// what this process already handed out) or cannot be reached: no serial is
// issued until a sysop repairs it.
class EMsgIdState : public EgwError {
public:
  using EgwError::EgwError;
};

class TMsgIdSerial {
public:
  // Seconds since 1970-01-01 UTC; replaceable for tests.
  using TClock = std::function<std::uint64_t()>;

  explicit TMsgIdSerial(std::string statePath, TClock clock = {});

  // The next serial; thread-safe, and safe against another process sharing
  // the state file (the file is locked while a serial is taken). Throws
  // EMsgIdState when the state file cannot be trusted or used.
  std::uint32_t Next();
  // The first of `count` (at least 1) consecutive serials, all taken with one
  // write of the state file: a letter to many recipients syncs it once.
  std::uint32_t NextBlock(std::uint32_t count);
  const std::string& GetStatePath() const { return FStatePath; }

  // The state file that belongs to a main settings file: same folder and
  // name, extension ".msgid".
  static std::string StatePathFor(std::string_view settingsPath);

  // Writes `last` as the last serial handed out, whatever the file held
  // (the sysop's repair); a symbolic link is refused. Throws EMsgIdState.
  static void WriteState(const std::string& statePath, std::uint32_t last);
  // The last serial the file records; nullopt when the file does not exist.
  // Throws EMsgIdState when it exists but cannot be trusted.
  static std::optional<std::uint32_t> ReadState(const std::string& statePath);

private:
  std::string FStatePath;
  TClock FClock;
  std::mutex FLock;
  std::uint64_t FIssued = 0;  // the last serial this object handed out
};

// The process-wide allocator every service takes its serials from. Set up once
// at start, before any service runs; NextMsgIdSerial fails when it was not.
void SetupMsgIdSerial(std::string statePath);
std::uint32_t NextMsgIdSerial();
std::uint32_t NextMsgIdSerialBlock(std::uint32_t count);
