// Hostile text as the listening-address key: every accepted word is an IPv4
// or IPv6 address whose port can be set; anything else is refused.
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/gwError.h"
#include "comp/BindAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    for (const TBindAddress& address : ParseBindAddresses(text)) {
      const int family = address.Addr.ss_family;
      if (family != AF_INET && family != AF_INET6) std::abort();
      const TBindAddress bound = WithPort(address, 563);
      const auto port = family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&bound.Addr)->sin_port
                                          : reinterpret_cast<const sockaddr_in6*>(&bound.Addr)->sin6_port;
      if (ntohs(port) != 563) std::abort();
    }
  } catch (const EgwError&) {
  }
  return 0;
}
