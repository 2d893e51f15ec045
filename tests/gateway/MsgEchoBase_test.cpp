/*
 * Checks that TMsgEchoBase, opened on a folder of stored .msg files, numbers its records 1 to n in
 * numeric file order, ignoring gaps in the file numbers. GetMsgNo maps a zero-based position to
 * that number and returns 0 outside the range. FindByMsgNom positions on the record with that
 * number, whose fields are then read by name.
 */
#include "gateway/MsgEchoBase.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/StoredMsgBuilder.h"
#include "support/TestSupport.h"

namespace {

TEST(MsgEchoBase, ArticleNumbersAreRecordNumbers) {
  mgtest::TTempDir dir;
  const std::string folder = dir.File("echo");
  std::filesystem::create_directories(folder);
  // Gaps in the file numbers do not show: the third file is article 3.
  for (const auto& [name, subj] : {std::pair{"2.msg", "first"}, {"7.msg", "second"}, {"30.msg", "third"}}) {
    mgtest::TStoredMsg m;
    m.Subj = subj;
    mgtest::WriteFile(folder + "/" + name, mgtest::StoredMsgBytes(m));
  }
  TMsgEchoBase base;
  // This handler changes nothing, so Subj reads back as it was stored.
  base.OnTransliterate = [](TFTNDataSet&, std::string&, bool) {};
  base.SetPath(folder);
  base.Open();
  EXPECT_EQ(base.GetMsgNo(0), 1);
  // The files sort as 2, 7, 30 numerically, so "30.msg" is at position 2 and is article 3.
  EXPECT_EQ(base.GetMsgNo(2), 3);
  EXPECT_EQ(base.GetMsgNo(3), 0);
  EXPECT_EQ(base.GetMsgNo(-1), 0);
  ASSERT_TRUE(base.FindByMsgNom(3));
  EXPECT_EQ(base.FieldByName("Subj").AsString(), "third");
  EXPECT_EQ(base.FieldByName("MsgNo").AsInteger(), 3);
  EXPECT_FALSE(base.FindByMsgNom(0));
  EXPECT_FALSE(base.FindByMsgNom(4));
}

}  // namespace
