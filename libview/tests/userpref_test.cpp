// The preference cookies: what they mean when read, what PREFSAVE stores.
#include "libview/tests/libviewfixture.h"
#include "libview/userpref.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {
namespace {

TEST(UserPrefCookies, ReadTable) {
  ViewRequest v;
  struct Case {
    const char* cookie;
    int mask;
    const char* folders;  // null: no folder list
    bool identity, size;
  };
  // 59 is the mask with no type cookie at all. KIVO_LTD=4 takes 8 from it, giving 51; the case
  // with LTA and LTG off and LTP on takes away 1 and 32 and adds 4, giving 30. So LTP is off
  // unless a cookie turns it on, while LTA, LTD and LTG are on until one turns them off.
  const Case cases[] = {
      {"", 59, nullptr, true, true},
      {"KIVO_LTD=4", 51, nullptr, true, true},  // not written by PREFSAVE: off
      {"KIVO_LTD=1", 59, nullptr, true, true},
      {"KIVO_LTD=10", 59, nullptr, true, true},
      {"KIVO_LTA=0; KIVO_LTP=1; KIVO_LTG=0", 30, nullptr, true, true},
      {"KIVO_CID=0; KIVO_CSZ=0", 59, nullptr, false, false},
      {"KIVO_FID=12|15|", 59, "12|15|", true, true},
      {"KIVO_FID= ", 59, nullptr, true, true},
      {"XKIVO_LTD=0; KIVO_LTDX=0", 59, nullptr, true, true},  // other cookies count for nothing
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(v.request("AC=VER", c.cookie));
    // A new object for each case: flags read from one cookie text must not show in the next.
    auto pref = newUserPref();
    ASSERT_EQ(pref->readCookies(*v.cgi), 1) << c.cookie;
    EXPECT_EQ(pref->typeMask(), c.mask) << c.cookie;
    EXPECT_EQ(pref->getFolders().has_value(), c.folders != nullptr) << c.cookie;
    if (c.folders) {
      EXPECT_EQ(*pref->getFolders(), c.folders);
    }
    EXPECT_EQ(pref->flags[UserPref::CID] == 1, c.identity) << c.cookie;
    EXPECT_EQ(pref->flags[UserPref::CSZ] == 1, c.size) << c.cookie;
  }
}

TEST(UserPrefCookies, HasCookies) {
  ViewRequest v;
  auto pref = newUserPref();
  ASSERT_TRUE(v.request("AC=VER", "KIVO_LTA=1"));
  EXPECT_TRUE(pref->hasCookies(*v.cgi));
  ASSERT_TRUE(v.request("AC=VER", "KIVO_LTD=1"));
  // A KIVO_LTD cookie alone does not count as having cookies, although readCookies takes notice of
  // it.
  EXPECT_FALSE(pref->hasCookies(*v.cgi));
}

// The cookies are set by the page's script (a meta element would be
// ignored), without a Domain attribute.
TEST(UserPrefSave, StoresEachFlagAndTheFolders) {
  ViewRequest v;
  auto pref = newUserPref();
  // No flag is given, yet each is stored as 0. That matters because a flag whose cookie is missing
  // can read as on, so one switched off has to be written out.
  ASSERT_TRUE(v.request("AC=PREFSAVE"));
  ASSERT_EQ(pref->save(*v.cgi, nullptr, *v.config), 1);
  std::string page = v.page();
  for (const char* name : {"KIVO_LTA", "KIVO_LTD", "KIVO_LTP", "KIVO_LTS", "KIVO_LTG", "KIVO_LHL", "KIVO_CID", "KIVO_CSZ"})
    EXPECT_NE(page.find(std::string("document.cookie = '") + name +
                        "=0; expires=Friday, 01-Jan-2038 00:00:01 GMT; path=/';"),
              std::string::npos)
        << name << page;
  EXPECT_EQ(page.find("KIVO_FID"), std::string::npos);
  EXPECT_EQ(page.find("domain"), std::string::npos);
  EXPECT_EQ(page.find("http-equiv=\"Set-Cookie\""), std::string::npos);

  // Reading counts a 4 as off, so saving turns KIVO_LTD=4 into 1; a flag left out, here KIVO_LTS,
  // is stored as 0. The %7C in the folder list is decoded to a bar.
  ASSERT_TRUE(v.request("AC=PREFSAVE&KIVO_LTA=1&KIVO_LTD=4&KIVO_CID=1&KIVO_FID=12%7C15%7C"));
  ASSERT_EQ(pref->save(*v.cgi, nullptr, *v.config), 1);
  page = v.page();
  EXPECT_NE(page.find("'KIVO_LTA=1;"), std::string::npos);
  EXPECT_NE(page.find("'KIVO_LTD=1;"), std::string::npos);
  EXPECT_NE(page.find("'KIVO_LTS=0;"), std::string::npos);
  EXPECT_NE(page.find("'KIVO_FID=12|15|;"), std::string::npos) << page;

  // A folder value that is no folder list is refused, not stored.
  ASSERT_TRUE(v.request("AC=PREFSAVE&KIVO_FID=1';alert(1)//"));
  EXPECT_EQ(pref->save(*v.cgi, nullptr, *v.config), 0);
  EXPECT_NE(std::string(pref->getError()).find("kvopref/70"), std::string::npos);
}

}  // namespace
}  // namespace kivo::test
