/*
 * Checks the escaping of text for URLs, HTML, scripts, formats and headers, and the readers that
 * pick values out of pages, cookies, labels and reference lists. Most tests run a table of inputs
 * through one function and compare exact bytes. Where two functions must agree, such as encoding
 * with decoding or one meta name with the whole set, the same input goes through both. Output
 * arguments are often preset or reset first, so that a value left untouched can be told from one
 * that was written.
 */
#include "base/util/urltext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kivo {
namespace {

// Prints a text the way callers of the table heads do: as a format.
std::string printedAsFormat(const std::string& format) {
  char buffer[4096];
  // The spare argument shows up a "%s" that was not doubled: it would print "unused" in place of
  // the title.
  std::snprintf(buffer, sizeof buffer, format.c_str(), "unused");
  return buffer;
}

TEST(UrlEncodeDecode, ThreeModesOnOneTable) {
  // The last column is the decoding of the input itself, not of the two encoded texts: "1+1%"
  // decodes to "1 1%". The two encodings differ in '&' and '+', which stay in a query but become
  // %26 and %2B in a value, where they would read as a separator and a blank.
  const struct {
    const char* in;
    const char* query;  // mode 0
    const char* value;  // mode 1
    const char* decoded;  // mode 2
  } cases[] = {
      {"a b&\xE9", "a+b&%E9", "a+b%26%E9", "a b&\xE9"},
      {"x=1;y/z#?", "x%3D1%3By%2Fz%23%3F", "x%3D1%3By%2Fz%23%3F", "x=1;y/z#?"},
      {"1+1%", "1+1%25", "1%2B1%25", "1 1%"},
      {"<\"\\^~>", "%3C%22%5C%5E%7E%3E", "%3C%22%5C%5E%7E%3E", "<\"\\^~>"},
      {"tab\tdel\x7F", "tab%09del\x7F", "tab%09del\x7F", "tab\tdel\x7F"},
      {"%41%4a%4A", "%2541%254a%254A", "%2541%254a%254A", "AJJ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urlEncodeDecode(kUrlEncode, c.in), c.query) << c.in;
    EXPECT_EQ(urlEncodeDecode(kUrlEncodeValue, c.in), c.value) << c.in;
    EXPECT_EQ(urlEncodeDecode(kUrlDecode, c.in), c.decoded) << c.in;
  }
  // A mode other than the three gives an empty text.
  EXPECT_EQ(urlEncodeDecode(3, "abc"), "");
}

TEST(UrlEncodeDecode, LimitsAndBrokenEscapes) {
  // An escape begun below the limit is written whole.
  EXPECT_EQ(urlEncodeDecode(kUrlEncode, "ab\xE9\xE9", 3), "ab%E9");
  // When decoding, the limit counts the characters written, not those read: "ab%41cd+e" at 4 gives
  // "abAc", with the three characters of %41 counted as one.
  EXPECT_EQ(urlEncodeDecode(kUrlDecode, "abcdef", 4), "abcd");
  EXPECT_EQ(urlEncodeDecode(kUrlDecode, "ab%41cd+e", 4), "abAc");
  EXPECT_EQ(urlEncodeDecode(kUrlDecode, "a+%41+bc", 5), "a A b");
  // A '%' without two hex digits behind it is kept, never read past the end.
  EXPECT_EQ(urlDecode("50%"), "50%");
  EXPECT_EQ(urlDecode("%4"), "%4");
  EXPECT_EQ(urlDecode("%zz1"), "%zz1");
}

TEST(ContextEscaping, EachContext) {
  // Both kinds of quote are escaped, so the result also fits inside an attribute quoted either
  // way.
  EXPECT_EQ(escapeHtml("<a href='x'>\"&\"</a>"),
            "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;");
  EXPECT_EQ(escapeAttribute("a\"b"), "a&quot;b");
  // Angle brackets and ampersands become \x escapes, so no closing script tag can appear in the
  // page, while the script still sees the same characters.
  EXPECT_EQ(escapeScriptString("it's \"x\"\\\n</script>&"),
            "it\\'s \\\"x\\\"\\\\\\n\\x3C/script\\x3E\\x26");
  EXPECT_EQ(escapeScriptString("caf\xE9\x01"), "caf\xE9\\x01");
  // A blank becomes %20 here, not '+', and '~' stays as it is, unlike in urlEncodeDecode, which
  // writes %7E.
  EXPECT_EQ(encodeUrlComponent("a b&c=d/\xE9~-_."), "a%20b%26c%3Dd%2F%E9~-_.");
  EXPECT_EQ(escapePercent("100% [AB 1]"), "100%% [AB 1]");
}

TEST(ContextEscaping, UrlComponentRoundTripsEveryByte) {
  std::string all;
  // The counter is an int because an unsigned char would wrap before reaching 256. The zero byte
  // is left out of the round trip.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  std::string encoded = encodeUrlComponent(all);
  // '+' must not come through bare, because urlDecode would turn it into a blank.
  EXPECT_EQ(encoded.find_first_of("&=+?#/ \"'<>"), std::string::npos);
  EXPECT_EQ(urlDecode(encoded), all);
}

// An ampersand counts as escaped only with the whole "amp;" behind it, in either case. Without the
// semicolon it is escaped again, so "&amp" becomes "&amp;amp".
TEST(EscapeAmpersands, OnlyBareAmpersands) {
  EXPECT_EQ(escapeAmpersands("a & b &amp; c"), "a &amp; b &amp; c");
  EXPECT_EQ(escapeAmpersands("x &AMP; y"), "x &AMP; y");
  EXPECT_EQ(escapeAmpersands("end &amp;"), "end &amp;");
  EXPECT_EQ(escapeAmpersands("end &amp"), "end &amp;amp");
  EXPECT_EQ(escapeAmpersands("&"), "&amp;");
}

TEST(ScriptTexts, EscapeForScriptCannotCloseTheScript) {
  // A line feed turns into a blank and a carriage return disappears, so the text stays on one line
  // of script.
  EXPECT_EQ(escapeForScript("a\"b'c\\d\ne\rf"), "a\\\"b\\'c\\\\d ef");
  std::string hostile = escapeForScript("x</script><script>alert(1)</SCRIPT>");
  // An HTML parser ends a script at "</script" in any case. The backslash in "<\/" breaks that up
  // and means nothing inside a script string.
  EXPECT_EQ(hostile.find("</"), std::string::npos);
  EXPECT_EQ(hostile, "x<\\/script><script>alert(1)<\\/SCRIPT>");
}

// %27 cannot end a quoted script string as a bare apostrophe would, and decoding the URL gives the
// apostrophe back.
TEST(ScriptTexts, EscapeQuotesWritesAnEscapeThatMeansAQuote) {
  std::string url = "/kivoserv?AC=LINK&FN=o'brien.html";
  std::string escaped = escapeQuotes(url);
  EXPECT_EQ(escaped, "/kivoserv?AC=LINK&FN=o%27brien.html");
  EXPECT_EQ(urlDecode(escaped), url);
}

// The text runs from the first '>' to the '<' after it, so it does not matter whether the opening
// tag is there in full.
TEST(ScriptTexts, TextBetweenTags) {
  std::string out = "unchanged";
  EXPECT_TRUE(textBetweenTags(" lang=\"en\">Release Notes</title>", out));
  EXPECT_EQ(out, "Release Notes");
  EXPECT_TRUE(textBetweenTags("<title>Whole tag</title>", out));
  EXPECT_EQ(out, "Whole tag");
  EXPECT_TRUE(textBetweenTags(">" + std::string(300, 'x') + "<", out));
  // A longer text is cut to 254 characters.
  EXPECT_EQ(out.size(), 254u);
  out = "unchanged";
  EXPECT_FALSE(textBetweenTags("no tags here", out));
  EXPECT_FALSE(textBetweenTags("only <open", out));
  // A '>' with no '<' behind it is a failure, and a failure leaves the output as it was.
  EXPECT_FALSE(textBetweenTags("close> only", out));
  EXPECT_EQ(out, "unchanged");
}

TEST(TableHeads, PrintedAsFormatTheyShowTheTitleAsItIs) {
  // The second title is made of conversions: left undoubled, they would have snprintf fetch
  // arguments that were never passed.
  for (const char* title : {"100% [AB 1]", "%s%n%x%%"}) {
    std::string table = printedAsFormat(tableHeadHtml(title));
    // The percent sign of the fixed width must be doubled in the head as well, to print as a
    // single one.
    EXPECT_NE(table.find("<table width=\"100%\" cellspacing=\"1\""), std::string::npos) << table;
    EXPECT_NE(table.find(std::string("<small>") + title + "</small>"), std::string::npos) << table;
    EXPECT_TRUE(table.ends_with("</tr></table><br />\n"));

    std::string box = printedAsFormat(boxHeadHtml(title));
    EXPECT_NE(box.find(std::string("<b>") + title + "</b>"), std::string::npos) << box;

    std::string search = printedAsFormat(searchHeadHtml(title, 3));
    EXPECT_NE(search.find("colspan=\"3\""), std::string::npos);
    EXPECT_NE(search.find(std::string("<b>") + title + "</b></td>\n"), std::string::npos) << search;
  }
}

TEST(MetaAttributes, NamedSlotsAndJapanese) {
  const char* page =
      "<head><meta name=\"DOCNO\" content=\"1/1553-ABC 123 Uja\">\n"
      "<meta name='FILTERREV' content='PA3'>\n"
      "<meta name=DATE content=2024-05-01 >\n"
      "<meta name=\"TITLE\">\n"
      "<title>x</title></head>";
  MetaAttributes slots;
  EXPECT_TRUE(parseMetaAttributes(slots, page));
  EXPECT_EQ(slots[kMetaDocNo], "1/1553-ABC 123 Uja");
  EXPECT_EQ(slots[kMetaFilterRev], "PA3");
  // A slot the page does not fill holds "&nbsp;" and not an empty text.
  EXPECT_EQ(slots[kMetaRev], "&nbsp;");  // "REV" inside FILTERREV does not count
  EXPECT_EQ(slots[kMetaDate], "2024-05-01");
  EXPECT_EQ(slots[kMetaTitle], "&nbsp;");  // no '=' before the '>'
  EXPECT_EQ(slots[1], "&nbsp;");
  EXPECT_EQ(slots[24], "&nbsp;");

  // The result turns on the language here: true for "ja", false for "en".
  EXPECT_TRUE(parseMetaAttributes(slots, "<meta name=\"LANG\" content=\"ja\">"));
  EXPECT_FALSE(parseMetaAttributes(slots, "<meta name=\"LANG\" content=\"en\">"));
  EXPECT_EQ(slots[kMetaLang], "en");
}

TEST(MetaAttributes, TheFirstPlaceANameCountsDecides) {
  MetaAttributes slots;
  // A name counts where a quote stands right before it, even outside a meta tag. In the second row
  // the quoted REV takes the next value, "ignored", and the real meta tag behind it is passed
  // over. A quoted value keeps its blanks, an unquoted one ends at the '>', and a page that breaks
  // off inside a name or value gives "&nbsp;".
  struct Case {
    const char* page;
    size_t slot;
    const char* value;
  } cases[] = {
      {"DOCNO=first <meta name=\"DOCNO\" content=\"second\">", kMetaDocNo, "second"},  // no quote before the first
      {"x=\"REV\" y='ignored' <meta name=\"REV\" content=\"A\">", kMetaRev, "ignored"},
      {"<meta name='DATE' content=2001-01-01>", kMetaDate, "2001-01-01"},
      {"<meta name=\"DOCNAME\" content=\"Pump\"><meta name=\"DOCNO\" content=\"7\">", kMetaDocName, "Pump"},
      {"<meta name=\"DOCNAME\" content=\"Pump\"><meta name=\"DOCNO\" content=\"7\">", kMetaDocNo, "7"},
      {"<meta content=\"x\" name=\"REF\">", kMetaRef, "&nbsp;"},  // a '>' before any '='
      {"text ending in =\"LANG", kMetaLang, "&nbsp;"},
      {"=LANG=", kMetaLang, "&nbsp;"},
      {"='LANG' content='a b'", kMetaLang, "a b"},
      {"=\"GENERATOR\" content=\"" , kMetaGenerator, "&nbsp;"},
  };
  for (const Case& c : cases) {
    parseMetaAttributes(slots, c.page);
    EXPECT_EQ(slots[c.slot], c.value) << c.page;
    // One name alone reads the same value.
    EXPECT_EQ(metaAttribute(c.page, static_cast<MetaSlot>(c.slot)), c.value) << c.page;
  }
}

TEST(Cookies, WholeNamesOnly) {
  // The blank after a semicolon may be missing, as before showContext.
  const char* cookies = "xid=1; id=2;showContext=0; empty=";
  EXPECT_EQ(cookieValueFrom(cookies, "id"), "2");
  EXPECT_EQ(cookieValueFrom(cookies, "xid"), "1");
  EXPECT_EQ(cookieValueFrom(cookies, "showContext"), "0");
  // A cookie without a value is found and empty, which differs from nullopt for a cookie that is
  // not there.
  EXPECT_EQ(cookieValueFrom(cookies, "empty"), "");
  EXPECT_EQ(cookieValueFrom(cookies, "i"), std::nullopt);
  EXPECT_EQ(cookieValueFrom(cookies, "Context"), std::nullopt);
  EXPECT_EQ(cookieValueFrom("", "id"), std::nullopt);
}

TEST(Cookies, CategoryItems) {
  std::optional<std::string> category, defaultText;
  // The category runs from "CAT:=" to the comma, and the default from there to "STA:".
  parseCategoryStatus("My Lib [AB 1] CAT:=release,R2STA:REL", category, defaultText);
  EXPECT_EQ(category, "release");
  EXPECT_EQ(defaultText, "R2");

  // Cleared so that the first call's results cannot pass for the second's.
  category.reset();
  defaultText.reset();
  parseCategoryStatus("CAT:=release,R2", category, defaultText);
  EXPECT_EQ(category, "release");
  // Without "STA:" behind it, the text after the comma is no default.
  EXPECT_EQ(defaultText, std::nullopt);
  category.reset();
  parseCategoryStatus("no category here", category, defaultText);
  EXPECT_EQ(category, std::nullopt);

  const char* cookies = "xrelease=9; release=R3";
  // The cookie named after the category wins over the default R2, and xrelease is not mistaken for
  // it.
  EXPECT_EQ(categoryCookieValue(cookies, "CAT:=release,R2STA:REL"), "R3");
  EXPECT_EQ(categoryCookieValue(cookies, "CAT:=other,R2STA:REL"), "R2");
  EXPECT_EQ(categoryCookieValue(cookies, "CAT:=other,R2"), std::nullopt);
  EXPECT_EQ(categoryCookieValue("", "CAT:=release,R2STA:REL"), "R2");
}

TEST(ChapterAnchors, IdentifiersForTheTreeScript) {
  // The node is "dh" and the number with its dots as underscores; the parent drops the last part,
  // or is "dfT" for a number of one part. So 5.1.2 gives dh5_1_2 under dh5_1. A part before a '-'
  // stays in the number but not in the node: 2-3.4 gives dh3_4. The last row fails for want of a
  // closing tag, yet its number, node and parent are filled in.
  const struct {
    const char* tag;
    int result;
    const char* number;
    const char* node;
    const char* parent;
    const char* title;
  } cases[] = {
      {"<a name=\"CHAPTER5\">Intro <b>duction</b></a> rest", 1, "5", "dh5", "dfT", "Intro duction"},
      {"<A NAME=chapter5.1.2>Say \"hi\"\n</A>", 1, "5.1.2", "dh5_1_2", "dh5_1", "Say \\\"hi\\\" "},
      {"<a name=CHAPTER2-3.4>x</a>", 1, "2-3.4", "dh3_4", "dh3", "x"},
      {"<a name=CHAPTER7>no end", 0, "7", "dh7", "dfT", ""},
  };
  for (const auto& c : cases) {
    ChapterAnchor a;
    EXPECT_EQ(chapterAnchor(c.tag, a), c.result) << c.tag;
    EXPECT_EQ(a.number, c.number) << c.tag;
    EXPECT_EQ(a.node, c.node) << c.tag;
    EXPECT_EQ(a.parent, c.parent) << c.tag;
    EXPECT_EQ(a.title, c.title) << c.tag;
  }
  ChapterAnchor a;
  EXPECT_EQ(chapterAnchor("<a href=\"x.html\">x</a>", a), 0);
  EXPECT_EQ(chapterAnchor("<a name=FIGURE1>x</a>", a), 0);
  // A name outside the anchor's own tag does not count.
  EXPECT_EQ(chapterAnchor("<a>x</a> name=CHAPTER1", a), 0);
}

TEST(LibraryLabels, SplitTitle) {
  // 100 characters are cut to 77 and "...", 80 in all.
  const std::string longTitle(100, 't');
  const struct {
    std::string label, title, id;
  } cases[] = {
      {"Tools & Parts [AB 1]", "Tools &amp; Parts", "AB 1"},
      {"no brackets", "", ""},
      {longTitle + " [ID]", std::string(77, 't') + "...", "ID"},
      {"[open", "", ""},
      {"a]b [CD 2]", "a]b", "CD 2"},
  };
  for (const auto& c : cases) {
    std::string title = "x", id = "x";
    // The result is 1 even for a label without brackets, where both outputs are emptied, so it
    // does not tell whether an identity was found.
    EXPECT_EQ(splitTitle(c.label, title, id), 1);
    EXPECT_EQ(title, c.title) << c.label;
    EXPECT_EQ(id, c.id) << c.label;
  }
}

TEST(LibraryLabels, References) {
  std::string identity, title;
  splitPathTitle("KVX123|R1A|Main Library", identity, title);
  EXPECT_EQ(identity, "KVX123R1A");
  EXPECT_EQ(title, "Main Library");
  splitPathTitle("KVX123|R1A|", identity, title);
  // An empty last field is replaced by a fixed text.
  EXPECT_EQ(title, "No Title");

  // Closing tags match in either case, so the list ends at the upper-case tag and the library
  // behind it is not read. A library whose title is never closed is skipped, which leaves three of
  // the four inside the list.
  const char* xml =
      "<?xml version=\"1.0\"?>\n<library-references>\n"
      "<library><prod-no>KVX 123 45</prod-no><rstate> R1A </rstate><title>First &amp; one</title></library>\n"
      "<library><title>No numbers</title></library>\n"
      "<library><prod-no>X</prod-no><rstate>R2</rstate><title>Unclosed</library>\n"
      "<library><prod-no>KVX 9</PROD-NO><rstate>R3</RSTATE><title>Upper close</TITLE></library>\n"
      "</LIBRARY-REFERENCES><library><title>after the end</title></library>";
  std::vector<std::string> refs = readLibraryReferences(xml);
  ASSERT_EQ(refs.size(), 3u);
  // Blanks go from the number and the state but stay in the title, whose "&amp;" is not decoded.
  EXPECT_EQ(refs[0], "KVX12345|R1A|First &amp; one");
  // Missing numbers leave empty fields, so the title stays behind the second bar.
  EXPECT_EQ(refs[1], "||No numbers");
  EXPECT_EQ(refs[2], "KVX9|R3|Upper close");
  EXPECT_TRUE(readLibraryReferences("<library><title>x</title></library>").empty());

  std::string many = "<library-references>";
  for (int i = 0; i < 300; ++i) many += "<library><title>t</title></library>";
  // Reading stops after 255 libraries, without an error for the rest.
  EXPECT_EQ(readLibraryReferences(many).size(), 255u);
}

TEST(HeaderValues, LineEndsAreDropped) {
  const struct {
    const char* value;
    const char* kept;
  } cases[] = {
      {"", ""},
      {"text/html", "text/html"},
      {"a\r\nSet-Cookie: x", "aSet-Cookie: x"},
      {"\n\r\n", ""},
      {"\rab\ncd\r", "abcd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stripLineEnds(c.value), c.kept) << c.value;
    std::string out = "Location: ";
    // What the output already holds must stay in front of the value.
    appendWithoutLineEnds(out, c.value);
    EXPECT_EQ(out, std::string("Location: ") + c.kept) << c.value;
  }
}

}  // namespace
}  // namespace kivo
