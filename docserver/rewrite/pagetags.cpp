/*
 * Recognizes tags in page text and works out the anchors and end texts that the pass then writes.
 * Nothing here keeps state or moves the pass's position. At a heading the pass cuts it out with
 * headingAt, lets chapterMark find the place, copies up to that offset and writes what
 * chapterAnchor returns. The ends of head and body are decided from the page's kinds and flags
 * alone, apart from two switches for the head.
 */
#include "docserver/rewrite/pagetags.h"

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "docserver/rewrite/highlight.h"

#include <cstdio>
#include <iterator>

namespace kivo {

namespace {

// The tag name ends with a blank or '>' right at `at`.
bool nameEndsAt(std::string_view in, size_t at) { return at < in.size() && (isBlank(in[at]) || in[at] == '>'); }

}  // namespace

size_t tagEnd(std::string_view in, size_t pos) {
  size_t close = in.find('>', pos);
  return close == std::string_view::npos ? in.size() : close + 1;
}

std::string_view headingAt(std::string_view in, size_t pos) {
  // Without an end tag, npos as the length takes the rest of the text. pos must not lie past the
  // end, or substr throws.
  size_t end = findNoCase(in, "</h", pos + 1);
  return in.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

bool anchorStartAt(std::string_view in, size_t pos) {
  return startsWithNoCaseAt(in, pos, "<a") && nameEndsAt(in, pos + 2);
}

bool headingStartAt(std::string_view in, size_t pos) {
  // The digit keeps out "<hr>" and "<head>".
  return startsWithNoCaseAt(in, pos, "<h") && pos + 2 < in.size() && isDigit(in[pos + 2]) && nameEndsAt(in, pos + 3);
}

bool headingEndAt(std::string_view in, size_t pos) {
  // "</h2>" has its '>' at offset 4, while "</html>" has an 'm' there and fails.
  return startsWithNoCaseAt(in, pos, "</h") && nameEndsAt(in, pos + 4);
}

ChapterMark chapterMark(std::string_view heading) {
  static constexpr std::string_view kMarkers[] = {"<span class=\"CHAPNUMBER\"", "class=\"reference\"",
                                                  "class=\"glossary\""};
  ChapterMark mark;
  for (size_t m = 0; m < std::size(kMarkers); ++m) {
    size_t at = findNoCase(heading, kMarkers[m]);
    // at starts as npos, so the first marker found wins over none, and a later one only if it
    // stands earlier in the heading.
    if (at < mark.at) {
      mark.at = at;
      // A class is an attribute: the anchor goes after its start tag.
      mark.afterStartTag = m > 0;
    }
  }
  return mark;
}

std::string chapterAnchor(unsigned n, bool deleted) {
  // The pass numbers deleted chapters by all chapters marked so far and live ones by live ones:
  // live, deleted, live gives _C1, _DC2, _C2.
  return std::string(deleted ? "<a name=\"_DC" : "<a name=\"_C") + std::to_string(n) + "\"></a>";
}

bool showsUnsectionedNotes(std::string_view heading) {
  return findNoCase(heading, "name=\"CHAPTER") == std::string_view::npos &&
         findNoCase(heading, "name=\"TITLE") == std::string_view::npos;
}

std::string exelFramesetOpening(long retrievalNumber) {
  char frameset[512];
  std::snprintf(frameset, sizeof frameset,
                "<html><FRAMESET onload=\"if(self.name=='kivodoc'){if(%d && top && top.kivotbar) "
                "top.kivotbar.enableBut('b6'); else top.kivotbar.disableBut('b6'); "
                "top.dynamicToolBar();if(!top.OvrlyDisplyed)top.kivomain.togBnew(%ld); }\" rows='*,0'>  "
                "<FRAME NAME=\"KIVOEXEL\"",
                0, retrievalNumber);
  return frameset;
}

HeadEnd headEnd(const PageKinds& kinds, const PageFlags& page, bool annotationsWanted, bool changeLanguage) {
  HeadEnd end;
  bool notes = false;
  if (annotationsWanted) {
    end.annotationScript = true;
    notes = page.notesPage;
  } else {
    // Without annotations the menu and the notes each add a style, so a document page with both
    // gets two.
    if (page.docMenuPage) ++end.notesStyles;
    notes = page.notesPage && (kinds.documentPage || kinds.resultPage) && !page.swfPage;
  }
  if (notes) {
    ++end.notesStyles;
    end.notesScript = !changeLanguage;
  }
  return end;
}

BodyEnd bodyEnd(const PageKinds& kinds, const PageFlags& page) {
  BodyEnd end;
  // A page with swfPage set gets neither menu.
  end.documentMenu = page.docMenuPage && !page.swfPage;
  end.notesMenu = page.notesPage && !page.swfPage && (kinds.documentPage || kinds.resultPage);
  return end;
}

}  // namespace kivo
