// What a client posts or submits, as the FTN side stores it: read as MIME
// into the node's charset, and the message fields that were cut to their
// size in bytes kept on whole characters. Building the message around it is
// each gateway's.
#pragma once

#include <string_view>

#include "comp/Charsets.h"
#include "comp/Transliterates.h"
#include "gateway/MimeText.h"

class TCustomFTNMsg;

// `text` as the client sent it (headers, empty line, body); unlabelled 8-bit
// text is in the client's code page `page`; the result is in `ftn`.
TMimeText PostedText(std::string_view text, TClientCodePage page, const TCharset& ftn);

// Subject, from and to names without a character cut in half at their end.
void KeepWholeCharacters(TCustomFTNMsg& message, const TCharset& ftn);
