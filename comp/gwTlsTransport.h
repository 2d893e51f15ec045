// The TLS transport: a server-side TLS session over the accepted
// connection's socket, with the same poll-bounded waits as the plain one.
// Created either at accept (implicit TLS) or after a STARTTLS reply.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

#include "comp/gwClientConnection.h"
#include "comp/gwTlsContext.h"
#include "comp/gwTransport.h"

class TgwTlsTransport : public TgwTransport {
public:
  // Throws EgwError when no TLS session can be made (out of memory).
  TgwTlsTransport(std::shared_ptr<TgwClientConnection> connection,
                  std::shared_ptr<const TgwTlsContext> context);
  ~TgwTlsTransport() override;
  TgwTlsTransport(const TgwTlsTransport&) = delete;
  TgwTlsTransport& operator=(const TgwTlsTransport&) = delete;

  // The server side of the handshake, within timeoutMs in all (-1: without
  // limit). On failure the connection is closed and Error() says why.
  bool Handshake(int timeoutMs);
  const std::string& Error() const { return FError; }
  // "TLSv1.3 TLS_AES_256_GCM_SHA384" once the handshake is done.
  std::string Description() const;

  TgwReadSome ReadSome(char* into, std::size_t size, int timeoutMs) override;
  TgwIoResult WriteAll(std::string_view bytes, int timeoutMs) override;
  void Close() override;
  bool Connected() const override { return FConnection->Connected(); }

private:
  std::shared_ptr<TgwClientConnection> FConnection;
  std::shared_ptr<const TgwTlsContext> FContext;
  SSL* FSsl = nullptr;
  bool FEstablished = false;
  std::string FError;
};
