// Printing lists back as markup, plain and through the HTML tag filter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sgml/fuzz/sgmlfuzz.h"
#include "sgml/tests/sgmltestutil.h"
#include "tests/support/testsupport.h"

namespace kivo::sgml {
namespace {

using test::scanText;
using test::written;

TEST(SgmlWriter, RoundTripsReproduceTheMarkup) {
  const char* const fixtures[] = {
      // SEIF with an internal subset, a comment, an ignored section and ASIS.
      "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF R1A//EN\" [\n<!ENTITY % draft \"IGNORE\">\n]>\n"
      "<SEIF LANGUAGE=\"EN\">\n<META-DATA><DOC-NO>KVO 101 0001</DOC-NO><TITLE>Install &amp; run</TITLE>"
      "</META-DATA>\n<!-- generated -->\n<BODY><P>Text with <EMPH>inline</EMPH> markup.</P>\n"
      "<![ IGNORE [<P>draft only</P>]]>\n<ASIS><raw> & stuff</ASIS>\n</BODY></SEIF>\n",
      // XSEIF with a processing instruction, PREFORM and a CDATA section.
      "<?xml version=\"1.0\"?>\n<!DOCTYPE XSEIF PUBLIC \"-//QUILLMET//DTD XSEIF R2A//EN\">\n"
      "<XSEIF><PREFORM>a <emph>b</emph> <x> c</PREFORM><P id='p1'>\xff</P>"
      "<![ CDATA [x<y]]></XSEIF>",
      // HTML with single quotes and a self-closed tag.
      "<html><body><p class=\"x\">a<br />b</p><img src='i.gif'></body></html>",
  };
  for (const char* fixture : fixtures) {
    auto s = scanText(fixture, true);
    ASSERT_EQ(s->result, 1) << s->scanner->errorText();
    EXPECT_EQ(written(*s->scanner, s->list), fixture);
  }
  // Unquoted values come back in double quotes, empty tags as " />".
  auto s = scanText("<td align=left><br/>", true);
  EXPECT_EQ(written(*s->scanner, s->list), "<td align=\"left\"><br />");
}

TEST(SgmlWriter, HtmlTagFilter) {
  struct Case {
    const char* input;
    const char* output;
  } cases[] = {
      {"<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>"},
      {"<p>x</b>y</p>", "<p>xy</p>"},
      {"</b>z", "</b>z"},
      {"<BR CLEAR=all>", "<br clear=\"all\" />"},
      {"<dl><dt>t<dd>d</dl>", "<dl><dt>t</dt><dd>d</dd></dl>"},
      {"<table><tr><td>1<td>2<tr><td>3</table>",
       "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>"},
      {"<p>one<p>two<div>x</div>", "<p>one</p><p>two</p><div>x</div>"},
      {"<!-- keep --><?pi x?><?pi a=b?>", "<!-- keep --><?pi x?><?pi a=\"b\"?>"},
  };
  for (const auto& c : cases) {
    auto s = scanText(c.input, true);
    s->scanner->setTagFilter(htmlTagFilter);
    EXPECT_EQ(written(*s->scanner, s->list), c.output) << c.input;
  }
}

TEST(SgmlWriter, ClosesOpenElement) {
  struct Case {
    const char *open, *tag;
    int result;
  } cases[] = {
      {nullptr, "p", 0}, {"p", "b", 0},       {"p", "div", 1},        {"p", "/div", 1},      {"p", "/p", 0},
      {"pre", "em", 0},  {"pre", "img", 1},   {"li", "ul", 0},        {"li", "li", 1},       {"dl", "dd", 0},
      {"dl", "p", 1},    {"tr", "td", 0},     {"tr", "tr", 1},        {"table", "col", 0},   {"table", "center", 1},
      {"table", "tr", 0}, {"table", "td", 1}, {"table", "p", 0},      {"h1", "p", 0},        {"caption", "script", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(closesOpenElement(c.open, c.tag), c.result) << (c.open ? c.open : "null") << " " << c.tag;
}

// The fuzz target's corpus (merged from fuzzing runs) runs in every build,
// with or without libFuzzer, and reaches the tree and the list reader.
TEST(SgmlFuzz, CorpusReplays) {
  const std::filesystem::path corpus = std::filesystem::path(KIVO_SOURCE_DIR) / "sgml/fuzz/corpus";
  int files = 0, trees = 0, lists = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::string data = kivo::test::readFile(entry.path().string());
    FuzzReach reach;
    EXPECT_EQ(fuzzSgmlOne(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &reach), 0) << entry.path();
    ++files;
    trees += reach.tree;
    lists += reach.sdi;
  }
  EXPECT_GE(files, 100);
  EXPECT_GE(trees, 10);
  EXPECT_GE(lists, 10);
}

}  // namespace
}  // namespace kivo::sgml
