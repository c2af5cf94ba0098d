#include "docserver/rewrite/pagetags.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kivo {
namespace {

constexpr size_t npos = std::string_view::npos;

// The tag tests decide which rule runs at a '<': a near-miss name must not
// open an anchor or a heading, nor "</head>" end one; a tag cut off by the
// end of the document is none.
TEST(PageTags, TagsAtThePosition) {
  struct Case { std::string_view in; bool anchor, headingStart, headingEnd; };
  const Case cases[] = {
      {"<a href=x>", true, false, false},  {"<A>", true, false, false},      {"<a\nname=y>", true, false, false},
      {"<abbr>", false, false, false},     {"<a", false, false, false},      {"<h2>", false, true, false},
      {"<H3 class=z>", false, true, false}, {"<hr>", false, false, false},   {"<h12>", false, false, false},
      {"<h2", false, false, false},        {"</h2>", false, false, true},    {"</H4 >", false, false, true},
      {"</head>", false, false, false},    {"</h2", false, false, false},    {"</a>", false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.in));
    EXPECT_EQ(anchorStartAt(k.in, 0), k.anchor);
    EXPECT_EQ(headingStartAt(k.in, 0), k.headingStart);
    EXPECT_EQ(headingEndAt(k.in, 0), k.headingEnd);
    // The same tag further into the text.
    const std::string later = "text " + std::string(k.in);
    EXPECT_EQ(anchorStartAt(later, 5), k.anchor);
    EXPECT_EQ(headingStartAt(later, 5), k.headingStart);
    EXPECT_EQ(headingEndAt(later, 5), k.headingEnd);
  }
  EXPECT_FALSE(anchorStartAt("<a ", 4)) << "a position past the end";
}

TEST(PageTags, TagAndHeadingExtent) {
  EXPECT_EQ(tagEnd("<a name=x>ABC", 0), 10u);
  EXPECT_EQ(tagEnd("<a name=x", 0), 9u) << "an unclosed tag runs to the end";
  EXPECT_EQ(headingAt("x<h2>KVO</H2>y", 1), "<h2>KVO");
  EXPECT_EQ(headingAt("<h2>KVO", 0), "<h2>KVO");
}

// The chapter anchor goes before the first of the three markers; a class
// marker puts it after the start tag that holds the class.
TEST(PageTags, ChapterMark) {
  struct Case { std::string_view heading; size_t at; bool afterStartTag; };
  const Case cases[] = {
      {"<h2><span class=\"CHAPNUMBER\">1</span> ABC", 4, false},
      {"<h2><SPAN CLASS=\"chapnumber\">1</SPAN>", 4, false},
      {"<h3><a class=\"reference\" href=\"#r\">R</a>", 7, true},
      {"<h4><a class=\"glossary\">G</a>", 7, true},
      {"<h2><a class=\"glossary\">G</a><span class=\"CHAPNUMBER\">2</span>", 7, true},
      {"<h2><span class=\"CHAPNUMBER\">2</span><a class=\"reference\">R</a>", 4, false},
      {"<h2>KVO 1</h2>", npos, false},
      {"", npos, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.heading));
    const ChapterMark mark = chapterMark(k.heading);
    EXPECT_EQ(mark.at, k.at);
    EXPECT_EQ(mark.afterStartTag, k.afterStartTag);
  }
  EXPECT_EQ(chapterAnchor(3, false), "<a name=\"_C3\"></a>");
  EXPECT_EQ(chapterAnchor(12, true), "<a name=\"_DC12\"></a>");
}

TEST(PageTags, UnsectionedNotesAtAFirstHeadingWithoutAnchor) {
  EXPECT_TRUE(showsUnsectionedNotes("<h1>ABC manual"));
  EXPECT_FALSE(showsUnsectionedNotes("<h1><a name=\"CHAPTER2\">"));
  EXPECT_FALSE(showsUnsectionedNotes("<h1><A NAME=\"title\">"));
}

// Which texts the end of the head and of the body get, for the kinds of
// page; a page with the document menu and notes gets the notes style twice,
// once for each.
TEST(PageTags, HeadAndBodyEnds) {
  struct Case {
    const char* what;
    bool documentPage, resultPage, notesPage, docMenuPage, swfPage, annotations, changeLanguage;
    bool annotationScript;
    int notesStyles;
    bool notesScript, documentMenu, notesMenu;
  };
  const Case cases[] = {
      {"plain page", false, false, false, false, false, false, false, false, 0, false, false, false},
      {"document page with notes", true, false, true, false, false, false, false, false, 1, true, false, true},
      {"notes page of no document", false, false, true, false, false, false, false, false, 0, false, false, false},
      {"result page, language change", false, true, true, false, false, false, true, false, 1, false, false, true},
      {"document menu only", false, false, false, true, false, false, false, false, 1, false, true, false},
      {"document menu and notes", true, false, true, true, false, false, false, false, 2, true, true, true},
      {"movie page", true, false, true, true, true, false, false, false, 1, false, false, false},
      {"annotations", false, false, false, true, false, true, false, true, 0, false, true, false},
      {"annotations on a notes page", false, false, true, false, true, true, false, true, 1, true, false, false},
      {"annotations, language change", true, false, true, false, false, true, true, true, 1, false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PageKinds kinds;
    kinds.documentPage = k.documentPage;
    kinds.resultPage = k.resultPage;
    PageFlags page;
    page.notesPage = k.notesPage;
    page.docMenuPage = k.docMenuPage;
    page.swfPage = k.swfPage;
    const HeadEnd head = headEnd(kinds, page, k.annotations, k.changeLanguage);
    EXPECT_EQ(head.annotationScript, k.annotationScript);
    EXPECT_EQ(head.notesStyles, k.notesStyles);
    EXPECT_EQ(head.notesScript, k.notesScript);
    const BodyEnd body = bodyEnd(kinds, page);
    EXPECT_EQ(body.documentMenu, k.documentMenu);
    EXPECT_EQ(body.notesMenu, k.notesMenu);
  }
}

}  // namespace
}  // namespace kivo
