// Context lines: the search words of a pattern, their marking in a line of
// text, and the phrase checks with and without member text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "docserver/search/tests/searchfixture.h"
#include "tests/support/fakedaemon.h"

namespace kivo::test {
namespace {

// A word without a wildcard marks whole words only, so cable leaves cabled alone. With cabl* the
// whole of cabled is marked, not just the part that matched. Text inside tags and entities is
// never marked, as the amp case shows.
TEST(Context, Highlight) {
  const std::string open = "<span class=\"ch\">", close = "</span>";
  struct Case {
    const char* pattern;  // the context words' source
    const char* text;
    // Runs of blanks and tabs come out as one blank, and three dots close the line after any full
    // stop of the text: pump. ends in four dots.
    std::string line;
  } cases[] = {
      {"cable", "The cable is cabled", "The " + open + "cable" + close + " is cabled..."},
      {"cabl*", "The cable is cabled", "The " + open + "cable" + close + " is " + open + "cabled" + close + "..."},
      {"*able", "The cable is cabled", "The " + open + "cable" + close + " is cabled..."},
      {"pump&seal", "Seal  the\tpump.", open + "Seal" + close + " the " + open + "pump" + close + "...."},
      {"amp", "<a href=\"amp\">x</a> &amp; amp", "<a href=\"amp\">x</a> &amp; " + open + "amp" + close + "..."},
      {"cable", "x", ""},
      {"cable", "", ""},
      {"cable", "ab ", "ab..."},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, since takeContextWords also stores its words in the search
    // object.
    SearchFixture f;
    std::vector<std::string> words = f.search->takeContextWords(c.pattern, false);
    auto line = f.search->highlight(2, c.text, words);
    ASSERT_TRUE(line) << c.pattern;
    EXPECT_EQ(*line, c.line) << c.pattern << " in " << c.text;
  }
  SearchFixture f;
  // Null text gives no line at all, which differs from the empty line that empty text gives above.
  EXPECT_FALSE(f.search->highlight(2, nullptr, {}));
}

// The first ten words take 6 characters with their blank, the later ones 7. Up to word28 that
// makes 192 characters without the last blank, and word29 would end at 199, so the line is
// expected to stop at word28. With the three dots 202 is the most it can reach.
TEST(Context, HighlightShortens) {
  SearchFixture f;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
  text += "\x7F\x85\xA0~";  // dropped
  // Mode 1: at most 199 characters, ending after the last whole word.
  auto line = f.search->highlight(1, text.c_str(), {});
  ASSERT_TRUE(line);
  EXPECT_LE(line->size(), 202u);
  EXPECT_EQ(line->substr(line->size() - 9), "word28...");
  EXPECT_EQ(line->find("word29"), std::string::npos);
  // Marking shortens the same way.
  std::vector<std::string> words = f.search->takeContextWords("word5", false);
  line = f.search->highlight(2, text.c_str(), words);
  // The marking adds a tag pair to the line, yet it ends at the same word: the limit applies to
  // the text, not to the markup.
  EXPECT_EQ(line->substr(line->size() - 9), "word28...");
  EXPECT_NE(line->find("<span class=\"ch\">word5</span>"), std::string::npos);
  // A quoted full-text search keeps the text as it is, cut to 199.
  f.search->quotedFullText = 1;
  words = f.search->takeContextWords("word1 word2", true);
  ASSERT_EQ(words.size(), 1u);
  line = f.search->highlight(2, "word1 word2  word3", words);
  EXPECT_EQ(*line, "<span class=\"ch\">word1 word2</span>  word3...");
}

TEST(Context, ContextWords) {
  SearchFixture f;
  // Operators and brackets separate the words, and the fifth one is not taken. The returned words
  // have lost their wildcards, and a word with one in the middle is cut there: cab?e becomes cab.
  std::vector<std::string> words = f.search->takeContextWords("(pump*|*valve)&seal!cab?e&five", false);
  EXPECT_EQ(words, (std::vector<std::string>{"pump", "valve", "seal", "cab"}));
  // The stored words keep the wildcards in the same order as the returned ones, so an index fits
  // both lists.
  EXPECT_EQ(f.search->contextWords[0], "pump*");
  EXPECT_EQ(f.search->contextWords[1], "*valve");
  EXPECT_EQ(f.search->contextWords[3], "cab?e");
}

// An expression is made only from two or more plain words joined by single & signs. A wildcard,
// another operator, an empty side, a quote or a backslash gives none, since the result is itself
// put in quotes.
TEST(Context, PhraseExpressionsForTheDaemon) {
  struct Case {
    const char* pattern;
    const char* expression;  // empty: none, the hits are checked here
  } cases[] = {
      {"pump&valve", "\"pump valve\""},
      {"pump&valve&seal", "\"pump valve seal\""},
      {"pump-valve&seal_2", "\"pump-valve seal_2\""},
      {"pump", ""},
      {"pump&val*", ""},
      {"pump|valve", ""},
      {"pump&!valve", ""},
      {"pump&&valve", ""},
      {"pump&", ""},
      {"&pump", ""},
      {"pump&va\"lve", ""},
      {"pump&va\\lve", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::optional<std::string> e = SearchFunctions::phraseExpression(c.pattern);
    EXPECT_EQ(e.value_or(""), c.expression) << c.pattern;
  }
}

// No daemon is scripted, so these hits must be judged by file name, comment and topic list alone.
TEST(Context, PhraseChecksWithoutMemberText) {
  SearchFixture f("ST=FULLTEXT", "127.0.0.1:9");
  ASSERT_EQ(f.cgi->openSession(), 1);
  // Without topics the list stays empty instead of holding an empty entry.
  auto hit = [](int kind, const char* file, const char* comment = "", const char* topics = nullptr) {
    SearchHit h;
    h.database = "search.kvo";
    h.fileName = file;
    h.comment = comment;
    h.hitType = kind;
    if (topics) h.topicList.push_back(topics);
    return h;
  };
  // Case does not matter, but the words must be adjacent: t1 stays and t2 goes. A title or folder
  // hit is judged by its comment, a topic hit by its topics. The catchword hit goes although its
  // comment holds the phrase, and so does the hit without a file name.
  std::vector<SearchHit> hits = {
      hit(0x800, "t1.html", "TITLE: \"Network Planning Guide\""),
      hit(0x800, "t2.html", "TITLE: \"network and planning\""),
      hit(0x100, "1_1551-KVX10001Uen.A.html", ""),
      hit(0x4000, "h_1.html", "TITLE: \"S|1|Network Planning\""),
      hit(0x4000, "h_2.html", "TITLE: \"S|2|Network\""),
      hit(0x200, "topics.html", "", "Cabling|CHAPTER1|Network planning rules|CHAPTER2|"),
      hit(0x80, "card.pdf"),
      hit(0x1000, "ctw.html", "CTW: \"NETWORK PLANNING\""),
      hit(0x800, "", "Network Planning"),
  };
  ASSERT_EQ(f.search->extractContext(*f.cgi->session(), hits, "network planning"), 1);
  std::vector<std::string> kept;
  for (const SearchHit& h : hits) kept.push_back(h.fileName);
  EXPECT_EQ(kept, (std::vector<std::string>{"t1.html", "h_1.html", "topics.html"}));
  // Topics ahead of the first match are removed together with their chapter, so the list now
  // starts at the topic that holds the phrase.
  EXPECT_EQ(hits[2].topicList.front(), "Network planning rules|CHAPTER2|");

  // A slash in the typed number matches the underscore of the file name.
  std::vector<SearchHit> numbers = {hit(0x100, "1_1551-KVX10001Uen.A.html")};
  ASSERT_EQ(f.search->extractContext(*f.cgi->session(), numbers, "1/1551-KVX10001"), 1);
  EXPECT_EQ(numbers.size(), 1u);
  f.cgi->endRequest();
}

// Full-text hits checked against their members' bodies, the members read
// from the scripted daemon one after another: case, whole words, markup and
// blanks between the words, a later place after a rejected one, chapter
// headings, entities and a cut tag, a member that cannot be read; a hit the
// daemon matched stays whatever its body.
TEST(Context, PhraseChecksOfMemberBodies) {
  const struct {
    const char* body;  // the member's text; null: the daemon has no such member
    // Shown by the keyword list: one quoted phrase means the daemon matched it, separate words
    // mean the body has to be checked. A known hit stays even when its member cannot be read, but
    // then has an empty context line.
    bool known;        // the daemon matched the phrase in its index
    const char* context;  // the context line kept, null when the hit goes
  } cases[] = {
      {"<p>Read the Network Planning guide.</p>", false, "... the Network Planning guide."},
      {"<p>See subnetwork planning.</p>", false, nullptr},
      {"<p>See network plannings</p>", false, nullptr},
      {"<p>See subnetwork planning, then network planning.</p>", false, "... subnetwork planning, then network planning."},
      {"<p>See <b>network</b>\n<i>planning</i></p>", false, "... network planning"},
      {"<p>See network&nbsp;planning</p>", false, "... network planning"},
      {"<p>See NETWORK\tPLANNING</p>", false, "... NETWORK PLANNING"},
      {"<p>See network and planning</p>", false, nullptr},
      // The chapter heading the phrase stands under leads its line.
      {"<h2><span class=\"CHAPNUMBER\">3 </span><span class=\"CHAPTITLE\">Cabling</span></h2><p>Mind the network "
       "planning.</p>",
       false, "3 Cabling Mind the network planning."},
      {"<p>Cables &amp; network planning &lt;draft&gt;</p>", false, "... &amp; network planning &lt;draft&gt;"},
      {"<p>See network\n\n   planning</p><span", false, "... network planning"},
      {"network planning", false, "... planning"},
      {"<p>net</p>work planning", false, nullptr},
      {nullptr, false, nullptr},
      {nullptr, true, ""},
      {"<p>The words apart: network, then planning</p>", true, ""},
  };
  FakeDaemon d;
  d.greet();
  std::vector<SearchHit> hits;
  // Builds the hit and its RETR together, so the script expects the members in the order of the
  // list. Known hits are fetched as well.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SearchHit h;
    h.database = "search.kvo";
    h.fileName = "m" + std::to_string(i) + ".html";
    h.hitType = 0x80;
    h.keywordList.push_back(cases[i].known ? "\"NETWORK PLANNING\"" : "NETWORK");
    if (!cases[i].known) h.keywordList.push_back("PLANNING");
    hits.push_back(h);
    d.expect("RETR \"search.kvo\" \"" + h.fileName + "\"");
    if (!cases[i].body) {
      d.send("550 No member " + h.fileName + "\n");
      continue;
    }
    const std::string page = std::string("<html><body><!--@BODY-->") + cases[i].body + "</body></html>";
    // The head announces the length, and the CRC line follows the raw bytes. Both are computed
    // from the full page, markup included, so they stay right when a body in the table changes.
    d.send(vez::formatRetrHead(page.size(), "search.kvo", h.fileName, 0) + page +
           vez::formatCrcLine(vez::crc32Of(page.data(), page.size())) + "200-RETR executed.\n");
  }
  // Accented letters fold too.
  const std::string accented = "<html><body><!--@BODY--><p>See \xC9LAN vital</p></body></html>";
  // Added before the daemon starts, although it is the second extractContext call that reads it:
  // the script has to be complete by then.
  d.expect("RETR \"search.kvo\" \"accented.html\"")
      .send(vez::formatRetrHead(accented.size(), "search.kvo", "accented.html", 0) + accented +
            vez::formatCrcLine(vez::crc32Of(accented.data(), accented.size())) + "200-RETR executed.\n");
  d.waitClose();
  d.start();
  SearchFixture f("ST=FULLTEXT&SP=1", d.address());
  ASSERT_EQ(f.cgi->openSession(), 1);
  ASSERT_EQ(f.search->extractContext(*f.cgi->session(), hits, "network planning", true), 1);
  // The hits that fail are taken out of the list in place and the rest keep their order, so k
  // walks the survivors while i walks the cases.
  size_t k = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "m" + std::to_string(i) + ".html";
    if (!cases[i].context) {
      // A dropped hit must not be the next survivor. The end of the list is tested first, because
      // the last cases may leave nothing to look at.
      EXPECT_TRUE(k == hits.size() || hits[k].fileName != name) << name << " stays";
      continue;
    }
    ASSERT_LT(k, hits.size()) << name << " goes";
    EXPECT_EQ(hits[k].fileName, name);
    EXPECT_EQ(hits[k].context, cases[i].context) << name;
    ++k;
  }
  EXPECT_EQ(k, hits.size());
  SearchHit h;
  h.database = "search.kvo";
  h.fileName = "accented.html";
  h.hitType = 0x80;
  h.keywordList = {"\xC9LAN", "VITAL"};
  std::vector<SearchHit> more = {h};
  // Small and capital letters match beyond ASCII too: \xE9 in the pattern finds \xC9 in the
  // member. The context line keeps the member's own spelling.
  ASSERT_EQ(f.search->extractContext(*f.cgi->session(), more, "\xE9lan vital", true), 1);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].context, "... \xC9LAN vital");
  f.cgi->endRequest();
  f.cgi->daemonClient()->dropSessions();
  EXPECT_TRUE(d.waitDone());
  for (const std::string& failure : d.failures()) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace kivo::test
