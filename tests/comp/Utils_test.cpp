/*
 * Tests the group-pattern helpers. SplitCommaText splits a list on commas and blanks,
 * AddMatchingGroups and RemoveMatchingGroups fill a TGroupNameSet from a list of groups, and
 * MatchesWildmat applies a comma-separated pattern to one name.
 */
#include "comp/Utils.h"

#include <gtest/gtest.h>

namespace {

TEST(GroupPatterns, SplitCommaText) {
  struct Row {
    const char* label;
    const char* text;
    std::vector<std::string> items;
  } rows[] = {
      {"commas", "a,b,c", {"a", "b", "c"}},
      {"blanks and commas", " a , b\tc ", {"a", "b", "c"}},
      {"quotes group", "\"a b\",c", {"a b", "c"}},
      {"empty items dropped", ",,a,,", {"a"}},
      {"empty", "", {}},
  };
  for (auto& r : rows) EXPECT_EQ(SplitCommaText(r.text), r.items) << r.label;
}

TEST(GroupPatterns, AddAndRemove) {
  // Matching ignores case, and a literal takes the spelling stored in groups. A name added twice
  // is kept once, and Names() comes out in case-insensitive order.
  const std::vector<std::string> groups = {"FIDO.Test", "fido.chat", "su.general", "ru.linux"};
  struct Row {
    const char* label;
    std::vector<std::string> add, remove;
    std::vector<std::string> result;
  } rows[] = {
      {"mask", {"fido.*"}, {}, {"fido.chat", "FIDO.Test"}},
      {"literal takes stored form", {"fido.test"}, {}, {"FIDO.Test"}},
      {"literal question mark is no mask", {"fido.tes?"}, {}, {}},
      {"everything but fido", {"*"}, {"fido.*"}, {"ru.linux", "su.general"}},
      {"remove literal", {"*"}, {"SU.GENERAL"}, {"fido.chat", "FIDO.Test", "ru.linux"}},
      {"duplicates ignored", {"fido.*", "fido.chat"}, {}, {"fido.chat", "FIDO.Test"}},
  };
  for (auto& r : rows) {
    TGroupNameSet set;
    for (auto& p : r.add) AddMatchingGroups(p, groups, set);
    for (auto& p : r.remove) RemoveMatchingGroups(set, p);
    EXPECT_EQ(set.Names(), r.result) << r.label;
  }
}

// An empty pattern matches everything. Otherwise the last item that matches decides, and a "!"
// item refuses, so "*,!fido.*" rejects fido.test while "!fido.*,fido.t*" accepts it.
TEST(GroupPatterns, Wildmat) {
  struct Row {
    const char* name;
    const char* wildmat;
    bool match;
  } rows[] = {
      {"fido.test", "", true},         {"fido.test", "fido.*", true},
      {"fido.test", "*,!fido.*", false}, {"fido.test", "!fido.*,fido.t*", true},
      {"su.general", "fido.*", false}, {"FIDO.TEST", "fido.t?st", true},
  };
  for (auto& r : rows) EXPECT_EQ(MatchesWildmat(r.name, r.wildmat), r.match) << r.name << " " << r.wildmat;
}

}  // namespace
