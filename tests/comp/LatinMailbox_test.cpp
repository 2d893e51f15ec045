/*
 * Checks LatinMailbox, which turns a UTF-8 name into a Latin local part. Cyrillic is
 * transliterated, with digraphs keeping the capital, and ц becomes cz before a but c before i.
 * After trimming, blanks and other characters become underscores, and a name that leaves nothing
 * becomes a single underscore.
 */
#include "comp/LatinMailbox.h"

#include <gtest/gtest.h>

namespace {

TEST(LatinMailbox, NamesBecomeLocalParts) {
  struct Row {
    const char* label;
    const char* name;
    const char* expected;
  } rows[] = {
      {"Latin name", "Ivan Petrov", "Ivan_Petrov"},
      {"Cyrillic name", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2",
       "Ivan_Petrov"},
      {"digraphs keep their capital",
       "\xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F \xD0\xA9\xD1\x83\xD0\xBA\xD0\xB8\xD0\xBD", "Zhenya_Shhukin"},
      {"soft sign leaves nothing, cz before a", "\xD0\x98\xD0\xBB\xD1\x8C\xD1\x8F \xD0\xA6\xD0\xB0\xD1\x80\xD1\x8C",
       "Ilya_Czar"},
      {"c before i", "\xD1\x86\xD0\xB8\xD1\x80\xD0\xBA", "cirk"},
      {"yo", "\xD0\x81\xD0\xB6", "Yozh"},
      {"others become underscores", "A.B (x)", "A_B__x_"},
      {"trimmed", "  Bob  ", "Bob"},
      {"empty name", "", "_"},
      {"Chinese", "\xE4\xB8\xAD", "_"},
  };
  for (const auto& r : rows) EXPECT_EQ(LatinMailbox(r.name), r.expected) << r.label;
}

}  // namespace
