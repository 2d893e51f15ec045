/*
 * Checks TouchPostFlag, which makes an empty flag file or touches a regular one already there. It
 * returns nothing on success or a reason text when it refuses.
 */
#include "gateway/PacketOut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/TestSupport.h"

namespace {

struct FlagRow {
  const char* label;
  std::function<void(mgtest::TTempDir&)> setUp;  // what stands at "flag" before
  bool made;
  std::string flagContent;  // read through the name afterwards; "-" when not a file
};

TEST(TouchPostFlag, CreatesOrTouchesButNeverFollowsOrTruncates) {
  const FlagRow rows[] = {
      {"nothing there: created empty", [](mgtest::TTempDir&) {}, true, ""},
      {"a file the tosser keeps: content stays",
       [](mgtest::TTempDir& d) { mgtest::WriteFile(d.File("flag"), "tosser's own\n"); }, true,
       "tosser's own\n"},
      {"a symbolic link to a file: refused",
       [](mgtest::TTempDir& d) {
         mgtest::WriteFile(d.File("victim"), "precious\n");
         // The flag is a link to a file whose content must survive.
         ASSERT_EQ(::symlink(d.File("victim").c_str(), d.File("flag").c_str()), 0);
       },
       false, "precious\n"},
      {"a dangling symbolic link: refused, nothing created",
       [](mgtest::TTempDir& d) {
         ASSERT_EQ(::symlink(d.File("made-through-link").c_str(), d.File("flag").c_str()), 0);
       },
       false, "-"},
      {"a folder: refused",
       [](mgtest::TTempDir& d) { std::filesystem::create_directory(d.File("flag")); }, false, "-"},
      {"a FIFO: refused without waiting for a reader",
       [](mgtest::TTempDir& d) { ASSERT_EQ(::mkfifo(d.File("flag").c_str(), 0600), 0); }, false, "-"},
  };
  for (const auto& r : rows) {
    mgtest::TTempDir dir;
    r.setUp(dir);
    const auto why = TouchPostFlag(dir.File("flag"));
    // An empty result means the flag was made; otherwise its text is printed when the check fails.
    EXPECT_EQ(!why.has_value(), r.made) << r.label << ": " << why.value_or("made");
    if (r.flagContent != "-") {
      EXPECT_EQ(mgtest::ReadFile(dir.File("flag")), r.flagContent) << r.label;
    }
    // Checked on every row: nothing may be created through a dangling link.
    EXPECT_FALSE(std::filesystem::exists(dir.File("made-through-link"))) << r.label;
  }
}

TEST(TouchPostFlag, ReasonNamesTheLink) {
  mgtest::TTempDir dir;
  ASSERT_EQ(::symlink(dir.File("victim").c_str(), dir.File("flag").c_str()), 0);
  const auto why = TouchPostFlag(dir.File("flag"));
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("symbolic link"), std::string::npos) << *why;
  // A missing parent folder is refused with a reason rather than created.
  EXPECT_TRUE(TouchPostFlag(dir.File("missing/flag")));
}

}  // namespace
