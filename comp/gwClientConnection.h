// One accepted TCP connection: its socket, the remote IPv4 address and the
// closed state. Closing is done once, from whichever side gets there first,
// and always reaches the owning server's disconnect path.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/Fd.h"

class TgwClientConnection {
public:
  using TCloseHandler = std::function<void(TgwClientConnection&)>;

  TgwClientConnection(int handle, std::uint32_t remoteAddr, TCloseHandler onClose);
  // An IPv6 peer has no 32-bit address (0); `implicitTls`: accepted on the
  // TLS port, so the session starts with the handshake.
  TgwClientConnection(int handle, std::uint32_t remoteAddr, std::string remoteAddress,
                      bool implicitTls, TCloseHandler onClose);
  TgwClientConnection(const TgwClientConnection&) = delete;
  TgwClientConnection& operator=(const TgwClientConnection&) = delete;

  int Handle() const { return FHandle.Get(); }
  // The 32-bit address in host byte order; compared by the per-address limit.
  std::uint32_t RemoteAddr() const { return FRemoteAddr; }
  const std::string& RemoteAddress() const { return FRemoteAddress; }
  bool Connected() const { return !FClosed.load(std::memory_order_acquire); }
  bool ImplicitTls() const { return FImplicitTls; }

  // Shuts the socket down in both directions so that a blocked reader or
  // writer wakes at once; the descriptor itself is released with the object,
  // so a number still in use by a session is never handed to a new one.
  void Close();
  // Ends what the client may still send (a blocked reader sees the end of
  // its stream) while replies can still go out.
  void StopReading();
  // Set before a session is assigned: why the service cannot be given; the
  // session answers with it instead of its greeting.
  const std::string& Refusal() const { return FRefusal; }
  void SetRefusal(std::string reason) { FRefusal = std::move(reason); }

private:
  // Released with the object, never by Close. Owners close before letting
  // go; going away runs no handler, as the server may be gone already.
  TFd FHandle;
  std::uint32_t FRemoteAddr;
  std::string FRemoteAddress;
  bool FImplicitTls = false;
  TCloseHandler FOnClose;
  std::atomic<bool> FClosed{false};
  std::string FRefusal;
};

std::string IPv4ToText(std::uint32_t addr);
