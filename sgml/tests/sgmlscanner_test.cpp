// The token state machine, seen through the node lists it fills.
#include <gtest/gtest.h>

#include <string>

#include "sgml/tests/sgmltestutil.h"

namespace kivo::sgml {
namespace {

using test::describe;
using test::scanText;

// Checks how the scanner cuts markup into tokens, mostly by scanning a text into a node list and
// comparing its description. Two tables drive this, one of inputs with the nodes they must give
// and one of inputs that exceed a limit and must fail with a certain message key. The remaining
// tests cover a comment that is cut, missing input, pulling tokens one at a time while watching
// the bracket depth, and parameter entities. The scanner borrows its input, so the string must
// outlive the scanning.
struct TokenCase {
  const char* name;
  std::string input;
  std::string nodes;
};

// Leaves the tag open so that the caller can choose its end: for n = 2 and "x" the result is x
// with a1 and a2 set to "v" and no closing bracket.
std::string attributes(int n, const char* tag) {
  std::string s = std::string("<") + tag;
  for (int i = 1; i <= n; ++i) s += " a" + std::to_string(i) + "=\"v\"";
  return s;
}

TEST(SgmlScanner, TokenStreams) {
  // 31 characters is the longest name accepted; the limit cases below use 32 and fail.
  const std::string name31(31, 'T'), attr31(31, 'a');
  // Some rows need a second look. In the NET case the slash behind the name ends the start tag,
  // and the next slash yields an end tag node that is not in the input. A slash ending a tag
  // without attributes also adds an end tag node, marked "e"; behind an attribute it only sets the
  // "/" mark on the last value. The processing instruction is given 17 attributes and keeps 15
  // without failing, whereas an ordinary tag fails at its 16th.
  const TokenCase cases[] = {
      {"less-than before a blank is text", "a < b<P>", "TEXT:a < b | TAG:P> | END"},
      {"less-than at the very end is text", "a<", "TEXT:a< | END"},
      {"empty tag after P repeats P", "<P>x<>y", "TAG:P> | TEXT:x | TAG:P> | TEXT:y | END"},
      {"empty tag after an end tag stays empty", "</P><>y", "TAG:/P> | TAG:> | TEXT:y | END"},
      {"NET closes at the next slash", "<B/bold/ rest", "TAG:B> | TEXT:bold | TAG:/B> | TEXT: rest | END"},
      {"name and /> is an empty tag", "<br/>x", "TAG:br>/ | TAG:/br>e | TEXT:x | END"},
      {"attributes and a blank before />", "<img src=\"i.gif\" />",
       "TAG:img | ATTR:src | VAL:i.gif\">/ | END"},
      {"unquoted and single-quoted values", "<a b=c d='e'>", "TAG:a | ATTR:b | VAL:c | ATTR:d | VAL:e'> | END"},
      {"bare attribute", "<dl compact>", "TAG:dl | ATTR:compact> | END"},
      {"31-character names pass", "<" + name31 + " " + attr31 + "=x>",
       "TAG:" + name31 + " | ATTR:" + attr31 + " | VAL:x> | END"},
      {"tab dropped and line feed a blank in a quoted value", "<a b=\"x\ty\nz\">", "TAG:a | ATTR:b | VAL:xy z\"> | END"},
      {"y with diaeresis is a character", "a\xff" "b<p>c\xff", "TEXT:a\xff" "b | TAG:p> | TEXT:c\xff | END"},
      {"carriage returns leave text", "a\r\nb", "TEXT:a\nb | END"},
      {"comment", "<!-- hi -->x", "TAG:!-- | COM: hi > | TEXT:x | END"},
      {"processing instruction", "<?xml version=\"1.0\"?>", "TAG:?xml | ATTR:version | VAL:1.0\"> | END"},
      {"16 attributes in a processing instruction", attributes(17, "?pi") + "?>x",
       "TAG:?pi | ATTR:a1 | VAL:v\" | ATTR:a2 | VAL:v\" | ATTR:a3 | VAL:v\" | ATTR:a4 | VAL:v\" | ATTR:a5 | VAL:v\" | "
       "ATTR:a6 | VAL:v\" | ATTR:a7 | VAL:v\" | ATTR:a8 | VAL:v\" | ATTR:a9 | VAL:v\" | ATTR:a10 | VAL:v\" | "
       "ATTR:a11 | VAL:v\" | ATTR:a12 | VAL:v\" | ATTR:a13 | VAL:v\" | ATTR:a14 | VAL:v\" | ATTR:a15 | VAL:v\"> | "
       "TEXT:x | END"},
      {"ASIS keeps markup as text, its end tag in any case", "<ASIS>a<b>c</asis>d",
       "TAG:ASIS> | TEXT:a<b>c | TAG:/asis> | TEXT:d | END"},
      {"PREFORM of XSEIF keeps only its inner tags",
       "<!DOCTYPE XSEIF PUBLIC \"-//QUILLMET//DTD XSEIF R2A//EN\"><PREFORM>a<emph>b</emph><x>c</PREFORM>d",
       "TAG:!DOCTYPE | DECL:XSEIF | TYPE:PUBLIC | ID:-//QUILLMET//DTD XSEIF R2A//EN\"> | TAG:PREFORM> | TEXT:a | "
       "TAG:emph> | TEXT:b | TAG:/emph> | TEXT:<x>c | TAG:/PREFORM> | TEXT:d | END"},
      {"PREFORM of SEIF is scanned",
       "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF R1A//EN\"><PREFORM>a<x>c</PREFORM>",
       "TAG:!DOCTYPE | DECL:SEIF | TYPE:PUBLIC | ID:-//QUILLMET//DTD SEIF R1A//EN\"> | TAG:PREFORM> | TEXT:a | "
       "TAG:x> | TEXT:c | TAG:/PREFORM> | END"},
      {"CDATA section", "<![CDATA[a<b>]x]]>c",
       "TAG:![ | DECL:CDATA | TYPE:@2 | TEXT:a<b>]x@1 | STEP> | TEXT:c | END"},
      {"internal subset", "<!DOCTYPE A SYSTEM \"a.dtd\" [<!ELEMENT A - - ANY>]><A>",
       "TAG:!DOCTYPE | DECL:A | TYPE:SYSTEM | ID:a.dtd\" | STEP@1 | TAG:!ELEMENT@1 | DECL:A@1 | TYPE:-@1 | ID:-@1 | "
       "ID:ANY@1> | TEXT:> | TAG:A> | END"},
      {"declaration ended at once", "<!DOCTYPE html><p>", "TAG:!DOCTYPE | DECL:html> | TAG:p> | END"},
  };
  for (const auto& c : cases) {
    // Scanned without optimizing, so the expected strings show the nodes just as scanToList stores
    // them.
    auto s = scanText(c.input);
    EXPECT_EQ(s->result, 1) << c.name << ": " << s->scanner->errorText();
    EXPECT_EQ(describe(s->list), c.nodes) << c.name;
  }
}

struct LimitCase {
  const char* name;
  std::string input;
  const char* key;
};

TEST(SgmlScanner, LimitsFailWithTheirMessage) {
  const LimitCase cases[] = {
      {"32-character tag name", "<" + std::string(32, 'T') + ">", "sgmlscanner/4"},
      {"32-character attribute name", "<a " + std::string(32, 'a') + "=x>", "sgmlscanner/6"},
      {"16th attribute of a tag", attributes(16, "x") + ">", "sgmlscanner/5"},
      {"quoted value of 1024 characters", "<a b=\"" + std::string(1024, 'v') + "\">", "sgmlscanner/7"},
      {"unquoted value of 1024 characters", "<a b=" + std::string(1024, 'v') + ">", "sgmlscanner/8"},
      {"declaration name of 1024 characters", "<!X " + std::string(1024, 'n') + ">", "sgmlscanner/10"},
      {"quoted third parameter of 1024 characters", "<!X a b \"" + std::string(1024, 'n') + "\">",
       "sgmlscanner/13"},
  };
  for (const auto& c : cases) {
    auto s = scanText(c.input);
    EXPECT_EQ(s->result, 0) << c.name;
    // Only the key is searched for, so the wording around it can change without breaking the test.
    EXPECT_NE(std::string(s->scanner->errorText()).find(c.key), std::string::npos) << c.name << ": "
                                                                                   << s->scanner->errorText();
    // A failed scan leaves no nodes behind.
    EXPECT_EQ(s->list->first, nullptr) << c.name;
  }
}

TEST(SgmlScanner, LongCommentIsCutAndScanningGoesOn) {
  auto s = scanText("<!--" + std::string(4000, 'c') + "-->after");
  ASSERT_EQ(s->result, 1);
  // The error text is set although the scan succeeded, so a caller has to go by the result and not
  // by the presence of a message. Of the 4000 characters 3071 are kept, and the text behind the
  // comment is still scanned.
  EXPECT_NE(std::string(s->scanner->errorText()).find("sgmlscanner/3"), std::string::npos);
  EXPECT_EQ(describe(s->list), "TAG:!-- | COM:" + std::string(3071, 'c') + "> | TEXT:after | END");
}

TEST(SgmlScanner, EmptyInput) {
  auto scanner = newSgmlScanner(0);
  // Empty input is refused on registration, yet scanning with nothing registered succeeds below.
  EXPECT_EQ(scanner->registerInput("", 0), 0);
  EXPECT_NE(std::string(scanner->errorText()).find("sgmlscanner/1"), std::string::npos);
  // Without input the list holds the end node only.
  SgmlNodeList* list = scanner->newNodeList(0);
  ASSERT_EQ(scanner->scanToList(list), 1);
  EXPECT_EQ(describe(list), "END");
  scanner->freeNodeList(list);
  EXPECT_EQ(scanner->mapInput("/nonexistent/x.sgml"), 0);
  EXPECT_NE(std::string(scanner->errorText()).find("sgmlscanner/2"), std::string::npos);
}

TEST(SgmlScanner, PullTokensWithDepth) {
  auto scanner = newSgmlScanner(0);
  // Kept in a named string because the scanner reads from this buffer until the last scan call.
  const std::string input = "<![ IGNORE [x]]>";
  ASSERT_EQ(scanner->registerInput(input.data(), input.size()), 1);
  EXPECT_EQ(scanner->scan(), FREETEXT);
  // Pulling tokens reports the empty text in front of the first tag; scanToList leaves such texts
  // out of its lists.
  EXPECT_EQ(scanner->text(), "");
  EXPECT_EQ(scanner->scan(), TAGNAME);
  EXPECT_EQ(scanner->tagName(), "![");
  EXPECT_EQ(scanner->scan(), DECLNAME);
  EXPECT_EQ(scanner->parameter(1), "IGNORE");
  EXPECT_EQ(scanner->scan(), DECLTYPENAME);
  // Both opening brackets have been read, the one of the section start and the one behind IGNORE,
  // hence 2.
  EXPECT_EQ(scanner->depth(), 2);
  EXPECT_EQ(scanner->scan(), FREETEXT);
  EXPECT_EQ(scanner->text(), "x");
  // The text ends at the first closing bracket, which is already counted when the token is
  // returned. The second one brings the depth to 0.
  EXPECT_EQ(scanner->depth(), 1);
  EXPECT_EQ(scanner->scan(), TAGATTRSCANNAME);
  EXPECT_EQ(scanner->depth(), 0);
  // The end of the section comes as one more token of the same kind, told apart by its TAGEND
  // flag.
  EXPECT_EQ(scanner->scan(), TAGATTRSCANNAME);
  EXPECT_TRUE(scanner->flags() & TAGEND);
  EXPECT_EQ(scanner->scan(), FREETEXT);
  EXPECT_EQ(scanner->scan(), ENDOFINPUT);
  // Asking again after the end gives the end again, so a loop that calls once too often does no
  // harm.
  EXPECT_EQ(scanner->scan(), ENDOFINPUT);
}

TEST(SgmlScanner, ParameterEntityDeclaredAndExpanded) {
  // Declares ver in the internal subset and uses it in a quoted value. The undeclared nope must
  // stay in the text as written, not fail or vanish.
  auto s = scanText("<!DOCTYPE SEIF PUBLIC \"-//X//EN\" [<!ENTITY % ver \"R1A\">]><SEIF v=\"%ver;\" w=\"%nope;\">");
  ASSERT_EQ(s->result, 1) << s->scanner->errorText();
  // Must not be used after releaseInput below, which drops this entity.
  const auto* entity = s->scanner->findParameterEntity("ver");
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->value, "R1A");
  SgmlListNode* cursor = nullptr;
  // Tag and attribute names are matched in any case: "seif" and "V" find SEIF and v.
  EXPECT_STREQ(s->scanner->findTagAttribute(s->list, &cursor, "seif", "V"), "R1A");
  cursor = nullptr;
  EXPECT_STREQ(s->scanner->findTagAttribute(s->list, &cursor, "SEIF", "w"), "%nope;");
  // The keyword of a marked section may come from an entity.
  auto cdata = scanText("<!ENTITY % k \"CDATA\"><![ %k; [<a>]]>");
  ASSERT_EQ(cdata->result, 1);
  // The a tag stays plain text only if the entity was expanded to CDATA before the kind of section
  // was decided. It stands at depth 1 because the section's first closing bracket has been
  // counted.
  EXPECT_NE(describe(cdata->list).find("TEXT:<a>@1"), std::string::npos) << describe(cdata->list);
  // Entities go with the input, kept ones stay.
  s->scanner->addParameterEntity("kept", "'v w'", SgmlScanner::kKeepEntity);
  EXPECT_EQ(s->scanner->findParameterEntity("kept")->value, "v w");
  s->scanner->releaseInput();
  EXPECT_EQ(s->scanner->findParameterEntity("ver"), nullptr);
  EXPECT_NE(s->scanner->findParameterEntity("kept"), nullptr);
}

}  // namespace
}  // namespace kivo::sgml
