/*
 * Plain TCP transport over the accepted connection's socket. A read waits on poll for input and
 * then takes one recv. A write sends without blocking and waits on poll for room whenever the
 * kernel takes nothing. Every failure or time-out closes through the connection before returning,
 * so a caller who gets anything but ioOk finds the transport already closed.
 */
#include "comp/gwSocketTransport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

// An EINTR restarts poll with the full timeoutMs again, so repeated signals can stretch the wait.
// revents may hold only POLLERR or POLLHUP: ReadSome lets recv report that, while WriteAll checks
// the bits itself.
int WaitForSocket(int handle, short events, int timeoutMs) {
  pollfd fd{handle, events, 0};
  for (;;) {
    const int rc = ::poll(&fd, 1, timeoutMs);
    if (rc > 0) return fd.revents;
    if (rc == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

TgwSocketTransport::TgwSocketTransport(std::shared_ptr<TgwClientConnection> connection)
    : FConnection(std::move(connection)) {
  // Replies are buffered and sent whole, so waiting to fill a segment only
  // delays the client.
  const int one = 1;
  ::setsockopt(FConnection->Handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TgwReadSome TgwSocketTransport::ReadSome(char* into, std::size_t size, int timeoutMs) {
  if (!Connected()) return {0, ioClosed};
  const int events = WaitForSocket(FConnection->Handle(), POLLIN, timeoutMs);
  if (events == 0) {
    Close();
    return {0, ioTimedOut};
  }
  // A poll failure, or a connection found closed after the wait, ends the read as ioClosed.
  if (events < 0 || !Connected()) {
    Close();
    return {0, ioClosed};
  }
  ssize_t got;
  do {
    got = ::recv(FConnection->Handle(), into, size, 0);
  } while (got < 0 && errno == EINTR);
  // A recv of 0 is the peer's orderly shutdown; it and an error both close the connection.
  if (got <= 0) {
    Close();
    return {0, ioClosed};
  }
  return {static_cast<std::size_t>(got), ioOk};
}

TgwIoResult TgwSocketTransport::WriteAll(std::string_view bytes, int timeoutMs) {
  if (!Connected()) return ioClosed;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL stops a vanished client from raising SIGPIPE. MSG_DONTWAIT makes send fail with
    // EAGAIN instead of blocking, so the wait below is bounded by timeoutMs.
    const ssize_t sent = ::send(FConnection->Handle(), bytes.data(), bytes.size(),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int events = WaitForSocket(FConnection->Handle(), POLLOUT, timeoutMs);
      // Only a clean POLLOUT retries; a hangup or error gives ioClosed. Each stall gets a fresh
      // timeoutMs, so the whole write has no total limit.
      if (events > 0 && !(events & (POLLERR | POLLHUP | POLLNVAL))) continue;
      Close();
      // The client took nothing within the time limit.
      return events == 0 ? ioTimedOut : ioClosed;
    }
    Close();
    return ioClosed;
  }
  return ioOk;
}
