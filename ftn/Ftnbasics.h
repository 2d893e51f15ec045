// One address as either side of the gateway writes it: an FTN address (zone,
// net, node, point, optional domain) or an Internet address (user@host), each
// with an optional personal name. Parses the text forms clients and kludges
// use and renders the 4D/5D, RFC and binary forms. Gateway domains are added
// by the message-identifier helpers, not here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The 8-byte address record of message headers and packets: four unsigned
// little-endian words, zone, net, node, point.
struct TNetAddr {
  std::uint16_t Zone = 0;
  std::uint16_t Net = 0;
  std::uint16_t Node = 0;
  std::uint16_t Point = 0;

  bool operator==(const TNetAddr&) const = default;
};

// "pP.fN.nN.zZ", the host an FTN address has on the Internet, appended to `out`.
void AppendFtnRfcHost(std::string& out, std::uint32_t zone, std::uint32_t net, std::uint32_t node,
                      std::uint32_t point);

class TCommonAddress {
public:
  TCommonAddress() = default;
  explicit TCommonAddress(std::string_view text) { SetAsString(text); }
  TCommonAddress(int zone, int net, int node, int point, std::string_view name,
                 std::string_view domain);

  void SetAsString(std::string_view text);
  // The renderers decide FTN or Internet from Zone and Net as they are now.
  std::string GetAsString() const;
  std::string GetAs4dString() const;
  std::string GetAs5dString() const;
  std::string GetAsRFCString() const;

  void SetAsFTSStruct(const TNetAddr& addr);
  TNetAddr GetAsFTSStruct() const;
  void Clear();

  // True when the numbers make an FTN address: zone and net both set.
  bool HasFtnNumbers() const { return Zone != 0 && Net != 0; }

  std::string Name;
  std::string Host;
  std::string User;
  std::string Domain;
  std::int32_t Zone = 0;
  std::int32_t Net = 0;
  std::int32_t Node = 0;
  std::int32_t Point = 0;
  bool IsFTN = false;
};
