/*
 * Builds a server SSL_CTX from a PEM certificate chain and key, with TLS 1.2 as the lowest
 * version. It turns OpenSSL's error queue into text for EgwError. Both files are first opened with
 * fopen, so a missing or unreadable file is reported with strerror before OpenSSL reads it.
 */
#include "comp/gwTlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/gwError.h"

std::string TlsErrorText() {
  unsigned long code = 0;
  // The last error is the one nearest to the failed call.
  for (unsigned long next; (next = ERR_get_error()) != 0;) code = next;
  if (code == 0) return "unknown TLS error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

namespace {

// A missing or unreadable file is reported with the system's words, which
// say more to a sysop than OpenSSL's.
void CheckReadable(const std::string& file, const char* what) {
  if (file.empty()) throw EgwError(std::string("TLS ") + what + " file is not set");
  // Only opening is tested here; parsing the contents is left to OpenSSL below.
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f)
    throw EgwError(std::string("Cannot read TLS ") + what + " " + file + ": " +
                   std::strerror(errno));
  std::fclose(f);
}

}  // namespace

std::shared_ptr<TgwTlsContext> TgwTlsContext::Load(const std::string& certificateFile,
                                                   const std::string& privateKeyFile) {
  CheckReadable(certificateFile, "certificate");
  CheckReadable(privateKeyFile, "private key");
  // Stale errors are cleared so TlsErrorText reports only this load's failures.
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw EgwError("Cannot set up TLS: " + TlsErrorText());
  // Wrapping ctx at once means every throw below frees it through the destructor.
  std::shared_ptr<TgwTlsContext> context(new TgwTlsContext(ctx));
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1)
    throw EgwError("Cannot set up TLS: " + TlsErrorText());
  if (SSL_CTX_use_certificate_chain_file(ctx, certificateFile.c_str()) != 1)
    throw EgwError("Cannot load TLS certificate " + certificateFile + ": " + TlsErrorText());
  if (SSL_CTX_use_PrivateKey_file(ctx, privateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    throw EgwError("Cannot load TLS private key " + privateKeyFile + ": " + TlsErrorText());
  // Confirms that the loaded key pairs with the certificate, so a mismatch fails when loading
  // rather than at each handshake.
  if (SSL_CTX_check_private_key(ctx) != 1)
    throw EgwError("TLS private key " + privateKeyFile + " does not match certificate " +
                   certificateFile + ": " + TlsErrorText());
  return context;
}

TgwTlsContext::~TgwTlsContext() { SSL_CTX_free(FContext); }
