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

}  // namespace kivo
