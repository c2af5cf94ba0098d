// The default item of a menu: one at most, found by command or position.
#include <gtest/gtest.h>

#include "desktop/menu.h"
#include "desktop/user.h"

namespace {

TEST(MenuDefaultItem, OneAtMostByCommandOrPosition) {
  HMENU m = CreatePopupMenu();
  AppendMenuA(m, MF_STRING, 544, "&Preferences...");
  AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(m, MF_STRING, 548, "Close");
  EXPECT_EQ(GetMenuDefaultItem(m, FALSE, 0), UINT(-1));
  EXPECT_TRUE(SetMenuDefaultItem(m, 544, FALSE));
  EXPECT_EQ(GetMenuDefaultItem(m, FALSE, 0), 544u);
  EXPECT_EQ(GetMenuDefaultItem(m, TRUE, 0), 0u);
  EXPECT_TRUE(GetMenuState(m, 544, MF_BYCOMMAND) & MF_DEFAULT);
  // Another one takes its place.
  EXPECT_TRUE(SetMenuDefaultItem(m, 2, TRUE));
  EXPECT_EQ(GetMenuDefaultItem(m, FALSE, 0), 548u);
  EXPECT_FALSE(GetMenuState(m, 544, MF_BYCOMMAND) & MF_DEFAULT);
  // An item that is not there changes nothing; -1 clears it.
  EXPECT_FALSE(SetMenuDefaultItem(m, 999, FALSE));
  EXPECT_EQ(GetMenuDefaultItem(m, FALSE, 0), 548u);
  EXPECT_TRUE(SetMenuDefaultItem(m, UINT(-1), FALSE));
  EXPECT_EQ(GetMenuDefaultItem(m, FALSE, 0), UINT(-1));
  DestroyMenu(m);
}

}  // namespace
