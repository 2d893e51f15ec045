// The mail-out engine's reply texts, each written once. "+OK " or "-ERR " is
// put in front by SendOk and SendErr; FillReply puts the values in for the
// "%s" marks, in order.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Replaces each "%s" in turn with the next value. Once the values run out, the rest of the
// pattern, marks included, is copied as it is, and surplus values are dropped. A value holding
// "%s" is never filled, since scanning goes on in the pattern only. FillReply(kPOP3ListHeader,
// {"2", "320"}) gives "2 messages (320 octets)".
inline std::string FillReply(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t pos = 0;;) {
    const std::size_t mark = pattern.find("%s", pos);
    if (mark == std::string_view::npos || value == values.end()) return out += pattern.substr(pos);
    out += pattern.substr(pos, mark - pos);
    out += *value++;
    pos = mark + 2;
  }
}

inline constexpr const char* kPOP3Ready = "POP3 Server ready";
inline constexpr const char* kPOP3UnknownCommand = "Unknown command";
inline constexpr const char* kPOP3LineTooLong = "Line too long";
inline constexpr const char* kPOP3MailboxFound = "Mailbox %s was founded";
inline constexpr const char* kPOP3NoMailbox = "Sorry, no mailbox for %s here";
inline constexpr const char* kPOP3InvalidPassword = "Invalid password";
inline constexpr const char* kPOP3MaildropReady = "Maildrop locked and ready";
inline constexpr const char* kPOP3UnableToLock = "Unable to lock maildrop";
inline constexpr const char* kPOP3ListHeader = "%s messages (%s octets)";
// Two marks: the message asked for first, then the count in the maildrop.
inline constexpr const char* kPOP3NoSuchMessageOf = "No such message: %s Only %s messages in maildrop";
inline constexpr const char* kPOP3NoSuchMessage = "No such message";
// Filled with one size value; kPOP3ListHeader takes a count and then a size.
inline constexpr const char* kPOP3Octets = "%s octets";
inline constexpr const char* kPOP3Deleted = "Message %s deleted";
inline constexpr const char* kPOP3MaildropHas = "Maildrop has %s messages";
inline constexpr const char* kPOP3SigningOff = "Wicket POP3 Server signing off";
// RFC 1939 section 6: some marked messages could not be removed.
inline constexpr const char* kPOP3NotRemoved = "Some deleted messages not removed";
inline constexpr const char* kPOP3Capabilities = "Capability list follows";
// kPOP3Capabilities and kPOP3Mechanisms open multi-line lists; the other texts here stand alone on
// one line.
inline constexpr const char* kPOP3Mechanisms = "Supported SASL mechanisms follow";
inline constexpr const char* kPOP3UnknownMechanism = "Unrecognized authentication type";
inline constexpr const char* kPOP3AuthCancelled = "Authentication cancelled";
inline constexpr const char* kPOP3BadAuthData = "Invalid authentication data";
// TLS.
inline constexpr const char* kPOP3BeginTls = "Begin TLS negotiation";
inline constexpr const char* kPOP3TlsUnavailable = "TLS not available";
inline constexpr const char* kPOP3AlreadyTls = "Already using TLS";
inline constexpr const char* kPOP3TlsAfterLogin = "STLS only before login";
// The bracketed AUTH is an RFC 2449 response code, so it must come right after "-ERR ".
inline constexpr const char* kPOP3TlsRequired = "[AUTH] Use STLS or the TLS port before logging in";
