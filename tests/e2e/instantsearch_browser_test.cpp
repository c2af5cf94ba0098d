// The instant search of an opened library in headless Chromium: a library
// of the test's own with generated metadata (thirty entries sharing a
// word, catchwords, topics, document numbers) and a vocabulary of its own,
// one whose metadata members differ in line count, and the sample manual.
// A pattern put into the toolbar's search field lists its hits in the
// document frame; no script fails on the way.
#include "tests/e2e/browsersystem.h"
#include "tests/e2e/sharedsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::test {
namespace {

const std::string kDoc = "window.frames.kivomain.frames.kivodoc";

struct Entry {
  std::string ctw, topics, title, docno;
};

// The metadata members of the entries, one line each.
void writeMetadata(RunningSystem& system, const std::string& prefix, const std::vector<Entry>& entries,
                   int extraTitleLines = 0) {
  std::string ctw, topics, titles, docnos;
  for (const Entry& e : entries) {
    ctw += e.ctw + "\n";
    topics += e.topics + "\n";
    titles += e.title + "\n";
    docnos += e.docno + "\n";
  }
  for (int i = 0; i < extraTitleLines; ++i) titles += "Stray line\n";
  writeFile(system.temp.file(prefix + "ctw.txt"), ctw);
  writeFile(system.temp.file(prefix + "topics.txt"), topics);
  writeFile(system.temp.file(prefix + "titles.txt"), titles);
  writeFile(system.temp.file(prefix + "docnos.txt"), docnos);
}

std::string manifest(const std::string& archive, const std::string& comment, const std::string& prefix) {
  return "archive " + archive + "\ncomment " + comment + "\ntitle " + comment + "\nfolder 1 Parts\n" +
         "file ctw_metadata.txt " + prefix + "ctw.txt\n" + "file topictitle_metadata.txt " + prefix + "topics.txt\n" +
         "file title_metadata.txt " + prefix + "titles.txt\n" + "file docno_metadata.txt " + prefix + "docnos.txt\n";
}

std::vector<Entry> labEntries() {
  std::vector<Entry> entries = {{"", "", "Parts", "0|h_1|Parts"}};
  for (int i = 1; i <= 30; ++i) {
    std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    entries.push_back({"", "", "Flange assembly " + n, "1|" + std::to_string(i) + "/1543-KVO30001Uen|A"});
  }
  entries.push_back({"cable test|wiring", "Measuring|$|CHAPTER1", "Insulation measurement", "1|1/1543-KVO10101Uen|A"});
  entries.push_back({"grounding|cable test|earth", "", "Earth connection", "1|2/1543-KVO10101Uen|A"});
  entries.push_back({"", "", "Gate adjustment", "1|3/1543-KVO10101Uen|A"});
  entries.push_back({"", "", "Xy coupling", "1|4/1543-KVO10101Uen|A"});
  entries.push_back({"", "", "Pressure gauge", "1|1/1543-KVO20202Uen|A"});
  entries.push_back({"", "Bearing replacement|Cable routing|$|CHAPTER1|CHAPTER2", "Service manual",
                     "2|5/1543-KVO10101Uen|A"});
  return entries;
}

class InstantSearch : public SharedSystemTest<InstantSearch> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    writeMetadata(system, "lab_", labEntries());
    writeMetadata(system, "odd_", labEntries(), 1);
    writeFile(system.temp.file("instant_synonyms.txt"), "# test vocabulary\nvalve|gate\n");
    writeFile(system.temp.file("instant_deprecated.txt"), "joint|coupling\n");
    return {manifest("instantlab.kvo", "Instant Lab [1553-KVO 300 01/1]", "lab_"),
            manifest("instantodd.kvo", "Instant Odd [1553-KVO 300 02/1]", "odd_")};
  }

 protected:
  static void SetUpTestSuite() {
    SharedSystemTest<InstantSearch>::SetUpTestSuite();
    browser_ = new DevToolsBrowser;
    profile_ = new TempDir;
    browserStarted_ = fileExists(kChromium) && browser_->start(kChromium, profile_->path());
  }
  static void TearDownTestSuite() {
    delete browser_;
    browser_ = nullptr;
    delete profile_;
    profile_ = nullptr;
    SharedSystemTest<InstantSearch>::TearDownTestSuite();
  }
  void SetUp() override {
    SharedSystemTest<InstantSearch>::SetUp();
    KIVO_REQUIRE_TOOL(fileExists(kChromium), "chromium");
    ASSERT_TRUE(browserStarted_);
  }

  DevToolsBrowser& browser() { return *browser_; }

  std::string errors(const std::string& tab) {
    std::string list =
        browser().evaluate(tab, "return JSON.stringify(window.__kivoErrors || []);").value_or("no answer");
    for (const std::string& e : browser().consoleErrors()) list += "\n" + e;
    return list;
  }

  // A watched tab with the library's top page whose instant search has
  // loaded its members (or given up on them); "" when it could not be had.
  std::string openLibrary(const std::string& library) {
    // A browser beside other browsers and sanitized servers can be slow to
    // answer: each step is tried again within a generous time.
    std::string tab;
    if (!waitUntil([&] { return !(tab = browser().openPage("about:blank")).empty(); }, std::chrono::seconds(120),
                   std::chrono::milliseconds(500)) ||
        !waitUntil([&] { return browser().watchConsole(tab) && browser().addScriptOnNewDocument(tab, kErrorCollector); },
                   std::chrono::seconds(120), std::chrono::milliseconds(500)))
      return std::string();
    // Loaded from the page itself: the answer does not wait for the server.
    const std::string url =
        "http://127.0.0.1:" + std::to_string(system_->webPort) + "/kivoserv?AC=LINK&DB=" + library;
    if (browser().evaluate(tab, "location.href = " + DevToolsBrowser::jsonString(url) + "; return 1;").value_or("") != "1")
      return std::string();
    // The document frame's own page, not the blank one a new frame holds
    // until it arrives (it would replace the list written there).
    if (!browser().waitFor(tab,
                           "typeof top.instantLoadsPending != 'undefined' && top.instantLoadsPending == 0 && "
                           "window.frames.kivotbar && window.frames.kivotbar.document.forms.lib && " +
                               kDoc + " && " + kDoc + ".location.href != 'about:blank' && " + kDoc +
                               ".document.readyState == 'complete'",
                           std::chrono::seconds(120)))
      return std::string();
    return tab;
  }

  // The pattern into the search field and the search started, as the
  // toolbar does on a keystroke.
  void type(const std::string& tab, const std::string& pattern) {
    ASSERT_EQ(browser()
                  .evaluate(tab, "top.kivotbar.document.forms.lib.elements.PA.value = " +
                                     DevToolsBrowser::jsonString(pattern) + "; top.startInstantSearch(); return 1;")
                  .value_or("no answer"),
              "1")
        << errors(tab);
  }

  // Waits until the result list shows the text (blanks as blanks).
  bool listShows(const std::string& tab, const std::string& text) {
    return browser().waitFor(tab, "(function () { var d = " + kDoc + ".document; var l = d.getElementById('search_list_is');"
                                  " return !!l && l.textContent.replace(/\\u00a0/g, ' ').indexOf(" +
                                      DevToolsBrowser::jsonString(text) + ") >= 0; })()",
                             std::chrono::seconds(60));
  }

  std::string value(const std::string& tab, const std::string& expression) {
    return browser().evaluate(tab, "var d = " + kDoc + ".document; return " + expression + ";").value_or("no answer");
  }

  std::string listText(const std::string& tab) {
    return value(tab, "d.getElementById('search_list_is') ? "
                      "d.getElementById('search_list_is').textContent.replace(/\\u00a0/g, ' ') : "
                      "'(no list) ' + d.location.href");
  }

  static inline DevToolsBrowser* browser_ = nullptr;
  static inline TempDir* profile_ = nullptr;
  static inline bool browserStarted_ = false;
};

