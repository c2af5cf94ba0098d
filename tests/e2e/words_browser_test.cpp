// The sample libraries in headless Chromium as a user meets them: words with
// umlauts typed into the German library's search field are found and marked
// in their document, its instant list reads and matches them, every sample
// library shows suggestions and the contents of a document, and every row of
// the full result list opens its document and topic with the word marked. No
// script fails on the way.
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kivo::test {
namespace {

using WordsBrowser = BrowserOnSystem;

const std::string kBar = "window.frames.kivotbar";
const std::string kTree = "window.frames.kivomain.frames.kivotree";
const std::string kDoc = "window.frames.kivomain.frames.kivodoc";

// The library's frame set has its toolbar, its drawn tree and a loaded
// document frame.
bool libraryShown(DevToolsBrowser& browser, const std::string& tab) {
  return browser.waitFor(tab, kBar + " && " + kBar + ".document.getElementById('search_inp') && " + kTree + " && " +
                                  kTree + ".document.getElementById('kivo-toc-toolbar') && " + kDoc + " && " + kDoc +
                                  ".document.readyState == 'complete'");
}

// The user clicks into the search field and types the text. While the frame
// set is still settling it may take the focus away or put the field's
// prompt back: then the user types again.
bool typeIntoSearchField(DevToolsBrowser& browser, const std::string& tab, const std::string& text) {
  const std::string field = kBar + ".document.getElementById('search_inp')";
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!browser.evaluate(tab, "var f = " + field + "; f.focus(); f.value = ''; return 1;") ||
        !browser.type(tab, text))
      return false;
    if (browser.waitFor(tab, kBar + ".document.activeElement == " + field + " && " + field +
                                 ".value == " + DevToolsBrowser::jsonString(text),
                        std::chrono::milliseconds(2000)))
      return true;
  }
  return false;
}

bool docHolds(DevToolsBrowser& browser, const std::string& tab, const std::string& text) {
  return browser.waitFor(tab, kDoc + ".document.readyState == 'complete' && " + kDoc +
                                  ".document.body.innerText.indexOf(" + DevToolsBrowser::jsonString(text) + ") >= 0");
}

// Clicks the first element of the document frame that the selector finds and
// whose text holds the given text; "1", or why not.
std::string clickInDoc(DevToolsBrowser& browser, const std::string& tab, const std::string& selector,
                       const std::string& text) {
  return browser
      .evaluate(tab, "var all = Array.from(" + kDoc + ".document.querySelectorAll(" +
                         DevToolsBrowser::jsonString(selector) + ")).filter(function (e) { return e.textContent.indexOf(" +
                         DevToolsBrowser::jsonString(text) + ") >= 0; });" +
                         " if (!all.length) return 'none'; all[0].click(); return 1;")
      .value_or("no answer");
}

TEST_F(WordsBrowser, TypedGermanWordsAreFoundAndMarkedInTheirDocument) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual_de.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(libraryShown(browser, tab)) << errors(tab);

  // "Prüfung" typed and Enter: the document whose heading says "Prüfungen".
  ASSERT_TRUE(typeIntoSearchField(browser, tab, "Pr\xC3\xBC" "fung"));
  ASSERT_TRUE(browser.type(tab, "\n"));
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('AC=SEARCH&') >= 0 && " + kDoc +
                                       ".document.readyState == 'complete' && " + kDoc +
                                       ".document.body.innerText.indexOf('3/1543-KVO 110 01 Ude A') >= 0"))
      << errors(tab) << docState(browser, tab);
  EXPECT_TRUE(docHolds(browser, tab, "1 document matching Pr\xC3\xBC" "fung")) << docState(browser, tab);

  // A search link that brings its word as UTF-8: the title hit and the body
  // hit of "Störmeldungen"; the body hit opens with the word marked.
  std::string linked = openWatched(base() + "?AC=SEARCHEXT&DB=opsmanual_de.kvo&ST=FULLTEXT&PA=St%C3%B6rmeldungen");
  ASSERT_FALSE(linked.empty());
  ASSERT_TRUE(browser.waitFor(linked, kDoc + " && " + kDoc + ".document.readyState == 'complete' && " + kDoc +
                                          ".document.body.innerText.indexOf('12/1543-KVO 110 01 Ude A') >= 0"))
      << errors(linked) << docState(browser, linked);
  EXPECT_TRUE(docHolds(browser, linked, "11/1543-KVO 110 01 Ude A")) << docState(browser, linked);
  ASSERT_EQ(clickInDoc(browser, linked, "td.tdT a", "St\xC3\xB6rungssuche"), "1") << docState(browser, linked);
  ASSERT_TRUE(browser.waitFor(linked, kDoc + ".location.href.indexOf('FN=12_1543-KVO11001Ude.A.html') >= 0 && " +
                                          kDoc + ".document.readyState == 'complete' && " + kDoc +
                                          ".document.querySelector('a.csm')"))
      << errors(linked) << docState(browser, linked);
  EXPECT_EQ(browser.evaluate(linked, "return " + kDoc + ".document.querySelector('a.csm').textContent;").value_or(""),
            "St\xC3\xB6rmeldungen");
  EXPECT_EQ(errors(tab), "[]");
  EXPECT_EQ(errors(linked), "[]");
}

