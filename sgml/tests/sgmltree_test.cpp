// Element trees built under the SEIF content rules, found by paths and
// written back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sgml/sgmltree.h"
#include "sgml/tests/sgmltestutil.h"
#include "tests/support/testsupport.h"

namespace kivo::sgml {
namespace {

const char kSeif[] =
    "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF R1A//EN\">\n"
    "<SEIF><META-DATA><DOC-ID><DOC-NO>KVO 101 0001</DOC-NO><LANGUAGE CODE=\"EN\"></DOC-ID>"
    "<TITLE>Guide</TITLE></META-DATA>\n"
    "<BODY><DEF-LIST><DL-ITEM><TERM>a<DEF><P>one</DL-ITEM><DL-ITEM><TERM>b<DEF><P>two</DEF-LIST>\n"
    "<P>before<FORMULA><F>hidden text</F></FORMULA>\n"
    "<![ IGNORE [<P>ignored]]><P>after</BODY></SEIF>\n";

std::unique_ptr<SgmlTree> treeOf(const std::string& path, const std::string& text) {
  kivo::test::writeFile(path, text);
  auto tree = newSgmlTree();
  EXPECT_EQ(tree->parseFile(path), 1) << tree->errorText();
  return tree;
}

std::string firstText(SgmlNode* node) {
  for (SgmlNode* c = node ? node->firstChild : nullptr; c; c = c->next)
    if (c->listNode && c->listNode->kind == FREETEXT) return c->listNode->text;
  return "";
}

TEST(SgmlTree, BuildsAndFindsByPaths) {
  kivo::test::TempDir dir;
  auto tree = treeOf(dir.file("guide.sgml"), kSeif);
  ASSERT_NE(tree->root(), nullptr);
  EXPECT_EQ(tree->documentType(), DOCTYPE_SEIF);
  EXPECT_EQ(tree->doctypeName(), "SEIF");
  // The DOCTYPE declaration and the SEIF element form the top-level chain.
  EXPECT_STREQ(tree->root()->listNode->text, "!DOCTYPE");
  ASSERT_NE(tree->root()->next, nullptr);
  EXPECT_EQ(tree->root()->next->index, 55);
  EXPECT_EQ(tree->root()->next->next, nullptr);
  ASSERT_NE(tree->findRootPath("SEIF/META-DATA"), nullptr);
  EXPECT_EQ(firstText(tree->findRootPath("seif/meta-data/doc-id/doc-no")), "KVO 101 0001");
  // LANGUAGE with an attribute is empty: DOC-NO and LANGUAGE are siblings.
  SgmlNode* language = tree->findRootPath("SEIF/META-DATA/DOC-ID/LANGUAGE");
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(language->firstChild, nullptr);

  SgmlNode* first = tree->findRootPath("SEIF/BODY/DEF-LIST/DL-ITEM");
  ASSERT_NE(first, nullptr);
  SgmlNode* second = tree->findNextPath(first, "DL-ITEM");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(tree->findNextPath(second, "DL-ITEM"), nullptr);
  // TERM closed implicitly by DEF, P found below DEF either way.
  EXPECT_EQ(firstText(tree->findPath(first, "TERM")), "a");
  EXPECT_EQ(firstText(tree->findPath(second, "DEF/P")), "two");

  // Text inside F (any content) is left out; the ignored section too, the
  // P right after it stays.
  SgmlNode* fd = tree->findRootPath("SEIF/BODY/P/FORMULA/F");
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(fd->firstChild, nullptr);
  SgmlNode* p1 = tree->findRootPath("SEIF/BODY/P");
  EXPECT_EQ(firstText(p1), "before");
  SgmlNode* p2 = tree->findNextPath(p1, "P");
  EXPECT_EQ(firstText(p2), "after");
  EXPECT_EQ(tree->findNextPath(p2, "P"), nullptr);
}

TEST(SgmlTree, FailuresNameTheirCause) {
  kivo::test::TempDir dir;
  kivo::test::writeFile(dir.file("page.html"), "<!DOCTYPE HTML><HTML><BODY>x</BODY></HTML>");
  auto tree = newSgmlTree();
  EXPECT_EQ(tree->parseFile(dir.file("page.html")), 0);
  EXPECT_NE(std::string(tree->errorText()).find("Not a supported SGML document type HTML"), std::string::npos);
  kivo::test::writeFile(dir.file("bad.sgml"), "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF R1A//EN\"><SEIF><BODY><XYZ>");
  EXPECT_EQ(tree->parseFile(dir.file("bad.sgml")), 0);
  EXPECT_NE(std::string(tree->errorText()).find("Tag not in DTD 'XYZ'"), std::string::npos);
  EXPECT_EQ(tree->parseFile(dir.file("missing.sgml")), 0);
  EXPECT_NE(std::string(tree->errorText()).find("sgmltree/1"), std::string::npos);
  tree->reset();
  EXPECT_EQ(tree->analyseDocType(), 0);
  EXPECT_NE(std::string(tree->errorText()).find("sgmltree/4"), std::string::npos);
  tree->reset();
  EXPECT_EQ(tree->writeFile(dir.file("out.sgml")), 0);
  EXPECT_NE(std::string(tree->errorText()).find("sgmltree/8"), std::string::npos);
}

TEST(SgmlTree, WritesEndTagsByTheTable) {
  kivo::test::TempDir dir;
  auto tree = treeOf(dir.file("in.sgml"),
                     "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF R1A//EN\">"
                     "<SEIF><BODY><P><GRAPHICS FILE=\"a.gif\"><P></BODY></SEIF>");
  ASSERT_EQ(tree->writeFile(dir.file("out.sgml")), 1);
  EXPECT_EQ(kivo::test::readFile(dir.file("out.sgml")),
            "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF R1A//EN\">"
            "<SEIF><BODY><P><GRAPHICS FILE=\"a.gif\"></P><P></P></BODY></SEIF>");
}

// Marked sections and comments are written once, as they stand, and the
// tree's nodes inside them not a second time.
TEST(SgmlTree, WritesMarkedSectionsOnce) {
  const std::string doctype = "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF R1A//EN\">";
  const struct {
    const char* body;
    const char* written;  // null: as read
  } cases[] = {
      {"<P>a</P><![ INCLUDE [<P>inc</P>]]><P>b</P>", nullptr},
      {"<P>a<![ CDATA [x<y]]></P>", nullptr},
      {"<P>a</P><![ IGNORE [<P>gone</P>]]><P>b</P>", nullptr},
      {"<![ INCLUDE [<P>one</P><![ INCLUDE [<P>two</P>]]>]]><P>three</P>", nullptr},
      {"<P>a<!-- note --></P>", nullptr},
      // An end tag left out inside the section stays out.
      {"<![ INCLUDE [<P>inc]]><P>b</P>", nullptr},
      // An element begun inside and ended outside gets its end tag.
      {"<![ INCLUDE [<P>]]>b</P>", nullptr},
      {"<![ INCLUDE [<P>]]>b", "<![ INCLUDE [<P>]]>b</P>"},
  };
  kivo::test::TempDir dir;
  for (const auto& c : cases) {
    const std::string in = doctype + "<SEIF><BODY>" + c.body + "</BODY></SEIF>";
    auto tree = treeOf(dir.file("in.sgml"), in);
    ASSERT_EQ(tree->writeFile(dir.file("out.sgml")), 1) << c.body;
    const std::string expected = c.written ? doctype + "<SEIF><BODY>" + c.written + "</BODY></SEIF>" : in;
    const std::string out = kivo::test::readFile(dir.file("out.sgml"));
    EXPECT_EQ(out, expected) << c.body;
    // What was written reads back into the same tree and writes the same.
    auto again = treeOf(dir.file("again.sgml"), out);
    ASSERT_EQ(again->writeFile(dir.file("again.out")), 1) << c.body;
    EXPECT_EQ(kivo::test::readFile(dir.file("again.out")), out) << c.body;
  }
}

// A tree over a borrowed list that grows many times: the tree re-points its
// nodes into the moved list (an old node would be unmapped memory).
TEST(SgmlTree, GrowingABorrowedList) {
  auto scanned = test::scanText(
      "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF R1A//EN\"><SEIF><BODY><P>first</P></BODY></SEIF>");
  ASSERT_EQ(scanned->result, 1);
  auto tree = newSgmlTree();
  ASSERT_EQ(tree->useNodeList(scanned->list, -1, 0), 1);
  ASSERT_EQ(tree->analyseDocType(), 1) << tree->errorText();
  SgmlNode* body = tree->findRootPath("SEIF/BODY");
  ASSERT_NE(body, nullptr);
  const uint32_t capacity = scanned->list->pool->totalItems();
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(tree->addTag(body, "P", {{"ID", std::to_string(i).c_str()}}), 1);
    ASSERT_EQ(tree->addElement(body->lastChild, FREETEXT, ("row " + std::to_string(i)).c_str()), 1);
  }
  EXPECT_GT(scanned->list->pool->totalItems(), capacity);
  EXPECT_EQ(firstText(tree->findRootPath("SEIF/BODY/P")), "first");
  SgmlNode* p = tree->findRootPath("SEIF/BODY/P");
  for (int i = 0; i < 20000; ++i) p = tree->findNextPath(p, "P");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(firstText(p), "row 19999");
  kivo::test::TempDir dir;
  ASSERT_EQ(tree->writeFile(dir.file("big.sgml")), 1);
  const std::string out = kivo::test::readFile(dir.file("big.sgml"));
  EXPECT_NE(out.find("<P ID=\"19999\">row 19999</P></BODY></SEIF>"), std::string::npos);
  EXPECT_EQ(out.rfind("<SEIF><BODY><P>first</P><P ID=\"0\">row 0</P>", 200), out.find("<SEIF>"));
}

TEST(SgmlTree, DeepAndLongTreesNeedNoRecursion) {
  std::string doc = "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF R1A//EN\"><SEIF><BODY>";
  for (int i = 0; i < 100000; ++i) doc += "<P>r</P>";
  for (int i = 0; i < 200; ++i) doc += "<LIST><LIST-ITEM>";
  doc += "</BODY></SEIF>";
  kivo::test::TempDir dir;
  auto tree = treeOf(dir.file("long.sgml"), doc);
  ASSERT_EQ(tree->writeFile(dir.file("out.sgml")), 1);
  EXPECT_GT(kivo::test::readFile(dir.file("out.sgml")).size(), doc.size());
  tree->reset();
}

}  // namespace
}  // namespace kivo::sgml
