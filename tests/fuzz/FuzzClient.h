// A loopback client for the engine fuzzers: sends a whole dialogue, then
// reads every reply until the server closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace mgfuzz {

inline int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  // libFuzzer's -timeout alarm can interrupt a connect that waits for a busy
  // listener; the connection then completes on its own.
  if (errno != EINTR) std::abort();
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, 10000) < 0)
    if (errno != EINTR) std::abort();
  int error = 0;
  socklen_t length = sizeof error;
  if (!(p.revents & POLLOUT) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
    std::abort();
  return fd;
}

// Sends everything, then reads until the server closes.
inline std::string Talk(int port, std::string_view input) {
  const int fd = Connect(port);
  std::string replies;
  std::size_t sent = 0;
  bool writing = true;
  for (;;) {
    pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    // libFuzzer's -timeout alarm interrupts the wait; that is no silence.
    const int ready = ::poll(&p, 1, 10000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) std::abort();  // the server must answer or close
    if (p.revents & POLLOUT) {
      const ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n <= 0 || sent == input.size()) {
        ::shutdown(fd, SHUT_WR);
        writing = false;
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char chunk[65536];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      replies.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return replies;
}

}  // namespace mgfuzz