TEST_F(InstantSearch, ThirtyTitlesShowTwentyFiveRowsAndTheCount) {
  std::string tab = openLibrary("instantlab.kvo");
  ASSERT_FALSE(tab.empty()) << errors("");
  EXPECT_EQ(browser().evaluate(tab, "return top.instantState;").value_or(""), "4");

  type(tab, "flange");
  ASSERT_TRUE(listShows(tab, "30 hits found")) << errors(tab) << listText(tab);
  EXPECT_EQ(value(tab, "d.title"), "Search Results");
  EXPECT_EQ(value(tab, "d.querySelectorAll('tr.instantrow').length"), "25");
  EXPECT_EQ(value(tab, "d.querySelector('p.instantmore').textContent"), "...");
  EXPECT_EQ(value(tab, "d.querySelectorAll('tr.instantrow[data-hit=\"2\"]').length"), "25");
  EXPECT_EQ(value(tab, "d.querySelector('tr.instantrow b').textContent"), "Flange");
  EXPECT_NE(listText(tab).find("Show All Results"), std::string::npos);

  // "*": every entry, first within the limit, then all of them.
  type(tab, "*");
  ASSERT_TRUE(listShows(tab, "Show All Hits")) << errors(tab) << listText(tab);
  EXPECT_NE(listText(tab).find("37 hits found"), std::string::npos) << listText(tab);
  EXPECT_EQ(value(tab, "d.querySelectorAll('tr.instantrow').length"), "25");
  EXPECT_EQ(listText(tab).find("Show All Results"), std::string::npos);
  ASSERT_EQ(value(tab, "(d.querySelector('a.instantall').click(), 1)"), "1");
  ASSERT_TRUE(browser().waitFor(tab, kDoc + ".document.querySelectorAll('tr.instantrow').length == 37",
                                std::chrono::seconds(60)))
      << errors(tab) << listText(tab);
  EXPECT_NE(listText(tab).find("37 hits found"), std::string::npos) << listText(tab);
  EXPECT_EQ(listText(tab).find("Show All Hits"), std::string::npos);
  // The folder comes first.
  EXPECT_EQ(value(tab, "d.querySelector('tr.instantrow img').title"), "Folder path: /Parts");
  EXPECT_EQ(errors(tab), "[]");
}

