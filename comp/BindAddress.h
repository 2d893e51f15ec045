// The addresses a server listens on, as the settings name them: blank-
// separated IPv4 or IPv6 literals (an IPv6 one may be written in brackets).
// Nothing named means every IPv4 interface.
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

struct TBindAddress {
  sockaddr_storage Addr{};  // port 0; the listener sets its own
  socklen_t Length = 0;
  std::string Text;  // as written, for messages
};

// Throws EgwError naming the first word that is no address.
std::vector<TBindAddress> ParseBindAddresses(std::string_view text);
// The same address with `port` set, ready for bind().
TBindAddress WithPort(TBindAddress address, int port);
