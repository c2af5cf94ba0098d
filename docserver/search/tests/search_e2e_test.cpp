// The search against the real kivovexa: a fixture library whose indexes the
// index tool builds, beside the sample operations manual (searche2e.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/vez/uzsession.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/actions/kivopagehandler.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/identity.h"
#include "docserver/search/searchpages.h"
#include "docserver/search/searchplan.h"
#include "docserver/search/tests/searche2e.h"
#include "tests/support/testsupport.h"

namespace kivo::test {
namespace {

TEST_F(SearchE2E, CombinedSearchMergesThePasses) {
  auto f = search("PA=network&DB=search&ST=COMBINED", 0x1000 | 0x800 | 0x4000 | 0x200 | 0x100);
  UzReplyPtr r;
  ASSERT_EQ(f->search->collectHits(r), 1) << f->error();
  ASSERT_TRUE(r);
  EXPECT_EQ(f->search->searchCount, 5);
  // The catchword pass first (its hits typed by their catchwords), then the
  // title pass; member, kind and catchword rank of each hit.
  std::vector<std::string> got;
  for (const SearchHit& h : r->hits) {
    got.push_back(h.fileName.substr(0, 1) + " " + std::to_string(h.hitType) + " " + h.catchwordRank);
    EXPECT_EQ(h.topicRank, "2");
    EXPECT_EQ(h.database, "search.kvo");
  }
  ASSERT_EQ(got.size(), 4u);
  std::sort(got.begin(), got.begin() + 2);
  std::sort(got.begin() + 2, got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"1 4096 0", "2 1024 1", "1 2048 2", "2 2048 2"}));
  f->cgi->endRequest();
}

TEST_F(SearchE2E, QuotedTitleSearchKeepsThePhraseOnly) {
  auto f = search("PA=%22network+planning%22&DB=search&ST=TITLE", 0x800);
  UzReplyPtr r;
  ASSERT_EQ(f->search->collectHits(r), 1) << f->error();
  ASSERT_TRUE(r);
  EXPECT_EQ(files(*r), (std::vector<std::string>{"1"}));
  EXPECT_EQ(f->state.titlePattern, "*network*&*planning*");
  f->cgi->endRequest();
}

TEST_F(SearchE2E, QuotedFullTextSearchVerifiesAndCutsContextLines) {
  auto f = search("PA=%22network+planning%22&DB=search&ST=FULLTEXT&SP=1", 0x80);
  UzReplyPtr r;
  ASSERT_EQ(f->search->collectHits(r), 1) << f->error();
  ASSERT_TRUE(r);
  ASSERT_EQ(files(*r), (std::vector<std::string>{"1", "3"}));
  const std::string mark = "<span class=\"ch\">network planning</span>";
  // 30 characters in, no headings: "..." and the text from its first blank.
  EXPECT_EQ(r->hits[0].context.rfind("... read the page first " + mark + " starts with", 0), 0u) << r->hits[0].context;
  // Under a heading, beyond the window: the heading, " ..." and the window.
  EXPECT_EQ(r->hits[1].context.rfind("1 Cable Layout ... ", 0), 0u) << r->hits[1].context;
  EXPECT_NE(r->hits[1].context.find(mark), std::string::npos);
  ASSERT_TRUE(f->state.searched);
  EXPECT_EQ(f->state.searched->body, "network&planning");
  EXPECT_EQ(f->cgi->state().param("PA"), std::string("\"network planning\""));  // the request keeps what was sent
  f->cgi->endRequest();
}

