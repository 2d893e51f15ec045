// The connection lists behind the window: what the notifications write and
// what a refresh takes.
#include "window/ServerConnections.h"

#include <gtest/gtest.h>

namespace {

using TList = std::vector<std::string>;

TEST(ServerConnections, EveryListStartsChangedAndEmpty) {
  TServerConnections lists(3);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lists.TakeIfChanged(i), TList{}) << i;
    EXPECT_EQ(lists.TakeIfChanged(i), std::nullopt) << i;
  }
}

TEST(ServerConnections, DisconnectRemovesTheFirstEqualEntryOfItsServerOnly) {
  TServerConnections lists(2);
  lists.TakeIfChanged(0);
  lists.TakeIfChanged(1);
  lists.Added(0, "10.0.0.1");
  lists.Added(0, "10.0.0.2");
  lists.Added(0, "10.0.0.1");
  lists.Added(1, "10.0.0.1");
  lists.Removed(0, "10.0.0.1");
  EXPECT_EQ(lists.TakeIfChanged(0), (TList{"10.0.0.2", "10.0.0.1"}));
  EXPECT_EQ(lists.TakeIfChanged(1), (TList{"10.0.0.1"}));
  // An address the list does not hold still marks the list for the next refresh.
  lists.Removed(1, "10.9.9.9");
  EXPECT_EQ(lists.TakeIfChanged(0), std::nullopt);
  EXPECT_EQ(lists.TakeIfChanged(1), (TList{"10.0.0.1"}));
}

}  // namespace
