/*
 * Checks parsing of 'link' lines into TUserInfo with ParseUserLine, which gives nothing for a line
 * that is no user. Also checks how TCustomUsersCfg keeps the users of a file. The file tests go
 * through SetPath, Users, FindUser and WithUsers, covering order, comments, lookups by name,
 * re-reads during lookups, lookups from several threads and random bytes.
 */
#include "config/CustomUsersCfg.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "base/gwError.h"
#include "support/TestSupport.h"

namespace {

// The fields after isUser are checked only for rows that expect a user.
struct UserRow {
  const char* label;
  std::string line;
  bool isUser;
  std::string address;  // GetAsString
  std::string name, upperName, groups, readOnly, password, codePage;
};

// The rows show these rules. 'link' is matched in any case and must end at a blank or tab. A user
// needs a non-empty ~name. '#' gives the password, '$' the groups, '$-' the read-only groups and
// '&' the code page, each only at the start of a token. A repeated field keeps its last value.
// Text after a closing quote in the same token is dropped. An unclosed quote takes the rest of the
// line without its line break.
TEST(UsersCfg, LinesTable) {
  const UserRow rows[] = {
      {"full example", "link 2:5020/9999.1 ~\"Guest User\" #secret $AB $-B &ANSI\n", true,
       "2:5020/9999.1", "Guest User", "GUEST USER", "AB", "B", "secret", "ANSI"},
      {"upper keyword", "LINK 2:5020/9999.2 ~Sysop #pw\n", true, "2:5020/9999.2", "Sysop",
       "SYSOP", "", "", "pw", ""},
      {"mixed keyword, tab", "Link\t2:5020/1 ~a\n", true, "2:5020/1", "a", "A", "", "", "", ""},
      {"linker is no user line", "linker 2:5020/1 ~a\n", false, "", "", "", "", "", "", ""},
      {"no name", "link 2:5020/1 #pw $A\n", false, "", "", "", "", "", "", ""},
      {"empty quoted name", "link 2:5020/1 ~\"\" #pw\n", false, "", "", "", "", "", "", ""},
      {"two blanks: empty address", "link  ~Joe\n", true, "", "Joe", "JOE", "", "", "", ""},
      {"read-only leaves groups", "link 2:5020/1 ~a $-AB\n", true, "2:5020/1", "a", "A", "", "AB",
       "", ""},
      {"later field wins", "link 2:5020/1 ~a #one #two $A $B\n", true, "2:5020/1", "a", "A", "B",
       "", "two", ""},
      {"markers inside values stay", "link 2:5020/1 ~a #pa$$w#rd~x $A&B $-C~D &OEM\n", true,
       "2:5020/1", "a", "A", "A&B", "C~D", "pa$$w#rd~x", "OEM"},
      {"marker at odd position in password", "link 2:5020/1 ~a #x$Z $A\n", true, "2:5020/1", "a",
       "A", "A", "", "x$Z", ""},
      {"unknown tokens ignored", "link 2:5020/1 foo ~a bar=1 #p\n", true, "2:5020/1", "a", "A", "",
       "", "p", ""},
      {"unclosed quote takes rest", "link 2:5020/1 ~\"Guest User #p\r\n", true, "2:5020/1",
       "Guest User #p", "GUEST USER #P", "", "", "", ""},
      {"text after closing quote is skipped", "link 2:5020/1 ~\"A B\"#p $G\n", true, "2:5020/1",
       "A B", "A B", "G", "", "", ""},
      {"cyrillic name unquoted", "link 2:5020/1 ~\xC8\xE2\xE0\xED #p\n", true, "2:5020/1",
       "\xC8\xE2\xE0\xED", "\xC8\xC2\xC0\xCD", "", "", "p", ""},
      {"5D address", "link 2:5020/1.3@fidonet ~a\n", true, "2:5020/1.3@fidonet", "a", "A", "", "",
       "", ""},
      {"keyword alone", "link\n", false, "", "", "", "", "", "", ""},
      {"short line", "lin\n", false, "", "", "", "", "", "", ""},
  };
  for (const auto& r : rows) {
    auto user = ParseUserLine(r.line);
    // An ASSERT ends the test at the first row with the wrong answer, so the field checks never
    // reach an empty optional.
    ASSERT_EQ(user.has_value(), r.isUser) << r.label;
    if (!user) continue;
    EXPECT_EQ(user->Address.GetAsString(), r.address) << r.label;
    EXPECT_EQ(user->Name, r.name) << r.label;
    EXPECT_EQ(user->UpperName, r.upperName) << r.label;
    EXPECT_EQ(user->Groups, r.groups) << r.label;
    EXPECT_EQ(user->ReadOnlyGroups, r.readOnly) << r.label;
    EXPECT_EQ(user->Password, r.password) << r.label;
    EXPECT_EQ(user->CodePage, r.codePage) << r.label;
    EXPECT_EQ(user->ReplyAddress, "") << r.label;
    EXPECT_EQ(user->ReplyTo, "") << r.label;
  }
}

// Three users are expected: the comment and 'node' lines give none, and an indented line still
// counts. The ';' cuts Joe's line, so his password stays 'one'. FindUser ignores case and takes
// the first match in file order, so 'JOE' finds 2:5020/1 and not the later 'joe'.
TEST(UsersCfg, FileOrderCommentsAndFirstOfSameName) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("users.cfg");
  mgtest::WriteFile(path,
                    "; users\n"
                    "link 2:5020/1 ~Joe #one ; comment cuts #two\n"
                    "  link 2:5020/2 ~Ann #x\n"
                    "link 2:5020/3 ~joe #second\n"
                    "node 2:5020/4 ~Bob\n");
  TCustomUsersCfg cfg;
  cfg.SetPath(path);
  ASSERT_EQ(cfg.Users().size(), 3u);
  EXPECT_EQ(cfg.Users()[0].Password, "one");
  EXPECT_EQ(cfg.Users()[1].Name, "Ann");
  auto joe = cfg.FindUser("JOE");
  ASSERT_TRUE(joe);
  EXPECT_EQ(joe->Password, "one");
  EXPECT_EQ(joe->Address.GetAsString(), "2:5020/1");
  EXPECT_FALSE(cfg.FindUser("Bob"));
  EXPECT_FALSE(cfg.FindUser(""));
  // WithUsers passes the list to the callback and returns the callback's result.
  EXPECT_EQ(cfg.WithUsers([](const std::vector<TUserInfo>& users) { return users.size(); }), 3u);
}

