// What the page pass makes of the tags of a page, as plain values: which
// tag stands at a position, where a heading's chapter anchor goes, and which
// texts the ends of the head and body get. The pass (postprocess.cpp)
// writes them.
#pragma once
#include "base/web/pageblocks.h"
#include "docserver/rewrite/postprocess.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

// One past the '>' that closes the tag at pos; the end of the text when
// none does.
size_t tagEnd(std::string_view in, size_t pos);
// The heading that starts at pos, up to its end tag ("</h"), or to the end
// of the text.
std::string_view headingAt(std::string_view in, size_t pos);

// The tags the rules look for (names without regard to case): "<a" and a
// blank or '>' (not "<abbr"); "<h", a digit and a blank or '>'; "</h",
// one character and a blank or '>'.
bool anchorStartAt(std::string_view in, size_t pos);
bool headingStartAt(std::string_view in, size_t pos);
bool headingEndAt(std::string_view in, size_t pos);

// Where a heading's chapter anchor goes: before its chapter number, or
// after the start tag that holds a reference or glossary class, whichever
// of them comes first. at is npos for a heading of no chapter.
struct ChapterMark {
  size_t at = std::string_view::npos;  // in the heading
  bool afterStartTag = false;
};
ChapterMark chapterMark(std::string_view heading);
// The anchor of the n-th chapter; a deleted chapter's ones count apart.
std::string chapterAnchor(unsigned n, bool deleted);

// A heading with a chapter or title anchor of its own opens that section;
// any other first heading shows the notes of no section.
bool showsUnsectionedNotes(std::string_view heading);

// The KIVOEXEL frame set's opening, with the script that sets the toolbar
// for the document (up to the frame's name; its SRC follows as it was).
std::string exelFramesetOpening(long retrievalNumber);

// The texts before "</head>", in this order.
struct HeadEnd {
  bool annotationScript = false;
  int notesStyles = 0;  // a page with the document menu and notes gets both
  bool notesScript = false;
};
HeadEnd headEnd(const PageKinds& kinds, const PageFlags& page, bool annotationsWanted, bool changeLanguage);

// The menus before "</body>", in this order.
struct BodyEnd {
  bool documentMenu = false;
  bool notesMenu = false;
};
BodyEnd bodyEnd(const PageKinds& kinds, const PageFlags& page);

}  // namespace kivo
