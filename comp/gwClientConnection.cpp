/*
 * Creates connection objects and ends them. Close shuts the socket down once and calls the close
 * handler. StopReading shuts down only the read side. The descriptor stays open until the object
 * is destroyed.
 */
#include "comp/gwClientConnection.h"

#include <sys/socket.h>

#include <cstdio>

std::string IPv4ToText(std::uint32_t addr) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (addr >> 24) & 0xFFu, (addr >> 16) & 0xFFu,
                (addr >> 8) & 0xFFu, addr & 0xFFu);
  return text;
}

TgwClientConnection::TgwClientConnection(int handle, std::uint32_t remoteAddr,
                                         TCloseHandler onClose)
    : FHandle(handle),
      FRemoteAddr(remoteAddr),
      FRemoteAddress(IPv4ToText(remoteAddr)),
      FOnClose(std::move(onClose)) {}

TgwClientConnection::TgwClientConnection(int handle, std::uint32_t remoteAddr,
                                         std::string remoteAddress, bool implicitTls,
                                         TCloseHandler onClose)
    : FHandle(handle),
      FRemoteAddr(remoteAddr),
      FRemoteAddress(std::move(remoteAddress)),
      FImplicitTls(implicitTls),
      FOnClose(std::move(onClose)) {}

void TgwClientConnection::StopReading() {
  if (Connected()) ::shutdown(FHandle.Get(), SHUT_RD);
}

void TgwClientConnection::Close() {
  // The exchange lets only the first caller through; any later or concurrent call returns with no
  // shutdown and no handler.
  if (FClosed.exchange(true, std::memory_order_acq_rel)) return;
  ::shutdown(FHandle.Get(), SHUT_RDWR);
  if (FOnClose) FOnClose(*this);
}
