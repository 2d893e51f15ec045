// The header lines of an Internet article or mail applied to an FTN message:
// names, addresses and subject go into the message header, References into
// the REPLY kludge, and the headers are kept as RFC- kludges for the way back.
// Who posted and through which gate is the caller's to say.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/Kludges.h"

class TCustomFTNMsg;
struct TUserInfo;

// Position of the first header line without a colon, if any: such a line
// has no name, and the article cannot be converted.
std::optional<std::size_t> FindInvalidRfcHeader(const std::vector<std::string>& headers);

// Applies the (unfolded) header lines in order. `gate` is the Internet gate
// named in the REPLYTO kludge of Internet senders; `user` is the logged-in
// user, or nullptr for an unauthenticated sender; `ftnDomain` is the domain
// this gateway publishes FTN addresses under. A line without a colon raises
// "Invalid Message header!" before anything is changed.
void ApplyRfcHeaders(TCustomFTNMsg& message, const std::vector<std::string>& headers,
                     std::string_view gate, bool plainFido, const TUserInfo* user,
                     std::string_view ftnDomain = DefaultFTNDomain);

// The last Message-ID of a References value as a REPLY kludge value: the
// inverse of MSGID2MessageId ("<1a2b3c4d@p0.f9999.n5020.z2.DOMAIN>" gives
// "2:5020/9999 1a2b3c4d"). The gateway's own domain is dropped again, so the
// REPLY matches the MSGID it came from; a foreign domain stays as 5D.
std::string ReferencesToReply(std::string_view references, std::string_view ftnDomain);

// The Internet header lines a gateway kept as RFC- kludges ("RFC-Organization:
// x" gives "Organization: x"), each ended with CR LF, leaving out the names in
// `own` (compared without regard to case): those the rendering states itself.
std::string KeptRfcHeaders(const TKludges& kludges, std::span<const std::string_view> own);