TEST_F(WordsBrowser, InstantListReadsAndMatchesUmlauts) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual_de.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(libraryShown(browser, tab)) << errors(tab);
  ASSERT_TRUE(typeIntoSearchField(browser, tab, "St\xC3\xB6r"));
  // The folder and the documents of "Stör", their titles read as written.
  ASSERT_TRUE(docHolds(browser, tab, "St\xC3\xB6rungssuche")) << errors(tab) << docState(browser, tab);
  EXPECT_TRUE(docHolds(browser, tab, "St\xC3\xB6rmeldungen")) << docState(browser, tab);
  EXPECT_EQ(browser.evaluate(tab, "return " + kDoc + ".document.body.innerText.indexOf('\\ufffd');").value_or(""), "-1")
      << docState(browser, tab);
  EXPECT_EQ(errors(tab), "[]");
}

TEST_F(WordsBrowser, EverySampleLibraryShowsSuggestionsAndTheContentsOfADocument) {
  const struct {
    const char* library;
    const char* prefix;  // typed; its suggestions begin with it
  } cases[] = {
      {"docset.kvo", "serv"},       {"opsmanual.kvo", "pum"},     {"opsmanual_de.kvo", "pum"},
      {"install_r1a.kvo", "pum"},   {"install_r2a.kvo", "pum"},   {"install_r2b.kvo", "pum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    std::string tab = openWatched(base() + "?AC=LINK&DB=" + c.library);
    ASSERT_FALSE(tab.empty());
    ASSERT_TRUE(libraryShown(browser, tab)) << errors(tab);

    // Suggestions show beside the document, in the tree frame's box.
    const std::string box = kTree + ".document.getElementById('suggest')";
    ASSERT_TRUE(browser.waitFor(tab, kTree + " && " + box)) << errors(tab);
    ASSERT_TRUE(typeIntoSearchField(browser, tab, c.prefix));
    EXPECT_TRUE(browser.waitFor(tab, box + ".style.visibility == 'visible' && " + kTree + ".innerWidth > 100 && " +
                                         "Array.from(" + box + ".querySelectorAll('tr[data-word]')).some(function (r) {" +
                                         " return r.getAttribute('data-word').toLowerCase().indexOf('" + c.prefix +
                                         "') == 0; })"))
        << errors(tab) << " box: " << browser.evaluate(tab, "return " + box + ".innerHTML;").value_or("");

    // A document of the tree, and its contents on the tree's Document tab.
    ASSERT_EQ(browser
                  .evaluate(tab, "var a = Array.from(" + kTree + ".document.querySelectorAll('a.doc')).filter(" +
                                     "function (e) { return /FN=[0-9]+_/.test(e.href); })[0];" +
                                     " if (!a) return 'none'; a.click(); return 1;")
                  .value_or(""),
              "1")
        << errors(tab);
    ASSERT_TRUE(browser.waitFor(tab, kDoc + ".document.readyState == 'complete' && " + kDoc +
                                         ".document.querySelector('.CHAPTITLE') && " + kTree +
                                         ".document.getElementById('kivo-tab-dtoc')"))
        << errors(tab) << docState(browser, tab);
    const std::string chapter =
        browser.evaluate(tab, "return " + kDoc + ".document.querySelector('.CHAPTITLE').textContent.trim();")
            .value_or("");
    ASSERT_FALSE(chapter.empty());
    ASSERT_TRUE(browser.evaluate(tab, kTree + ".document.getElementById('kivo-tab-dtoc').click(); return 1;"));
    EXPECT_TRUE(browser.waitFor(tab, kTree + ".document.body.innerText.indexOf(" + DevToolsBrowser::jsonString(chapter) +
                                         ") >= 0"))
        << chapter << " | " << browser.evaluate(tab, "return " + kTree + ".document.body.innerText;").value_or("");
    EXPECT_EQ(errors(tab), "[]");
  }
}

TEST_F(WordsBrowser, EveryRowOfTheResultListOpensItsDocumentAndTopic) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(libraryShown(browser, tab)) << errors(tab);
  ASSERT_TRUE(typeIntoSearchField(browser, tab, "pump"));
  ASSERT_TRUE(browser.type(tab, "\n"));
  auto resultList = [&] {
    return browser.waitFor(tab, kDoc + ".location.href.indexOf('AC=SEARCH&') >= 0 && " + kDoc +
                                    ".document.readyState == 'complete' && " + kDoc +
                                    ".document.body.innerText.indexOf('12/1543-KVO 110 01 Uen A') >= 0");
  };
  ASSERT_TRUE(resultList()) << errors(tab) << docState(browser, tab);
  const std::string list = browser.evaluate(tab, "return " + kDoc + ".location.href;").value_or("");

  // Whatever kind of row opened it, the document shows the word marked and
  // the toolbar's "Next search hit" on.
  auto wordMarked = [&] {
    return browser.waitFor(tab, kDoc + ".document.readyState == 'complete' && Array.prototype.some.call(" + kDoc +
                                    ".document.querySelectorAll('a.csm'), function (a) {"
                                    " return a.textContent.toLowerCase() == 'pump'; }) && " + kBar + ".search_hit_flag");
  };

  // The topic-title row of "Fault Finding": its title opens the document.
  ASSERT_EQ(clickInDoc(browser, tab, "td.tdT > a", "Fault Finding"), "1") << docState(browser, tab);
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('FN=12_1543-KVO11001Uen.A.html') >= 0 && " + kDoc +
                                       ".document.readyState == 'complete'"))
      << errors(tab) << docState(browser, tab);
  EXPECT_TRUE(wordMarked()) << docState(browser, tab);

  // Its topic opens the document at the chapter.
  ASSERT_TRUE(browser.evaluate(tab, kDoc + ".location.href = " + DevToolsBrowser::jsonString(list) + "; return 1;"));
  ASSERT_TRUE(resultList()) << errors(tab) << docState(browser, tab);
  ASSERT_EQ(clickInDoc(browser, tab, "a.cy", "The Pump Does Not Start"), "1") << docState(browser, tab);
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('FN=12_1543-KVO11001Uen.A.html') >= 0 && " + kDoc +
                                       ".location.hash == '#CHAPTER1'"))
      << errors(tab) << docState(browser, tab);
  EXPECT_TRUE(wordMarked()) << docState(browser, tab);

  // A keyword row's title opens its document too.
  ASSERT_TRUE(browser.evaluate(tab, kDoc + ".location.href = " + DevToolsBrowser::jsonString(list) + "; return 1;"));
  ASSERT_TRUE(resultList()) << errors(tab) << docState(browser, tab);
  ASSERT_EQ(clickInDoc(browser, tab, "td.tdT > a", "Starting the Station"), "1") << docState(browser, tab);
  ASSERT_TRUE(browser.waitFor(tab, kDoc + ".location.href.indexOf('FN=3_1543-KVO11001Uen.A.html') >= 0 && " + kDoc +
                                       ".document.readyState == 'complete'"))
      << errors(tab) << docState(browser, tab);
  EXPECT_TRUE(wordMarked()) << docState(browser, tab);
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
