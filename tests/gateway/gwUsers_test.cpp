/*
 * Checks TgwUsers against users files written into a temporary folder: how a code page value is
 * parsed, how a name finds its entry, and which passwords log in. Lookups and logins match names
 * without regard to case and use only the first entry for a name. The file is read again when it
 * changes or when the path points elsewhere. A vanished file raises EgwError, while an empty path
 * lets nobody in.
 */
#include "gateway/gwUsers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/gwError.h"
#include "gateway/PasswordHash.h"
#include "support/TestSupport.h"

namespace {

TEST(Users, CodePageFromEachUsersFileValue) {
  struct Row {
    const char* label;
    const char* value;
    TClientCodePage page;
  } rows[] = {
      {"OEM", "OEM", TClientCodePage::Oem},
      {"oem in lower case", "oem", TClientCodePage::Oem},
      {"ANSI", "ANSI", TClientCodePage::Ansi},
      {"ansi in mixed case", "Ansi", TClientCodePage::Ansi},
      {"KOI8", "KOI8", TClientCodePage::Koi8},
      {"UTF-8", "UTF-8", TClientCodePage::Utf8},
      {"utf8 without the dash", "utf8", TClientCodePage::Utf8},
      {"none given", "", TClientCodePage::Koi8},
      {"anything else", "CP1251", TClientCodePage::Koi8},
  };
  // Values compare without regard to case, and "utf8" needs no dash. An empty or unknown value
  // falls back to Koi8.
  for (const auto& r : rows) EXPECT_EQ(TgwUsers::CodePageOf(r.value), r.page) << r.label;
}

class UsersFile : public ::testing::Test {
protected:
  void SetUp() override {
    // Each entry gives the link address, then ~ name (quoted when it holds a space), # password, $
    // groups, $- read-only groups and & code page. Two entries share the name oem, so the first
    // entry's address and password can be told from the second's.
    mgtest::WriteFile(Path, "link 2:5020/1 ~\"Ivan Petrov\" #secret $AB $-B &ANSI\n"
                            "link 2:5020/2 ~oem #pw $* &OEM\n"
                            "link 2:5020/3 ~koi #pw\n"
                            "link 2:5020/4 ~oem #second\n"
                            "link 2:5020/6 ~nopass $*\n");
    users.SetPath(Path);
  }
  mgtest::TTempDir Dir;
  const std::string Path = Dir.File("users.cfg");
  TgwUsers users;
};

TEST_F(UsersFile, FindsTheFirstEntryOfANameWithItsRightsAndCodePage) {
  auto ivan = users.FindUser("IVAN petrov");
  ASSERT_TRUE(ivan);
  EXPECT_EQ(ivan->Info.Name, "Ivan Petrov");
  EXPECT_EQ(ivan->Info.Address.GetAsString(), "2:5020/1");
  EXPECT_EQ(ivan->Info.Groups, "AB");
  EXPECT_EQ(ivan->Info.ReadOnlyGroups, "B");
  EXPECT_EQ(ivan->CodePage, TClientCodePage::Ansi);
  auto oem = users.FindUser("oem");
  ASSERT_TRUE(oem);
  EXPECT_EQ(oem->Info.Address.GetAsString(), "2:5020/2");
  EXPECT_EQ(oem->CodePage, TClientCodePage::Oem);
  // An entry with no & value gets Koi8, as the empty value does in CodePageOf.
  EXPECT_EQ(users.FindUser("koi")->CodePage, TClientCodePage::Koi8);
  EXPECT_FALSE(users.FindUser("nobody"));
}

TEST_F(UsersFile, LoginNeedsTheExactPasswordOfTheFirstEntry) {
  struct Row {
    const char* label;
    const char* name;
    const char* password;
    bool granted;
  } rows[] = {
      {"right password", "ivan petrov", "secret", true},
      {"password case matters", "Ivan Petrov", "SECRET", false},
      {"empty password", "Ivan Petrov", "", false},
      {"unknown user", "nobody", "secret", false},
      {"a later entry of the same name is never asked", "oem", "second", false},
      {"the first entry decides", "oem", "pw", true},
      {"an entry without a password never logs in", "nopass", "", false},
  };
  // Only the presence of CheckLogin's result is tested here. A hit carries the entry, as the
  // reread test shows by reading its CodePage.
  for (const auto& r : rows)
    EXPECT_EQ(users.CheckLogin(r.name, r.password).has_value(), r.granted) << r.label;
}

TEST(Users, AHashedPasswordLogsInBesideClearOnes) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("users.cfg");
  // The stored value is the hash text that HashPassword returns, written after # like a clear
  // password.
  const std::string hash = *HashPassword("h4shed pw", TPasswordMethod::Sha512);
  mgtest::WriteFile(path, "link 2:5020/1 ~hashed #" + hash + " $A\n"
                          "link 2:5020/2 ~clear #clear-pw $A\n");
  TgwUsers users;
  users.SetPath(path);
  EXPECT_TRUE(users.CheckLogin("HASHED", "h4shed pw"));
  EXPECT_FALSE(users.CheckLogin("hashed", "h4shed"));
  // Sending the stored hash itself fails, so the hashed entry matches only by hashing the password
  // given.
  EXPECT_FALSE(users.CheckLogin("hashed", hash));
  EXPECT_TRUE(users.CheckLogin("clear", "clear-pw"));
  EXPECT_FALSE(users.CheckLogin("clear", "Clear-pw"));
}

TEST_F(UsersFile, RereadsTheFileWhenItChanged) {
  EXPECT_FALSE(users.FindUser("ann"));
  // Overwriting the file is enough: the next call sees Ann and no longer finds the entry the
  // fixture wrote.
  mgtest::WriteFile(Path, "link 2:5020/5 ~Ann #two &OEM\n");
  auto ann = users.CheckLogin("ann", "two");
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->CodePage, TClientCodePage::Oem);
  EXPECT_FALSE(users.FindUser("ivan petrov"));
  // Pointing at another file reads that one.
  const std::string other = Dir.File("other.cfg");
  mgtest::WriteFile(other, "link 2:5020/6 ~Bob #b\n");
  users.SetPath(other);
  EXPECT_EQ(users.GetPath(), other);
  EXPECT_TRUE(users.FindUser("bob"));
  EXPECT_FALSE(users.FindUser("ann"));
}

TEST_F(UsersFile, AFileThatIsGoneRaisesAndWithoutAFileNobodyLogsIn) {
  std::filesystem::remove(Path);
  // Once the file is gone, both a login and SetPath to it throw rather than answering from what
  // was read before.
  EXPECT_THROW(users.CheckLogin("ivan petrov", "secret"), EgwError);
  EXPECT_THROW(users.SetPath(Path), EgwError);
  TgwUsers none;
  // An empty path is accepted, and every login then fails without throwing.
  none.SetPath("");
  EXPECT_EQ(none.GetPath(), "");
  EXPECT_FALSE(none.CheckLogin("ivan petrov", "secret"));
}

}  // namespace