// FindUser alone picks up the rewrite made after SetPath, with no Refresh call. Once the file is
// gone, the lookup raises the open error and the two users already read remain.
TEST(UsersCfg, FindUserRereadsAChangedFileAndRaisesWhenItIsGone) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("users.cfg");
  mgtest::WriteFile(path, "link 2:5020/1 ~Joe #one\n");
  TCustomUsersCfg cfg;
  cfg.SetPath(path);
  mgtest::WriteFile(path, "link 2:5020/1 ~Joe #one\nlink 2:5020/2 ~Ann #two\n");
  ASSERT_TRUE(cfg.FindUser("ann"));
  std::filesystem::remove(path);
  try {
    cfg.FindUser("ann");
    FAIL() << "no error";
  } catch (const EgwError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable open file '" + path + "'");
  }
  EXPECT_EQ(cfg.Users().size(), 2u);
}

TEST(UsersCfg, ConcurrentLookupsWhileTheFileChanges) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("users.cfg");
  mgtest::WriteFile(path, "link 2:5020/1 ~Joe #one\n");
  TCustomUsersCfg cfg;
  cfg.SetPath(path);
  std::atomic<int> found{0};
  std::vector<std::thread> readers;
  // Four readers make 300 lookups each while 100 versions are swapped in. Joe is in every version,
  // so any lookup that missed him would leave the count below 4 × 300 = 1200.
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      for (int i = 0; i < 300; ++i)
        if (cfg.FindUser("joe")) ++found;
    });
  // Replaced whole, as a careful editor saves, so every version holds Joe.
  for (int i = 0; i < 100; ++i) {
    // The i % 7 semicolons make each version's size differ from the version before, and a comment
    // line adds no user.
    mgtest::WriteFile(path + ".new", "link 2:5020/1 ~Joe #one\n" + std::string(i % 7, ';') + "\n");
    std::filesystem::rename(path + ".new", path);
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(found.load(), 1200);
}

TEST(UsersCfg, BinaryGarbageMakesNoUsersOutOfNothing) {
  mgtest::TTempDir dir;
  const std::string path = dir.File("users.cfg");
  std::mt19937 random(777);
  std::string bytes;
  for (int i = 0; i < 100000; ++i) {
    char c = static_cast<char>(random() & 0xFF);
    bytes += c == '~' ? 'x' : c;  // no name marker anywhere: no user possible
  }
  // The leading newline ends the last garbage line, so 'link' starts a line of its own.
  bytes += "\nlink 2:5020/7 ~Real #p\n";
  mgtest::WriteFile(path, bytes);
  TCustomUsersCfg cfg;
  cfg.SetPath(path);
  ASSERT_EQ(cfg.Users().size(), 1u);
  EXPECT_EQ(cfg.Users()[0].Name, "Real");
}

}  // namespace