// The words are in more pages than a result page takes, the phrase in
// fewer: its hits are listed, not the words' count.
TEST_F(SearchE2E, PhraseOfCommonWordsListsItsPages) {
  for (const char* sp : {"0", "1"}) {
    auto f = search(std::string("PA=%22pump+valve%22&DB=pumps&ST=FULLTEXT&SP=") + sp, 0x80);
    UzReplyPtr r;
    ASSERT_EQ(f->search->collectHits(r), 1) << f->error();
    ASSERT_TRUE(r);
    std::vector<std::string> got, expected;
    for (const SearchHit& h : r->hits) {
      EXPECT_EQ(h.count, 0) << h.fileName;
      if (!h.fileName.empty()) got.push_back(h.fileName);
      // The context line marks the phrase, across the line break and the markup too.
      if (*sp == '1') {
        EXPECT_NE(h.context.find("<span class=\"ch\">pump valve</span>"), std::string::npos)
            << h.fileName << ": " << h.context;
      } else {
        EXPECT_EQ(h.context, "") << h.fileName;
      }
    }
    for (int i = 0; i < kManyPumps; i += 5) expected.push_back(manyPumpsPage(i));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "SP=" << sp;
    f->cgi->endRequest();
  }
  // The words alone are only counted.
  auto f = search("PA=pump+valve&DB=pumps&ST=FULLTEXT&SP=0", 0x80);
  UzReplyPtr r;
  ASSERT_EQ(f->search->collectHits(r), 1) << f->error();
  ASSERT_TRUE(r && !r->hits.empty());
  EXPECT_EQ(r->hits.front().count, kManyPumps);
  f->cgi->endRequest();
}

// An index without word order gives the phrase's words: kivoserv checks
// the pages itself.
TEST_F(SearchE2E, PhraseInAnIndexWithoutWordOrder) {
  auto f = search("PA=%22network+planning%22&DB=oldsearch&ST=FULLTEXT&SP=0", 0x80);
  UzReplyPtr r;
  ASSERT_EQ(f->search->collectHits(r), 1) << f->error();
  ASSERT_TRUE(r);
  EXPECT_EQ(files(*r), (std::vector<std::string>{"1", "3"}));
  f->cgi->endRequest();
}

TEST_F(SearchE2E, PhraseChecksDropPdfAndCatchwordHits) {
  auto f = search("DB=search&ST=FULLTEXT", 0x80);
  ASSERT_EQ(f->cgi->openSession(), 1);
  auto hit = [](int kind, const char* file) {
    SearchHit h;
    h.database = "search.kvo";
    h.fileName = file;
    h.hitType = kind;
    return h;
  };
  std::vector<SearchHit> hits = {hit(0x80, "1_1551-KVX10001Uen.A.html"), hit(0x80, "card.pdf"),
                                 hit(0x1000, "1_1551-KVX10001Uen.A.html"), hit(0x400, "2_1551-KVX10001Uen.A.html"),
                                 hit(0x80, "2_1551-KVX10001Uen.A.html"), hit(0x80, "missing.html")};
  ASSERT_EQ(f->search->extractContext(*f->cgi->session(), hits, "network planning"), 1);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].fileName, "1_1551-KVX10001Uen.A.html");
  EXPECT_TRUE(hits[0].context.empty());  // context display is off
  f->cgi->endRequest();
}

TEST_F(SearchE2E, ContextLinesOfAPlainFullTextSearch) {
  auto f = search("PA=strainer&DB=opsmanual&ST=FULLTEXT&SP=1", 0x80);
  UzReplyPtr r;
  ASSERT_EQ(f->search->collectHits(r), 1) << f->error();
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->hits.empty());
  for (const SearchHit& h : r->hits) {
    if (h.fileName.empty()) continue;
    EXPECT_NE(h.context.find("<span class=\"ch\">"), std::string::npos) << h.fileName << ": " << h.context;
    // 200 characters of text at most, besides the marks and the "...".
    std::string text = h.context;
    for (const std::string mark : {"<span class=\"ch\">", "</span>"})
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.erase(at, mark.size());
    EXPECT_LE(text.size(), 203u) << h.context;
  }
  f->cgi->endRequest();
}

TEST_F(SearchE2E, SearchIndexOfOneLibrary) {
  auto f = search("DB=search", 0);
  for (const char* index : {"ctw.vxx", "title.vxx"}) {
    UzReplyPtr r = f->search->searchIndex(index, "network");
    ASSERT_TRUE(r) << index << ": " << f->error();
    EXPECT_EQ(files(*r), (std::vector<std::string>{"1", "2"})) << index;
  }
  f->cgi->endRequest();
  auto missing = search("ID=99999", 0);
  EXPECT_FALSE(missing->search->searchIndex("title.vxx", "network"));
  EXPECT_NE(missing->error().find("Failed to perform search of \"network*\" from " + daemon->address() +
                                  " 99999 title.vxx, "),
            std::string::npos)
      << missing->error();
  missing->cgi->endRequest();
}