TEST_F(InstantSearch, PatternsAndWhatTheyFind) {
  std::string tab = openLibrary("instantlab.kvo");
  ASSERT_FALSE(tab.empty()) << errors("");
  const struct {
    const char* pattern;
    const char* shows;  // the text of the one row expected
    const char* hit;    // its hit type
  } cases[] = {
      {"valve", "Gate adjustment", "2"},     // a synonym row of valve and gate
      {"joint", "Xy coupling", "2"},         // a deprecated term and its preferred one
      {"x-y", "Xy coupling", "2"},           // in neither table: with and without its '-'
      {"KVO20202", "1/1543-KVO 202 02 Uen A", "5"},  // a document number typed without blanks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    type(tab, c.pattern);
    ASSERT_TRUE(listShows(tab, c.shows)) << errors(tab) << listText(tab);
    EXPECT_EQ(value(tab, "d.querySelectorAll('tr.instantrow').length"), "1") << listText(tab);
    EXPECT_EQ(value(tab, "d.querySelector('tr.instantrow').getAttribute('data-hit')"), c.hit);
  }
  EXPECT_EQ(value(tab, "d.querySelector('tr.instantrow td:last-child b').textContent"), "KVO 202 02");

  // A word found nowhere.
  type(tab, "zebra");
  ASSERT_TRUE(listShows(tab, "No documents matching zebra in document title/keyword/topic-title/identity."))
      << errors(tab) << listText(tab);
  EXPECT_NE(listText(tab).find("Show Results in Body Text"), std::string::npos);
  EXPECT_EQ(errors(tab), "[]");
}

