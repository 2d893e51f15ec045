// TLS helpers for the framework and engine tests: a self-signed certificate
// made at test time and a loopback client that can start in clear and
// upgrade (STARTTLS) or speak TLS from the start.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mgtest {

struct TTestCertificate {
  std::string CertFile;
  std::string KeyFile;
};

// A P-256 key and a self-signed certificate for "localhost" in `dir`.
inline TTestCertificate MakeTestCertificate(const std::string& dir) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  TTestCertificate files{dir + "/cert.pem", dir + "/key.pem"};
  std::FILE* out = std::fopen(files.CertFile.c_str(), "w");
  PEM_write_X509(out, cert);
  std::fclose(out);
  out = std::fopen(files.KeyFile.c_str(), "w");
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

// A blocking client: lines in clear until StartTls, through TLS after it.
class TTlsTestClient {
public:
  // `tls`: handshake right after connecting (the implicit-TLS port).
  TTlsTestClient(int port, bool tls) {
    FHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(FHandle, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("connect");
    FContext = SSL_CTX_new(TLS_client_method());
    if (tls && !StartTls()) throw std::runtime_error("handshake");
  }
  ~TTlsTestClient() {
    if (FSsl) SSL_free(FSsl);
    SSL_CTX_free(FContext);
    ::close(FHandle);
  }
  TTlsTestClient(const TTlsTestClient&) = delete;
  TTlsTestClient& operator=(const TTlsTestClient&) = delete;

  // The client side of the handshake; lines read in clear and not yet
  // taken are dropped, as a client must.
  bool StartTls(int maxVersion = 0) {
    FBuffer.clear();
    if (maxVersion) SSL_CTX_set_max_proto_version(FContext, maxVersion);
    FSsl = SSL_new(FContext);
    SSL_set_fd(FSsl, FHandle);
    if (SSL_connect(FSsl) == 1) return true;
    SSL_free(FSsl);
    FSsl = nullptr;
    return false;
  }
  std::string Version() const { return FSsl ? SSL_get_version(FSsl) : ""; }

  void Send(std::string_view bytes) {
    if (FSsl) {
      SSL_write(FSsl, bytes.data(), static_cast<int>(bytes.size()));
      return;
    }
    ::send(FHandle, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // One line without its line end; "<closed>" when the server closed.
  std::string Line() {
    for (;;) {
      const std::size_t lf = FBuffer.find('\n');
      if (lf != std::string::npos) {
        std::string line = FBuffer.substr(0, lf);
        FBuffer.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (!Fill()) return "<closed>";
    }
  }
  std::string Ask(std::string_view command) {
    Send(std::string(command) + "\r\n");
    return Line();
  }
  std::vector<std::string> Block() {
    std::vector<std::string> lines;
    for (std::string line = Line(); line != "." && line != "<closed>"; line = Line())
      lines.push_back(line);
    return lines;
  }

private:
  bool Fill() {
    char chunk[16384];
    if (FSsl && SSL_pending(FSsl) == 0) {
      pollfd fd{FHandle, POLLIN, 0};
      if (::poll(&fd, 1, 10000) <= 0) return false;
    }
    if (!FSsl) {
      pollfd fd{FHandle, POLLIN, 0};
      if (::poll(&fd, 1, 10000) <= 0) return false;
    }
    const int got = FSsl ? SSL_read(FSsl, chunk, sizeof chunk)
                         : static_cast<int>(::recv(FHandle, chunk, sizeof chunk, 0));
    if (got <= 0) return false;
    FBuffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int FHandle = -1;
  SSL_CTX* FContext = nullptr;
  SSL* FSsl = nullptr;
  std::string FBuffer;
};

}  // namespace mgtest
