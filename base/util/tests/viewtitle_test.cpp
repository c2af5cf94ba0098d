#include "base/util/viewtitle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {

// The launcher finds its view by this text: it must be the page's title
// exactly, cut where the page cuts it.
TEST(LibraryViewTitle, TheCommentMakesTheTitleAsThePageShowsIt) {
  const std::string longFolder = "#Libraries in /home/user/" + std::string(90, 'k');
  struct Case {
    std::string comment, title;
  };
  for (const Case& c : std::vector<Case>{{"#Libraries in /home/user/libraries", "Libraries in /home/user/libraries [KIVOwin]"},
                                         {"#Libraries of plant KVO.", "Libraries of plant KVO [KIVOwin]"},
                                         {"Plant library.", "KIVOwin [Plant library.]"},
                                         {" ", "KIVOwin"},
                                         {"kivowin.", "KIVOwin"},
                                         {"#A <b>", "A <b> [KIVOwin]"},
                                         {longFolder, longFolder.substr(1, 80) + " [KIVOwin]"}})
    EXPECT_EQ(libraryViewTitle(c.comment), c.title) << c.comment;
  EXPECT_EQ(libraryViewTitle("#Libraries in /srv/libraries", "localhost:9032"),
            "Libraries in /srv/libraries [KIVOwin] - localhost:9032");
}

// Two systems on one folder differ only in their addresses: a browser's
// name after the title is no part of it, another port is.
TEST(LibraryViewTitle, AWindowShowsTheViewOfItsFolderAndAddressOnly) {
  const std::string view = libraryViewTitle("#Libraries in /srv/libraries", "localhost:903");
  struct Case {
    std::string window;
    bool shows;
  };
  for (const Case& c : std::vector<Case>{{view, true},
                                         {view + " - Chromium", true},
                                         {view + " \xE2\x80\x94 Browser", true},
                                         {view + "2 - Chromium", false},
                                         {"Libraries in /srv/libraries [KIVOwin] - localhost:9032", false},
                                         {"Libraries in /srv/libraries2 [KIVOwin] - localhost:903", false},
                                         {"Libraries in /srv/libraries [KIVOwin]", false},
                                         {"ABC 1 - " + view, false}})
    EXPECT_EQ(showsLibraryView(c.window, view), c.shows) << c.window;
  EXPECT_FALSE(showsLibraryView("Libraries in /srv/libraries [KIVOwin]", ""));
}

// The title of an ISO-8859-1 page as a browser puts it in its window's
// title (UTF-8), with its name after it.
static std::string shownLatin1(const std::string& page) {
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

// The page's bytes are the daemon's comment's: the browser shows them
// decoded from the page's character set, its blanks run together.
TEST(LibraryViewTitle, AWindowShowsTheViewAsTheBrowserDecodesIt) {
  const std::string view = "Libraries in /home/ana/lib [KIVOwin] - localhost:9032";
  // A folder's name in UTF-8, in a page the browser reads as ISO-8859-1.
  const std::string accented = "Libraries in /home/ana/T\xC3\xA9l\xC3\xA9" "chargements [KIVOwin] - localhost:9032";
  struct Case {
    std::string window, page;
    bool shows;
  };
  for (const Case& c : std::vector<Case>{
           {view + " - Chromium", view, true},
           {shownLatin1(accented), accented, true},
           {"Libraries in /home/ana/my lib [KIVOwin] - localhost:9032 - Chromium",
            "Libraries in /home/ana/my  lib [KIVOwin] - localhost:9032", true},
           // A title cut within a character: the browser shows a replacement.
           {"Libraries in /home/ana/\xEF\xBF\xBD [KIVOwin] - Chromium", "Libraries in /home/ana/\xC3 [KIVOwin]", true},
           // Another folder, or another page.
           {"Libraries in /home/ana/lib2 [KIVOwin] - localhost:9032 - Chromium", view, false},
           {"Libraries in /home/ana/l\xC3\xAF" "b [KIVOwin] - localhost:9032 - Chromium", view, false},
           {"Libraries in /home/ana/Tlchargements [KIVOwin] - localhost:9032 - Chromium", accented, false},
           {shownLatin1(accented), "Libraries in /home/ana/T\xC3\xA9l\xC3\xA9" "chargements [KIVOwin] - localhost:903",
            false},
           {"Libraries in /home/ana/lib", view, false},
           {"", view, false}})
    EXPECT_EQ(showsLibraryView(c.window, c.page), c.shows) << c.window << " | " << c.page;
}

}  // namespace kivo
