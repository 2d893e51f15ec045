// A blocking loopback client for the server framework tests: connect from a
// chosen local address, send raw bytes, read lines or everything until close.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "comp/gwServer.h"

class TTestClient {
public:
  explicit TTestClient(int port, const char* from = "127.0.0.1") {
    FHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(FHandle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
      throw std::runtime_error("bind client");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(FHandle, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("connect");
  }
  ~TTestClient() { ::close(FHandle); }
  TTestClient(const TTestClient&) = delete;
  TTestClient& operator=(const TTestClient&) = delete;

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(FHandle, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  void ShutdownWrite() { ::shutdown(FHandle, SHUT_WR); }

  // One line with its CR LF; "" when the server closed (or 10 s passed).
  std::string ReadLine() {
    for (;;) {
      const std::size_t lf = FBuffer.find('\n');
      if (lf != std::string::npos) {
        std::string line = FBuffer.substr(0, lf + 1);
        FBuffer.erase(0, lf + 1);
        return line;
      }
      if (!Fill()) {
        std::string rest;
        rest.swap(FBuffer);
        return rest;
      }
    }
  }
  // Lines up to and including the "." line.
  std::vector<std::string> ReadMultiLine() {
    std::vector<std::string> lines;
    for (;;) {
      std::string line = ReadLine();
      if (line.empty()) return lines;
      lines.push_back(line);
      if (line == ".\r\n") return lines;
    }
  }
  // The protocol view: one line without its line end ("<closed>" when the
  // server closed first), a command and its one-line reply, and the lines of
  // a multi-line block as sent (still stuffed) without the "." line.
  std::string Line() {
    std::string line = ReadLine();
    if (line.empty()) return "<closed>";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }
  std::string Ask(std::string_view command) {
    Send(std::string(command) + "\r\n");
    return Line();
  }
  std::vector<std::string> Block() {
    std::vector<std::string> lines;
    for (std::string line = Line(); line != "." && line != "<closed>"; line = Line()) lines.push_back(line);
    return lines;
  }

  // Everything until the server closes.
  std::string ReadAll() {
    while (Fill()) {
    }
    std::string rest;
    rest.swap(FBuffer);
    return rest;
  }

private:
  bool Fill() {
    pollfd fd{FHandle, POLLIN, 0};
    if (::poll(&fd, 1, 10000) <= 0) return false;
    char chunk[65536];
    const ssize_t got = ::recv(FHandle, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    FBuffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int FHandle;
  std::string FBuffer;
};

// Collects the server's log entries (stamp cut off) for order checks.
class TLogCapture {
public:
  explicit TLogCapture(TgwServer& server) {
    server.OnLogEvent = [this](TgwServer&, const std::string& entry) {
      std::lock_guard lock(FLock);
      FLines.push_back(entry.size() > 24 ? entry.substr(24) : entry);
      FChanged.notify_all();
    };
  }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(FLock);
    return FLines;
  }
  // Waits until an entry containing `text` has been logged.
  bool WaitFor(std::string_view text) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& line : FLines)
        if (line.find(text) != std::string::npos) return true;
      return false;
    });
  }
  void Clear() {
    std::lock_guard lock(FLock);
    FLines.clear();
  }
  // Waits until at least `count` entries containing `text` have been logged.
  bool WaitForCount(std::string_view text, int count) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::seconds(10), [&] {
      int n = 0;
      for (const auto& line : FLines)
        if (line.find(text) != std::string::npos) ++n;
      return n >= count;
    });
  }
  // Index of the first entry containing `text`, -1 when none.
  int IndexOf(std::string_view text) const {
    std::lock_guard lock(FLock);
    for (std::size_t i = 0; i < FLines.size(); ++i)
      if (FLines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  int Count(std::string_view text) const {
    std::lock_guard lock(FLock);
    int n = 0;
    for (const auto& line : FLines)
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

private:
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::string> FLines;
};
