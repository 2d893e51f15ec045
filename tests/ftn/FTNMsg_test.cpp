/*
 * Checks the FTN message type in its two byte forms. The stored form is a fixed 190-byte header,
 * then the body with a CR after every line, then one NUL. The packed form, written into packets,
 * is a 34-byte header, four NUL-ended strings, and a text that gathers kludges, body, tear line,
 * origin line and trailing kludges. Helpers build the expected bytes and read little-endian words
 * back, so tests compare exact offsets rather than rely on the class's own reader. Further tests
 * pin the address, name, origin and line-splitting rules, and a seeded random run checks that
 * arbitrary files either fail with EgwError or load into bounded fields.
 */
#include "ftn/FTNMsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "base/gwError.h"
#include "support/TestSupport.h"

namespace {

// Little-endian word at an offset of a byte string.
unsigned Word(const std::string& s, std::size_t off) {
  // Reads s[off] and s[off + 1] with no bounds check, so callers first assert the string is long
  // enough; the bytes 0x0F 0x27 give 0x270F, which is 9999.
  return static_cast<unsigned char>(s[off]) | (static_cast<unsigned char>(s[off + 1]) << 8);
}

std::string Field(const std::string& s, std::size_t off, std::size_t len) {
  // For an offset inside the string, substr stops at its end, so a too-short input makes the
  // comparison fail instead of reading past it.
  return s.substr(off, len);
}

std::string Padded(std::string text, std::size_t len) {
  // Pads with NULs up to len, or truncates to len, which gives the image of a fixed, NUL-filled
  // header slot.
  text.resize(len, '\0');
  return text;
}

// The origin 2:5020/9999.7 has a point, so SetOrigAddr also adds an FMPT kludge with value 7 that
// later tests rely on. The destination has no point, so no TOPT appears.
TFTNMsg SampleNetmail() {
  TFTNMsg m;
  m.SetFromName("Sysop");
  m.SetToName("Node Keeper");
  m.SetSubject("Hello");
  m.SetOrigTime(EncodeDateTime({2001, 1, 5, 13, 4, 59, 0}));
  m.SetOrigAddr(TCommonAddress("2:5020/9999.7"));
  m.SetDestAddr(TCommonAddress("2:5020/1"));
  m.Header.Attr = msgPrivate | msgLocal;
  m.Header.Cost = 3;
  return m;
}

TEST(FTNMsg, NewMessageIsEmpty) {
  TFTNMsg m;
  EXPECT_EQ(m.Header, TFTNMsgHeader{});
  EXPECT_EQ(m.Kludges.Count(), 0u);
  EXPECT_TRUE(m.Body.empty());
  EXPECT_EQ(m.OrigTime, 0.0);
}

TEST(FTNMsg, SetOrigTimeFormatsHeaderDate) {
  TFTNMsg m;
  m.SetOrigTime(EncodeDateTime({2001, 1, 5, 13, 4, 59, 0}));
  // The date slot holds the day, the month abbreviation, a two-digit year, two blanks and the
  // time. Milliseconds are dropped, so 999 ms still reads 00:00:00 rather than rounding up.
  EXPECT_EQ(m.Header.DateTime, "05 Jan 01  13:04:59");
  m.SetOrigTime(EncodeDateTime({2026, 12, 31, 0, 0, 0, 999}));
  EXPECT_EQ(m.Header.DateTime, "31 Dec 26  00:00:00");
}

TEST(FTNMsg, AddressesGoToHeaderAndPointKludges) {
  TFTNMsg m;
  m.SetOrigAddr(TCommonAddress("2:5020/9999"));
  // Point 0 produces no FMPT kludge at all.
  EXPECT_EQ(m.Kludges.FindByName("FMPT"), nullptr);
  m.SetOrigAddr(TCommonAddress("3:70000/65537.4"));
  // Header words are 16 bits wide: net 70000 keeps only its low bits (70000 & 0xFFFF = 4464), and
  // node 65537 becomes 1.
  EXPECT_EQ(m.Header.OrigNet, 70000 & 0xFFFF);
  EXPECT_EQ(m.Header.OrigNode, 1);
  EXPECT_EQ(m.Header.OrigZone, 0) << "zone is not written into the header";
  EXPECT_EQ(m.Header.OrigPoint, 0) << "point is not written into the header";
  m.SetDestAddr(TCommonAddress("2:5020/1.12"));
  EXPECT_EQ(m.Header.DestNet, 5020);
  EXPECT_EQ(m.Header.DestNode, 1);
  // Points travel only in kludges, FMPT for the origin and TOPT for the destination, each written
  // as a ^A line ended by CR.
  EXPECT_EQ(m.Kludges.Export(), "\x01" "FMPT 4\r\x01TOPT 12\r");
  // A point of 0 leaves an existing FMPT alone.
  m.SetOrigAddr(TCommonAddress("2:5020/9999"));
  EXPECT_EQ(m.Kludges.KludgeByName("FMPT").GetValue(), "4");
  // OrigAddr itself is still replaced, even though the FMPT kludge keeps the old point.
  EXPECT_EQ(m.OrigAddr.GetAsString(), "2:5020/9999");
}

struct NameRow {
  const char* label;
  std::string text;
  std::string stored;
};

TEST(FTNMsg, NamesAreCutToTheirFields) {
  const NameRow rows[] = {
      {"short", "Sysop", "Sysop"},
      {"40 characters", std::string(40, 'n'), std::string(35, 'n')},
      {"NUL ends the name", std::string("ab\0cd", 5), "ab"},
  };
  for (const auto& r : rows) {
    TFTNMsg m;
    m.SetToName(r.text);
    m.SetFromName(r.text);
    // Both names follow the 36-byte slot rule: at most 35 characters plus a terminator, and an
    // embedded NUL ends the name early.
    EXPECT_EQ(m.GetToName(), r.stored) << r.label;
    EXPECT_EQ(m.GetFromName(), r.stored) << r.label;
  }
  TFTNMsg m;
  m.SetSubject(std::string(100, 's'));
  // The subject slot is 72 bytes, so 71 characters remain.
  EXPECT_EQ(m.GetSubject(), std::string(71, 's'));
}

TEST(FTNMsg, StoredLayoutBytes) {
  TFTNMsg m = SampleNetmail();
  m.Header.TimesRead = 0x0102;
  m.Header.ReplyTo = 0x0304;
  m.Header.NextReply = 0x0506;
  m.Header.DestZone = 2;
  m.Header.OrigZone = 2;
  m.Header.OrigPoint = 7;
  // The third line holds arbitrary 8-bit bytes, which must pass through the stored form unchanged.
  m.Body = {"Line one", "", "\x8f\xe0\xa8\xa2\xa5\xe2"};
  m.Kludges.KludgeByName("MSGID:").SetValue("2:5020/9999.7 12345678");
  std::ostringstream out;
  m.SaveToStream(out);
  const std::string s = out.str();

  const std::string text = "Line one\r\r\x8f\xe0\xa8\xa2\xa5\xe2\r";
  // The size is the 190-byte header, plus the body with a CR after every line (an empty line is a
  // lone CR), plus one closing NUL.
  ASSERT_EQ(s.size(), 190 + text.size() + 1);
  EXPECT_EQ(Field(s, 0, 36), Padded("Sysop", 36));
  EXPECT_EQ(Field(s, 36, 36), Padded("Node Keeper", 36));
  EXPECT_EQ(Field(s, 72, 72), Padded("Hello", 72));
  EXPECT_EQ(Field(s, 144, 20), Padded("05 Jan 01  13:04:59", 20));
  // Each pair is an offset and the word expected there, taken from SampleNetmail and the fields
  // set above. Node 1 sits at 166, origin node 9999 at 168 and cost 3 at 170. The two nets are at
  // 172 and 174, zones 2 at 176 and 178, and points 0 and 7 at 180 and 182. At 186, msgPrivate |
  // msgLocal reads as 0x0101.
  const std::pair<std::size_t, unsigned> words[] = {
      {164, 0x0102}, {166, 1},    {168, 9999},       {170, 3},      {172, 5020},
      {174, 5020},   {176, 2},    {178, 2},          {180, 0},      {182, 7},
      {184, 0x0304}, {186, 0x0101}, {188, 0x0506}};
  for (const auto& [off, value] : words) EXPECT_EQ(Word(s, off), value) << "offset " << off;
  // The MSGID set above does not appear: after the header the stored form carries only the body.
  EXPECT_EQ(s.substr(190), text + std::string(1, '\0')) << "kludges are not stored";
}

TEST(FTNMsg, StoredLayoutRoundTripsThroughFile) {
  mgtest::TTempDir dir;
  TFTNMsg m = SampleNetmail();
  m.Body = {"one", "two"};
  m.SaveToFile(dir.File("2.msg"));
  TFTNMsg back;
  // A stale line goes in first to show that loading replaces the body instead of appending to it.
  back.Body = {"stale"};
  back.LoadFromFile(dir.File("2.msg"));
  // Header equality covers every field, including the date string and the attributes.
  EXPECT_EQ(back.Header, m.Header);
  EXPECT_EQ(back.Body, (TFTNMsgBody{"one", "two"}));
}

TEST(FTNMsg, LoadFromStreamSplitsAtAnyLineEndAndStopsAtNul) {
  std::string file(190, '\0');
  std::memcpy(file.data(), "From", 4);
  std::memset(file.data() + 36, 'T', 36);  // an unterminated field ends with the field
  // The body mixes CR, LF and CR LF line ends, and is followed by a NUL and bytes that must be
  // ignored.
  file += std::string("a\rb\nc\r\nd\r\r", 11) + std::string(1, '\0') + "garbage";
  std::istringstream in(file);
  TFTNMsg m;
  m.LoadFromStream(in);
  EXPECT_EQ(m.GetFromName(), "From");
  // A field filled to all 36 bytes with no terminator loads as all 36 characters.
  EXPECT_EQ(m.Header.ToUserName, std::string(36, 'T'));
  std::ostringstream out;
  m.SaveToStream(out);
  // On saving, the same field is cut to 35 characters so that the slot ends in a NUL.
  EXPECT_EQ(out.str().substr(36, 36), std::string(35, 'T') + '\0') << "written back terminated";
  // CR LF counts as one line end, and the CR after "d" closes that line without adding one. The
  // extra CR before the NUL yields one empty line.
  EXPECT_EQ(m.Body, (TFTNMsgBody{"a", "b", "c", "d", ""}));
}

TEST(FTNMsg, ShortOrMissingFilesFail) {
  std::istringstream shortStream(std::string(100, 'x'));
  TFTNMsg m;
  // 100 bytes is less than the 190-byte header, so loading throws.
  EXPECT_THROW(m.LoadFromStream(shortStream), EgwError);
  mgtest::TTempDir dir;
  try {
    m.LoadFromFile(dir.File("absent.msg"));
    FAIL() << "no error";
  } catch (const EgwError& e) {
    // The error text quotes the path exactly as it was passed.
    EXPECT_EQ(std::string(e.what()), "Unable open file '" + dir.File("absent.msg") + "'");
  }
  std::istringstream packed("x");
  try {
    m.LoadFromStreamPacked(packed);
    FAIL() << "no error";
  } catch (const EgwError& e) {
    // Packed loading throws this fixed message for this input.
    EXPECT_STREQ(e.what(), "function LoadFromStreamPacked is not designed");
  }
}

TEST(FTNMsg, ClearKeepsKludgesAndAddresses) {
  TFTNMsg m = SampleNetmail();
  m.Body = {"text"};
  m.TearLine = "tear";
  // Clear resets only the header and the body. Kludges, the stored addresses and the tear line
  // survive, so a caller reusing a message must reset those separately.
  m.Clear();
  EXPECT_EQ(m.Header, TFTNMsgHeader{});
  EXPECT_TRUE(m.Body.empty());
  EXPECT_EQ(m.Kludges.KludgeByName("FMPT").GetValue(), "7");
  EXPECT_EQ(m.OrigAddr.GetAsString(), "2:5020/9999.7");
  EXPECT_EQ(m.TearLine, "tear");
}

// The packed message as the layout describes it, built independently.
std::string ExpectedPacked(unsigned origNode, unsigned destNode, unsigned origNet, unsigned destNet,
                           unsigned attr, unsigned cost, const std::string& date,
                           const std::string& to, const std::string& from,
                           const std::string& subj, const std::string& text) {
  std::string s;
  // Seven little-endian words make the first 14 bytes: the constant 2, then nodes, nets,
  // attributes and cost in that order. The 20-byte date slot brings the fixed part to 34 bytes.
  for (unsigned w : {2u, origNode, destNode, origNet, destNet, attr, cost}) {
    s += static_cast<char>(w & 0xFF);
    s += static_cast<char>(w >> 8);
  }
  // Only the first 19 date characters are kept, padded with NULs to 20.
  s += Padded(date.substr(0, 19), 20);
  // To, from and subject are each NUL-ended, so empty ones still cost one byte apiece. This is
  // where the 34 + 3 offsets in later tests come from.
  s += to + '\0' + from + '\0' + subj + '\0' + text + '\0';
  return s;
}

TEST(FTNMsg, PackedLayoutOfEmptyMessage) {
  TFTNMsg m;
  // Even an empty message gets a tear line "--- " and an origin line with empty text and address
  // 0:0/0.
  const std::string expected = ExpectedPacked(0, 0, 0, 0, 0, 0, "", "", "", "",
                                              "--- \r * Origin:  (0:0/0)\r");
  EXPECT_EQ(m.PackedBytes(), expected);
  // 34 header bytes, three NULs for the empty names and subject, 25 bytes of text ("--- \r" is 5,
  // the origin line with its CR is 20) and the text's NUL give 63.
  EXPECT_EQ(m.PackedBytes().size(), 34u + 3 + 25 + 1);
  std::ostringstream out;
  m.SaveToStreamPacked(out);
  EXPECT_EQ(out.str(), expected);
}

TEST(FTNMsg, PackedLayoutOfNetmail) {
  TFTNMsg m = SampleNetmail();
  m.Kludges.KludgeByName("INTL").SetValue("2:5020/1 2:5020/9999");
  m.Kludges.KludgeByName("MSGID:").SetValue("2:5020/9999.7 12345678");
  m.Body = {"Hi,", "", "bye"};
  m.TearLine = "Marlgate 0.1";
  m.OriginText = "Test station";
  m.TrailingKludges.KludgeByName("Via").SetValue("2:5020/9999.7 @20010105.130459.UTC Marlgate");
  // Kludges come first in list order, so FMPT leads because SampleNetmail's SetOrigAddr added it.
  // Then come the body lines, the tear line, the origin line built from OriginText and the origin
  // address with its point, and the trailing kludges, each line ended by CR.
  const std::string text =
      "\x01" "FMPT 7\r\x01INTL 2:5020/1 2:5020/9999\r\x01MSGID: 2:5020/9999.7 12345678\r"
      "Hi,\r\rbye\r--- Marlgate 0.1\r * Origin: Test station (2:5020/9999.7)\r"
      "\x01Via 2:5020/9999.7 @20010105.130459.UTC Marlgate\r";
  // The words come from the header: origin node 9999, destination node 1, and both nets 5020.
  EXPECT_EQ(m.PackedBytes(), ExpectedPacked(9999, 1, 5020, 5020, msgPrivate | msgLocal, 3,
                                            "05 Jan 01  13:04:59", "Node Keeper", "Sysop",
                                            "Hello", text));
}

TEST(FTNMsg, PackedEchomailStartsWithAreaLine) {
  TFTNMsg m;
  m.Kludges.KludgeByName("AREA:").SetValue("SU.TEST");
  m.Kludges.KludgeByName("MSGID:").SetValue("2:5020/9999 1");
  m.SetOrigAddr(TCommonAddress("2:5020/9999"));
  const std::string packed = m.PackedBytes();
  // An AREA: kludge is written without ^A and without a blank after its colon, and it comes before
  // every ^A line.
  const std::string start = "AREA:SU.TEST\r\x01MSGID: 2:5020/9999 1\r";
  // 34 + 3 skips the fixed header and the three empty NUL-ended strings.
  EXPECT_EQ(packed.substr(34 + 3, start.size()), start);
}

TEST(FTNMsg, AreaLineLeadsEvenWhenSetLast) {
  TFTNMsg m;
  m.SetOrigAddr(TCommonAddress("2:5020/1.5"));
  m.Kludges.KludgeByName("MSGID:").SetValue("2:5020/1.5 1");
  m.Kludges.KludgeByName("AREA:").SetValue("SU.TEST");
  // FMPT, added first by SetOrigAddr, still precedes MSGID; only the AREA: line is moved to the
  // front.
  const std::string start = "AREA:SU.TEST\r\x01" "FMPT 5\r\x01MSGID: 2:5020/1.5 1\r--- ";
  EXPECT_EQ(m.PackedBytes().substr(34 + 3, start.size()), start);
  EXPECT_EQ(m.Kludges[2].GetName(), "AREA:") << "the list itself keeps its order";
}

TEST(FTNMsg, NulBytesNeverReachWrittenText) {
  TFTNMsg m;
  m.Body = {std::string("a\0b", 3)};
  m.TearLine = std::string("t\0", 2);
  const std::string packed = m.PackedBytes();
  // The only NUL after the three empty strings is the text's closing one, so NULs inside the body
  // and tear line are dropped.
  EXPECT_EQ(packed.find('\0', 34 + 3), packed.size() - 1);
  // "a\0b" becomes "ab", and the tear line "t\0" becomes "t".
  EXPECT_NE(packed.find("ab\r--- t\r"), std::string::npos);
  std::ostringstream out;
  m.SaveToStream(out);
  // The stored form has no tear line and no origin line: just the cleaned body line, its CR and
  // the closing NUL.
  EXPECT_EQ(out.str().substr(190), std::string("ab\r\0", 4));
}

struct OriginRow {
  const char* label;
  TFTNMsgBody body;
  std::string origin;
};

TEST(FTNMsg, GetOrigin) {
  // The text comes from the last line holding the " * Origin:" marker, and a marker with nothing
  // after it gives "". Trailing blanks are trimmed and a parenthesised address at the end is
  // dropped. A '(' at the very start or end of the text stays part of it, and a line without the
  // leading blank does not count.
  const OriginRow rows[] = {
      {"usual", {"text", " * Origin: My station (2:5020/9999)"}, "My station"},
      {"last one wins", {" * Origin: old (1:1/1)", "x", " * Origin: new (2:2/2.2)", "SEEN-BY: 1"},
       "new"},
      {"no parenthesis", {" * Origin: bare text  "}, "bare text"},
      {"parenthesis only at the end", {" * Origin: odd("}, "odd("},
      {"parenthesis first", {" * Origin: (2:5020/1)"}, "(2:5020/1)"},
      {"no marker", {"* Origin: x (1:1/1)"}, ""},
      {"marker at line end", {" * Origin:"}, ""},
      {"empty body", {}, ""},
      {"long address is cut at 32", {" * Origin: s (" + std::string(40, '9') + ")"},
       "s" + std::string(10, '9') + ")"},
  };
  for (const auto& r : rows) {
    TFTNMsg m;
    m.Body = r.body;
    EXPECT_EQ(m.GetOrigin(), r.origin) << r.label;
  }
}

TEST(FTNMsg, SetOriginReplacesTheLastOriginLine) {
  TFTNMsg m;
  m.SetOrigAddr(TCommonAddress("2:5020/9999.7"));
  m.Body = {"text", " * Origin: old (1:1/1)", "after"};
  m.SetOrigin("New one");
  // The last origin line is rewritten in place with the new text and OrigAddr, point included, and
  // later lines stay where they were.
  EXPECT_EQ(m.Body, (TFTNMsgBody{"text", " * Origin: New one (2:5020/9999.7)", "after"}));
  m.Body = {"text"};
  m.SetOrigin("Added");
  // With no origin line present, one is appended at the end of the body.
  EXPECT_EQ(m.Body, (TFTNMsgBody{"text", " * Origin: Added (2:5020/9999.7)"}));
  EXPECT_EQ(m.GetOrigin(), "Added");
}

struct TechRow {
  const char* label;
  std::string line;
  std::string defused;
};

TEST(FTNMsg, InvalidateOldTechInfo) {
  // A "---" followed by text becomes "-+-" at its first place in a line, while a bare "---" stays.
  // " * Origin:" becomes " + Origin:", and when a line has both, only the origin changes.
  // "SEEN-BY:" becomes "SEEN+BY:" only in upper case.
  const TechRow rows[] = {
      {"quoted tear line", "--- GoldED 3.0", "-+- GoldED 3.0"},
      {"quoted tear line inside", " > --- x", " > -+- x"},
      {"bare three hyphens", "---", "---"},
      {"origin line", " * Origin: Somewhere (1:1/1)", " + Origin: Somewhere (1:1/1)"},
      {"origin wins over tear", "--- * Origin: x", "--- + Origin: x"},
      {"seen-by", "SEEN-BY: 5020/1 9999", "SEEN+BY: 5020/1 9999"},
      {"only first occurrence", "--- a --- b", "-+- a --- b"},
      {"lower case untouched", "seen-by: 1", "seen-by: 1"},
      {"plain", "Hello", "Hello"},
  };
  TFTNMsg m;
  // All rows go into one body, which also shows that each line is handled on its own.
  for (const auto& r : rows) m.Body.AddLine(r.line);
  m.InvalidateOldTechInfo();
  for (std::size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(m.Body.Lines().at(i), rows[i].defused) << rows[i].label;
}

TEST(FTNMsgBody, TextFormAndLineEdits) {
  struct Row {
    const char* label;
    std::string given;
    std::string stored;
  } rows[] = {
      {"empty", "", ""},
      {"CR LF", "a\r\nb\r\n", "a\rb\r"},
      {"bare LF", "a\nb", "a\rb\r"},
      {"LF CR is two line ends", "a\n\rb", "a\r\rb\r"},
      {"CR alone", "\r", "\r"},
      {"NUL ends the text", std::string("a\r\nb\0c\r", 8), "a\rb\r"},
  };
  // Text() writes a CR after every line, so "a\nb" gains a final CR. CR LF is one line end and LF
  // CR is two, a lone CR is one empty line, and a NUL cuts off the rest. The string_view and
  // moved-string overloads must agree on all of these.
  for (const auto& r : rows) {
    TFTNMsgBody copied, moved;
    copied.SetText(std::string_view(r.given));
    moved.SetText(std::string(r.given));
    EXPECT_EQ(copied.Text(), r.stored) << r.label;
    EXPECT_EQ(moved.Text(), r.stored) << r.label;
  }
  TFTNMsgBody body{"middle"};
  // Prepend puts its lines before the existing ones, in the order given.
  body.Prepend({"To: x@example.org", ""});
  // AddLine drops the NUL and splits at the CR LF, so one call adds the two lines "ab" and "c".
  body.AddLine(std::string("a\0b\r\nc", 7));
  EXPECT_EQ(body.Text(), "To: x@example.org\r\rmiddle\rab\rc\r");
  EXPECT_EQ(body.size(), 5u);
  EXPECT_EQ(body.Lines(), (std::vector<std::string>{"To: x@example.org", "", "middle", "ab", "c"}));
}

TEST(FTNMsgBody, TextAndStreams) {
  TFTNMsgBody body{"a", "", "b"};
  // GetText gives the same CR-ended form as Text.
  EXPECT_EQ(body.GetText(), "a\r\rb\r");
  std::istringstream in(std::string("x\r\ny\0z tail", 10));
  // Exactly 8 bytes are read, "x\r\ny\0z t", and the NUL ends the text, so "z t" and the tail
  // never appear.
  body.LoadFromStreamEx(in, 8);
  EXPECT_EQ(body, (TFTNMsgBody{"x", "y"}));
  std::istringstream shortIn("abc");
  // Asking for 10 bytes from a 3-byte stream throws.
  EXPECT_THROW(body.LoadFromStreamEx(shortIn, 10), EgwError);
  std::istringstream lyingCount("abc");
  // A count of 2^60 throws as well, with the stream holding only 3 bytes.
  EXPECT_THROW(body.LoadFromStreamEx(lyingCount, std::size_t{1} << 60), EgwError);
  EXPECT_EQ(body, (TFTNMsgBody{"x", "y"})) << "a failed read leaves the lines alone";
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\r";
  std::istringstream bigIn(big + "rest");
  body.LoadFromStreamEx(bigIn, big.size());
  ASSERT_EQ(body.size(), 20000u);
  EXPECT_EQ(body.Lines().back(), "line 19999");
}

}  // namespace

namespace {

// Random *.MSG files (seeded): short ones fail with EgwError, the rest load
// with fields no longer than their slots and lines free of line ends and NULs.
TEST(FTNMsg, ArbitraryStoredFilesLoadOrFailCleanly) {
  // A fixed-seed linear congruential generator makes every round repeatable; the top 8 bits of the
  // state give values from 0 to 255.
  std::uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  for (int round = 0; round < 500; ++round) {
    // Sizes are even numbers from 0 to 510, so some rounds fall below the 190-byte header and some
    // above it.
    std::string file(next() * 2, '\0');
    // About a quarter of the bytes are 'a', and about a third of the rest are CR; the others can
    // be any byte, so NULs and line ends both appear.
    for (char& c : file) c = static_cast<char>(next() % 4 == 0 ? 'a' : next() % 3 == 0 ? '\r' : next());
    std::istringstream in(file);
    TFTNMsg m;
    if (file.size() < 190) {
      EXPECT_THROW(m.LoadFromStream(in), EgwError) << "round " << round;
      continue;
    }
    m.LoadFromStream(in);
    // An unterminated name field can load as all 36 bytes, so the bound is 36, not 35.
    EXPECT_LE(m.Header.FromUserName.size(), 36u);
    EXPECT_LE(m.Header.Subject.size(), 72u);
    for (const auto& line : m.Body.Lines())
      EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << "round " << round;
    std::ostringstream out;
    m.SaveToStream(out);
    // Saving must again give the header, the body with one CR per line, and the closing NUL.
    EXPECT_EQ(out.str().size(), 190 + m.Body.GetText().size() + 1) << "round " << round;
    EXPECT_EQ(out.str().back(), '\0');
  }
}

}  // namespace
