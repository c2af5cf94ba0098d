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
}

}  // namespace kivo
