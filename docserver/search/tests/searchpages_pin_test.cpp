// Whole pages of searches as kivoserv writes them: the action through the
// handler, then the pass over the finished page with the handler's search,
// byte for byte (tests/data/handler_pages.txt). A result over several
// libraries, no-hit pages, the second step, a search from a link and a
// searched document opened with its words marked; and the request's search
// that the handler holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/rewrite/postprocess.h"
#include "docserver/search/tests/searche2e.h"

namespace kivo::embedded {
extern const std::string_view handler_pages_txt;
}

namespace kivo::test {
namespace {

class SearchPagesWhole : public SearchE2E {};

// Every from in the text as to; a number only where it stands alone (after
// an escaped quote or blank too).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  const bool number = from.find_first_not_of("0123456789") == std::string::npos;
  auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  auto escaped = [&](size_t at) { return at >= 3 && text[at - 3] == '%' && text[at - 2] == '2'; };
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
    if (number && ((at > 0 && digit(at - 1) && !escaped(at)) || digit(at + from.size()))) continue;
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_F(SearchPagesWhole, PagesThroughTheHandler) {
  initMessageTable();
  initUiTextTable(false);
  auto lookup = search("", 0);
  ASSERT_EQ(lookup->cgi->openSession(), 1);
  UzReplyPtr listing = lookup->cgi->session()->mllist("search.kvo");
  ASSERT_TRUE(listing && !listing->nodes.empty());
  // Marks for what differs from run to run: the library numbers and the
  // daemon's address.
  const std::vector<std::pair<std::string, std::string>> numbers = {
      {"{search}", numberOfValue(listing->nodes.front().pathText)},
      {"{ops}", labelNumber(*lookup->cgi, "1553-KVO11001/1")},
      // The guide's label names no revision: its newest is searched.
      {"{guide}", numberOfValue(lookup->cgi->session()->mllist("install_r2b.kvo")->nodes.front().pathText)},
      {"{set}", labelNumber(*lookup->cgi, "1553-KVO11003/1")}};
  for (const auto& n : numbers) ASSERT_FALSE(n.second.empty()) << n.first;
  lookup->cgi->endRequest();
  auto withMarks = [&](std::string text) {
    text = replaced(text, daemon->address(), "{daemon}");
    for (const auto& [mark, number] : numbers) text = replaced(text, number, mark);
    return text;
  };
  auto withNumbers = [&](std::string text) {
    for (const auto& [mark, number] : numbers) text = replaced(text, mark, number);
    return text;
  };

  const char* const kCases[] = {
      // Several libraries: a document search over a list, a list from
      // outside, an advanced search within a collection.
      "AC=SEARCH&ST=DocSearch&PROFILE=0&LIBIDS=%22{search}+{ops}+%22&PA=network&PAOR=network&SP=1&DB=search.kvo",
      "AC=SEARCHEXT&LL=1553-KVO11001/1+1553-KVO11002/1&ST=TITLE&PA=start&DB=opsmanual.kvo",
      "AC=SEARCH&ST=AdvSearch&ID={set}&MLIDS={ops}+{guide}+&PA=start&PAOR=start&SL=1553-KVO11003/1",
      // No hits: plain, advanced with a list, a collection's search.
      "AC=SEARCH&ST=FULLTEXT&PA=zzzqq&PAOR=zzzqq&ID={search}",
      "AC=SEARCH&ST=AdvSearch&PA=zzzqq&PAOR=zzzqq&PAT=network&LLF=yes&ID={search}",
      "AC=SEARCH&ST=FULLTEXT&PA=%22zzzqq%20yyq%22&PAOR=%22zzzqq%20yyq%22&STB=1&ID={search}",
      // The second step: within a collection, over one library.
      "AC=SEARCH&STB=2&TSL=1553-KVO11003/1&TLL=1553-KVO11001/1+1553-KVO11002/1&ST=FULLTEXT&PA=start&PAOR=start&"
      "DB=docset.kvo",
      "AC=SEARCH&STB=2&ST=TITLE&PA=network&PAOR=network&ID={search}&LD=0&SL=x",
      "AC=SEARCHEXT&STB=2&TLL=1553-KVO11001/1+1553-KVO11002/1&ST=TITLE&PA=start&DB=opsmanual.kvo&OP=200",
      // A search from a link: its title, its keyword.
      "TI=network*&ID={search}",
      "CW=zzzqq&ID={search}",
      // A searched document opened: the body's words, a synonym, a link's
      // text, a document number (no words), a search that marks nothing.
      "FN=1_1551-KVX10001Uen.A.html&ID={search}&PA=network%20planning&ST=FULLTEXT",
      "FN=1_1551-KVX10001Uen.A.html&ID={search}&SYPA=survey&PA=network&ST=FULLTEXT",
      "FN=1_1551-KVX10001Uen.A.html&ID={search}&FT=cable&PA=network&ST=FULLTEXT",
      "FN=1_1551-KVX10001Uen.A.html&ID={search}&PA=1551&ST=DocNo",
      "FN=1_1551-KVX10001Uen.A.html&ID={search}&PA=network&ST=INSTANT",
  };
  std::string all;
  for (const char* query : kCases) {
    SCOPED_TRACE(query);
    test::PageHandler cgi = request(withNumbers(query));
    ASSERT_TRUE(cgi);
    // The marks the program sets.
    cgi.settings->highlightStart = "<font style=\"background-color:#ffeeaa\">";
    cgi.settings->highlightEnd = "</font>";
    auto kivo = newKivoHandler(*cgi);
    std::string page;
    {
      CapturedOutput out(*cgi);
      const char* action = cgi->state().param("AC");
      int result = kivo->dispatchAction(action ? action : "LINK");
      // As the program writes it: the error page, then the pass over the page.
      if (!result) cgi->writeErrorPage("%s\n", *kivo->errorText() ? kivo->errorText() : cgi->state().errorText());
      if (!(cgi->state().flags & kFlagOutputWritten)) {
        EXPECT_EQ(postprocess(*cgi, kivo->search()), 1) << cgi->state().errorText();
        page = std::string(cgi->state().output.text());
      } else {
        page = out.text();
      }
      all += "==CASE " + std::string(query) + " -> " + std::to_string(result) + "\n" + withMarks(page) + "\n";
    }
    kivo.reset();
    cgi->endRequest();
  }
  // A changed page is written out to compare and, when it is meant, to pin.
  if (const char* out = std::getenv("KIVO_PIN_OUT")) writeFile(out, all);
  EXPECT_EQ(all, embedded::handler_pages_txt);
}

// The request's search is made once: a search settles it from its plan,
// else the first stage that asks reads it from the page's list; it stays
// what it was made until the next request.
TEST(RequestSearch, MadeOnceAndReadUntilTheNextRequest) {
  test::PageHandler cgi(kKivoservIdentity, newDocRequestState);
  ASSERT_TRUE(cgi);
  cgi->beginRequest();
  cgi->setForwardedVariable("QUERY_STRING", "PA=pump&ST=fulltext&SL=s&LLF=yes&STB=2");
  ASSERT_EQ(cgi->CgiEntry(), 1);
  auto kivo = newKivoHandler(*cgi);
  const SearchQuery& read = kivo->search();
  EXPECT_EQ(read, SearchQuery::fromRequest(*cgi));
  EXPECT_EQ(read.type, "fulltext");
  // Later changes of the list do not reach it.
  cgi->ownPageParams().set("PA", "valve");
  EXPECT_EQ(kivo->search().body, "pump");

  SearchQuery settled = SearchQuery::forSearch(*cgi);
  settled.collection.reset();
  kivo->settleSearch(settled);
  EXPECT_EQ(kivo->search(), settled);
  cgi->endRequest();
  // The next request reads its own.
  cgi->beginRequest();
  cgi->setForwardedVariable("QUERY_STRING", "PA=valve&SL=s");
  ASSERT_EQ(cgi->CgiEntry(), 1);
  EXPECT_EQ(kivo->search().body, "valve");
  EXPECT_EQ(kivo->search().collection, std::optional<std::string>("s"));
  kivo.reset();
  cgi->endRequest();
}

// The handler keeps nothing of a request: what an action marked and its
// error text end with the request, with no reset of the handler's own.
TEST(RequestSearch, ActionStateEndsWithItsRequest) {
  test::PageHandler cgi(kKivoservIdentity, newDocRequestState);
  ASSERT_TRUE(cgi);
  auto kivo = newKivoHandler(*cgi);
  cgi->beginRequest();
  EXPECT_EQ(kivo->dispatchAction("NOSUCH"), 0);
  EXPECT_NE(std::string(kivo->errorText()).find("kivohandler/2"), std::string::npos) << kivo->errorText();
  kivo->state().collectionMark = true;
  kivo->state().keptTitle = "Pumps";
  cgi->endRequest();
  cgi->beginRequest();
  EXPECT_STREQ(kivo->errorText(), "");
  EXPECT_FALSE(kivo->state().collectionMark);
  EXPECT_EQ(kivo->state().keptTitle, "");
  kivo.reset();
  cgi->endRequest();
}

}  // namespace
}  // namespace kivo::test
