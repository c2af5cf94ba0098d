// The library view known by its title as the browser shows it: the page's
// bytes decoded from the page's own character set, blanks run together.
#include <gtest/gtest.h>

#include <string>

#include "launcher/browser.h"

namespace {

// The title of an ISO-8859-1 page as a browser puts it in its window's
// title (UTF-8), with its name after it.
std::string ShownLatin1(const std::string& page) {
  std::string out;
  for (unsigned char c : page) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out + " - Chromium";
}

TEST(BrowserTitles, TheViewIsKnownByItsTitleAsTheBrowserShowsIt) {
  const std::string view = "Libraries in /home/ana/lib [KIVOwin]";
  // A folder's name in UTF-8, in a page the browser reads as ISO-8859-1.
  const std::string accented = "Libraries in /home/ana/T\xC3\xA9l\xC3\xA9" "chargements [KIVOwin]";
  struct Case {
    std::string window, page;
    bool shows;
  };
  const Case cases[] = {
      {view + " - Chromium", view, true},
      {view, view, true},
      {ShownLatin1(accented), accented, true},
      // Blanks run together, as the browser takes a title.
      {"Libraries in /home/ana/my lib [KIVOwin] - Chromium", "Libraries in /home/ana/my  lib [KIVOwin]", true},
      // A title cut within a character: the browser shows a replacement.
      {"Libraries in /home/ana/\xEF\xBF\xBD [KIVOwin] - Chromium", "Libraries in /home/ana/\xC3 [KIVOwin]", true},
      // Another folder, or another page.
      {"Libraries in /home/ana/lib2 [KIVOwin] - Chromium", view, false},
      {"Libraries in /home/ana [KIVOwin] - Chromium", view, false},
      {"Libraries in /home/ana/l\xC3\xAF" "b [KIVOwin] - Chromium", view, false},
      {"Libraries in /home/ana/Tlchargements [KIVOwin] - Chromium", accented, false},
      {"Libraries in /home/ana/lib", view, false},
      {"", view, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ShowsPageTitle(c.window, c.page), c.shows) << c.window << " | " << c.page;
}

}  // namespace
