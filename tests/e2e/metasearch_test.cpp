// The library metadata search through kivoweb with the real daemon: the
// quick search (PA), the advanced search by title, identity and dates, the
// form's folder list and a search restricted to one top-level folder.
#include "tests/e2e/libviewfolders.h"
#include "tests/e2e/sharedsystem.h"
#include "tests/support/pageclient.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

namespace kivo::test {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

class MetaSearchPages : public FolderLibrariesTest<MetaSearchPages> {};

TEST_F(MetaSearchPages, QuickSearch) {
  HttpReply r = view("?AC=SEARCHLIB&PA=guide");
  ASSERT_EQ(r.statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(header(r, "Pragma"), "no-cache");
  const std::string& p = r.body;
  EXPECT_TRUE(has(p, "<title>Search Results - [KIVOwin]</title>")) << p;
  EXPECT_TRUE(has(p, "Pump <b>guide</b>")) << p;
  EXPECT_TRUE(has(p, "Valve <b>guide</b>"));
  EXPECT_TRUE(has(p, "Installation <b>Guide</b> PS-400 R2B"));
  // The three installation guides share one identity: the two older are
  // duplicates.
  EXPECT_FALSE(has(p, "PS-400 R2A"));
  EXPECT_FALSE(has(p, "PS-400 R1A"));
  EXPECT_TRUE(has(p, "<b>2</b>&nbsp;duplicate libraries were hidden")) << p;
  EXPECT_TRUE(has(p, "<b>5</b> libraries found matching <b>guide</b>"));
  EXPECT_TRUE(has(p, " matching \n<b>guide</b> in library title/identity/date </td></tr>"));
  EXPECT_FALSE(has(p, "Pump draft"));
  EXPECT_TRUE(has(p, "</html>\n"));

  HttpReply shown = view("?AC=SEARCHLIB&PA=guide", "KIVO_DUPLIB=1");
  EXPECT_TRUE(has(shown.body, "PS-400 R2A"));
  EXPECT_TRUE(has(shown.body, "PS-400 R2B"));

  // Two words as typed: both must occur, in any spacing.
  HttpReply both = view("?AC=SEARCHLIB&PA=pump%20%2Bguide");
  EXPECT_TRUE(has(both.body, "<b>Pump</b> <b>guide</b>")) << both.body;
  EXPECT_FALSE(has(both.body, "Valve guide"));
  HttpReply without = view("?AC=SEARCHLIB&PA=guide%20-valve");
  EXPECT_TRUE(has(without.body, "Pump <b>guide</b>"));
  EXPECT_FALSE(has(without.body, "Valve guide"));
}

// A '*' (any run of characters) or '?' (one character) in a word finds what
// the words it stands for find, in the quick and the advanced search.
TEST_F(MetaSearchPages, WildcardsFindWhatTheirWordsFind) {
  auto found = [&](const std::string& query) {
    const std::string p = view("?AC=SEARCHLIB&" + query, "KIVO_DUPLIB=1").body;
    std::smatch m;
    std::string rows;
    for (auto at = p.cbegin(); std::regex_search(at, p.cend(), m, std::regex("<tr[^>]* data-id='([^']+)'"));
         at = m.suffix().first)
      rows += m[1].str() + " ";
    const bool none = has(p, "No libraries found");
    return none ? std::string("none") : rows;
  };
  const std::string advanced = "&PI=&PF=&PT=&PS=&PRID=%28null%29";
  const struct {
    const char* wildcard;
    const char* plain;
  } cases[] = {
      {"PA=Install*", "PA=Install"},
      {"PA=install*%20-r1a", "PA=install%20-r1a"},
      {"PA=1553*", "PA=1553"},
      {"PA=*guide", "PA=guide"},
      {"PA=Instal%3Fation", "PA=Installation"},
      {"PA=pump*%20%2Bguide", "PA=pump%20%2Bguide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wildcard);
    const std::string plain = found(c.plain);
    ASSERT_NE(plain, "none");
    EXPECT_EQ(found(c.wildcard), plain);
  }
  EXPECT_EQ(found(std::string("PN=Install*") + advanced), found(std::string("PN=Install") + advanced));
  EXPECT_NE(found(std::string("PN=Install*") + advanced), "none");
  EXPECT_EQ(found("PN=&PI=1553*&PF=&PT=&PS=&PRID=%28null%29"), found("PN=&PI=1553&PF=&PT=&PS=&PRID=%28null%29"));
  // '?' stands for one character, not for two.
  EXPECT_EQ(found("PA=Insta%3Fation"), "none");
  EXPECT_EQ(found("PA=zz*"), "none");
}

TEST_F(MetaSearchPages, AdvancedSearch) {
  const std::string dates = "&PF=2000-01-01&PT=" + today();
  HttpReply r = view("?AC=SEARCHLIB&PN=pump&PI=KVO%20200" + dates + "&PS=&PRID=%28null%29");
  const std::string& p = r.body;
  EXPECT_TRUE(has(p, "<b>Pump</b> guide")) << p;
  EXPECT_TRUE(has(p, "<b>Pump</b> draft"));
  EXPECT_FALSE(has(p, "Spare list"));
  EXPECT_FALSE(has(p, "Valve"));
  EXPECT_TRUE(has(p, "<b>KVO 200</b> 01 R1A")) << p;
  EXPECT_TRUE(has(p, "<td class=\"c14\">library title:</td><td class=\"c15\"><b>pump</b></td>"));
  EXPECT_TRUE(has(p, "<td class=\"c14\">from date:</td><td class=\"c15\"><b>2000</b><b>-01</b><b>-01</b> to: "));

  // Nothing before 2000: no libraries, and the hints.
  HttpReply none = view("?AC=SEARCHLIB&PN=pump&PF=1990&PT=1999");
  EXPECT_TRUE(has(none.body, "<b>&nbsp;No libraries found</b> matching</td></tr>")) << none.body;
  EXPECT_TRUE(has(none.body, "Tips for successful searching"));
  EXPECT_FALSE(has(none.body, "id='controlCheck'"));

  // Too long to search: refused, and the server goes on serving.
  HttpReply long_ = view("?AC=SEARCHLIB&PA=" + std::string(1100, 'x'));
  EXPECT_TRUE(has(long_.body, "too long")) << long_.body;
  EXPECT_TRUE(has(view("?AC=SEARCHLIB&PA=valve").body, "<b>Valve</b> guide"));
}

TEST_F(MetaSearchPages, FormAndFolderRestriction) {
  // Product 1 is none: the folder list, from the daemon.
  HttpReply form = view("?AC=SEARCHADV&PRID=1");
  const std::string& f = form.body;
  EXPECT_TRUE(has(f, "<title>Advanced Library Search - [KIVOwin]</title>")) << f;
  EXPECT_TRUE(has(f, "function checkOperatorValidity(text)"));
  std::smatch valves;
  ASSERT_TRUE(std::regex_search(f, valves, std::regex("<option value='([0-9]+)'>&nbsp;Valves&nbsp;</option>"))) << f;
  EXPECT_TRUE(has(f, "&nbsp;Pumps&nbsp;</option>"));
  EXPECT_TRUE(has(f, "<input type=\"hidden\" name=\"PRID\" value=\"1\" />"));

  // The folder restriction as the form sends it: the other top-level
  // folder's libraries are left out.
  HttpReply r = view("?AC=SEARCHLIB&PN=guide&PI=&PF=&PT=&PS=" + valves[1].str() + "%7C&PRID=1");
  EXPECT_TRUE(has(r.body, "Valve <b>guide</b>")) << r.body;
  EXPECT_FALSE(has(r.body, "Pump guide"));
  EXPECT_FALSE(has(r.body, "Pump <b>guide</b>"));

  // A product's form: the tree's checks, no folder list.
  HttpReply product = view("?AC=SEARCHADV&PRID=" + valves[1].str());
  EXPECT_TRUE(has(product.body, "top.checkOperatorValidity(value)"));
  EXPECT_FALSE(has(product.body, "name='sys'"));
}

}  // namespace
}  // namespace kivo::test
