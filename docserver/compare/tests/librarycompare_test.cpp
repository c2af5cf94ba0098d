// The library comparison's link of the result page's logo: by number or
// by database name.
#include "docserver/compare/librarycompare.h"

#include <gtest/gtest.h>

namespace kivo::test {
namespace {

TEST(LibraryCompare, LogoLinkByNumberOrName) {
  struct Case {
    const char* library;
    const char* link;
  } cases[] = {
      {"123", "voz:/kivo?FN=kivologo.gif&ID=123"},
      {"LIB1", "voz:/kivo?FN=kivologo.gif&DB=LIB1"},
      {"12a", "voz:/kivo?FN=kivologo.gif&DB=12a"},
      {"install_r2a.kvo", "voz:/kivo?FN=kivologo.gif&DB=install_r2a.kvo"},
  };
  for (const Case& c : cases) EXPECT_EQ(compareLogoLink(c.library), c.link) << c.library;
}

}  // namespace
}  // namespace kivo::test
