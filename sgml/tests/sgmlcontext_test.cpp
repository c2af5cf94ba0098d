// The context rules of the SEIF table, one tag sequence per case.
#include <gtest/gtest.h>

#include <string>

#include "sgml/sgmlcontext.h"
#include "sgml/tests/sgmltestutil.h"

namespace kivo::sgml {
namespace {

// Runs tag sequences through a SEIF context and checks the open-element stack and the error text
// they leave. The helper scans the markup, sets the DTD map on a new context and hands over the
// tag nodes in document order until one is refused; the two tests on content rules and long lists
// compare the Outcome it returns. The last test drives a context by hand, because lookups,
// handlers and closing an already empty stack cannot be expressed as a tag sequence.
struct Outcome {
  int result = 1;
  std::string stack, error;
};

// Feeds every start and end tag of the markup to a fresh SEIF context; stops
// at the first failure.
Outcome feed(const std::string& markup) {
  auto scanned = test::scanText(markup, true);
  auto context = newSgmlContext();
  EXPECT_EQ(context->setDtdMap(DOCTYPE_SEIF, "SEIF"), 1);
  Outcome run;
  for (SgmlListNode* n = scanned->list->first; n && run.result; n = n->next) {
    // Attribute nodes are skipped, yet they count: LANGUAGE with a CODE attribute does not stay
    // open, without one it does. The context must therefore get the tag node still linked to its
    // attributes.
    if (n->kind != TAGNAME || !n->text) continue;
    run.result = n->text[0] == '/' ? context->endTag(n) : context->startTag(n);
  }
  // Read after a failure too, because failures differ: an unknown start tag leaves P, BODY and
  // SEIF open, while a misplaced end tag ends with an empty stack.
  run.stack = context->formatStack();
  run.error = context->errorText();
  return run;
}

TEST(SgmlContext, ContentRules) {
  const struct {
    const char* markup;
    int result;
    const char* stack;
    const char* error;  // a part of the error text, "" for none
  } cases[] = {
      {"<SEIF><BODY><P><P>", 1, "<P>, <BODY>, <SEIF>", ""},
      {"<SEIF><BODY><LIST><LIST-ITEM><LIST-ITEM>", 1, "<LIST-ITEM>, <LIST>, <BODY>, <SEIF>", ""},
      {"<SEIF><BODY><TABLE><TGROUP><TBODY><ROW><ENTRY><ROW>", 1,
       "<ROW>, <TBODY>, <TGROUP>, <TABLE>, <BODY>, <SEIF>", ""},
      {"<SEIF><BODY><P><GRAPHICS>", 1, "<P>, <BODY>, <SEIF>", ""},
      {"<SEIF><META-DATA><DOC-ID><LANGUAGE CODE=\"EN\">", 1, "<DOC-ID>, <META-DATA>, <SEIF>", ""},
      {"<SEIF><META-DATA><DOC-ID><LANGUAGE>", 1, "<LANGUAGE>, <DOC-ID>, <META-DATA>, <SEIF>", ""},
      {"<SEIF><BODY><P><FORMULA><F><XYZ></XYZ>", 1, "<F>, <FORMULA>, <P>, <BODY>, <SEIF>", ""},
      {"<SEIF><BODY><P><XYZ>", 0, "<P>, <BODY>, <SEIF>", "Tag not in DTD 'XYZ'"},
      {"<SEIF><BODY><CHL1><CHL2><P></CHL2>", 1, "<CHL1>, <BODY>, <SEIF>", ""},
      {"<SEIF><BODY><CHL1><P></CHL3>", 0, "[empty]",
       "Illegal element '/CHL3' in context: P, CHL1, BODY, SEIF."},
      {"<SEIF><DOC>", 0, "[empty]", "Element 'DOC' not allowed in context: SEIF."},
      {"<SEIF></SEIF><DOC>", 1, "<DOC>", ""},
      {"<SEIF><BODY><P></>", 1, "<BODY>, <SEIF>", ""},
      {"</P>", 0, "[empty]", "scontext/4"},
      {"<SEIF></XYZ>", 0, "<SEIF>", "Unrecognized end tag '/XYZ'"},
  };
  for (const auto& c : cases) {
    Outcome run = feed(c.markup);
    EXPECT_EQ(run.result, c.result) << c.markup << ": " << run.error;
    EXPECT_EQ(run.stack, c.stack) << c.markup;
    // An empty expectation skips the comparison; it does not demand an empty error text.
    if (*c.error) {
      EXPECT_NE(run.error.find(c.error), std::string::npos) << c.markup << ": " << run.error;
    }
  }
}

TEST(SgmlContext, LongListsOfClosedElementsEndInDots) {
  std::string markup = "<SEIF><BODY>";
  // One pair adds "LIST-ITEM, LIST, " or 17 characters, so 250 pairs need 4250, far over the 511
  // the message may have.
  for (int i = 0; i < 250; ++i) markup += "<LIST><LIST-ITEM>";
  markup += "</CHL3>";
  Outcome run = feed(markup);
  EXPECT_EQ(run.result, 0);
  EXPECT_LE(run.error.size(), 511u);
  EXPECT_NE(run.error.find("Illegal element '/CHL3' in context: LIST-ITEM, LIST, "), std::string::npos) << run.error;
  EXPECT_NE(run.error.find("..."), std::string::npos);
}

TEST(SgmlContext, LookupsAndHandlers) {
  auto scanned = test::scanText("<SEIF><BODY><P>");
  auto context = newSgmlContext();
  ASSERT_EQ(context->setDtdMap(DOCTYPE_SEIF, "SEIF"), 1);
  // Null is returned both here, with nothing open, and further down for a name not in the DTD;
  // only the error text tells them apart.
  EXPECT_EQ(context->findOpenElement("P"), nullptr);
  EXPECT_NE(std::string(context->errorText()).find("scontext/10"), std::string::npos);
  int starts = 0, ends = 0;
  // The comma operator counts the call and then returns 1.
  context->setHandlers([](StackEntry*, void* n) { return ++*static_cast<int*>(n), 1; }, &starts,
                       [](StackEntry*, void* n) { return ++*static_cast<int*>(n), 1; }, &ends);
  for (SgmlListNode* n = scanned->list->first; n; n = n->next)
    if (n->kind == TAGNAME) {
      ASSERT_EQ(context->startTag(n), 1);
    }
  EXPECT_EQ(starts, 3);
  // 5 is the table index of P, the innermost element; formatting the same number below gives its
  // name.
  EXPECT_EQ(context->currentIndex(), 5);
  EXPECT_EQ(context->countOpen("BODY"), 1);
  EXPECT_EQ(context->findOpenElement("SEIF"), context->top()->parent->parent);
  EXPECT_EQ(context->findOpenElement("XYZ"), nullptr);
  EXPECT_NE(std::string(context->errorText()).find("Unknown tag in DTD 'XYZ'"), std::string::npos);
  const int list[] = {5, 999};
  EXPECT_EQ(context->formatIndexList(list, 2), "P, [invalid]");
  EXPECT_EQ(context->closeAll(), 1);
  EXPECT_EQ(ends, 3);
  EXPECT_EQ(context->pop(), 0);
  EXPECT_NE(std::string(context->errorText()).find("scontext/8"), std::string::npos);
  EXPECT_EQ(context->setDtdMap(3, "SEIF"), 0);
  EXPECT_NE(std::string(context->errorText()).find("scontext/1"), std::string::npos);
}

}  // namespace
}  // namespace kivo::sgml
