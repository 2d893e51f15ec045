// One stored FTN message rendered for an Internet client, the part the news
// and mail gateways share: the charset its bytes are in (CHRS or CODEPAGE
// kludge, else the node's), the author's address, Subject/From/To as valid
// header text in the client's charset, the RFC 5322 Date, the MIME labels,
// the body with its trailer lines as X-FTN- headers, and the Internet
// headers kept in RFC- kludges that the caller did not write itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "comp/Charsets.h"
#include "comp/Transliterates.h"
#include "ftn/Kludges.h"

// A message as the base holds it, in its own charset.
struct TStoredMessage {
  std::string From;
  std::string To;
  std::string Subject;
  std::string Kludges;  // the kludge block
  std::string Text;     // the message text, lines ended by CR
  TDateTimeParts Written;
  std::string FtscDate;     // the header's date text, for a Written that cannot be read
  TDateTimeParts Arrived;   // the base's import time: a Date for the unreadable
  std::string OrigAddress;  // header's origin address, when no MSGID names one
};

// The session the message is rendered for.
struct TRenderTarget {
  TClientCodePage CodePage = TClientCodePage::Koi8;
  THeadersTypeCode HeadersType = htcQuotedPrintable;
  TCharset FtnCharset = charsets::Cp866;
  std::string FtnDomain = std::string(DefaultFTNDomain);
};

class TMessageRender {
public:
  TMessageRender(const TStoredMessage& message, const TRenderTarget& target);

  // The value of the first kludge of that name ("REPLY:"); "" when absent.
  std::string KludgeValue(std::string_view name) const;
  // The charset the stored bytes are in.
  const TCharset& SourceCharset() const { return FSource; }
  const TCharset& ClientCharset() const { return FClient; }
  // Stored bytes into the client's charset.
  std::string ToClient(std::string_view text) const;

  // `fold` joins encoded words of one long run: "\r\n " in an article,
  // " " in an overview line.
  std::string FromValue(std::string_view fold = "\r\n ") const;
  std::string SubjectValue(std::string_view fold = "\r\n ") const;
  std::string ToValue(std::string_view fold = "\r\n ") const;
  std::string DateValue() const;
  // REPLYADDR, else the transliterated name at the sender's FTN host.
  std::string Address() const;
  // MIME-Version, Content-Type with the client's charset and
  // Content-Transfer-Encoding, each line ending in CR LF.
  std::string MimeHeaders() const;

  // The body lines in the client's charset, without the trailing SEEN-BY
  // and PATH lines, which TrailerHeaders carries. Made on first use.
  const std::vector<std::string>& BodyLines() const;
  // The body lines' count, and their bytes in the client's charset each
  // with CR LF, without making them: what an overview line needs.
  std::size_t BodyLineCount() const;
  std::size_t BodyBytes() const;
  std::string TrailerHeaders() const;
  // Header lines from RFC- kludges, except those named in `written` (names
  // with their colon, compared without regard to case) and any whose name is
  // not a valid field name.
  std::string KeptHeaders(const std::vector<std::string_view>& written) const;

private:
  const TStoredMessage& FMessage;
  TRenderTarget FTarget;
  TKludges FKludges;
  TCharset FSource;
  TCharset FClient;
  // The stored text's lines, and how many of them are body: the rest are
  // trailer lines.
  std::vector<std::string_view> FLines;
  std::size_t FBodyCount = 0;
  mutable std::vector<std::string> FBody;
  mutable bool FBodyMade = false;
};

// The charset a kludge block names (CHRS, else CODEPAGE); `fallback` without.
TCharset MessageCharset(const TKludges& kludges, const TCharset& fallback);
