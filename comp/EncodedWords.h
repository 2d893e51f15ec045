// RFC 2047 encoded words for header text in a named charset: words with
// 8-bit bytes become "=?charset?Q?...?=" (or ?B?) words of at most 75 characters,
// cut between characters, folded onto continuation lines; plain words stay
// as they are. Decoding what clients send is GMime's.
#pragma once

#include <string>
#include <string_view>

#include "comp/Charsets.h"
#include "comp/Transliterates.h"

// Unstructured text (Subject, X-Comment-To). `fold` separates encoded words
// that one long run needs: "\r\n " in a header, " " where no line may
// break (overview fields). htcPlain and text without 8-bit bytes pass as
// they are.
std::string EncodeHeaderText(std::string_view text, const TCharset& charset, THeadersTypeCode typeCode,
                             std::string_view fold = "\r\n ");

// A display name before "<address>": a quoted string when it is plain,
// encoded words (never inside quotes) when it has 8-bit bytes.
std::string EncodeDisplayName(std::string_view name, const TCharset& charset, THeadersTypeCode typeCode,
                              std::string_view fold = "\r\n ");
