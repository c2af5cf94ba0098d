// The search field of a library window in headless Chromium, typed into as
// a user types: a word, the field emptied (Ctrl+A and Backspace, or Backspace
// letter by letter) and the next word. Every key arrives, the field keeps the
// focus while the instant list goes and the document comes back, and its
// prompt shows only once the field has lost the focus. No script fails.
// The longest search the field lets go is answered by the server; one more
// character or word the field refuses, as the server does, in its words.
#include "base/vez/vezprotocol.h"
#include "docserver/search/searchfunctions.h"
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

const std::string kBar = "window.frames.kivotbar";
const std::string kField = kBar + ".document.getElementById('search_inp')";
const std::string kDoc = "window.frames.kivomain.frames.kivodoc";

class SearchField : public BrowserOnSystem {
 protected:
  std::string eval(const std::string& tab, const std::string& code) {
    return browser.evaluate(tab, code).value_or("(failed)");
  }
  // The field has the focus and holds the text.
  bool fieldHolds(const std::string& tab, const std::string& text) {
    return browser.waitFor(tab, kBar + ".document.activeElement == " + kField + " && " + kField +
                                    ".value == " + DevToolsBrowser::jsonString(text),
                           10s);
  }
  // The instant list of the typed word stands in the document frame.
  bool instantListShown(const std::string& tab) {
    return browser.waitFor(tab, kDoc + ".document.querySelectorAll('tr.instantrow').length >= 1", 60s);
  }
  // The document the instant list replaced is back.
  bool documentBack(const std::string& tab) {
    return browser.waitFor(tab, kDoc + ".location.href.indexOf('FN=kivodoc.html') >= 0 && " + kDoc +
                                    ".document.readyState == 'complete' && !" + kDoc +
                                    ".document.getElementById('search_list_is')",
                           60s);
  }
  // The library window, its tool bar and the instant search's lists loaded.
  std::string openWindow() {
    std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
    if (tab.empty()) return tab;
    EXPECT_TRUE(browser.waitFor(tab, "typeof top.instantLoadsPending != 'undefined' && top.instantLoadsPending == 0 && " +
                                         kField + " && " + kBar + ".document.readyState == 'complete' && " + kDoc +
                                         ".location.href.indexOf('FN=kivodoc.html') >= 0 && " + kDoc +
                                         ".document.readyState == 'complete'",
                                60s))
        << errors(tab);
    return tab;
  }
  std::string state(const std::string& tab) {
    return eval(tab, "var b = " + kBar + ".document; return 'value=' + JSON.stringify(" + kField +
                         ".value) + ' active=' + (b.activeElement ? b.activeElement.id || b.activeElement.tagName : '') +"
                         " ' top=' + (document.activeElement ? document.activeElement.name || document.activeElement.tagName : '') +"
                         " ' doc=' + " + kDoc + ".location.href;");
  }
};

TEST_F(SearchField, EmptiedFieldKeepsTheFocusAndEveryKey) {
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  // The library's start page in the document frame, the tool bar's own
  // frame and the instant search's lists loaded.
  ASSERT_TRUE(browser.waitFor(tab, "typeof top.instantLoadsPending != 'undefined' && top.instantLoadsPending == 0 && " +
                                       kField + " && " + kBar + ".document.readyState == 'complete' && " + kDoc + ".location.href.indexOf('FN=kivodoc.html') >= 0 && " +
                                       kDoc + ".document.readyState == 'complete'",
                              60s))
      << errors(tab);
  ASSERT_TRUE(clickElement(tab, kField));
  ASSERT_TRUE(browser.type(tab, "pump"));
  ASSERT_TRUE(fieldHolds(tab, "pump")) << state(tab);
  ASSERT_TRUE(instantListShown(tab)) << errors(tab) << state(tab);

  // Ctrl+A and Backspace: the document comes back, the field stays empty and
  // focused, without its prompt.
  ASSERT_TRUE(browser.pressKey(tab, "a", 2));
  ASSERT_TRUE(browser.pressKey(tab, "Backspace"));
  ASSERT_TRUE(documentBack(tab)) << errors(tab) << state(tab);
  EXPECT_TRUE(fieldHolds(tab, "")) << state(tab);

  // The next word, every key of it.
  ASSERT_TRUE(browser.type(tab, "seal"));
  ASSERT_TRUE(instantListShown(tab)) << errors(tab) << state(tab);
  EXPECT_TRUE(fieldHolds(tab, "seal")) << state(tab);

  // Backspace letter by letter, and a word typed at once after it.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(browser.pressKey(tab, "Backspace"));
  ASSERT_TRUE(browser.type(tab, "pu"));
  ASSERT_TRUE(browser.type(tab, "mp"));
  ASSERT_TRUE(instantListShown(tab)) << errors(tab) << state(tab);
  EXPECT_TRUE(fieldHolds(tab, "pump")) << state(tab);

  // Emptied once more and left alone until the document is back: the keys
  // typed then still arrive.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(browser.pressKey(tab, "Backspace"));
  ASSERT_TRUE(documentBack(tab)) << errors(tab) << state(tab);
  ASSERT_TRUE(browser.type(tab, "pump"));
  EXPECT_TRUE(fieldHolds(tab, "pump")) << state(tab);
  ASSERT_TRUE(instantListShown(tab)) << errors(tab) << state(tab);

  // Emptied and left with a click into the document: now the prompt shows.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(browser.pressKey(tab, "Backspace"));
  ASSERT_TRUE(documentBack(tab)) << errors(tab) << state(tab);
  ASSERT_TRUE(clickElement(tab, kDoc + ".document.body"));
  EXPECT_TRUE(browser.waitFor(tab, kField + ".value != '' && " + kField + ".value == top.promptText[" + kBar +
                                       ".document.forms.lib.elements.STB.value]",
                              10s))
      << state(tab);
  // What the user types into the document goes to the field, without its
  // prompt.
  ASSERT_TRUE(browser.type(tab, "valve"));
  EXPECT_TRUE(fieldHolds(tab, "valve")) << state(tab);
  EXPECT_EQ(errors(tab), "[]");
}

