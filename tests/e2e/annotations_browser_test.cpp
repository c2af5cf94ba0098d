// A real browser makes an annotation: headless Chromium fills in the edit
// form, saves it, and then sees the annotation's box on the document page.
#include "docserver/annotations/annotpages.h"
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

class AnnotationBrowser : public BrowserOnSystem {
 protected:
  void SetUp() override {
    BrowserOnSystem::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(system.daemonKnows("UPDFILE")) << "the daemon does not update archives";
  }
  // The member of annot.anx once the form's request has stored it (the
  // window may close itself), or "" when none comes.
  std::string storedMember(const std::string& member) {
    const std::string archive = system.annotations.file("annot.anx");
    std::string stored;
    waitUntil([&] { return !(stored = zipMember(archive, member)).empty(); }, kWaitLimit, 50ms);
    return stored;
  }
};

TEST_F(AnnotationBrowser, CreatedThroughTheFormAndShownOnThePage) {
  std::string form = browser.openPage(base() + "?AC=ANNOED&FN=6_1543-KVO11001Uen.A.html&AN=NEW&DB=opsmanual.kvo");
  ASSERT_FALSE(form.empty());
  ASSERT_TRUE(browser.waitFor(form, "document.readyState == 'complete' && document.forms.edannot"));
  std::optional<std::string> clicked = browser.evaluate(form, R"(
    var f = document.forms.edannot;
    f.AU.value = 'Dana';
    f.AH.value = 'Mode switch <sticks>';
    f.AN.value = '2.1';
    f.AT.value = 'Turn it slowly.';
    f.querySelector('input[type=submit]').click();
    return 'clicked';)");
  ASSERT_EQ(clicked.value_or(""), "clicked");

  std::string stored = storedMember("6_1543-KVO11001Uen.A.2.1");
  ASSERT_FALSE(stored.empty()) << "no annotation was stored";
  const std::string texts = std::string("Mode switch <sticks>") + '\0' + "Dana" + '\0' + "Turn it slowly." + '\0';
  EXPECT_EQ(stored.rfind(texts + "2.1" + '\0', 0), 0u) << stored;

  // The document page with the section's box, as the icon's link asks.
  std::string page = browser.openPage(base() + "?AC=LINK&DB=opsmanual.kvo&FN=6_1543-KVO11001Uen.A.html&AN=2.1");
  ASSERT_FALSE(page.empty());
  ASSERT_TRUE(browser.waitFor(page, "document.readyState == 'complete' && document.querySelector('table.annotbox')"));
  std::optional<std::string> box =
      browser.evaluate(page, "return document.querySelector('table.annotbox').innerText;");
  ASSERT_TRUE(box);
  EXPECT_NE(box->find("Mode switch <sticks>"), std::string::npos) << *box;
  EXPECT_NE(box->find("Dana"), std::string::npos);
  EXPECT_NE(box->find("Turn it slowly."), std::string::npos);

  // Without AN the page shows the icon that leads to the box.
  std::string plain = browser.openPage(base() + "?AC=LINK&DB=opsmanual.kvo&FN=6_1543-KVO11001Uen.A.html");
  ASSERT_FALSE(plain.empty());
  // (A new tab holds about:blank, complete at once, until the page comes.)
  ASSERT_TRUE(browser.waitFor(plain, "location.href.indexOf('kivoserv') >= 0 && document.readyState == 'complete'"));
  std::optional<std::string> icon = browser.evaluate(
      plain, "var i = document.querySelector('img[alt=\"Show this annotation\"]');"
             "return i ? i.parentNode.getAttribute('href') + ' ' + i.complete + ' ' + i.naturalWidth : 'none';");
  ASSERT_TRUE(icon);
  EXPECT_NE(icon->find("AN=2.1#CHAPTER2.1"), std::string::npos) << *icon;
  EXPECT_NE(icon->find(" true 15"), std::string::npos) << *icon;  // annmark, 15x15
}