// The members the search and its forms read, in the sample libraries.
TEST_F(SearchE2E, SampleLibrariesCarryTheMembersTheSearchReads) {
  auto f = search("", 0);
  ASSERT_EQ(f->cgi->openSession(), 1);
  UzSession& s = *f->cgi->session();
  UzReplyPtr r = s.mllist("");
  ASSERT_TRUE(r);
  int helpEntries = 0;
  for (const UzNode& n : r->nodes) helpEntries += n.name.find("kivo_help.ahx") != std::string::npos;
  EXPECT_EQ(helpEntries, 1);
  auto help = s.fetchFile("kivo_help.ahx", "help.html");
  ASSERT_TRUE(help) << s.errorText();
  for (const char* chapter : {"name=\"DBsearching\"", "name=\"LBmultiple\""})
    EXPECT_NE(help->find(chapter), std::string::npos) << chapter;

  size_t lines = 0;
  for (const char* member : {"ctw_metadata.txt", "topictitle_metadata.txt", "title_metadata.txt", "btm_metadata.txt",
                             "docno_metadata.txt"}) {
    auto text = s.fetchFile("opsmanual.kvo", member);
    ASSERT_TRUE(text) << member;
    size_t n = static_cast<size_t>(std::count(text->begin(), text->end(), '\n'));
    if (!lines) lines = n;
    EXPECT_EQ(n, lines) << member;  // one line per entry in each
  }
  EXPECT_GT(lines, 14u);  // the folders and the documents
  for (const char* member : {"dec-classes.xml", "fulltext.vxx", "docno.vxx", "topictitle.vxx", "title.vxx", "ctw.vxx",
                             "folder.vxx"})
    EXPECT_TRUE(s.fetchFile("opsmanual.kvo", member)) << member;
  f->cgi->endRequest();
}

TEST_F(SearchE2E, LineEndsNeverReachTheDaemon) {
  auto f = search("PA=network%0AQUIT&DB=search&ST=FULLTEXT", 0x80);
  UzReplyPtr r;
  EXPECT_EQ(f->search->collectHits(r), 0);
  EXPECT_FALSE(r);
  f->cgi->endRequest();
  // A category cookie is one word of the command, whatever it holds.
  auto g = search("PA=network&DB=filtered&ST=TITLE", 0x800);
  g->cgi->setForwardedVariable("HTTP_COOKIE", "dwcat=1\nQUIT");
  EXPECT_EQ(g->search->collectHits(r), 0);
  EXPECT_EQ(g->search->searchCount, 0);
  g->cgi->endRequest();
}

// Every name and value of the request's list, in order; an absent value
// reads differently from an empty one.
std::string paramsOf(const CgiHandler& cgi) {
  std::string text;
  for (const ParamPair& p : cgi.state().params()) text += p.name + (p.value ? "=" + *p.value : "") + "\n";
  return text;
}

// The search reads the synonym, the type and the sort defaults into its own
// query: the request's list stays as the browser sent it, with hits or without.
TEST_F(SearchE2E, SearchActionLeavesTheRequestAsSent) {
  initMessageTable();
  initUiTextTable(false);
  auto lookup = search("", 0);
  ASSERT_EQ(lookup->cgi->openSession(), 1);
  UzReplyPtr listing = lookup->cgi->session()->mllist("search.kvo");
  ASSERT_TRUE(listing && !listing->nodes.empty());
  const std::string id = numberOfValue(listing->nodes.front().pathText);
  ASSERT_FALSE(id.empty());
  lookup->cgi->endRequest();

  struct Case {
    std::string query;
    const char* shown;  // on the page written
  } cases[] = {
      {"AC=SEARCH&ST=fulltext&SYPA=network&PA=other&ID=" + id, "network"},
      {"AC=SEARCH&ST=title&PA=network&ID=" + id + "&MT=&SP=1", "</b> Planning Guide"},
      {"AC=SEARCH&ST=FullText&PA=zzzqq&ID=" + id + "&OD=&BA", "zzzqq"},
  };
  for (const Case& c : cases) {
    test::PageHandler cgi = request(c.query);
    ASSERT_TRUE(cgi) << c.query;
    auto kivo = newKivoHandler(*cgi);
    const std::string sent = paramsOf(*cgi);
    {
      CapturedOutput out(*cgi);
      EXPECT_EQ(searchAction(*kivo), 1) << c.query << ": " << kivo->errorText();
    }
    EXPECT_NE(std::string(cgi->state().doc.text()).find(c.shown), std::string::npos) << c.query;
    EXPECT_EQ(paramsOf(*cgi), sent) << c.query;
    kivo.reset();
    cgi->endRequest();
  }
}

