// Node lists: cleaning, growth, builders, editing, text extraction, look-ups.
#include <gtest/gtest.h>

#include <string>

#include "sgml/tests/sgmltestutil.h"

namespace kivo::sgml {
namespace {

using test::describe;
using test::scanText;
using test::written;

// Checks the operations on node lists: joining texts, growing, building tags, inserting, copying,
// removing, splitting and reading text. Most tests scan a short markup or build a list by hand,
// change it through the scanner, and compare the compact description or the printed markup. Many
// calls take the address of a cursor and may move it, so a later step can depend on where the one
// before left it. Lists made directly with newNodeList are freed by the test, those of scanText by
// their fixture.
TEST(SgmlNodeList, OptimizeJoinsTextsAndDropsEmptyOnes) {
  auto s = scanText("<P>a<B/b/c</P>");
  ASSERT_EQ(s->result, 1);
  EXPECT_EQ(describe(s->list), "TAG:P> | TEXT:a | TAG:B> | TEXT:b | TAG:/B> | TEXT:c | TAG:/P> | END");
  // Texts joined across a removed empty node.
  SgmlListNode* a = s->list->first->next;
  SgmlListNode* empty = s->scanner->newNode(s->list, FREETEXT, "");
  SgmlListNode* b = s->scanner->newNode(s->list, FREETEXT, "b2");
  // New nodes are not yet part of the list. Chaining them first lets one insertNodes call put both
  // behind the text "a".
  empty->next = b;
  s->scanner->insertNodes(s->list, a, empty);
  ASSERT_EQ(s->scanner->optimize(s->list), 1);
  EXPECT_EQ(describe(s->list), "TAG:P> | TEXT:ab2 | TAG:B> | TEXT:b | TAG:/B> | TEXT:c | TAG:/P> | END");
}

TEST(SgmlNodeList, GrowthMovesNodesIntoOneChunkAndTellsTheHook) {
  auto scanner = newSgmlScanner(0);
  SgmlNodeList* list = scanner->newNodeList(0);
  // These nodes fill the list, so the next append, made with the hook in place, is the one that
  // has to grow it.
  for (int i = 0; i < 8192; ++i) ASSERT_NE(scanner->appendNewNode(list, FREETEXT, "x"), nullptr);
  // Serves only as a key into the relocation after the growth; the node it points to has moved by
  // then and must not be read.
  const SgmlListNode* oldFirst = list->first;
  int calls = 0;
  SgmlListNode* movedFirst = nullptr;
  scanner->setGrowHook([&](SgmlNodeList&, const NodeRelocation& moved) {
    ++calls;
    movedFirst = moved.find(oldFirst);
    EXPECT_EQ(moved.moved.size(), 8192u);
  });
  ASSERT_NE(scanner->appendNewNode(list, FREETEXT, "y"), nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(movedFirst, list->first);
  EXPECT_EQ(list->pool->totalItems(), 16384u);
  EXPECT_EQ(list->pool->chunkCount(), 1);
  EXPECT_STREQ(list->last->text, "y");
  scanner->freeNodeList(list);

  // A fixed-size scanner does not grow.
  auto fixed = newSgmlScanner(SgmlScanner::kFixedSize);
  SgmlNodeList* small = fixed->newNodeList(4);
  for (int i = 0; i < 4; ++i) ASSERT_NE(fixed->appendNewNode(small, FREETEXT, "x"), nullptr);
  // Appending, reserving and growing each fail with a key of their own, so the error text shows
  // which request for room was refused.
  EXPECT_EQ(fixed->appendNewNode(small, FREETEXT, "x"), nullptr);
  EXPECT_NE(std::string(fixed->errorText()).find("sgmlscanner/29"), std::string::npos);
  EXPECT_EQ(fixed->reserveNodes(small, 1), 0);
  EXPECT_NE(std::string(fixed->errorText()).find("sgmlscanner/19"), std::string::npos);
  EXPECT_EQ(fixed->growNodeList(small, 2), 0);
  EXPECT_NE(std::string(fixed->errorText()).find("sgmlscanner/16"), std::string::npos);
  fixed->freeNodeList(small);
}

TEST(SgmlNodeList, ScanningALargeDocumentGrowsTheList) {
  std::string doc;
  // A row becomes three nodes, start tag, text and end tag, so 20000 rows need 60000 nodes in a
  // list created for 100.
  for (int i = 0; i < 20000; ++i) doc += "<P>row " + std::to_string(i) + "</P>";
  auto s = std::make_unique<test::Scanned>();
  // The fixture frees only the list it holds at the end, so the default one must be freed before
  // it is replaced.
  s->scanner->freeNodeList(s->list);
  s->list = s->scanner->newNodeList(100);
  s->input = doc;
  ASSERT_EQ(s->scanner->registerInput(s->input.data(), s->input.size()), 1);
  ASSERT_EQ(s->scanner->scanToList(s->list), 1);
  ASSERT_EQ(s->scanner->optimize(s->list), 1);
  EXPECT_EQ(written(*s->scanner, s->list), doc);
}

TEST(SgmlNodeList, BuildersMakeTagsThatPrint) {
  auto scanner = newSgmlScanner(0);
  SgmlNodeList* list = scanner->newNodeList(0);
  // Covers the ways a value prints: one with double quotes inside gets single quotes, an empty one
  // prints as a pair of quotes, and a null one leaves the bare attribute name.
  scanner->addTag(list, "seif", {{"language", "EN"}, {"title", "a \"b\""}, {"empty", ""}, {"compact", nullptr}});
  scanner->appendNewNode(list, FREETEXT, "text");
  scanner->addTag(list, "/seif");
  SgmlListNode* comment = scanner->newComment(list, "made %d", 7);
  // The comment is built apart from the list; a null position inserts it at the front.
  scanner->insertNodes(list, nullptr, comment);
  EXPECT_EQ(written(*scanner, list),
            "<!--made 7--><seif language=\"EN\" title='a \"b\"' empty=\"\" compact>text</seif>");
  // A node inserted behind a tag goes after its last attribute.
  SgmlListNode* tag = list->first->next->next;
  ASSERT_STREQ(tag->text, "seif");
  scanner->appendAfterTag(list, tag, FREETEXT, "[after]");
  EXPECT_EQ(written(*scanner, list),
            "<!--made 7--><seif language=\"EN\" title='a \"b\"' empty=\"\" compact>[after]text</seif>");
  // Removing the tag takes its attributes along.
  SgmlListNode* cursor = list->first->next->next;
  // The cursor's node is removed, so the call moves the cursor on to the first node behind the
  // tag's attributes.
  ASSERT_EQ(scanner->removeTag(list, &cursor), 1);
  EXPECT_STREQ(cursor->text, "[after]");
  EXPECT_EQ(written(*scanner, list), "<!--made 7-->[after]text</seif>");
  cursor = list->first;
  // Works on the range from the cursor to the given last node and takes out both texts in it.
  EXPECT_EQ(scanner->removeKind(list, FREETEXT, &cursor, list->last), 1);
  EXPECT_EQ(written(*scanner, list), "<!--made 7--></seif>");
  // The given node is cut as well: it is the closing seif tag, and only the comment remains.
  scanner->truncate(list, list->last);
  EXPECT_EQ(written(*scanner, list), "<!--made 7-->");
  scanner->freeNodeList(list);
}

TEST(SgmlNodeList, CopyAndInsertLists) {
  auto a = scanText("<A>x</A>");
  auto b = scanText("<B>y</B>");
  ASSERT_EQ(a->scanner->insertList(a->list, b->list), 1);
  // Copied nodes land behind the end node of the target; printing shows both.
  EXPECT_EQ(written(*a->scanner, a->list), "<A>x</A><B>y</B>");
  // Copying starts at the given source node, here the text "y", and runs to the end of that list.
  // The B start tag before it is therefore not copied.
  ASSERT_EQ(a->scanner->copyNodes(a->list, b->list, a->list->first, b->list->first->next), 1);
  EXPECT_EQ(written(*a->scanner, a->list), "<A>y</B>x</A><B>y</B>");
}

TEST(SgmlNodeList, SplitAndWrapText) {
  auto s = scanText("<P>see the manual now</P>");
  SgmlListNode* cursor = s->list->first->next;
  // The offsets are half open: in "see the manual now" 4 is the "t" of "the" and 14 the blank
  // behind "manual", so ten characters are wrapped.
  ASSERT_NE(s->scanner->wrapLink(s->list, &cursor, "doc.html", 4, 14), nullptr);
  EXPECT_EQ(written(*s->scanner, s->list), "<P>see <a href=\"doc.html\">the manual</a> now</P>");
  EXPECT_STREQ(cursor->text, "the manual");
  ASSERT_NE(s->scanner->splitText(s->list, &cursor, 3), nullptr);
  EXPECT_STREQ(cursor->text, "the");
  EXPECT_STREQ(cursor->next->text, " manual");
  // The cursor's text is now "the", three characters long, so a split at 3 would leave nothing for
  // the second node.
  EXPECT_EQ(s->scanner->splitText(s->list, &cursor, 3), nullptr);
  EXPECT_NE(std::string(s->scanner->errorText()).find("sgmlscanner/33"), std::string::npos);
  // Back on the P tag, which is not a text node, so both splitting and wrapping are refused.
  cursor = s->list->first;
  EXPECT_EQ(s->scanner->splitText(s->list, &cursor, 0), nullptr);
  EXPECT_NE(std::string(s->scanner->errorText()).find("sgmlscanner/32"), std::string::npos);
  EXPECT_EQ(s->scanner->wrapLink(s->list, &cursor, "x", 0, 1), nullptr);
  EXPECT_NE(std::string(s->scanner->errorText()).find("sgmlscanner/35"), std::string::npos);
}

TEST(SgmlNodeList, ElementTexts) {
  auto s = scanText(
      "<SEIF><TITLE>Install\n  <EMPH>guide</EMPH>\tfor <![ IGNORE [<X>hidden]]>KVX</TITLE>"
      "<P>first</P><P>no end", true);
  ASSERT_EQ(s->result, 1);
  SgmlListNode* cursor = s->list->first->next;
  ASSERT_STREQ(cursor->text, "TITLE");
  // The name matches in any case and runs of white space shrink to one blank: the line feed and
  // two blanks before "guide" and the tab behind it each become one. Text of the ignored section
  // is left out.
  EXPECT_EQ(s->scanner->elementText(s->list, &cursor, "title"), "Install guide for KVX");
  // A null cursor starts the search at the head of the list; the call leaves it on the tag found.
  cursor = nullptr;
  ASSERT_NE(s->scanner->findAttribute(s->list, &cursor, "P"), nullptr);
  // Without a name: the first text after the cursor.
  EXPECT_EQ(s->scanner->elementText(s->list, &cursor, nullptr), "first");
  // No end tag: up to the end of the input.
  cursor = cursor->next->next;
  EXPECT_EQ(s->scanner->elementText(s->list, &cursor, "P"), "no end");
  auto huge = scanText("<P>" + std::string(5000, 'w') + "</P>");
  cursor = huge->list->first;
  // Longer text is cut: of 5000 characters 4095 are returned.
  EXPECT_EQ(huge->scanner->elementText(huge->list, &cursor, "P").size(), 4095u);
}

TEST(SgmlNodeList, DoctypeNames) {
  // Without a DOCTYPE the name comes from the first start tag, past the processing instruction and
  // the comment, in upper case. The version is taken out of the identifier: "R1A" is found, while
  // "Draft" gives none.
  struct Case {
    const char* input;
    int result;
    const char *name, *identifier, *version;
  } cases[] = {
      {"<?xml version=\"1.0\"?><!-- c --><seif><p>", 1, "SEIF", "", ""},
      {"<!DOCTYPE seif PUBLIC \"-//QUILLMET//DTD SEIF R1A//EN\"><SEIF>", 1, "SEIF",
       "-//QUILLMET//DTD SEIF R1A//EN", "R1A"},
      {"<!DOCTYPE gem PUBLIC \"-//QUILLMET//DTD GEM Draft\">", 1, "GEM", "-//QUILLMET//DTD GEM Draft", ""},
      {"</x>text", 0, "", "", ""},
  };
  for (const auto& c : cases) {
    auto s = scanText(c.input, true);
    // Declared inside the loop so that a name left by an earlier case cannot show up in the
    // failing one.
    std::string name, identifier, version;
    EXPECT_EQ(s->scanner->doctypeName(s->list->first, &name, &identifier, &version), c.result) << c.input;
    EXPECT_EQ(name, c.name) << c.input;
    EXPECT_EQ(identifier, c.identifier) << c.input;
    EXPECT_EQ(version, c.version) << c.input;
  }
  auto scanner = newSgmlScanner(0);
  EXPECT_EQ(scanner->doctypeName(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(std::string(scanner->errorText()).find("sgmlscanner/36"), std::string::npos);
}

}  // namespace
}  // namespace kivo::sgml
