// Character sets of the gateway: CP866 (the message bases) against KOI8-R or
// the Windows ANSI page (CP1251) on the client side, the soft-CR substitution
// for text going into FTN messages, and the MIME header encoding. Which of
// these a session applies is the gateways' decision.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// CP866 -> KOI8-R and back; each the exact inverse of the other.
extern const std::array<std::uint8_t, 256> DosToKoiTable;
extern const std::array<std::uint8_t, 256> KoiToDosTable;

// The conversions work in place and stop at the first zero byte, as the
// zero-terminated buffers of the message bases do; bytes after it stay as they are.
void DosToKoi(std::string& text);
void KoiToDos(std::string& text);
void OemToAnsi(std::string& text);
void AnsiToOem(std::string& text);
// Byte 0x8D is a soft CR to FTN software but "Н" in CP866: store the Latin "H".
void SoftCrToH(std::string& text);

// The code page a client reads and writes; the bases hold CP866 (OEM).
enum class TClientCodePage { Koi8, Ansi, Oem, Utf8 };

struct TCharset;
// The charset of a client code page (KOI8-R, CP1251, CP866, UTF-8).
const TCharset& ClientCharset(TClientCodePage page);
// A code page by its settings name: KOI8 (or KOI8-R), ANSI, OEM, UTF-8 (or
// UTF8), in any case; nothing for any other text.
std::optional<TClientCodePage> ClientCodePageByName(std::string_view name);

// The one place text crosses between the bases and a client. Text written
// into FTN messages always ends with SoftCrToH.
void ConvertToClient(TClientCodePage page, std::string& text);
void ConvertFromClient(TClientCodePage page, std::string& text);

enum THeadersTypeCode { htcPlain = 0, htcQuotedPrintable = 1 };

// A header text with 8-bit bytes becomes one "=?koi8-r?Q?...?=" word in which
// only the 8-bit bytes are hex-encoded; plain ASCII and htcPlain pass as they are.
std::string RecodeHeader(std::string_view text, THeadersTypeCode typeCode);
