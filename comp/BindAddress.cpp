/*
 * Turns the listen setting into socket addresses: ParseBindAddresses splits it on blanks and tabs,
 * ParseOne tries each word as IPv4 and then IPv6 with inet_pton, and an empty or all-blank setting
 * yields the IPv4 wildcard. WithPort then writes the port in network order into the field of
 * whichever family the address holds.
 */
#include "comp/BindAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "base/gwError.h"

namespace {

bool ParseOne(std::string_view word, TBindAddress& out) {
  std::string text(word);
  // Brackets are stripped only for parsing: "[::1]" parses as ::1 while Text keeps the brackets;
  // "[]" is too short to strip and fails.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  out.Text = std::string(word);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out.Addr);
  if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    out.Length = sizeof(sockaddr_in);
    return true;
  }
  // Cleared so nothing from the IPv4 attempt stays in the storage before the IPv6 one.
  out.Addr = sockaddr_storage{};
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.Addr);
  if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    out.Length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

}  // namespace

std::vector<TBindAddress> ParseBindAddresses(std::string_view text) {
  std::vector<TBindAddress> result;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    TBindAddress address;
    const std::string_view word = text.substr(start, end - start);
    if (!ParseOne(word, address)) throw EgwError("Invalid listening address: " + std::string(word));
    result.push_back(std::move(address));
    pos = end;
  }
  if (result.empty()) {
    TBindAddress any;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&any.Addr);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    any.Length = sizeof(sockaddr_in);
    any.Text = "0.0.0.0";
    result.push_back(std::move(any));
  }
  return result;
}

TBindAddress WithPort(TBindAddress address, int port) {
  const auto value = htons(static_cast<std::uint16_t>(port));
  if (address.Addr.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&address.Addr)->sin6_port = value;
  else
    reinterpret_cast<sockaddr_in*>(&address.Addr)->sin_port = value;
  return address;
}
