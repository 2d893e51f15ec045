/*
 * Checks TFastechoCfg, which reads a binary file: a fixed header, node records, an extra block
 * whose size may be negative, then fixed-size area records. TFeFile builds such files in memory
 * with TByteWriter. The tests cover how areas are sorted by kind, the negative extra size, damaged
 * and random files, and failures to open.
 */
#include "config/FastechoCfg.h"

#include <gtest/gtest.h>

#include <random>

#include "base/gwError.h"
#include "ftn/ByteWriter.h"
#include "support/TestSupport.h"

namespace {

struct TFeArea {
  std::string Tag;
  std::string Path;
  std::string Description;
  // Active by default, so only the row about an inactive area sets Flags.
  std::uint16_t Flags = TFastechoCfg::kAreaActive;
  std::uint8_t Group = 0;
  std::uint8_t Format = 0;  // high nibble: board kind, low nibble: base format
};

// A FastEcho configuration file: header, node records, extra block, areas.
// Each test states only the fields it is about.
struct TFeFile {
  std::uint16_t NodeCount = 0;
  std::uint16_t NodeRecordSize = 0;
  std::int32_t ExtraSize = 0;
  std::optional<std::uint16_t> AreaCountOverride;
  std::vector<TFeArea> Areas;

  // The header is 4644 bytes: node count at offset 6, area count at 8, node record size at 4638
  // and the signed extra size at 4640. Then come NodeCount × NodeRecordSize filler bytes of 0xEE,
  // plus ExtraSize only when it is positive.
  std::vector<std::uint8_t> Build() const {
    TByteWriter w;
    w.Zeros(6);
    w.U16LE(NodeCount);
    // AreaCountOverride lets a row claim more areas than actually follow.
    w.U16LE(AreaCountOverride.value_or(static_cast<std::uint16_t>(Areas.size())));
    w.Zeros(4638 - w.Size());
    w.U16LE(NodeRecordSize);
    w.U32LE(static_cast<std::uint32_t>(ExtraSize));
    std::size_t filler = std::size_t{NodeCount} * NodeRecordSize;
    if (ExtraSize > 0) filler += static_cast<std::size_t>(ExtraSize);
    for (std::size_t i = 0; i < filler; ++i) w.U8(0xEE);
    // The Zeros counts pad to record offsets. 52 tag bytes and 2 flag bytes reach offset 54. The
    // group sits at 61 and the format at 62. The 56-byte path starts at 82 and the 52-byte
    // description follows it, making 190 bytes a record.
    for (const TFeArea& a : Areas) {
      w.FixedString(a.Tag, 52);
      w.U16LE(a.Flags);
      w.Zeros(61 - 54);
      w.U8(a.Group);
      w.U8(a.Format);
      w.Zeros(82 - 63);
      w.FixedString(a.Path, 56);
      w.FixedString(a.Description, 52);
    }
    return w.Data();
  }
};

// The high nibble of Format picks the list. 0x03 is kind 0, base 3, an echo area. 0x12 is kind 1,
// base 2, a net area. 0x22 is kind 2, base 2, a local area.
std::vector<TFeArea> ThreeAreas() {
  return {{"FIDO.CHAT", "/fido/jam/chat", "Chat", TFastechoCfg::kAreaActive, 0, 0x03},
          {"NETMAIL", "/fido/net", "Netmail", TFastechoCfg::kAreaActive, 1, 0x12},
          {"PRIVATE", "/fido/priv", "", TFastechoCfg::kAreaActive, 2, 0x22}};
}

std::string ErrorOf(TFastechoCfg& cfg, const std::string& path) {
  try {
    cfg.SetPath(path);
  } catch (const EgwError& e) {
    return e.what();
  }
  return "(no error)";
}

// Areas start at 4644 + 3 × 100 + 77 = 5021. Of the seven areas, three are echo: DELETED is not
// active and OTHER.KIND has kind 3. Group numbers become letters counted from 'A', so 25 gives
// 'Z'. PASS.THRU, with no path and base 7, is passthrough.
TEST(FastechoCfg, ReadsAreaRecordsAfterNodeAndExtraBlocks) {
  TFeFile file;
  file.NodeCount = 3;
  file.NodeRecordSize = 100;
  file.ExtraSize = 77;
  file.Areas = ThreeAreas();
  file.Areas.push_back({"PASS.THRU", "", "Passing", TFastechoCfg::kAreaActive, 25, 0x07});
  file.Areas.push_back({"DELETED", "/x", "", 0x0000, 0, 0x03});
  file.Areas.push_back({"OTHER.KIND", "/y", "", TFastechoCfg::kAreaActive, 0, 0x33});
  file.Areas.push_back({std::string(52, 'T'), std::string(56, 'P'), std::string(52, 'D'),
                        TFastechoCfg::kAreaActive, 0, 0x02});
  mgtest::TTempDir dir;
  const std::string path = dir.File("fastecho.cfg");
  mgtest::WriteFile(path, file.Build());

  TFastechoCfg cfg;
  cfg.SetTagLowerCase(true);  // not for FastEcho tags
  cfg.SetPath(path);
  ASSERT_EQ(cfg.EchoAreas().size(), 3u);
  const TAreaInfo& chat = cfg.EchoAreas()[0];
  EXPECT_EQ(chat.Tag, "FIDO.CHAT");
  EXPECT_EQ(chat.Path, "/fido/jam/chat");
  EXPECT_EQ(chat.Description, "Chat");
  EXPECT_EQ(chat.Group, 'A');
  EXPECT_EQ(chat.BaseType, 3);
  EXPECT_FALSE(chat.Passthrough);
  const TAreaInfo& pass = cfg.EchoAreas()[1];
  EXPECT_EQ(pass.Group, 'Z');
  EXPECT_EQ(pass.BaseType, 7);
  EXPECT_TRUE(pass.Passthrough);
  // Full-width fields end at the end of the field.
  EXPECT_EQ(cfg.EchoAreas()[2].Tag, std::string(52, 'T'));
  EXPECT_EQ(cfg.EchoAreas()[2].Path, std::string(56, 'P'));
  EXPECT_EQ(cfg.EchoAreas()[2].Description, std::string(52, 'D'));
  ASSERT_EQ(cfg.NetAreas().size(), 1u);
  EXPECT_EQ(cfg.NetAreas()[0].Group, 'B');
  EXPECT_EQ(cfg.NetAreas()[0].BaseType, 2);
  ASSERT_EQ(cfg.LocalAreas().size(), 1u);
  EXPECT_EQ(cfg.LocalAreas()[0].Description, "");
}

TEST(FastechoCfg, NegativeExtraSizeSeeksBack) {
  TFeFile file;
  file.NodeCount = 2;
  file.NodeRecordSize = 10;  // 20 bytes of node records...
  file.ExtraSize = -20;      // ...taken back: areas right after the header
  file.Areas = ThreeAreas();
  auto bytes = file.Build();
  // Removes the 20 filler bytes Build wrote, so the records sit at 4644, where 4644 + 20 - 20
  // points.
  bytes.erase(bytes.begin() + 4644, bytes.begin() + 4664);
  mgtest::TTempDir dir;
  const std::string path = dir.File("fastecho.cfg");
  mgtest::WriteFile(path, bytes);
  TFastechoCfg cfg;
  cfg.SetPath(path);
  ASSERT_EQ(cfg.EchoAreas().size(), 1u);
  EXPECT_EQ(cfg.EchoAreas()[0].Tag, "FIDO.CHAT");
}

struct DamageRow {
  const char* label;
  std::function<std::vector<std::uint8_t>()> build;
  std::size_t echoAreasKept;
};

// Every row must raise the scan error. The short header stops one byte before 4644. An extra size
// of -5000 points before the start of the file. 'area count lies' keeps the one echo area among
// its three. The truncated last record keeps FIRST and FIDO.CHAT.
TEST(FastechoCfg, DamagedFilesRaiseScanErrorTable) {
  const DamageRow rows[] = {
      {"empty file", [] { return std::vector<std::uint8_t>{}; }, 0},
      {"short header",
       [] {
         auto b = TFeFile{}.Build();
         b.resize(4643);
         return b;
       },
       0},
      {"node block past the end",
       [] {
         TFeFile f;
         f.Areas = ThreeAreas();
         auto b = f.Build();
         // 65535 × 65535 = 4294836225 bytes of node records, far past the end of the file.
         b[6] = 0xFF, b[7] = 0xFF, b[4638] = 0xFF, b[4639] = 0xFF;  // 65535 x 65535
         return b;
       },
       0},
      {"extra size before the file start",
       [] {
         TFeFile f;
         f.ExtraSize = -5000;
         return f.Build();
       },
       0},
      {"extra size most negative",
       [] {
         TFeFile f;
         f.ExtraSize = INT32_MIN;
         return f.Build();
       },
       0},
      {"extra size past the end",
       [] {
         auto b = TFeFile{}.Build();
         b[4640] = 0xFF, b[4641] = 0xFF, b[4642] = 0xFF, b[4643] = 0x7F;  // INT32_MAX
         return b;
       },
       0},
      {"area count lies",
       [] {
         TFeFile f;
         f.Areas = ThreeAreas();
         f.AreaCountOverride = 65535;
         return f.Build();
       },
       1},
      {"last record truncated",
       [] {
         TFeFile f;
         f.Areas = ThreeAreas();
         f.Areas.insert(f.Areas.begin(), {"FIRST", "/f", "", TFastechoCfg::kAreaActive, 0, 0});
         auto b = f.Build();
         b.resize(b.size() - 1);
         return b;
       },
       2},
  };
  mgtest::TTempDir dir;
  // A new reader per row, so the kept areas come only from the damaged read.
  for (const auto& r : rows) {
    const std::string path = dir.File("fastecho.cfg");
    mgtest::WriteFile(path, r.build());
    TFastechoCfg cfg;
    EXPECT_EQ(ErrorOf(cfg, path), "Scan file error. Filename: " + path) << r.label;
    // The whole records before the damage are kept.
    EXPECT_EQ(cfg.EchoAreas().size(), r.echoAreasKept) << r.label;
    // Still damaged: the next refresh reads again and says so again.
    EXPECT_THROW(cfg.Refresh(), EgwError) << r.label;
  }
}

TEST(FastechoCfg, RandomBytesNeverCrash) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("fastecho.cfg");
  std::mt19937 random(4242);
  for (int round = 0; round < 200; ++round) {
    // At least 4644 bytes, so every header is whole and random counts and sizes drive the rest.
    // The scan error is the only failure allowed, and no tag may outgrow its 52-byte field.
    std::vector<std::uint8_t> bytes(4644 + random() % 3000);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    mgtest::WriteFile(path, bytes);
    TFastechoCfg cfg;
    try {
      cfg.SetPath(path);
    } catch (const EgwError& e) {
      EXPECT_EQ(std::string(e.what()), "Scan file error. Filename: " + path);
    }
    for (const TAreaInfo& a : cfg.EchoAreas()) EXPECT_LE(a.Tag.size(), 52u);
  }
}

// A missing name and a folder both give the open error.
TEST(FastechoCfg, MissingFileAndFolder) {
  mgtest::TTempDir dir;
  TFastechoCfg cfg;
  EXPECT_EQ(ErrorOf(cfg, dir.File("none.cfg")), "Unable open file '" + dir.File("none.cfg") + "'");
  EXPECT_EQ(ErrorOf(cfg, dir.Path().string()), "Unable open file '" + dir.Path().string() + "'");
}

}  // namespace
