// A real browser makes an annotation: headless Chromium fills in the edit
// form, saves it, and then sees the annotation's box on the document page.
#include "docserver/annotations/annotpages.h"
#include "tests/e2e/browsersystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// Texts as a member holds them, each followed by a zero byte.
std::string texts(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += p + std::string(1, '\0');
  return out;
}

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
  // The page is asked for once the save is answered, as a user does.
  ASSERT_TRUE(browser.waitFor(form, "document.body && document.body.innerText.indexOf('Action done') >= 0"))
      << errors(form);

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
  // The note shows as words beside its icon, not as the 12-pixel icon alone,
  // below the title in the text's size, not inside the heading.
  EXPECT_EQ(browser.evaluate(page, "return " + icon + ".parentNode.innerText.trim();").value_or(""),
            "Show all annotations");
  EXPECT_EQ(browser.evaluate(page, "return String(" + icon + ".closest('h1, h2, h3, h4, h5, h6'));").value_or(""),
            "null");
  EXPECT_EQ(browser.evaluate(page, "return getComputedStyle(" + icon + ".parentNode).fontSize == "
                                   "getComputedStyle(document.body).fontSize;").value_or(""),
            "true");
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

// The note form, opened from the toolbar as a user does, fits its window
// of 710 by 400 pixels: nothing to scroll sideways, every button in sight.
TEST_F(AnnotationBrowser, NoteFormFitsItsWindow) {
  const std::string doc = "window.frames.kivomain.frames.kivodoc";
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(browser.waitFor(tab, doc + " && " + doc + ".document.readyState == 'complete' && " + doc +
                                       ".location.href.indexOf('kivodoc.html') >= 0"))
      << docState(browser, tab);
  ASSERT_TRUE(browser.evaluate(tab, doc + ".location.href = '" + base() +
                                        "?AC=LINK&DB=opsmanual.kvo&FN=5_1543-KVO11001Uen.A.html'; return 1;"));
  ASSERT_TRUE(browser.waitFor(tab, doc + ".location.href.indexOf('FN=5_1543') >= 0 && " + doc +
                                       ".document.readyState == 'complete' && window.frames.kivotbar.annot_flag"))
      << docState(browser, tab);
  ASSERT_TRUE(clickElement(tab, "window.frames.kivotbar.document.getElementById('annot')"));
  std::string form;
  ASSERT_TRUE(waitUntil([&] { return !(form = browser.attachToPage("AC=ANNOED")).empty(); }, kWaitLimit, 50ms));
  ASSERT_TRUE(browser.waitFor(form, "document.readyState == 'complete' && document.forms.edannot"));
  const std::string opened = browser.evaluate(form, "return innerWidth + 'x' + innerHeight;").value_or("");
  ASSERT_TRUE(browser.setViewport(form, 710, 400));
  const std::string fit = browser.evaluate(form, R"(
      var width = document.documentElement.clientWidth, out = [];
      if (document.documentElement.scrollWidth > width) out.push('page ' + document.documentElement.scrollWidth);
      var buttons = document.querySelectorAll('input[type=button], input[type=submit]');
      for (var i = 0; i < buttons.length; i++)
        if (buttons[i].getBoundingClientRect().right > width) out.push(buttons[i].value);
      return buttons.length + ' buttons, ' + (out.length ? 'cut: ' + out.join(', ') : 'all in ' + width);)")
                                .value_or("no answer");
  EXPECT_EQ(fit.find("cut"), std::string::npos) << fit << " (opened at " << opened << ")";
  EXPECT_EQ(fit.rfind("4 buttons", 0), 0u) << fit;
  std::filesystem::create_directories(binPath("../test-artifacts"));
  writeFile(binPath("../test-artifacts/note-form.png"), browser.screenshot(form));
  EXPECT_EQ(errors(tab), "[]");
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

// Remove asks first: a note stays when the user says no, and goes when
// the user says yes.
TEST_F(AnnotationBrowser, RemoveAsksFirst) {
  std::string form = openWatched(base() + "?AC=ANNOED&FN=9_1543-KVO11001Uen.A.html&AN=NEW&DB=opsmanual.kvo");
  ASSERT_FALSE(form.empty());
  ASSERT_TRUE(browser.waitFor(form, "document.readyState == 'complete' && document.forms.edannot"));
  ASSERT_EQ(browser.evaluate(form, "var f = document.forms.edannot; f.AU.value = 'Dana'; f.AH.value = 'Seal';"
                                   " f.AN.value = '1'; f.AT.value = 'Check it.'; return 1;")
                .value_or(""),
            "1");
  ASSERT_TRUE(clickElement(form, "document.querySelector('input[type=submit]')"));
  ASSERT_TRUE(browser.waitFor(form, "document.body && document.body.innerText.indexOf('Action done') >= 0"))
      << errors(form);
  const std::string archive = system.annotations.file("annot.anx");
  const std::string member = "9_1543-KVO11001Uen.A.1";
  ASSERT_FALSE(storedMember(member).empty());

  std::string edit = openWatched(base() + "?AC=ANNOED&FN=9_1543-KVO11001Uen.A.html&AN=1&DB=opsmanual.kvo");
  ASSERT_TRUE(browser.waitFor(edit, "document.readyState == 'complete' && document.forms.edannot"));
  const std::string remove = "document.querySelector('input[value=Remove]')";
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    ASSERT_TRUE(browser.evaluate(edit, std::string("window.asked = ''; window.confirm = function (q) { asked = q;"
                                                   " return ") + (yes ? "true" : "false") + "; }; return 1;"));
    ASSERT_TRUE(clickElement(edit, remove));
    if (!yes) {
      EXPECT_EQ(browser.evaluate(edit, "return asked;").value_or(""), "Remove this annotation? It cannot be restored.");
      EXPECT_NE(browser.evaluate(edit, "return location.href;").value_or("").find("AC=ANNOED"), std::string::npos);
      EXPECT_TRUE(zipMembers(archive).count(member));
    } else {
      ASSERT_TRUE(browser.waitFor(edit, "location.href.indexOf('AC=ANNORM') >= 0 && document.readyState == 'complete'"))
          << errors(edit);
      EXPECT_TRUE(waitUntil([&] { return zipMembers(archive).count(member) == 0; }, kWaitLimit, 50ms));
    }
  }
  for (const std::string& tab : {form, edit}) EXPECT_EQ(errors(tab), "[]");
}

