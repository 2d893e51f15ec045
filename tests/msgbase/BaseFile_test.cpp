/*
 * Checks TBaseFile, which reads a message-base file through a cached window, along with two
 * helpers. ResolveBaseFileName finds a file whatever the case of its name, and CreateBaseFile
 * writes a file only where none exists. Cached reads are compared byte for byte with the file's
 * content under forward, backward and random access, and both read calls are checked at the file's
 * bounds.
 */
#include "msgbase/BaseFile.h"

#include <gtest/gtest.h>

#include <random>

#include "support/TestSupport.h"

namespace {

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  // Adding i/251 to 7*i stops the pattern repeating every 256 bytes, so a read shifted by a
  // multiple of 256 gives different bytes. For example, byte 0 is 0 while byte 256 is (1792+1) &
  // 255 = 1.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

}  // namespace

// Whatever order a base is read in, the window hands out the file's bytes.
TEST(BaseFile, CachedReadsMatchTheFileInEveryOrder) {
  mgtest::TTempDir dir;
  // Five whole windows plus 123 bytes, so the last window is only partly filled.
  const std::string content = Pattern(5 * TBaseFile::WindowSize + 123);
  mgtest::WriteFile(dir.File("f"), content);
  TBaseFile f;
  ASSERT_TRUE(f.Open(dir.File("f")));
  struct TRead {
    std::uint64_t Offset;
    std::size_t Length;
  };
  std::vector<TRead> forward, backward, random;
  // With 3000-byte reads in steps of 2900, neighbouring reads overlap by 100 bytes.
  for (std::uint64_t off = 0; off + 3000 <= content.size(); off += 2900) forward.push_back({off, 3000});
  backward.assign(forward.rbegin(), forward.rend());
  // A fixed seed keeps the random reads the same on every run.
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::size_t len = rng() % 5000;
    // The offset is drawn below size - len, so every read ends inside the file; len may be 0.
    random.push_back({rng() % (content.size() - len), len});
  }
  for (const auto* reads : {&forward, &backward, &random}) {
    for (const auto& r : *reads) {
      std::string out;
      ASSERT_TRUE(f.ReadCached(r.Offset, r.Length, out)) << r.Offset;
      ASSERT_EQ(out, content.substr(r.Offset, r.Length)) << r.Offset;
    }
  }
  std::string big;
  ASSERT_TRUE(f.ReadCached(10, TBaseFile::WindowSize, big));  // larger than a window: read directly
  EXPECT_EQ(big, content.substr(10, TBaseFile::WindowSize));
}

TEST(BaseFile, ReadsPastTheEndFail) {
  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("f"), std::string(100, 'x'));
  TBaseFile f;
  ASSERT_TRUE(f.Open(dir.File("f")));
  struct TCase {
    const char* Label;
    std::uint64_t Offset;
    std::size_t Length;
    bool Ok;
  };
  // Any read that ends past byte 100 fails, while an empty read at offset 100 succeeds. In the
  // last case the 64-bit sum of offset and 0x20 wraps to 0x10, which would look in range if the
  // bound were checked on the sum.
  const TCase cases[] = {
      {"whole file", 0, 100, true},     {"up to the end", 90, 10, true},  {"one byte past", 91, 10, false},
      {"offset past", 101, 0, false},   {"empty at the end", 100, 0, true},
      {"wrapping offset", 0xFFFFFFFFFFFFFFF0ull, 0x20, false},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(f.ReadCached(c.Offset, c.Length, out), c.Ok) << c.Label;
    // ReadAt must give the same answer as ReadCached in every case.
    EXPECT_EQ(f.ReadAt(c.Offset, c.Length, out), c.Ok) << c.Label;
  }
  EXPECT_FALSE(TBaseFile().Open(dir.File("missing")));
  EXPECT_FALSE(TBaseFile().Open(dir.Path().string()));  // a folder is not a base file
}

TEST(BaseFile, NamesResolveWithoutRegardToCase) {
  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("AREA.SQD"), "x");
  mgtest::WriteFile(dir.File("exact.jhr"), "x");
  mgtest::WriteFile(dir.File("EXACT.JHR"), "y");
  EXPECT_EQ(ResolveBaseFileName(dir.File("area.sqd")), dir.File("AREA.SQD"));
  EXPECT_EQ(ResolveBaseFileName(dir.File("exact.jhr")), dir.File("exact.jhr"));  // the exact name first
  EXPECT_EQ(ResolveBaseFileName(dir.File("none.sqd")), dir.File("none.sqd"));
  // A name whose folder cannot be listed comes back unchanged, as does a name with no match.
  EXPECT_EQ(ResolveBaseFileName("/nonexistent-dir/x.sqd"), "/nonexistent-dir/x.sqd");
}

TEST(BaseFile, CreateLeavesAnExistingFileAlone) {
  mgtest::TTempDir dir;
  const std::uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(CreateBaseFile(dir.File("new"), bytes));
  EXPECT_EQ(mgtest::ReadFile(dir.File("new")), std::string("\x01\x02\x03"));
  mgtest::WriteFile(dir.File("old"), "tosser's");
  ASSERT_TRUE(CreateBaseFile(dir.File("old"), bytes));
  // An existing file keeps its content, and the call still reports success.
  EXPECT_EQ(mgtest::ReadFile(dir.File("old")), "tosser's");
  EXPECT_FALSE(CreateBaseFile("/nonexistent-dir/x", bytes));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);  // no temporary left
}