// A note saved without "Attach to section" shows on its document: the
// title carries the icon, and the icon leads to the note.
TEST_F(AnnotationBrowser, NoteWithoutSectionShowsOnTheDocument) {
  std::string form = browser.openPage(base() + "?AC=ANNOED&FN=4_1543-KVO11001Uen.A.html&AN=NEW&DB=opsmanual.kvo");
  ASSERT_FALSE(form.empty());
  ASSERT_TRUE(browser.waitFor(form, "document.readyState == 'complete' && document.forms.edannot"));
  ASSERT_EQ(browser.evaluate(form, "var f = document.forms.edannot; f.AU.value = 'Dana'; f.AH.value = 'Whole page';"
                                   " f.AN.value = ''; f.AT.value = 'Read it all.';"
                                   " f.querySelector('input[type=submit]').click(); return 'clicked';")
                .value_or(""),
            "clicked");
  ASSERT_FALSE(storedMember("4_1543-KVO11001Uen.A.0").empty()) << "no annotation was stored";

  std::string page = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo&FN=4_1543-KVO11001Uen.A.html");
  ASSERT_FALSE(page.empty());
  const std::string icon = "document.querySelector('img[alt=\"Show all annotations\"]')";
  ASSERT_TRUE(browser.waitFor(page, "location.href.indexOf('kivoserv') >= 0 && document.readyState == 'complete' && " +
                                        icon,
                              std::chrono::seconds(60)))
      << errors(page);
  ASSERT_EQ(browser.evaluate(page, icon + ".parentNode.click(); return 1;").value_or(""), "1");
  ASSERT_TRUE(browser.waitFor(page, "location.href.indexOf('AN=ALL') >= 0 && document.readyState == 'complete' && "
                                    "document.querySelector('table.annotbox')",
                              std::chrono::seconds(60)))
      << errors(page);
  std::string box = browser.evaluate(page, "return document.querySelector('table.annotbox').innerText;").value_or("");
  EXPECT_NE(box.find("Whole page"), std::string::npos) << box;
  EXPECT_NE(box.find("Read it all."), std::string::npos) << box;
  EXPECT_EQ(errors(page), "[]");
}

// Text the address cannot carry is refused by the form itself, before it
// is sent: the user is told and keeps what was typed; what fits is saved
// with its characters.
TEST_F(AnnotationBrowser, TooLongForTheAddressStaysInTheForm) {
  std::string form = browser.openPage("about:blank");
  ASSERT_FALSE(form.empty());
  ASSERT_TRUE(browser.watchConsole(form));
  ASSERT_TRUE(browser.navigate(form, base() + "?AC=ANNOED&FN=7_1543-KVO11001Uen.A.html&AN=NEW&DB=opsmanual.kvo"));
  ASSERT_TRUE(browser.waitFor(form, "location.href.indexOf('ANNOED') >= 0 && document.readyState == 'complete' && "
                                    "document.forms.edannot"));
  auto fillAndSend = [&](int arrows) {
    return browser.evaluate(form, "window.alerts = []; window.alert = function (t) { alerts.push(t); };"
                                  "var f = document.forms.edannot; f.AU.value = 'Dana'; f.AH.value = 'Arrows';"
                                  "f.AN.value = '1'; f.AT.value = '\u2192'.repeat(" + std::to_string(arrows) + ");"
                                  "f.querySelector('input[type=submit]').click(); return alerts.join('|');");
  };
  std::optional<std::string> refused = fillAndSend(300);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("too long to be sent"), std::string::npos) << *refused;
  std::optional<std::string> kept = browser.evaluate(
      form, "return location.href.indexOf('AC=ANNOED') >= 0 && document.forms.edannot.AT.value.length == 300;");
  EXPECT_EQ(kept.value_or(""), "true");

  // A note just over the longest one the server stores: told, kept.
  const std::string over = std::to_string(kMaxNoteLength + 1);
  std::optional<std::string> plain = browser.evaluate(
      form, "window.alerts = []; window.alert = function (t) { alerts.push(t); };"
            "var f = document.forms.edannot; f.AT.value = 'z'.repeat(" + over + ");"
            "f.querySelector('input[type=submit]').click(); return alerts.join('|');");
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("Your comment has " + over + " characters; at most " + std::to_string(kMaxNoteLength)),
            std::string::npos)
      << *plain;
  kept = browser.evaluate(form, "return location.href.indexOf('AC=ANNOED') >= 0 && "
                                "document.forms.edannot.AT.value.length == " + over + ";");
  EXPECT_EQ(kept.value_or(""), "true");

  std::optional<std::string> sent = fillAndSend(100);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, "");
  std::string stored = storedMember("7_1543-KVO11001Uen.A.1");
  std::string arrows;
  for (int i = 0; i < 100; ++i) arrows += "&#8594;";
  EXPECT_NE(stored.find(arrows), std::string::npos) << stored;
  EXPECT_EQ(errors(form), "[]");
}

}  // namespace
}  // namespace kivo::test
