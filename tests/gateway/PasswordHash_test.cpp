/*
 * Checks how stored passwords are told apart and verified. A value counts as a hash only when it
 * has the shape of a dollar, an id without blanks and a closing dollar; anything else is clear
 * text compared byte for byte. Hashes made by either method must match only their own password and
 * differ from call to call. A hash that cannot be used refuses every login.
 */
#include "gateway/PasswordHash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PasswordHash, RecognisesTheHashForm) {
  struct Row {
    const char* label;
    const char* stored;
    bool hash;
  } rows[] = {
      {"SHA-512", "$6$salt$abc", true},
      {"yescrypt", "$y$j9T$salt$abc", true},
      {"id of two letters", "$2b$10$abc", true},
      {"clear text", "secret", false},
      {"clear text with a dollar inside", "S3cr$t#2", false},
      {"dollar without an id", "$$abc", false},
      {"id without its closing dollar", "$6", false},
      {"a blank in the id", "$6 $x", false},
      {"empty", "", false},
  };
  for (const auto& r : rows) EXPECT_EQ(IsPasswordHash(r.stored), r.hash) << r.label;
}

TEST(PasswordHash, HashesOfEachMethodMatchOnlyTheirPassword) {
  for (TPasswordMethod method : {TPasswordMethod::Sha512, TPasswordMethod::Yescrypt}) {
    const std::optional<std::string> hash = HashPassword("Kor0vka!", method);
    ASSERT_TRUE(hash);
    // Each method marks its hash with its own prefix, $6$ or $y$.
    EXPECT_EQ(hash->substr(0, 3), method == TPasswordMethod::Sha512 ? "$6$" : "$y$");
    EXPECT_TRUE(IsPasswordHash(*hash));
    EXPECT_TRUE(PasswordMatches(*hash, "Kor0vka!")) << *hash;
    struct Row {
      const char* label;
      std::string given;
    } wrong[] = {
        {"another password", "korovka"},
        {"case differs", "KOR0VKA!"},
        {"one byte short", "Kor0vka"},
        {"one byte more", "Kor0vka!!"},
        {"empty", ""},
        {"the right one with a NUL and more", std::string("Kor0vka!\0x", 10)},
        {"the hash itself", *hash},
    };
    for (const auto& r : wrong) EXPECT_FALSE(PasswordMatches(*hash, r.given)) << r.label;
  }
}

TEST(PasswordHash, TwoHashesOfOnePasswordDifferBySalt) {
  const auto a = HashPassword("same", TPasswordMethod::Sha512);
  const auto b = HashPassword("same", TPasswordMethod::Sha512);
  ASSERT_TRUE(a && b);
  // Each hash gets its own salt, so the texts differ while both still verify.
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(PasswordMatches(*a, "same"));
  EXPECT_TRUE(PasswordMatches(*b, "same"));
}

TEST(PasswordHash, AMalformedHashRefusesEveryLoginEvenItsOwnText) {
  const std::string good = *HashPassword("pw", TPasswordMethod::Sha512);
  // A changed byte keeps the shape of a hash; only the login fails.
  struct Row {
    const char* label;
    std::string stored;
    bool usableShape;
  } rows[] = {
      {"salt alone", "$6$saltsalt", false},
      {"salt and separator alone", "$6$saltsalt$", false},
      {"hash cut short", good.substr(0, good.size() - 5), false},
      {"a byte of the hash changed",
       good.substr(0, good.size() - 1) + (good.back() == 'A' ? "B" : "A"), true},
      {"unknown method", "$zz$abc$def", false},
      {"yescrypt with bad parameters", "$y$!!!$salt$hash", false},
  };
  EXPECT_TRUE(IsUsablePasswordHash(good));
  EXPECT_TRUE(IsUsablePasswordHash(*HashPassword("pw", TPasswordMethod::Yescrypt)));
  for (const auto& r : rows) {
    EXPECT_EQ(IsUsablePasswordHash(r.stored), r.usableShape) << r.label;
    EXPECT_FALSE(PasswordMatches(r.stored, "pw")) << r.label;
    // A stored value shaped like a hash is never compared as clear text, so giving that same text
    // does not log in.
    EXPECT_FALSE(PasswordMatches(r.stored, r.stored)) << r.label << " (its own text)";
  }
}

TEST(PasswordHash, ClearTextIsComparedExactly) {
  struct Row {
    const char* label;
    const char* stored;
    const char* given;
    bool match;
  } rows[] = {
      {"same text", "guest-pw", "guest-pw", true},
      {"markers inside", "S3cr$t#2", "S3cr$t#2", true},
      {"case differs", "guest-pw", "GUEST-PW", false},
      {"prefix only", "guest-pw", "guest", false},
      {"longer", "guest", "guest-pw", false},
      {"empty stored never matches", "", "", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(PasswordMatches(r.stored, r.given), r.match) << r.label;
    // Clear text never counts as a usable hash.
    EXPECT_FALSE(IsUsablePasswordHash(r.stored)) << r.label;
  }
}

}  // namespace
