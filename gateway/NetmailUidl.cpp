/*
 * Hashes the identifying fields of a netmail with GLib's SHA-1 and returns the digest as
 * hexadecimal text.
 */
#include "gateway/NetmailUidl.h"

#include <glib.h>

#include <memory>

#include "gateway/NetmailLetter.h"

namespace {

struct TChecksumFree {
  void operator()(GChecksum* c) const { g_checksum_free(c); }
};

}  // namespace

std::string NetmailUidl(const TNetmail& mail) {
  std::unique_ptr<GChecksum, TChecksumFree> sum(g_checksum_new(G_CHECKSUM_SHA1));
  // Each part with its length, so that bytes cannot move from one to the next.
  auto add = [&](std::string_view part) {
    // The length prefix keeps the fields apart: From "ab" and To "c" hash as "2:ab1:c", while From
    // "a" and To "bc" hash as "1:a2:bc".
    const std::string length = std::to_string(part.size()) + ":";
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(length.data()), static_cast<gssize>(length.size()));
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(part.data()), static_cast<gssize>(part.size()));
  };
  add(mail.From);
  add(mail.To);
  add(mail.Subj);
  add(mail.FtscDate);
  for (std::uint16_t word : {mail.OrigZone, mail.OrigNet, mail.OrigNode, mail.OrigPoint, mail.DestZone,
                             mail.DestNet, mail.DestNode, mail.DestPoint})
    add(std::to_string(word));
  add(mail.Kludges);
  add(mail.Text);
  // The hex string belongs to the checksum, so it is copied into the returned std::string before
  // the unique_ptr frees the checksum.
  return g_checksum_get_string(sum.get());
}