TEST_F(InstantSearch, CatchwordsAndTopics) {
  std::string tab = openLibrary("instantlab.kvo");
  ASSERT_FALSE(tab.empty()) << errors("");
  type(tab, "cable");
  ASSERT_TRUE(listShows(tab, "Service manual")) << errors(tab) << listText(tab);
  EXPECT_EQ(value(tab, "d.querySelectorAll('tr.instantrow').length"), "3") << listText(tab);
  // The main catchword: a row of type 1 with the catchword before the title.
  EXPECT_EQ(value(tab, "d.querySelectorAll('tr.instantrow')[0].getAttribute('data-hit')"), "1");
  EXPECT_NE(value(tab, "d.querySelectorAll('tr.instantrow')[0].textContent").find("cable test: Insulation measurement"),
            std::string::npos);
  EXPECT_EQ(value(tab, "d.querySelectorAll('tr.instantrow')[0].querySelector('b').textContent"), "cable");
  // A further catchword: type 3, listed as a link to its anchor.
  EXPECT_EQ(value(tab, "d.querySelectorAll('tr.instantrow')[1].getAttribute('data-hit')"), "3");
  std::string link = value(tab, "d.querySelector('div.instantlinks a').href");
  EXPECT_NE(link.find("FN=2_1543-KVO10101Uen.A.html"), std::string::npos) << link;
  EXPECT_EQ(link.substr(link.size() - 16), "CH=KW:CABLE_TEST") << link;
  EXPECT_EQ(value(tab, "d.querySelector('div.instantlinks a').textContent"), "cable test");
  // A topic title: type 4, its chapter.
  EXPECT_EQ(value(tab, "d.querySelectorAll('tr.instantrow')[2].getAttribute('data-hit')"), "4");
  std::string topic = value(tab, "d.querySelectorAll('tr.instantrow')[2].querySelector('a[title=\"Show topic\"]').href");
  EXPECT_EQ(topic.substr(topic.size() - 9), "#CHAPTER2") << topic;
  EXPECT_NE(topic.find("FN=5_1543-KVO10101Uen.A.pdf"), std::string::npos) << topic;
  EXPECT_EQ(errors(tab), "[]");
}

TEST_F(InstantSearch, MembersOfDifferentLengthFindNothing) {
  std::string tab = openLibrary("instantodd.kvo");
  ASSERT_FALSE(tab.empty()) << errors("");
  EXPECT_EQ(browser().evaluate(tab, "return top.instantState + ' ' + top.isArraysLoaded;").value_or(""), "0 0");
  type(tab, "flange");
  EXPECT_EQ(value(tab, "d.getElementById('search_list_is') ? 'list' : 'none'"), "none");
  EXPECT_EQ(errors(tab), "[]");
}

// The sample manual with the metadata its build generates: a hit opens its
// document, and "Show All Results" runs the full search.
TEST_F(InstantSearch, SampleManualHitsAndTheFullSearch) {
  std::string tab = openLibrary("opsmanual.kvo");
  ASSERT_FALSE(tab.empty()) << errors("");
  type(tab, "lockout");
  ASSERT_TRUE(listShows(tab, "Lockout and Tagout")) << errors(tab) << listText(tab);
  ASSERT_EQ(value(tab, "(d.querySelector('tr.instantrow a').click(), 1)"), "1");
  // The catchword's link: the server answers with the document at its
  // catchword anchor.
  ASSERT_TRUE(browser().waitFor(tab, kDoc + ".location.href.indexOf('FN=2_1543-KVO11001Uen.A.html') >= 0 && " + kDoc +
                                         ".document.readyState == 'complete' && " + kDoc +
                                         ".document.body.textContent.indexOf('Isolating a Pump') >= 0",
                                std::chrono::seconds(60)))
      << errors(tab) << value(tab, "d.location.href");
  EXPECT_NE(value(tab, "d.location.href").find("#KW%3ALOCKOUT"), std::string::npos);

  type(tab, "pump");
  ASSERT_TRUE(listShows(tab, "Show All Results")) << errors(tab) << listText(tab);
  ASSERT_EQ(value(tab, "(d.querySelector('a.instantbody').click(), 1)"), "1");
  ASSERT_TRUE(browser().waitFor(tab, kDoc + ".location.href.indexOf('AC=SEARCH&') >= 0 && " + kDoc +
                                         ".document.readyState == 'complete' && " + kDoc +
                                         ".document.body.textContent.indexOf('3/1543-KVO 110 01 Uen A') >= 0",
                                std::chrono::seconds(90)))
      << errors(tab) << value(tab, "d.location.href");
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
