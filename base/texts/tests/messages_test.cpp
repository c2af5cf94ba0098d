/*
 * Checks the two message catalogues and the interface text table, both by exact texts and by rules
 * that hold over whole tables. Some cases build small catalogues of their own to reach the length
 * limits. lookupMessage depends on the catalogue bound for the whole process, so tests that use it
 * either bind one first or rely on the document server's being in place. The test that binds the
 * suggestion catalogue therefore puts the other back at its end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/texts/messages.h"
#include "base/texts/uitexts.h"

namespace kivo {
namespace {

TEST(MessageCatalogue, KeyGoesBehindTheTextInAGreySpan) {
  initMessageTable();
  EXPECT_STREQ(lookupMessage(10, "kivohandler/2"),
               "Unknown action \"%s\" specified.<br><br>"
               "<span style='color:#D8D8D8'> [kivohandler/2]</span>");
  // Without a key the bare text comes back, with no empty span behind it.
  EXPECT_STREQ(lookupMessage(108, nullptr), "%s\n<br><br>");
}

TEST(MessageCatalogue, NumbersWithoutTextGiveNull) {
  // 478 and 479 lie inside the table but have no text, while 480 is the first number past its end.
  // Both kinds must give null, with a key or without.
  for (int number : {-1, 478, 479, 480, 100000}) {
    EXPECT_EQ(lookupMessage(number, "k/1"), nullptr) << number;
    EXPECT_EQ(lookupMessage(number, nullptr), nullptr) << number;
  }
  EXPECT_NE(lookupMessage(477, nullptr), nullptr);
}

// Whole texts are compared because the kind and order of their conversions bind the callers:
// number 204 takes two strings, number 9 one unsigned long.
TEST(MessageCatalogue, QuotedTextsStandAsWritten) {
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {0, "Failed to create internal object ('%s').<br><br>"},
      {9, "Failed to map %lu bytes in memory during allocation of document buffer.<br><br>"},
      {36, "Failed to map %lu bytes in memory during allocation of document buffer.<br><br>"},
      {204,
       "Could not connect to the document server. The reason could be that the system is busy "
       "reading in new libraries.<br><br>Please try again after a few minutes. If the problem "
       "persists, kindly report the issue to the IT Support team specifying the URL address you "
       "were trying to access, and this error message.<br><br>vexadaemon %s (Socket reports: "
       "%s)<br><br>"},
      {205,
       "This version of Kivo requires vexadaemon %s or newer (current version is %s). <BR>Please "
       "contact your server administrator.<br><br>"},
      {474,
       "\"%s\" is not a valid pattern for the library file name in the DB parameter.<br><br> When a "
       "library identity starts with \"//\", the wild card '*' can not be used in the DB "
       "parameter.<br><br>"},
      {118,
       "No SDI information could be found in database %s\nat server %s.\nThe database is probably "
       "produced before support\nfor the 'Compare' function was introduced.<br><br>"},
      {49, "Product \"%s\" was not found"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(documentServerCatalogue().text(c.number), c.text) << c.number;
  }
}

// Callers pass exactly the arguments of a text's conversions; a stray '%'
// would make a text read arguments nobody passed.
TEST(MessageCatalogue, EveryTextUsesOnlyTheKnownConversions) {
  // Both catalogues are walked by number, and numbers without a text are skipped.
  for (const MessageCatalogue* catalogue : {&documentServerCatalogue(), &suggestCatalogue()}) {
    for (int n = 0; n < catalogue->size(); ++n) {
      const char* t = catalogue->text(n);
      if (!t) continue;
      for (const char* p = std::strchr(t, '%'); p; p = std::strchr(p, '%')) {
        ++p;
        bool known = *p == 's' || *p == 'd' || *p == 'i' || *p == 'u' || *p == '%' ||
                     std::strncmp(p, "lu", 2) == 0;
        EXPECT_TRUE(known) << "message " << n << ": " << t;
        // Steps over the conversion itself, so the second sign of "%%" is not taken for the start
        // of a new one. "lu" takes two characters, the others one.
        p += *p == 'l' ? 2 : 1;
      }
    }
  }
}

TEST(MessageCatalogue, ResultsAreCutToTheBufferWithoutALonePercent) {
  // The catalogue keeps only the pointer from the entry, so this string must live as long as the
  // catalogue does.
  std::string longText(700, 'x');
  const MessageEntry entries[] = {{0, longText.c_str()}, {1, "abcd%s tail"}};
  MessageCatalogue catalogue(entries, 2, 639, MessageCatalogue::KeyStyle::GreySpan, false);
  std::string out;
  ASSERT_TRUE(catalogue.lookup(0, nullptr, out));
  EXPECT_EQ(out.size(), 639u);
  ASSERT_TRUE(catalogue.lookup(0, "mod/1", out));
  // The size is the same as without a key: the 700 letters are cut further to make room for the
  // span.
  EXPECT_EQ(out.size(), 639u);
  EXPECT_TRUE(out.ends_with("<span style='color:#D8D8D8'> [mod/1]</span>"));

  MessageCatalogue tiny(entries, 2, 5, MessageCatalogue::KeyStyle::Plain, false);
  // Five bytes of "abcd%s tail" would be "abcd%". The lone sign is dropped, so the result has four
  // bytes.
  ASSERT_TRUE(tiny.lookup(1, nullptr, out));
  EXPECT_EQ(out, "abcd");
}

// The result serves as a printf format, where "%n" from a key would be taken as a conversion that
// expects a pointer. Doubling the sign makes it print as plain text.
TEST(MessageCatalogue, APercentInTheKeyStaysLiteral) {
  const MessageEntry entries[] = {{0, "Failed %s."}};
  MessageCatalogue catalogue(entries, 1, 639, MessageCatalogue::KeyStyle::Plain, false);
  std::string out;
  ASSERT_TRUE(catalogue.lookup(0, "mod/%n", out));
  EXPECT_EQ(out, "Failed %s. [mod/%%n]");
}

TEST(SuggestCatalogue, PlainKeyAndOwnNumbers) {
  EXPECT_STREQ(lookupSuggestMessage(3, "kivoserv/4"), "CgiEntry failed, %s\n.<br><br> [kivoserv/4]");
  EXPECT_STREQ(lookupSuggestMessage(6, nullptr), "Cannot handle DT type \"%s\".\n.<br><br>");
  // 59 is inside the table but has no text; 474 is the first number past its end.
  EXPECT_EQ(lookupSuggestMessage(59, nullptr), nullptr);
  EXPECT_EQ(lookupSuggestMessage(474, nullptr), nullptr);
}

// Code shared by both servers reports with the document server's number and
// the key; the suggestion server's catalogue finds its own entry by the key.
TEST(SuggestCatalogue, SharedCodeFindsTheSameTextByKey) {
  // Each row gives the document server's number, the key that shared code reports, and the
  // suggestion server's number for the same text.
  const struct {
    int documentServerNumber;
    const char* key;
    int suggestNumber;
  } shared[] = {
      {104, "kivoserv/4", 3},      {201, "cgihandler/3", 8},    {204, "cgihandler/6", 11},
      {205, "cgihandler/7", 12},   {211, "cgihandler/15.5", 15}, {232, "cgihandler/30", 21},
      {234, "cgihandler/31", 22},  {374, "uzclient/6", 29},     {379, "uzclient/11", 34},
      {380, "uzsession/1", 35},    {384, "uzsession/5", 39},    {411, "uzsession/33", 44},
      {415, "uzsession/26", 48},   {418, "uzsession/29", 51},   {457, "uzsession/66", 58},
  };
  initMessageTable(suggestCatalogue());
  for (const auto& s : shared) {
    // Equal texts mean equal conversions, so shared code can pass the same arguments whichever
    // catalogue is bound.
    EXPECT_STREQ(suggestCatalogue().text(s.suggestNumber),
                 documentServerCatalogue().text(s.documentServerNumber))
        << s.key;
    std::string expected = std::string(suggestCatalogue().text(s.suggestNumber)) + " [" + s.key + "]";
    // The document server's number goes in, as shared code would pass it. With 104 and
    // "kivoserv/4" the key leads to entry 3, and 104 itself is ignored.
    const char* got = lookupMessage(s.documentServerNumber, s.key);
    ASSERT_NE(got, nullptr) << s.key;
    EXPECT_EQ(got, expected);
  }
  // A key the suggestion server never reports finds nothing rather than a
  // text of another number with other conversions.
  EXPECT_EQ(lookupMessage(398, "uzsession/19"), nullptr);
  // Binds the document server's catalogue again, for the check below and for tests that run later
  // in this process. The same call now succeeds, which shows that the null above came from the
  // unknown key.
  initMessageTable();
  EXPECT_NE(lookupMessage(398, "uzsession/19"), nullptr);
}

TEST(UiTexts, TableByNumber) {
  initUiTextTable(true);  // returns: the boundary mark is in place
  EXPECT_STREQ(lookupUiText(2), "KIVO Error Message");
  EXPECT_STREQ(lookupUiText(104), "Status: 204 No response\n\n");
  // From 107 to 125 there are nineteen numbers, just enough for seven days and twelve months, so
  // checking both ends would show a name too many or too few.
  EXPECT_STREQ(lookupUiText(107), "Sun");
  EXPECT_STREQ(lookupUiText(125), "Dec");
  EXPECT_STREQ(lookupUiText(161), "Sort in progress, please wait");
  EXPECT_EQ(lookupUiText(155)[0], '!');
  // 162 is the number of texts, so it is the first number out of range.
  EXPECT_EQ(lookupUiText(162), nullptr);
  EXPECT_EQ(lookupUiText(-1), nullptr);
}

}  // namespace
}  // namespace kivo
