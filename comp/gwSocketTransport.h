// The plain TCP transport: the accepted connection's socket read and written
// with poll-bounded waits. Closing goes through the connection, so that every
// close reaches the server's disconnect path once.
#pragma once

#include <memory>

#include "comp/gwClientConnection.h"
#include "comp/gwTransport.h"

// poll() on one descriptor, restarted after signals; the events seen, 0 on
// time-out, -1 on failure.
int WaitForSocket(int handle, short events, int timeoutMs);

class TgwSocketTransport : public TgwTransport {
public:
  explicit TgwSocketTransport(std::shared_ptr<TgwClientConnection> connection);

  TgwReadSome ReadSome(char* into, std::size_t size, int timeoutMs) override;
  TgwIoResult WriteAll(std::string_view bytes, int timeoutMs) override;
  void Close() override { FConnection->Close(); }
  bool Connected() const override { return FConnection->Connected(); }

private:
  std::shared_ptr<TgwClientConnection> FConnection;
};