std::string withNumbers(std::string text, const std::vector<std::pair<std::string, std::string>>& numbers) {
  for (const auto& [mark, number] : numbers)
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + number.size()))
      text.replace(at, mark.size(), number);
  return text;
}

// Library lists and collections from outside (LL, SL, and the second step's
// TLL, TSL): the frameset's address and the search are pinned as they are
// built today, and the request's own list stays as sent.
TEST_F(SearchE2E, SearchExtLibraryListsAndCollections) {
  initMessageTable();
  initUiTextTable(false);
  auto lookup = search("", 0);
  ASSERT_EQ(lookup->cgi->openSession(), 1);
  const std::vector<std::pair<std::string, std::string>> numbers = {
      {"{ops}", labelNumber(*lookup->cgi, "1553-KVO11001/1")},
      // The label names no revision: the newest of the three is searched.
      {"{guide}", numberOfValue(lookup->cgi->session()->mllist("install_r2b.kvo")->nodes.front().pathText)},
      {"{set}", labelNumber(*lookup->cgi, "1553-KVO11003/1")}};
  for (const auto& n : numbers) ASSERT_FALSE(n.second.empty()) << n.first;
  lookup->cgi->endRequest();

  const std::string libs = "LL=1553-KVO11001/1+1553-KVO11002/1";
  const std::string tlibs = "TLL=1553-KVO11001/1+1553-KVO11002/1";
  const std::string ext = "\\x26amp;EXT=TRUE\\x26amp;SCH=TRUE\\x26amp;LU=en\\x26amp;OP=200";
  const std::string amp = "\\x26amp;";
  struct Case {
    std::string query;
    int result;
    std::string expected;  // the frameset's address whole, else a piece of the page or the error
  } cases[] = {
      // A library list searches them all at once; the sort links carry the list.
      {"AC=SEARCHEXT&" + libs + "&ST=TITLE&PA=start&DB=opsmanual.kvo", 1,
       "'voz:/kivo?AC=SEARCH&amp;SS=Database&amp;DB=opsmanual.kvo&amp;ST=DOCSEARCH&amp;BA=TITLE&amp;OD=0&amp;"
       "MT=1&amp;SP=1&amp;PAT=start&amp;LIBIDS=%22{ops}+{guide}+%22'"},
      // One hit opens its document.
      {"AC=SEARCHEXT&LL=1553-KVO11001/1&ST=CATCHWORD&PA=pump&DB=opsmanual.kvo&MT=0", 1,
       "'ID={ops}\\x26FN=3_1543-KVO11001Uen.A.html\\x26AC=LINKEXT'"},
      {"AC=SEARCHEXT&LL=1553-KVO11009/1&ST=TITLE&PA=start&DB=opsmanual.kvo", 0, "[kivohandler/109]"},
      // A list within a collection opens the collection's frameset.
      {"AC=SEARCHEXT&" + libs + "&SL=1553-KVO11003/1&ST=DOCNO&PA=1543&DB=docset.kvo", 1,
       "AC=CHNGLANG" + amp + "SL=1553-KVO11003%2F1" + amp + "ST=ADVSEARCH" + amp + "DB=docset.kvo" + amp +
           "BA=TITLE" + amp + "OD=0" + amp + "MT=1" + amp + "SP=1" + amp + "PAD=1543" + amp +
           "LIBIDS=%22{ops}+{guide}+%22" + amp + "LLF=yes" + amp + "ID={set}" + amp + "MLIDS={ops}+{guide}+" + ext},
      // SL that names no collection is dropped.
      {"AC=SEARCHEXT&SL=1553-KVO11001/1&ST=FULLTEXT&PA=seal&DB=opsmanual.kvo", 1,
       "AC=CHNGLANG" + amp + "ST=FULLTEXT" + amp + "PA=seal" + amp + "DB=opsmanual.kvo" + amp + "BA=TITLE" + amp +
           "OD=0" + amp + "MT=1" + amp + "SP=1" + amp + "ID={ops}" + ext},
      {"AC=SEARCHEXT&SYPA=seal&PA=other&ST=FULLTEXT&DB=opsmanual.kvo&BA=&OD=1", 1,
       "AC=CHNGLANG" + amp + "SYPA=seal" + amp + "PA=seal" + amp + "ST=FULLTEXT" + amp + "DB=opsmanual.kvo" + amp +
           "BA=TITLE" + amp + "OD=1" + amp + "MT=1" + amp + "SP=1" + amp + "ID={ops}" + ext},
      // The second step within a collection.
      {"AC=SEARCHEXT&STB=2&TSL=1553-KVO11003/1&" + tlibs + "&ST=FULLTEXT&PA=start&DB=docset.kvo", 1,
       "AC=CHNGLANG" + amp + "STB=2" + amp + "TSL=1553-KVO11003%2F1" + amp + "ST=ADVSEARCH" + amp + "PA=start" + amp +
           "DB=docset.kvo" + amp + "BA=TITLE" + amp + "OD=0" + amp + "MT=1" + amp + "SP=1" + amp + "PAT=start" + amp +
           "PAD=start" + amp + "PAC=start" + amp + "ID={set}" + amp + "MLIDS={ops}+{guide}+" + amp + "LD=0" + amp +
           "SL=1553-KVO11003%2F1" + amp + "LLF=yes" + ext},
      {"AC=SEARCHEXT&STB=2&TSL=1553-KVO11001/1&" + tlibs + "&ST=TITLE&PA=start&DB=opsmanual.kvo", 1,
       "AC=CHNGLANG" + amp + "STB=2" + amp + "ST=TITLE" + amp + "PA=start" + amp + "DB=opsmanual.kvo" + amp +
           "BA=TITLE" + amp + "OD=0" + amp + "MT=1" + amp + "SP=1" + amp + "PAT=start" + amp + "PAD=start" + amp +
           "PAC=start" + amp + "LLF=yes" + amp + "ID={ops}" + ext},
      {"AC=SEARCHEXT&STB=2&" + tlibs + "&ST=TITLE&PA=start&DB=opsmanual.kvo", 1,
       "AC=CHNGLANG" + amp + "STB=2" + amp + "ST=TITLE" + amp + "PA=start" + amp + "DB=opsmanual.kvo" + amp +
           "BA=TITLE" + amp + "OD=0" + amp + "MT=1" + amp + "SP=1" + amp + "PAT=start" + amp + "PAD=start" + amp +
           "PAC=start" + amp + "LLF=yes" + amp + "ID={ops}" + ext},
      {"AC=SEARCHEXT&STB=2&TSL=1553-KVO11003/1&ST=FULLTEXT&PA=start&DB=docset.kvo", 1,
       "AC=CHNGLANG" + amp + "STB=2" + amp + "TSL=1553-KVO11003%2F1" + amp + "ST=ADVSEARCH" + amp + "PA=start" + amp +
           "DB=docset.kvo" + amp + "BA=TITLE" + amp + "OD=0" + amp + "MT=1" + amp + "SP=1" + amp + "ID={set}" + amp +
           "MLIDS=" + amp + "LD=0" + amp + "SL=1553-KVO11003%2F1" + amp + "LLF=yes" + ext},
      {"AC=SEARCHEXT&STB=2&TLL=1553-KVO11009/1&ST=TITLE&PA=start&DB=opsmanual.kvo", 0, "[kivohandler/109]"},
  };
  const std::string mark = "ext.elements['XF'].value = '";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    test::PageHandler cgi = request(c.query);
    ASSERT_TRUE(cgi);
    auto kivo = newKivoHandler(*cgi);
    const std::string sent = paramsOf(*cgi);
    {
      CapturedOutput out(*cgi);
      EXPECT_EQ(kivo->dispatchAction("SEARCHEXT"), c.result) << kivo->errorText();
    }
    // The lists, the library and the search type went into the action's
    // own parameters: the request keeps what the browser sent.
    EXPECT_EQ(paramsOf(*cgi), sent);
    const std::string expected = withNumbers(c.expected, numbers);
    const std::string page = c.result ? std::string(cgi->state().doc.text()) : std::string(kivo->errorText());
    if (const size_t at = page.find(mark); at != std::string::npos) {
      const size_t from = at + mark.size();
      EXPECT_EQ(page.substr(from, page.find("';\n", from) - from), expected);
    } else {
      EXPECT_NE(page.find(expected), std::string::npos) << expected << "\n" << page;
    }
    kivo.reset();
    cgi->endRequest();
  }
}

