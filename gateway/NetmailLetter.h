// A netmail rendered as the Internet letter a POP3 client receives: header
// lines from the stored header and kludges, the text in the client's code
// page, trailing kludges as header lines, a file attach appended. Every
// letter is rendered here and nowhere else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comp/Charsets.h"
#include "comp/Transliterates.h"
#include "ftn/Ftnbasics.h"

class TFTNDataSet;

// A stored netmail as the folder holds it: texts in the base's code page.
struct TNetmail {
  std::string From, To, Subj, FtscDate;
  std::uint16_t Attr = 0;
  std::uint16_t OrigZone = 0, OrigNet = 0, OrigNode = 0, OrigPoint = 0;
  std::uint16_t DestZone = 0, DestNet = 0, DestNode = 0, DestPoint = 0;
  std::string Kludges, Text;

  static constexpr std::uint16_t FileAttach = 0x0010;
};

// The current record of a base whose texts are left unconverted.
TNetmail ReadNetmail(TFTNDataSet& base);

// Zone a netmail is addressed to: INTL's, else the header's when not 0,
// else the node's own.
int DestinationZone(std::string_view kludges, int destZone, int nodeZone);
// A kludge's value read as a decimal number (TOPT, FMPT); 0 when it is none.
int KludgeNumber(std::string_view kludges, std::string_view name);

struct TLetterStyle {
  TClientCodePage CodePage = TClientCodePage::Koi8;
  THeadersTypeCode Headers = htcQuotedPrintable;
  std::string FTNDomain;
  TCharset FtnCharset = charsets::Cp866;  // of netmail without a CHRS kludge
  int NodeZone = 0;
  // The letter's UIDL: its Message-ID when it has no MSGID.
  std::string Uidl;
  // What a file attach adds after the text (the uuencoded file or a note),
  // lines ended with CR LF; empty for other letters.
  std::string Attachment;
};

// The whole letter, CR LF line ends, the last line ended.
std::string RenderNetmailLetter(const TNetmail& mail, const TLetterStyle& style);
