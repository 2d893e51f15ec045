/*
 * Checks how the format of an areas text file is recognised from its lines, how format names parse
 * and print, and which reader MakeAreasTextCfg builds for a file.
 */
#include "config/AreasFormat.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

// afSquish is the answer whenever nothing marks another format, as the empty text shows. In the
// NUL rows, the '-b Jam' after the NUL is not seen, so the first row stays afSquish. The '-b'
// before the NUL is still seen, so the second row is afFidoConfig.
TEST(AreasFormat, RecognisedFromTheLines) {
  // text is a std::string so that the NUL rows can hold bytes after their NUL. Their lengths, 24
  // and 19, are passed explicitly because a bare char pointer would stop at the NUL.
  struct Row {
    const char* label;
    std::string text;
    TAreasFormat want;
  } const rows[] = {
      {"squish areas", "; areas\nEchoArea A /a -$ -$gA\nNetArea N /n\n", TAreasFormat::afSquish},
      {"empty", "", TAreasFormat::afSquish},
      {"crashmail prefs", "SYSOP \"x\"\nAREA \"BAD\" 2:1/1.0 JAM \"/b\"\n",
       TAreasFormat::afCrashmail},
      {"crashmail netmail only", "; prefs\n  netmail \"NETMAIL\" 2:1/1.0 MSG \"/n\"\n",
       TAreasFormat::afCrashmail},
      {"fidoconfig comment", "# fidoconfig\nEchoArea A /a\n", TAreasFormat::afFidoConfig},
      {"fidoconfig include", "include /etc/fido/areas\n", TAreasFormat::afFidoConfig},
      {"fidoconfig netmailarea", "NetmailArea N /n -b msg\n", TAreasFormat::afFidoConfig},
      {"fidoconfig defaults", "EchoAreaDefaults -b Jam\n", TAreasFormat::afFidoConfig},
      {"fidoconfig flags", "EchoArea A /a -b Jam -d \"x\"\n", TAreasFormat::afFidoConfig},
      {"a word that only begins like a keyword", "AREAS x\nEchoArea A /a\n",
       TAreasFormat::afSquish},
      {"commented out crashmail word", "; AREA \"X\"\nEchoArea A /a\n", TAreasFormat::afSquish},
      // A NUL ends its line, as in the readers: what follows it is not looked at.
      {"NUL inside a word", std::string("EchoArea A /a \xd0\0 -b Jam\n", 24), TAreasFormat::afSquish},
      {"NUL after a flag", std::string("EchoArea A /a -b\0x\n", 19), TAreasFormat::afFidoConfig},
  };
  for (const auto& r : rows) EXPECT_EQ(RecogniseAreasFormat(r.text), r.want) << r.label;
}

// Names parse in any case, and an unknown one gives nullopt. afRecognise reads the file to choose
// a reader, while a named format is used without reading.
TEST(AreasFormat, NamesAndReaders) {
  EXPECT_EQ(ParseAreasFormat("FidoConfig"), TAreasFormat::afFidoConfig);
  EXPECT_EQ(ParseAreasFormat("crashmail"), TAreasFormat::afCrashmail);
  EXPECT_EQ(ParseAreasFormat("SQUISH"), TAreasFormat::afSquish);
  EXPECT_EQ(ParseAreasFormat("recognise"), TAreasFormat::afRecognise);
  EXPECT_EQ(ParseAreasFormat("hpt"), std::nullopt);
  EXPECT_EQ(AreasFormatName(TAreasFormat::afFidoConfig), "fidoconfig");

  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("prefs"), "AREA \"A\" 2:1/1.0 JAM \"/a\"\n");
  EXPECT_EQ(MakeAreasTextCfg(TAreasFormat::afRecognise, dir.File("prefs"))->FormatName(),
            "crashmail");
  // A named format is taken as named.
  EXPECT_EQ(MakeAreasTextCfg(TAreasFormat::afFidoConfig, dir.File("prefs"))->FormatName(),
            "fidoconfig");
  // A missing file still yields a reader, chosen as for the empty text.
  EXPECT_EQ(MakeAreasTextCfg(TAreasFormat::afRecognise, dir.File("missing"))->FormatName(),
            "squish");
}

}  // namespace
