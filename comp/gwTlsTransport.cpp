/*
 * Runs a server-side OpenSSL session over the connection's socket through a custom BIO whose read
 * and write call recv and send directly. The socket is made non-blocking, so SSL calls return
 * WANT_READ or WANT_WRITE instead of blocking. The loops here then wait on WaitForSocket for that
 * event and retry. Handshake must succeed before ReadSome and WriteAll are used. FEstablished
 * records that, so the destructor sends close_notify only for a working session.
 */
#include "comp/gwTlsTransport.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>

#include "base/gwError.h"
#include "comp/gwSocketTransport.h"

namespace {

// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE when the
// client has gone; this one sends with MSG_NOSIGNAL, as the plain transport does.
int SocketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

// Retry flags are cleared on each call and set again only for EAGAIN. That is how SSL_get_error
// later tells WANT_WRITE from a real failure.
int BioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t sent;
  do {
    sent = ::send(SocketOf(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

// A recv of 0 or a hard error comes back without the retry flag, so OpenSSL treats it as end or
// failure rather than asking to wait.
int BioRead(BIO* bio, char* into, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t got;
  do {
    got = ::recv(SocketOf(bio), into, static_cast<std::size_t>(size), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
  return static_cast<int>(got);
}

// Flush reports success because every write already went straight to the socket; all other
// controls answer 0.
long BioCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* SocketMethod() {
  static BIO_METHOD* const method = [] {
    // Built once on first use and kept for the process. A null from BIO_meth_new stays null, and
    // the constructor then throws.
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "marlgate socket");
    if (m) {
      BIO_meth_set_write(m, BioWrite);
      BIO_meth_set_read(m, BioRead);
      BIO_meth_set_ctrl(m, BioCtrl);
      BIO_meth_set_create(m, BioCreate);
    }
    return m;
  }();
  return method;
}

using TClock = std::chrono::steady_clock;

// What is left of a deadline for one wait; -1 stays without limit.
int Remaining(TClock::time_point deadline, int timeoutMs) {
  if (timeoutMs < 0) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
  // Example: with timeoutMs 5000 and 1200 ms gone, 3800 is left. Past the deadline the result is
  // 0, which makes poll return at once and the handshake time out.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

TgwTlsTransport::TgwTlsTransport(std::shared_ptr<TgwClientConnection> connection,
                                 std::shared_ptr<const TgwTlsContext> context)
    : FConnection(std::move(connection)), FContext(std::move(context)) {
  ERR_clear_error();
  FSsl = SSL_new(FContext->Handle());
  const BIO_METHOD* method = SocketMethod();
  BIO* bio = FSsl && method ? BIO_new(method) : nullptr;
  if (!bio) {
    SSL_free(FSsl);
    throw EgwError("Cannot start a TLS session: " + TlsErrorText());
  }
  // The descriptor travels in the BIO's data pointer, which SocketOf converts back.
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(FConnection->Handle())));
  // One BIO serves both directions, and SSL_set_bio hands it to the session, so SSL_free releases
  // it.
  SSL_set_bio(FSsl, bio, bio);
  // OpenSSL asks for more when it needs it; waits are ours, through poll.
  const int handle = FConnection->Handle();
  ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK);
}

TgwTlsTransport::~TgwTlsTransport() {
  // A session that ends on its own says so to the client (close_notify).
  if (FEstablished && Connected()) SSL_shutdown(FSsl);
  SSL_free(FSsl);
}

bool TgwTlsTransport::Handshake(int timeoutMs) {
  // The deadline covers the whole handshake across all its waits; with timeoutMs -1, Remaining
  // ignores it.
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  ERR_clear_error();
  for (;;) {
    if (!Connected()) {
      FError = "connection closed";
      return false;
    }
    const int rc = SSL_accept(FSsl);
    if (rc == 1) {
      FEstablished = true;
      return true;
    }
    const int error = SSL_get_error(FSsl, rc);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ) events = POLLIN;
    if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    if (events == 0) {
      // Only SSL_ERROR_SSL leaves an OpenSSL error to describe; other codes get a fixed text.
      FError = error == SSL_ERROR_SSL ? TlsErrorText() : "connection closed during the handshake";
      FConnection->Close();
      return false;
    }
    const int seen = WaitForSocket(FConnection->Handle(), events, Remaining(deadline, timeoutMs));
    if (seen <= 0) {
      FError = seen == 0 ? "handshake timed out" : "connection failed during the handshake";
      FConnection->Close();
      return false;
    }
  }
}

std::string TgwTlsTransport::Description() const {
  return std::string(SSL_get_version(FSsl)) + " " + SSL_get_cipher_name(FSsl);
}

TgwReadSome TgwTlsTransport::ReadSome(char* into, std::size_t size, int timeoutMs) {
  // SSL_read takes an int length, so larger buffers are capped at INT_MAX.
  const int want = size > INT_MAX ? INT_MAX : static_cast<int>(size);
  for (;;) {
    if (!Connected()) return {0, ioClosed};
    ERR_clear_error();
    const int got = SSL_read(FSsl, into, want);
    if (got > 0) return {static_cast<std::size_t>(got), ioOk};
    const int error = SSL_get_error(FSsl, got);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ) events = POLLIN;
    if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    // SSL_read may need to send as well as receive, so the wait follows whichever direction
    // OpenSSL asks for; any other error ends the session.
    if (events == 0) break;
    const int seen = WaitForSocket(FConnection->Handle(), events, timeoutMs);
    if (seen == 0) {
      Close();
      return {0, ioTimedOut};
    }
    if (seen < 0) break;
  }
  // Clearing FEstablished keeps the destructor from attempting a shutdown on a session that has
  // failed.
  FEstablished = false;
  Close();
  return {0, ioClosed};
}

TgwIoResult TgwTlsTransport::WriteAll(std::string_view bytes, int timeoutMs) {
  while (!bytes.empty()) {
    if (!Connected()) return ioClosed;
    const int part = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
    ERR_clear_error();
    const int sent = SSL_write(FSsl, bytes.data(), part);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    const int error = SSL_get_error(FSsl, sent);
    short events = 0;
    if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    if (error == SSL_ERROR_WANT_READ) events = POLLIN;
    const int seen = events ? WaitForSocket(FConnection->Handle(), events, timeoutMs) : -1;
    // POLLHUP alone does not end the write here; the retried SSL_write then reports the failure
    // itself.
    if (seen > 0 && !(seen & (POLLERR | POLLNVAL))) continue;
    FEstablished = false;
    Close();
    return seen == 0 ? ioTimedOut : ioClosed;
  }
  return ioOk;
}

void TgwTlsTransport::Close() { FConnection->Close(); }