// What a user types goes through save, show, edit and save unchanged:
// Latin-1 letters, what windows-1252 adds (the euro sign, quotation marks),
// what neither has (an arrow), and the characters of markup.
TEST_F(AnnotationBrowser, TypedTextKeepsThroughSaveShowEditSave) {
  struct Case {
    const char* typed;   // UTF-8, as typed
    const char* stored;  // Latin-1 with references, as annot.anx keeps it
  } cases[] = {
      {"Valve \xC3\xA9 \xC3\x9F \xE2\x82\xAC", "Valve \xE9 \xDF &#8364;"},
      {"Use <b> & \"quotes\" 'too'", "Use <b> & \"quotes\" 'too'"},
      {"Turn \xE2\x86\x92 then \xE2\x80\x98stop\xE2\x80\x99", "Turn &#8594; then &#8216;stop&#8217;"},
  };
  int section = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string an = std::to_string(++section);
    const std::string member = "8_1543-KVO11001Uen.A." + an;
    const std::string typed = c.typed;
    const std::string stored = texts({c.stored, "Dana", c.stored, an});

    // Typed into a new note's form and saved.
    std::string form = openWatched(base() + "?AC=ANNOED&FN=8_1543-KVO11001Uen.A.html&AN=NEW&DB=opsmanual.kvo");
    ASSERT_FALSE(form.empty());
    ASSERT_TRUE(browser.waitFor(form, "document.readyState == 'complete' && document.forms.edannot"));
    ASSERT_EQ(browser.evaluate(form, "var f = document.forms.edannot; f.AU.value = 'Dana'; f.AN.value = '" + an +
                                         "'; f.AH.focus(); return 1;")
                  .value_or(""),
              "1");
    ASSERT_TRUE(browser.type(form, typed));
    ASSERT_EQ(browser.evaluate(form, "document.forms.edannot.AT.focus(); return 1;").value_or(""), "1");
    ASSERT_TRUE(browser.type(form, typed));
    ASSERT_TRUE(clickElement(form, "document.querySelector('input[type=submit]')"));
    ASSERT_TRUE(browser.waitFor(form, "document.body && document.body.innerText.indexOf('Action done') >= 0"))
        << errors(form);
    EXPECT_EQ(storedMember(member).rfind(stored, 0), 0u) << storedMember(member);

    // Shown in the list of the document's notes as typed.
    std::string list = openWatched(base() + "?AC=ANNOTS&FN=8_1543-KVO11001Uen.A.html&DB=opsmanual.kvo");
    ASSERT_TRUE(browser.waitFor(list, "location.href.indexOf('ANNOTS') >= 0 && document.readyState == 'complete'"));
    EXPECT_EQ(browser.evaluate(list, "var want = " + DevToolsBrowser::jsonString(typed) + ";"
                                     " var rows = document.querySelectorAll('table.annots a');"
                                     " for (var i = 0; i < rows.length; ++i)"
                                     "   if (rows[i].textContent == want) return 'found';"
                                     " return Array.prototype.map.call(rows, function (r) { return r.textContent; }).join('|');")
                  .value_or(""),
              "found");

    // The edit form holds it as typed; saved again (by another name), the
    // text stays as it was stored.
    std::string edit = openWatched(base() + "?AC=ANNOED&FN=8_1543-KVO11001Uen.A.html&AN=" + an + "&DB=opsmanual.kvo");
    ASSERT_TRUE(browser.waitFor(edit, "document.readyState == 'complete' && document.forms.edannot"));
    EXPECT_EQ(browser.evaluate(edit, "return document.forms.edannot.AH.value;").value_or(""), typed);
    EXPECT_EQ(browser.evaluate(edit, "return document.forms.edannot.AT.value;").value_or(""), typed);
    ASSERT_EQ(browser.evaluate(edit, "document.forms.edannot.AU.value = 'Dana B'; return 1;").value_or(""), "1");
    ASSERT_TRUE(clickElement(edit, "document.querySelector('input[type=submit]')"));
    ASSERT_TRUE(browser.waitFor(edit, "document.body && document.body.innerText.indexOf('Action done') >= 0"))
        << errors(edit);
    EXPECT_EQ(storedMember(member).rfind(texts({c.stored, "Dana B", c.stored, an}), 0), 0u) << storedMember(member);
    for (const std::string& tab : {form, list, edit}) EXPECT_EQ(errors(tab), "[]");
  }
}

