/*
 * Checks TAtomicFile's order of calls: Create in a directory with a name prefix, WriteAndSync the
 * content, then PlaceAs a final name. It then checks what the directory holds once the object is
 * destroyed: the placed file alone, or nothing when no PlaceAs succeeded. DirectoryOf is checked
 * on bare, relative, absolute and root paths.
 */
#include "base/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

namespace {

// Counts every entry, hidden temporaries included, so a leftover temporary shows up as an extra
// entry.
std::size_t EntriesIn(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicFile, PlacedFileHoldsTheBytesAndNoTemporaryStays) {
  mgtest::TTempDir dir;
  {
    TAtomicFile file;
    ASSERT_TRUE(file.Create(dir.Path().string(), ".tmp-"));
    ASSERT_TRUE(file.WriteAndSync("whole"));
    EXPECT_EQ(file.PlaceAs(dir.File("final.pkt")), TAtomicFile::TPlace::placed);
  }
  EXPECT_EQ(mgtest::ReadFile(dir.File("final.pkt")), "whole");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
  // The placed file ends up with mode 0644, whatever mode the temporary was created with.
  EXPECT_EQ(std::filesystem::status(dir.File("final.pkt")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
}

TEST(AtomicFile, TakenNameIsNeverReplacedAndTheTemporaryGoesAway) {
  mgtest::TTempDir dir;
  mgtest::WriteFile(dir.File("final.pkt"), "first");
  {
    TAtomicFile file;
    ASSERT_TRUE(file.Create(dir.Path().string(), ".tmp-"));
    ASSERT_TRUE(file.WriteAndSync("second"));
    // An existing name yields nameTaken and keeps the old file, and the same object can then still
    // be placed under another name.
    EXPECT_EQ(file.PlaceAs(dir.File("final.pkt")), TAtomicFile::TPlace::nameTaken);
    EXPECT_EQ(file.PlaceAs(dir.File("other.pkt")), TAtomicFile::TPlace::placed);
  }
  EXPECT_EQ(mgtest::ReadFile(dir.File("final.pkt")), "first");
  EXPECT_EQ(mgtest::ReadFile(dir.File("other.pkt")), "second");
  EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

TEST(AtomicFile, UnplacedFileLeavesNothingBehind) {
  mgtest::TTempDir dir;
  {
    TAtomicFile file;
    ASSERT_TRUE(file.Create(dir.Path().string(), ".tmp-"));
    ASSERT_TRUE(file.WriteAndSync("abandoned"));
  }
  // Destroying the object without placing it removes the temporary.
  EXPECT_EQ(EntriesIn(dir.Path()), 0u);
}

TEST(AtomicFile, MissingFolderFailsToCreate) {
  mgtest::TTempDir dir;
  TAtomicFile file;
  EXPECT_FALSE(file.Create(dir.File("no-such-folder"), ".tmp-"));
}

TEST(AtomicFile, DirectoryOfPaths) {
  const struct {
    const char* Label;
    const char* Path;
    const char* Dir;
  } cases[] = {
      {"bare name", "echo.jhr", "."},
      {"relative", "bases/echo.jhr", "bases"},
      {"absolute", "/var/fido/echo.jhr", "/var/fido"},
      {"in the root", "/echo.jhr", "/"},
  };
  // A bare name gives "." and a file in the root gives "/", never an empty string.
  for (const auto& c : cases) EXPECT_EQ(DirectoryOf(c.Path), c.Dir) << c.Label;
}

}  // namespace