// Words of the given length, each one of its own ('q', a digit, then 'x's),
// the last longer by `more` letters.
std::vector<std::string> searchWords(size_t count, size_t letters, size_t more = 0) {
  std::vector<std::string> words;
  for (size_t i = 0; i < count; ++i)
    words.push_back(("q" + std::to_string(i % 10) + std::string(letters, 'x')).substr(0, letters));
  if (!words.empty()) words.back() += std::string(more, 'y');
  return words;
}

std::string joined(const std::vector<std::string>& words, const std::string& blank) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : blank) + w;
  return out;
}

// The pattern the server makes of plain words: a wildcard on either side of
// each, and but for the last "&(" before the next word and a ")" at the end.
size_t patternLength(const std::vector<std::string>& words) {
  size_t n = 0;
  for (const std::string& w : words) n += (n ? 5 : 2) + w.size();
  return n;
}

// For words of a few lengths the longest search the server takes: as many
// words as fit its pattern and its word count, the last one longer by what
// room is left. The field sends it and the server answers it; one more
// letter or one more word the server refuses, and so does the field, with
// the same words, sending nothing. Short words meet the word count first,
// longer ones the pattern's length.
TEST_F(SearchField, TheLongestSearchGoesAndOneMoreIsRefused) {
  const std::string tab = openWindow();
  ASSERT_FALSE(tab.empty());
  ASSERT_EQ(eval(tab, "window.__alerts = []; var a = function (t) { __alerts.push(String(t)); };"
                      " window.alert = a; kivotbar.alert = a; kivomain.alert = a; return 1;"),
            "1");
  // The server's answer to the request the field sent, its search's
  // copies (PA, SYPA, ORPA) holding the words instead.
  auto serverAnswer = [&](std::string request, const std::vector<std::string>& words) {
    for (const char* name : {"?PA=", "&PA=", "&SYPA=", "&ORPA="}) {
      const size_t at = request.find(name);
      if (at == std::string::npos) continue;
      const size_t from = at + std::string(name).size(), end = request.find('&', from);
      request.replace(from, end == std::string::npos ? std::string::npos : end - from, joined(words, "+"));
    }
    return system.get(request.substr(request.find("/kivoserv"))).body;
  };
  // Types the search's last letter and Enter into the field, the rest
  // already in it.
  auto send = [&](const std::string& text) {
    if (!browser.evaluate(tab, "__alerts = []; return 1;") ||
        !browser.waitFor(tab, kField + " && " + kBar + ".document.readyState == 'complete'", 60s) ||
        !clickElement(tab, kField) ||
        !browser.evaluate(tab, kField + ".value = " + DevToolsBrowser::jsonString(text.substr(0, text.size() - 1)) +
                                   "; return 1;"))
      return false;
    return browser.type(tab, text.substr(text.size() - 1) + "\n");
  };
  // The search the document frame shows (the instant lists that come and
  // go meanwhile have none).
  auto shownSearch = [&] {
    return "(function () { try { return new URL(" + kDoc + ".location.href).searchParams.get('PA'); }"
           " catch (e) { return ''; } })()";
  };
  for (size_t letters : {2, 3, 4, 5}) {
    SCOPED_TRACE(std::to_string(letters) + " letters");
    const size_t count = std::min(vez::kMaxSearchWords, (kMaxWildcardPattern + 3) / (letters + 5));
    const size_t room = kMaxWildcardPattern - patternLength(searchWords(count, letters));
    const std::vector<std::string> longest = searchWords(count, letters, room);
    const std::vector<std::string> longer = searchWords(count, letters, room + 1);
    const std::vector<std::string> more = searchWords(count + 1, letters);

    ASSERT_TRUE(send(joined(longest, " ")));
    ASSERT_TRUE(browser.waitFor(tab, shownSearch() + " == " + DevToolsBrowser::jsonString(joined(longest, " ")) +
                                         " && " + kDoc + ".document.readyState == 'complete' && " + kDoc +
                                         ".document.body.innerText.indexOf('No documents matching') >= 0",
                                60s))
        << state(tab) << eval(tab, "return __alerts.join('|') + ' ' + " + kDoc + ".document.body.innerText;");
    EXPECT_EQ(eval(tab, "return __alerts.join('|');"), "");
    const std::string sent = eval(tab, "return " + kDoc + ".location.href;");
    EXPECT_EQ(serverAnswer(sent, longest).find(kSearchTooLong), std::string::npos);

    for (const auto& refused : {longer, more}) {
      SCOPED_TRACE(std::to_string(refused.size()) + " words, " + std::to_string(patternLength(refused)));
      EXPECT_NE(serverAnswer(sent, refused).find(kSearchTooLong), std::string::npos);
      ASSERT_TRUE(send(joined(refused, " ")));
      ASSERT_TRUE(browser.waitFor(tab, "__alerts.length > 0", 10s)) << state(tab);
      EXPECT_EQ(eval(tab, "return __alerts.join('|');"), std::string(kSearchTooLong) + "\n" + kSearchTooLongAdvice);
      // Nothing went: the alert came before the form would have gone.
      EXPECT_EQ(eval(tab, "return " + shownSearch() + " == " + DevToolsBrowser::jsonString(joined(refused, " ")) + ";"),
                "false");
    }
  }
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