// The context menu of a library's start page offers what works there: no
// lists of all notes of a library (no server here makes them), no entries
// that need a document, and no copy to MyDocs where the system names no
// MyDocs page.
TEST_F(AnnotationBrowser, LibraryMenuEntriesLeadToPages) {
  const std::string doc = "window.frames.kivomain.frames.kivodoc";
  std::string tab = openWatched(base() + "?AC=LINK&DB=opsmanual.kvo");
  ASSERT_FALSE(tab.empty());
  auto pageReady = [&](const std::string& url) {
    return browser.waitFor(tab, "window.frames.kivotbar && window.frames.kivotbar.document.readyState == 'complete' && " +
                                    doc + " && " + doc + ".location.href.indexOf('" + url + "') >= 0 && " + doc +
                                    ".document.readyState == 'complete' && " + doc +
                                    ".document.getElementById('doc-menu')");
  };
  // The entries a right click on the page shows, by id.
  auto offered = [&] {
    if (!clickElement(tab, doc + ".document.querySelector('h1')", "right")) return std::string("no click");
    if (!browser.waitFor(tab, doc + ".document.getElementById('doc-menu').style.display == 'block'"))
      return std::string("no menu");
    return browser
        .evaluate(tab, "return Array.prototype.filter.call(" + doc + ".document.querySelectorAll('#doc-menu a'),"
                       " function (a) { return a.offsetParent !== null; }).map(function (a) { return a.id; }).join(' ');")
        .value_or("no answer");
  };
  auto has = [](const std::string& entries, const char* id) {
    return (" " + entries + " ").find(std::string(" ") + id + " ") != std::string::npos;
  };
  ASSERT_TRUE(pageReady("FN=kivodoc.html")) << docState(browser, tab);
  std::string entries = offered();
  for (const char* id : {"cmenu_adv", "docm_cpy"}) EXPECT_TRUE(has(entries, id)) << id << ": " << entries;
  for (const char* id : {"cmenu104", "maincmenuXMLExport", "docm_note", "cmenu100", "docp_bkm", "cmenu6", "cmenu7",
                         "cmenu103", "maincmenuXMLList"})
    EXPECT_FALSE(has(entries, id)) << id << ": " << entries;
  // No empty group: two separators never follow each other.
  EXPECT_EQ(browser.evaluate(tab, "var shown = Array.prototype.filter.call(" + doc +
                                      ".document.querySelectorAll('#doc-menu > li'), function (li) {"
                                      " return li.offsetParent !== null; });"
                                      " for (var i = 1; i < shown.length; i++)"
                                      "   if (shown[i].className == 'separator' && shown[i - 1].className == 'separator')"
                                      "     return 'twice at ' + i;"
                                      " return 'fine';")
                .value_or(""),
            "fine");

  // A page that shows a document (its information) offers its notes: the
  // list, and a new note in the editor.
  ASSERT_TRUE(browser.evaluate(tab, doc + ".location.href = '" + base() +
                                        "?AC=INFO&DB=opsmanual.kvo&FN=6_1543-KVO11001Uen.A.html'; return 1;"));
  ASSERT_TRUE(pageReady("AC=INFO")) << docState(browser, tab);
  entries = offered();
  for (const char* id : {"docm_note", "cmenu100"}) EXPECT_TRUE(has(entries, id)) << id << ": " << entries;
  for (const char* id : {"cmenu104", "docp_bkm"}) EXPECT_FALSE(has(entries, id)) << id << ": " << entries;
  ASSERT_TRUE(clickElement(tab, doc + ".document.getElementById('docm_note')"));
  std::string editor;
  ASSERT_TRUE(waitUntil([&] { return !(editor = browser.attachToPage("AC=ANNOED")).empty(); }, kWaitLimit, 50ms));
  ASSERT_TRUE(browser.waitFor(editor, "document.readyState == 'complete' && document.forms.edannot"));
  EXPECT_EQ(browser.evaluate(editor, "return document.forms.edannot.FN.value;").value_or(""),
            "6_1543-KVO11001Uen.A.html");
  ASSERT_NE(offered().find("cmenu100"), std::string::npos);
  ASSERT_TRUE(clickElement(tab, doc + ".document.getElementById('cmenu100')"));
  ASSERT_TRUE(browser.waitFor(tab, doc + ".location.href.indexOf('AC=ANNOTS') >= 0 && " + doc +
                                       ".document.readyState == 'complete' && " + doc +
                                       ".document.querySelector('table.annots')"))
      << docState(browser, tab);
  EXPECT_EQ(errors(tab), "[]");
}

}  // namespace
}  // namespace kivo::test
