// The server side of TLS for one listening server: the certificate chain and
// private key read from PEM files, TLS 1.2 and later, the system's cipher
// policy. Loaded when the server opens, so a renewed certificate is picked up
// by stopping and starting the service.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

class TgwTlsContext {
public:
  // Throws EgwError naming the file and the reason when either file cannot be
  // read or the key does not belong to the certificate.
  static std::shared_ptr<TgwTlsContext> Load(const std::string& certificateFile,
                                             const std::string& privateKeyFile);

  ~TgwTlsContext();
  TgwTlsContext(const TgwTlsContext&) = delete;
  TgwTlsContext& operator=(const TgwTlsContext&) = delete;

  SSL_CTX* Handle() const { return FContext; }

private:
  explicit TgwTlsContext(SSL_CTX* context) : FContext(context) {}
  SSL_CTX* FContext;
};

// OpenSSL's last queued error of this thread as text (the queue is emptied).
std::string TlsErrorText();