// The plan decides a search's lists into the page's own parameters and
// keeps its query as that list reads once written: the search and the
// links of its page agree, and the request keeps what the browser sent.
TEST_F(SearchE2E, SearchPlanKeepsItsQueryAsItsListReads) {
  initMessageTable();
  initUiTextTable(false);
  const std::string libs = "1553-KVO11001/1+1553-KVO11002/1";
  const std::string queries[] = {
      "LL=" + libs + "&ST=TITLE&PA=start&DB=opsmanual.kvo",
      "LL=" + libs + "&ST=CATCHWORD&SYPA=seal&PA=seal&DB=opsmanual.kvo",
      "LL=" + libs + "&ST=FULLTEXT&PA=seal&DB=opsmanual.kvo",
      "LL=" + libs + "&SL=1553-KVO11003/1&ST=DOCNO&PA=1543&DB=docset.kvo&ID=7",
      "SL=1553-KVO11001/1&ST=FULLTEXT&PA=seal&DB=opsmanual.kvo",
      "STB=2&TSL=1553-KVO11003/1&TLL=" + libs + "&ST=FULLTEXT&PA=start&DB=docset.kvo&LD=1&SL=x",
      "STB=2&TSL=1553-KVO11001/1&TLL=" + libs + "&ST=title&PA=start&DB=opsmanual.kvo",
      "STB=2&TSL=1553-KVO11003/1&ST=FULLTEXT&PA=start&DB=docset.kvo&MLIDS=9",
  };
  auto fields = [](const SearchQuery& q) {
    return std::vector<std::string>{q.body,    q.title,     q.catchword,      q.docno, q.alternatives, q.lastPass,
                                    q.library, q.libraries, q.multiLibraries, q.type,  q.order,        q.orderBy};
  };
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    test::PageHandler cgi = request("AC=SEARCHEXT&" + query);
    ASSERT_TRUE(cgi);
    auto kivo = newKivoHandler(*cgi);
    const std::string sent = paramsOf(*cgi);
    ParamList& p = cgi->ownPageParams();
    SearchPlan plan(SearchQuery::forSearch(p));
    EXPECT_NE(planSearchExt(*kivo, p, plan), ExtStep::kFailed) << kivo->errorText();
    writePlan(plan, p);
    EXPECT_EQ(fields(plan.query), fields(SearchQuery::forSearch(p)));
    // The lists' decisions too: the collection, the list flag, the link depth.
    EXPECT_EQ(plan.query, SearchQuery::forSearch(p));
    EXPECT_EQ(paramsOf(*cgi), sent);
    kivo.reset();
    cgi->endRequest();
  }
}

// A search over a library list that fails after it became a search of
// several libraries: its error page is the search's (the small print and the
// help on library lists), read from the page's own parameters, while the
// request keeps the type the browser sent.
TEST_F(SearchE2E, FailedLibraryListSearchShowsTheSearchErrorPage) {
  initMessageTable();
  initUiTextTable(false);
  test::PageHandler cgi = request("AC=SEARCHEXT&LL=1553-KVO11001/1+1553-KVO11002/1&ST=TITLE&PA=&DB=opsmanual.kvo");
  ASSERT_TRUE(cgi);
  auto kivo = newKivoHandler(*cgi);
  CapturedOutput out(*cgi);
  EXPECT_EQ(kivo->dispatchAction("SEARCHEXT"), 0);
  cgi->writeErrorPage("%s\n", kivo->errorText());
  const std::string page = out.text();
  EXPECT_NE(page.find("For more information about searching"), std::string::npos) << page;
  EXPECT_NE(page.find("CH=LBmultiple"), std::string::npos) << page;
  EXPECT_STREQ(cgi->state().param("ST"), "TITLE");
  EXPECT_STREQ(cgi->pageParam("ST"), "DOCSEARCH");
}

}  // namespace
}  // namespace kivo::test
