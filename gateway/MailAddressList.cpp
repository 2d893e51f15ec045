/*
 * Turns address-list header values and single mailboxes into TMailRecipient values.
 * ParseAddressList escapes each high byte into a private-use UTF-8 character and lets GMime split
 * the list. CollectMailboxes then walks the result, flattens groups and unescapes every name and
 * mailbox before MailRecipient classifies it. MailRecipient tells FTN from Internet addresses
 * through FtnHost, which reads the host's labels with Label. SameRecipient is the equality used to
 * drop duplicates.
 */
#include "gateway/MailAddressList.h"

#include <gmime/gmime.h>

#include <charconv>
#include <memory>

#include "base/TextCase.h"
#include "base/Trim.h"
#include "gateway/GMimeLibrary.h"

namespace {

// GMime reads 8-bit header text as UTF-8. The letter is in the node's code
// page already, so each high byte travels as a private-use character and
// comes back as the same byte.
constexpr char32_t kEscapeBase = 0xF700;

// Byte 0xC4 becomes code point 0xF7C4, written as EF 9F 84. ASCII bytes pass unchanged, so the
// output is at most three times the input.
std::string EscapeHighBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out += c;
      continue;
    }
    const char32_t cp = kEscapeBase + b;
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Back to bytes; any other non-ASCII character (a decoded encoded word) is
// left to the charset layer and shows as "?".
std::string UnescapeHighBytes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b < 0x80) {
      out += text[i++];
      continue;
    }
    // The lead byte gives the sequence length, and a stray continuation byte counts as one. Only a
    // three-byte sequence in U+F780..U+F7FF becomes its byte again (EF 9F 84 gives 0xC4). Anything
    // else becomes one "?" and skips its length, clipped at the text's end.
    std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (length == 3 && i + 2 < text.size()) {
      const char32_t cp = ((b & 0x0F) << 12) | ((std::uint8_t(text[i + 1]) & 0x3F) << 6) |
                          (std::uint8_t(text[i + 2]) & 0x3F);
      if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
        out += static_cast<char>(cp - kEscapeBase);
        i += 3;
        continue;
      }
    }
    out += '?';
    i += std::min(length, text.size() - i);
  }
  return out;
}

// "2" of "f2", when the label is that letter and a number.
std::optional<std::int32_t> Label(std::string_view label, char letter) {
  // The second test also accepts the upper-case letter, so "F2" counts like "f2". from_chars must
  // consume every remaining character and the value must fit 0..65535, so "f", "f-1" and "f2x"
  // give nothing.
  if (label.size() < 2 || (label[0] != letter && label[0] != letter - 'a' + 'A')) return std::nullopt;
  std::int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(label.data() + 1, label.data() + label.size(), value);
  if (ec != std::errc() || ptr != label.data() + label.size() || value < 0 || value > 0xFFFF)
    return std::nullopt;
  return value;
}

std::vector<std::string_view> SplitLabels(std::string_view host) {
  std::vector<std::string_view> labels;
  for (std::size_t pos = 0;;) {
    const std::size_t dot = host.find('.', pos);
    // An empty host or doubled dots give empty labels, which Label never accepts.
    labels.push_back(host.substr(pos, dot == std::string_view::npos ? dot : dot - pos));
    if (dot == std::string_view::npos) return labels;
    pos = dot + 1;
  }
}

// An FTN host name: [pP.]fF.nN.zZ[.domain].
std::optional<TCommonAddress> FtnHost(std::string_view host) {
  const std::vector<std::string_view> labels = SplitLabels(host);
  std::size_t at = 0;
  std::int32_t point = 0;
  // "p1.f2.n3.z4.example.net" gives point 1, node 2, net 3, zone 4 and domain "example.net".
  // Without a leading p label, the f label comes first and the point stays 0.
  if (!labels.empty())
    if (const auto p = Label(labels[0], 'p')) {
      point = *p;
      at = 1;
    }
  if (labels.size() < at + 3) return std::nullopt;
  const auto node = Label(labels[at], 'f');
  const auto net = Label(labels[at + 1], 'n');
  const auto zone = Label(labels[at + 2], 'z');
  // A zone or net of 0 makes the host count as an Internet domain.
  if (!node || !net || !zone || *zone == 0 || *net == 0) return std::nullopt;
  std::string domain;
  for (std::size_t i = at + 3; i < labels.size(); ++i)
    domain += (domain.empty() ? "" : ".") + std::string(labels[i]);
  return TCommonAddress(*zone, *net, *node, point, "", domain);
}

std::string PersonOfLocalPart(std::string_view local) {
  std::string name(local);
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}

struct TGObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};

// Recursion flattens groups into their members in order. Entries with no mailbox address are
// skipped, and a mailbox that fails MailRecipient's checks is dropped without notice.
void CollectMailboxes(InternetAddressList* list, std::vector<TMailRecipient>& out) {
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      CollectMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
      continue;
    }
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) continue;
    const char* mailbox = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    const char* name = internet_address_get_name(address);
    if (!mailbox) continue;
    if (auto recipient = MailRecipient(UnescapeHighBytes(mailbox), name ? UnescapeHighBytes(name) : ""))
      out.push_back(std::move(*recipient));
  }
}

}  // namespace

std::optional<TMailRecipient> MailRecipient(std::string_view mailbox, std::string_view displayName) {
  mailbox = Trim(mailbox);
  // Control bytes are no part of an address; in a gate line they could cut
  // or forge the netmail's text.
  for (const char c : mailbox)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  // rfind splits at the last "@", so the local part may itself hold one; an "@" at either end is
  // no address.
  const std::size_t at = mailbox.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == mailbox.size()) return std::nullopt;
  const std::string_view local = mailbox.substr(0, at);
  const std::string_view host = mailbox.substr(at + 1);
  if (host.find_first_of(" \t<>,;") != std::string_view::npos) return std::nullopt;
  const std::string name(Trim(displayName));

  TMailRecipient recipient;
  recipient.Mailbox = std::string(mailbox);
  if (std::optional<TCommonAddress> ftn = FtnHost(host)) {
    recipient.Address = std::move(*ftn);
    recipient.Address.User = std::string(local);
    recipient.Address.Host = recipient.Address.Domain;
    recipient.Address.Name = name.empty() ? PersonOfLocalPart(local) : name;
  } else {
    recipient.Address.User = std::string(local);
    recipient.Address.Host = std::string(host);
    recipient.Address.Name = name;
  }
  return recipient;
}

std::vector<TMailRecipient> ParseAddressList(std::string_view value) {
  // GMime must be initialised before the first parse in the process.
  EnsureGMime();
  std::vector<TMailRecipient> out;
  const std::string escaped = EscapeHighBytes(value);
  std::unique_ptr<InternetAddressList, TGObjectUnref> list(
      internet_address_list_parse(nullptr, escaped.c_str()));
  // When the parser returns no list, the result is empty.
  if (list) CollectMailboxes(list.get(), out);
  return out;
}

bool SameRecipient(const TMailRecipient& a, const TMailRecipient& b) {
  const TCommonAddress& x = a.Address;
  const TCommonAddress& y = b.Address;
  if (!SameText(x.User, y.User)) return false;
  // An FTN address never matches an Internet one. For FTN addresses only the four numbers decide
  // and the domain is not compared; for Internet addresses the host is compared without regard to
  // case.
  if (x.HasFtnNumbers() != y.HasFtnNumbers()) return false;
  if (x.HasFtnNumbers())
    return x.Zone == y.Zone && x.Net == y.Net && x.Node == y.Node && x.Point == y.Point;
  return SameText(x.Host, y.Host);
}
