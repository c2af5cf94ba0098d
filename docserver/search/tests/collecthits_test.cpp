// Hit collection against the scripted daemon: which VXSRCH lines a request
// gives, pass by pass, and how the hits of the passes come back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/vez/vezprotocol.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/searchkind.h"
#include "docserver/search/tests/searchfixture.h"
#include "tests/support/fakedaemon.h"

namespace kivo::test {
namespace {

using namespace std::chrono_literals;

// Heading of a VXSRCH answer. The dash after 300 marks the heading, while the hit lines that
// follow carry a blank there, so a hit line added by hand must not use the dash.
const std::string kHead = "300-Database Filename Hash DocType Score Tokens Comment\n";
const std::string kDone = "200-VXSRCH executed.\n";

// Builds one hit line of library opsmanual.kvo, number 42, ending in its own line feed. The
// comment column is left out when the text is empty, so hitLine("3.html") ends in [PUMP], while
// hitLine("1.html", "CTW: PUMP") ends in the quoted comment. Pass the comment without outer
// quotes.
std::string hitLine(const std::string& member, const std::string& comment = "") {
  return "300 \"opsmanual.kvo\" 42 \"" + member + "\" HTML 0 [PUMP]" + (comment.empty() ? "" : " \"" + comment + "\"") +
         "\n";
}
// Frames hit lines as a complete successful answer. Several hitLine results can be joined before
// the call, since each one ends its own line; an answer that is to fail is sent as a bare status
// line instead.
std::string hits(const std::string& lines) { return kHead + lines + kDone; }
// Answers an MLLIST for one library. The comment decides the category filter: with
// CAT:=dwcat,0|0STA:REL the search looks for a dwcat cookie and otherwise sends no category, while
// a default of 3|1 is sent even without a cookie. A comment without CAT gives no filter.
std::string mllistOf(const std::string& comment, const std::string& number = "42") {
  return "300-Type Level Name\n300   DB     0 \"opsmanual.kvo\"  \"kv|" + number + "|opsmanual.kvo|\" 1234 12 1700000000 \"" +
         comment + "\" FALSE\n200-MLLIST executed.\n";
}

// One row of the request tables. The type bits and the advanced flag are put straight into the
// search state by runRequest and are not worked out from ST, so a row has to state both in
// agreement with its query.
struct Request {
  const char* name;
  const char* query;
  int typeBits;
  int advanced;
  const char* cookie;  // HTTP_COOKIE, or null
  // Read when mllistLine is set, and then turned into a std::string, so a row with an mllistLine
  // must give a comment here too.
  const char* mllistComment;  // the MLLIST answer's comment, null when no MLLIST is asked
  const char* mllistLine;
  // The number of lines is also the expected count of searches, of passes and of hits, because
  // runRequest answers each line with one hit. That holds for requests that search one library or
  // all at once, not for lists of libraries.
  std::vector<std::string> lines;  // the VXSRCH lines, in order
  // With null the reported pattern goes unchecked. A document number shows why it is kept apart
  // from the line sent: 1551XYZ101*R1A* goes to the daemon, but 1551XYZ101 R1A is reported.
  const char* reported;  // the reported pattern, or null
};

// One request through collectHits against a fake daemon that expects its
// VXSRCH lines in order.
void runRequest(const Request& q, const char* encoding) {
  SCOPED_TRACE(q.name);
  FakeDaemon d;
  d.greet();
  // The script is strictly ordered: the library is looked up before the first pass, because its
  // comment can add a category to the VXSRCH lines.
  if (q.mllistLine) d.expect(q.mllistLine).send(mllistOf(q.mllistComment));
  // Every pass finds the same member. The hit count checked below therefore also shows that
  // collectHits leaves duplicates in the list; merging them is left to the result page.
  for (const std::string& line : q.lines) d.expect(line).send(hits(hitLine("3_1543-KVO11001Uen.A.html")));
  d.waitClose();
  d.start();
  SearchFixture f(q.query, d.address(), encoding);
  if (q.cookie) f.cgi->setForwardedVariable("HTTP_COOKIE", q.cookie);
  // Mode 1 makes the search use the request's own session, which stays open after collectHits
  // returns. The server list tests further down show sessions that the search ends itself.
  f.state.mode = 1;
  f.state.typeBits = q.typeBits;
  f.state.advanced = q.advanced;
  UzReplyPtr result;
  EXPECT_EQ(f.search->collectHits(result), 1) << f.error();
  EXPECT_EQ(f.search->searchCount, static_cast<int>(q.lines.size()));
  EXPECT_EQ(f.state.passes, static_cast<int>(q.lines.size()));
  // In these rows a filter comes only from the cookie: the row with the default 0|0 sends no
  // category and leaves the flag unset. A library default such as 3|1 would set the flag without a
  // cookie.
  EXPECT_EQ(docRequest(*f.cgi).searchFilterSelected, q.cookie != nullptr);
  if (q.reported) {
    EXPECT_EQ(f.state.pattern, q.reported);
  }
  // The flag belongs to the request, so it is checked before this call and must be false after it.
  // The reply is held by its own pointer and can still be read once the request has ended.
  f.cgi->endRequest();
  f.cgi->daemonClient()->dropSessions();  // the session kept for the next request ends
  EXPECT_TRUE(result && result->hits.size() == q.lines.size());
  EXPECT_FALSE(docRequest(*f.cgi).searchFilterSelected);
  EXPECT_TRUE(d.waitDone());
  // The fake daemon notes mismatches while it runs its script; they become test failures here,
  // under the name of the row.
  for (const std::string& failure : d.failures()) ADD_FAILURE() << failure;
}

// The last number of a VXSRCH line is the hit limit. It is 500 for the simple searches and 0, no
// limit, for advanced searches, for a catchword search with DO=COD and once a category is sent. A
// full-text search with DO=COD keeps 500, so DO alone does not lift the limit.
TEST(CollectHits, VxsrchLinesOfEachRequest) {
  // DB may come with or without its extension: both opsmanual and opsmanual.kvo give the quoted
  // file name. A library given by ID goes out as a bare number instead, in MLLIST as in VXSRCH.
  const char* kDb = "MLLIST \"opsmanual.kvo\"";
  const char* k42 = "MLLIST 42";
  // Words are joined by & with the later ones grouped, so pump start becomes pump&(start). Title,
  // folder, topic and document number passes put wildcards on both sides of each word, full text
  // adds none, and a catchword gets one at its end, or the whole phrase is quoted when there are
  // two words. A pattern that is one plain word goes unquoted, as in VXSRCH pump 42. The title bit
  // brings a folder pass even when the folder bit is not set.
  const Request requests[] = {
      {"combined", "PA=pump&DB=opsmanual&ST=COMBINED", 0x1000 | 0x800 | 0x4000 | 0x200 | 0x100, 0, nullptr,
       "Ops [KVX 1]", kDb,
       {"VXSRCH \"pump*\" \"opsmanual.kvo\" \"ctw.vxx\" 500", "VXSRCH \"*pump*\" \"opsmanual.kvo\" \"title.vxx\" 500",
        "VXSRCH \"*pump*\" \"opsmanual.kvo\" \"folder.vxx\" 500",
        "VXSRCH \"*pump*\" \"opsmanual.kvo\" \"topictitle.vxx\" 500",
        "VXSRCH \"*pump*\" \"opsmanual.kvo\" \"docno.vxx\" 500"},
       nullptr},
      // Two words: the document number's last word gets its wildcard inside
      // its group.
      {"combined, two words", "PA=pump+start&DB=opsmanual&ST=COMBINED", 0x1000 | 0x800 | 0x4000 | 0x200 | 0x100, 0,
       nullptr, "Ops [KVX 1]", kDb,
       {"VXSRCH \"\\\"*pump start*\\\"\" \"opsmanual.kvo\" \"ctw.vxx\" 500",
        "VXSRCH \"*pump*&(*start*)\" \"opsmanual.kvo\" \"title.vxx\" 500",
        "VXSRCH \"*pump*&(*start*)\" \"opsmanual.kvo\" \"folder.vxx\" 500",
        "VXSRCH \"*pump*&(*start*)\" \"opsmanual.kvo\" \"topictitle.vxx\" 500",
        "VXSRCH \"*pump*&(*start*)\" \"opsmanual.kvo\" \"docno.vxx\" 500"},
       nullptr},
      {"fulltext", "PA=pump+start&DB=opsmanual&ST=FULLTEXT", 0x80, 0, nullptr, "Ops [KVX 1]", kDb,
       {"VXSRCH \"pump&(start)\" \"opsmanual.kvo\" \"fulltext.vxx\" 500"}, nullptr},
      {"title with PA", "PA=pump&ID=42&ST=TITLE", 0x800, 0, nullptr, "Ops [KVX 1]", k42,
       {"VXSRCH \"*pump*\" 42 \"title.vxx\" 500", "VXSRCH \"*pump*\" 42 \"folder.vxx\" 500"}, nullptr},
      {"advanced PAT only", "PAT=valve&ID=42&ST=ADVSEARCH", 0x800, 1, nullptr, "Ops [KVX 1]", k42,
       {"VXSRCH \"*valve*\" 42 \"title.vxx\" 0", "VXSRCH \"*valve*\" 42 \"folder.vxx\" 0"}, nullptr},
      {"advanced PAT and PA", "PAT=valve&PA=seal&ID=42&ST=ADVSEARCH", 0x800 | 0x80, 1, nullptr, "Ops [KVX 1]", k42,
       {"VXSRCH \"*valve*\" 42 \"title.vxx\" 0", "VXSRCH seal 42 \"fulltext.vxx\" 0"}, nullptr},
      {"catchword DO=COD", "PA=pump&ID=42&ST=CATCHWORD&DO=COD", 0x1000, 0, nullptr, "Ops [KVX 1]", k42,
       {"VXSRCH \"pump*\" 42 \"ctw.vxx\" 0"}, nullptr},
      {"fulltext DO=COD", "PA=pump&ID=42&ST=FULLTEXT&DO=COD", 0x80, 0, nullptr, "Ops [KVX 1]", k42,
       {"VXSRCH pump 42 \"fulltext.vxx\" 500"}, nullptr},
      {"all libraries", "PA=pump&ST=TITLE&STB=2", 0x800, 0, nullptr, nullptr, nullptr,
       {"VXSRCH \"*pump*\" \"*.kvo\" \"title.vxx\" 500", "VXSRCH \"*pump*\" \"*.kvo\" \"folder.vxx\" 500"}, nullptr},
      {"category cookie", "PA=pump&DB=opsmanual.kvo&ST=TITLE", 0x800, 0, "dwcat=3|1; other=x",
       "Ops [KVX 1] CAT:=dwcat,0|0STA:REL", kDb,
       {"VXSRCH \"*pump*\" \"opsmanual.kvo\" \"title.vxx\" 0 \"3|1\"",
        "VXSRCH \"*pump*\" \"opsmanual.kvo\" \"folder.vxx\" 0 \"3|1\""},
       nullptr},
      {"category default", "PA=pump&DB=opsmanual.kvo&ST=TITLE", 0x800, 0, nullptr, "Ops [KVX 1] CAT:=dwcat,0|0STA:REL", kDb,
       {"VXSRCH \"*pump*\" \"opsmanual.kvo\" \"title.vxx\" 500",
        "VXSRCH \"*pump*\" \"opsmanual.kvo\" \"folder.vxx\" 500"},
       nullptr},
      {"document number", "PA=1551+XYZ+101+R1A&ID=42&ST=DOCNO", 0x100, 0, nullptr, "Ops [KVX 1]", k42,
       {"VXSRCH \"1551XYZ101*R1A*\" 42 \"docno.vxx\" 500"}, "1551XYZ101 R1A"},
      {"folder alone", "PA=pump&ID=42&ST=FOLDER", 0x4000, 0, nullptr, "Ops [KVX 1]", k42,
       {"VXSRCH \"*pump*\" 42 \"folder.vxx\" 500"}, "pump"},
      // PA cleaned: leading punctuation and runs go, a trailing operator too;
      // a leading Japanese word stays.
      {"cleaned", "PA=..,pump---seal%2B%2B+-&ID=42&ST=FULLTEXT", 0x80, 0, nullptr, "Ops [KVX 1]", k42,
       {"VXSRCH \"pump-seal+\" 42 \"fulltext.vxx\" 500"}, nullptr},
      // Latin-1 words, sent as UTF-8 or Latin-1, stay whole and go keyed as
      // the index keys them.
      {"german words", "PA=pr%FCfen+St%F6r*&ID=42&ST=FULLTEXT", 0x80, 0, nullptr, "Ops [KVX 1]", k42,
       {"VXSRCH \"PR\xDC" "FEN&(ST\xD6R*)\" 42 \"fulltext.vxx\" 500"}, nullptr},
      {"german words in UTF-8", "PA=%C3%96l+gr%C3%B6%C3%9Fer&ID=42&ST=TITLE", 0x800, 0, nullptr, "Ops [KVX 1]", k42,
       {"VXSRCH \"*\xD6L*&(*GR\xD6\xDF" "ER*)\" 42 \"title.vxx\" 500",
        "VXSRCH \"*\xD6L*&(*GR\xD6\xDF" "ER*)\" 42 \"folder.vxx\" 500"}, nullptr},
      {"libids outside a document search", "PA=pump&LIBIDS=41+42&ID=42&ST=TITLE&STB=2", 0x800, 0, nullptr, "Ops [KVX 1]", k42,
       {"VXSRCH \"*pump*\" 42 \"title.vxx\" 500", "VXSRCH \"*pump*\" 42 \"folder.vxx\" 500"}, nullptr},
  };
  // Each row gets a daemon, a fixture and a session of its own, so no row depends on what an
  // earlier one left behind. Null leaves the fixture at its default encoding, under which the
  // German rows expect Latin-1 capitals.
  for (const Request& q : requests) runRequest(q, nullptr);
}

// The passes a search plans before it sends anything: the index order, the
// field each pass reads and when a title pass brings a folder pass.
TEST(CollectHits, PassesOfTheTypeBits) {
  using F = SearchPass::Field;
  // A query with several fields filled, set against one with a title alone. In an advanced search
  // each index reads its own field, but a simple search takes the body for all its passes,
  // whatever the other fields hold.
  SearchQuery all;
  all.body = "seal", all.title = "valve", all.catchword = "pump", all.docno = "1543";
  SearchQuery titleOnly;
  titleOnly.title = "valve";
  // The query is held by reference, so the queries must be declared before the table and outlive
  // it.
  struct Case {
    const char* name;
    // The bits are a set and say nothing of order; the passes come out as catchword, title,
    // folder, document number, full text. Bit 1 stands for no index, so alone it gives no pass,
    // and beside the title bit it changes nothing.
    int bits;
    bool advanced, titlesOnly, formSearch;
    const SearchQuery& query;
    // Compared as a whole list, so a pass in the wrong place fails just like a missing one. Folder
    // passes carry the field of the title pass they belong to: kTitle in the advanced case, kBody
    // in the simple one.
    std::vector<SearchPass> passes;
  } cases[] = {
      {"advanced: each index its own field", kSearchCatchword | kSearchTitle | kSearchDocno | kSearchFulltext, true,
       false, true, all,
       {{kSearchCatchword, F::kCatchword}, {kSearchTitle, F::kTitle}, {kSearchDocno, F::kDocno},
        {kSearchFulltext, F::kBody}}},
      {"advanced title alone brings its folders", kSearchTitle | kSearchFolder, true, false, true, titleOnly,
       {{kSearchTitle, F::kTitle}, {kSearchFolder, F::kTitle}}},
      {"second step keeps the folders beside the body", kSearchTitle | kSearchFolder | kSearchFulltext, false, true,
       true, all, {{kSearchTitle, F::kBody}, {kSearchFolder, F::kBody}, {kSearchFulltext, F::kBody}}},
      {"simple title search", kSearchTitle | 1, false, false, false, all,
       {{kSearchTitle, F::kBody}, {kSearchFolder, F::kBody}}},
      {"folder beside another index: no folder pass", kSearchFolder | kSearchDocno, false, false, false, all,
       {{kSearchDocno, F::kBody}}},
      {"no index", 1, false, false, false, all, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(searchPasses(c.bits, c.advanced, c.titlesOnly, c.formSearch, c.query), c.passes) << c.name;
}

// A system set to EUC-JP: Japanese pairs are words of their own.
TEST(CollectHits, VxsrchLinesOfJapaneseText) {
  // The two pairs stay joined as one word and go out byte for byte. The double blank gives a
  // single &, and the trailing operator is dropped instead of leaving an empty operand: the result
  // is the pairs, then &(pump).
  const Request requests[] = {
      {"japanese start", "PA=%A5%DD%A5%DD++pump+|&ID=42&ST=FULLTEXT", 0x80, 0, nullptr, "Ops [KVX 1]", "MLLIST 42",
       {"VXSRCH \"\xA5\xDD\xA5\xDD&(pump)\" 42 \"fulltext.vxx\" 500"}, nullptr},
  };
  for (const Request& q : requests) runRequest(q, "EUC-JP");
}

// A list of libraries: one VXSRCH per library and pass, each with the
// category of its own library.
TEST(CollectHits, ListsOfLibraries) {
  // The MLLIST lines come first, one per library, and then the passes. Within a pass the libraries
  // take turns, so both title searches precede the first folder search. Only library 42 has a
  // category, and it must not leak into the lines of library 41.
  struct ListCase {
    const char* query;
    std::vector<std::string> mllist;
    std::vector<std::string> lines;
  } cases[] = {
      {"PAT=valve&MLIDS=41+42&ST=ADVSEARCH",
       {"MLLIST 41", "MLLIST 42"},
       {"VXSRCH \"*valve*\" 41 \"title.vxx\" 0", "VXSRCH \"*valve*\" 42 \"title.vxx\" 0 \"3|1\"",
        "VXSRCH \"*valve*\" 41 \"folder.vxx\" 0", "VXSRCH \"*valve*\" 42 \"folder.vxx\" 0 \"3|1\""}},
      {"PAT=valve&LIBIDS=41+42&ST=DOCSEARCH",
       {"MLLIST 41", "MLLIST 42"},
       {"VXSRCH \"*valve*\" 41 \"title.vxx\" 0", "VXSRCH \"*valve*\" 42 \"title.vxx\" 0 \"3|1\"",
        "VXSRCH \"*valve*\" 41 \"folder.vxx\" 0", "VXSRCH \"*valve*\" 42 \"folder.vxx\" 0 \"3|1\""}},
      // Outside their kinds of search the lists give way to the request's library.
      {"PAT=valve&MLIDS=41+42&LIBIDS=41+42&DB=opsmanual&ST=TITLE&STB=2",
       {"MLLIST \"opsmanual.kvo\""},
       {"VXSRCH \"*valve*\" \"opsmanual.kvo\" \"title.vxx\" 0", "VXSRCH \"*valve*\" \"opsmanual.kvo\" \"folder.vxx\" 0"}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.query);
    FakeDaemon d;
    d.greet();
    // The second library answers with the default category 3|1, the first with none. In the last
    // case the answer names number 41, yet the VXSRCH lines still carry opsmanual.kvo, so a
    // library is searched under the name the request gave.
    for (size_t i = 0; i < c.mllist.size(); ++i)
      d.expect(c.mllist[i]).send(i == 1 ? mllistOf("Two [KVX 2] CAT:=dwcat,3|1STA:REL", "42") : mllistOf("One [KVX 1]", "41"));
    for (const std::string& line : c.lines) d.expect(line).send(hits(hitLine("3.html")));
    d.waitClose();
    d.start();
    SearchFixture f(c.query, d.address());
    f.state.mode = 1;
    f.state.typeBits = 0x800;
    // Set for all three cases, which is why even the plain title search sends the limit 0 here.
    f.state.advanced = 1;
    UzReplyPtr result;
    EXPECT_EQ(f.search->collectHits(result), 1) << f.error();
    // Passes are counted once per index, not once per library: two libraries give four VXSRCH
    // lines but still two passes.
    EXPECT_EQ(f.state.passes, 2);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->hits.size(), c.lines.size());
    // No cookie is sent here. With two libraries the flag comes from the 3|1 default of the second
    // one; the single library has no category and leaves it unset. It has to be read before
    // endRequest, which clears it.
    EXPECT_EQ(docRequest(*f.cgi).searchFilterSelected, c.mllist.size() == 2);
    f.cgi->endRequest();
    f.cgi->daemonClient()->dropSessions();  // the session kept for the next request ends
    EXPECT_TRUE(d.waitDone());
    for (const std::string& failure : d.failures()) ADD_FAILURE() << failure;
  }
}

// The catchword pass sorts its hits by their comment: one that starts with CTW: stays a catchword
// hit of kind 0x1000 with rank 0, while the others become kind 0x400 with rank 1. Hits of the
// title pass get kind 0x800 and rank 2.
TEST(CollectHits, HitsOfThePassesMergeWithKindsAndRanks) {
  FakeDaemon d;
  d.greet()
      .expect("MLLIST 42")
      .send(mllistOf("Ops [KVX 1]"))
      .expect("VXSRCH \"pump*\" 42 \"ctw.vxx\" 500")
      .send(hits(hitLine("1.html", "CTW: PUMP") + hitLine("2.html", "TITLE: x CTW: PUMP") + hitLine("3.html", "x")))
      .expect("VXSRCH \"*pump*\" 42 \"title.vxx\" 500")
      .send(hits(hitLine("4.html")))
      .expect("VXSRCH \"*pump*\" 42 \"folder.vxx\" 500")
      .send("500 Library being updated\n")
      .waitClose();
  d.start();
  SearchFixture f("PA=pump&ID=42&ST=COMBINED", d.address());
  f.state.mode = 1;
  // Five indexes are asked for, but the script ends at the folder pass. Its failure stops the
  // search, so the topic and document number passes must not be sent, and the hits gathered so far
  // are still returned as a success.
  f.state.typeBits = 0x1000 | 0x800 | 0x4000 | 0x200 | 0x100;
  UzReplyPtr result;
  ASSERT_EQ(f.search->collectHits(result), 1);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->hits.size(), 4u);  // the third pass failed: the first two stand
  // The expected hits in order: those of the catchword pass as the daemon listed them, then the
  // title hit. The ranks are strings, and the topic rank stays 2 for all four.
  struct Want {
    const char* file;
    int kind;
    const char* catchwordRank;
    const char* topicRank;
  } want[] = {{"1.html", 0x1000, "0", "2"}, {"2.html", 0x400, "1", "2"}, {"3.html", 0x400, "1", "2"},
              {"4.html", 0x800, "2", "2"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(result->hits[i].fileName, want[i].file);
    EXPECT_EQ(result->hits[i].hitType, want[i].kind) << want[i].file;
    EXPECT_EQ(result->hits[i].catchwordRank, want[i].catchwordRank) << want[i].file;
    EXPECT_EQ(result->hits[i].topicRank, want[i].topicRank) << want[i].file;
    // Hits carry the address they came from, which tells them apart when several servers are
    // searched.
    EXPECT_EQ(result->hits[i].server, d.address());
  }
  // The failed pass counts as well: two that succeeded and the folder pass make 3.
  EXPECT_EQ(f.search->searchCount, 3);
  // The state keeps the pattern as it was sent, wildcard included, while lastPass below holds the
  // word as typed: pump* against pump.
  EXPECT_EQ(f.state.catchwordPattern, "pump*");
  ASSERT_TRUE(f.state.searched);
  EXPECT_EQ(f.state.searched->lastPass, "pump");
  // The search keeps its patterns to itself: the request is as sent.
  EXPECT_EQ(f.cgi->state().param("PAOR"), nullptr);
  EXPECT_EQ(f.cgi->state().param("PACW"), nullptr);
  f.cgi->endRequest();
  f.cgi->daemonClient()->dropSessions();  // the session kept for the next request ends
  EXPECT_TRUE(d.waitDone());
  for (const std::string& failure : d.failures()) ADD_FAILURE() << failure;
}

// A pass the daemon ends with what the user is to read is no partial list
// shown as if whole: the search fails with that text, for the error page.
TEST(CollectHits, PassEndedByALineForTheUser) {
  // It is the text that decides, not the number alone: the merge test above also ends a pass with
  // a 500, yet there the earlier hits stand. The texts are compared as the error page holds them,
  // with quotes written as &quot;.
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {"577 Library \"ops.kvo\" is being updated. Please perform this operation after some time.\n",
       "&quot;ops.kvo&quot; is being updated"},
      {"578 Library \"ops.kvo\" has been removed.\n", "&quot;ops.kvo&quot; has been removed"},
      {"500 The search matches too many words; make it narrower.\n",
       "The search matches too many words; make it narrower."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FakeDaemon d;
    d.greet()
        .expect("MLLIST 42")
        .send(mllistOf("Ops [KVX 1]"))
        .expect("VXSRCH \"pump*\" 42 \"ctw.vxx\" 500")
        .send(hits(hitLine("1.html", "CTW: PUMP")))
        .expect("VXSRCH \"*pump*\" 42 \"title.vxx\" 500")
        .send(c.line)
        .waitClose();
    d.start();
    SearchFixture f("PA=pump&ID=42&ST=COMBINED", d.address());
    f.state.mode = 1;
    f.state.typeBits = 0x1000 | 0x800 | 0x4000;
    UzReplyPtr result;
    // The catchword pass has already brought a hit by now, and the call must still fail. The
    // folder bit is set so that a search that went on would send a line the script does not
    // expect.
    EXPECT_EQ(f.search->collectHits(result), 0);
    EXPECT_NE(f.error().find(c.shown), std::string::npos) << f.error();
    EXPECT_EQ(f.search->searchCount, 2);  // no pass after it
    f.cgi->endRequest();
    f.cgi->daemonClient()->dropSessions();
    EXPECT_TRUE(d.waitDone());
    for (const std::string& failure : d.failures()) ADD_FAILURE() << failure;
  }
}

// Searching a list of servers: each gets a session of its own for its
// passes, ended afterwards; an entry that is no address is skipped.
TEST(CollectHits, ServerList) {
  // Unlike the request's own session, a session opened for a listed server is closed with QUIT by
  // collectHits itself, so this script expects the QUIT and no dropSessions is needed.
  FakeDaemon d;
  d.greet()
      .expect("MLLIST 42")
      .send(mllistOf("Ops [KVX 1]"))
      .expect("VXSRCH pump 42 \"fulltext.vxx\" 500")
      .send(hits(hitLine("3.html")))
      .expect("QUIT")
      .send("200-See you later.\n")
      .waitClose();
  d.start();
  SearchFixture f("PA=pump&ID=42&ST=FULLTEXT", "127.0.0.1:9");
  f.state.mode = 1;
  f.state.typeBits = 0x80;
  // The unusable entry comes first on purpose of order: the search has to go on to the next server
  // after skipping it, and still return 1.
  const std::vector<std::string> servers = {"no address", d.address()};
  UzReplyPtr result;
  ASSERT_EQ(f.search->collectHits(result, &servers), 1) << f.error();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->hits.size(), 1u);
  // The hit names the listed server that answered, not the one the fixture was made with.
  EXPECT_EQ(result->hits[0].server, d.address());
  // The count stands one above the servers searched: one server gives 2 here, and two give 3 in
  // the next test. The skipped entry is not counted.
  EXPECT_EQ(f.search->serverCount, 2);
  EXPECT_EQ(f.cgi->daemonClient()->sessionCount(), 0);
  EXPECT_TRUE(d.waitDone());
  for (const std::string& failure : d.failures()) ADD_FAILURE() << failure;
}

// Every server of a list is asked the same lines: a pass of one server
// leaves nothing of its pattern to the passes of the next. The full-text
// and the topic pass both read the body; the patterns are given as typed
// and grouped by the passes.
TEST(CollectHits, EveryServerOfAListIsAskedTheSameLines) {
  // Three words nest one level deeper: pump valve seal becomes pump&(valve&(seal)). In the last
  // row the comma and LLF=1 leave the title pattern ungrouped, while the folder and full-text
  // patterns made from the same body are grouped, so a pass that wrote its pattern back would show
  // in the next line.
  const struct {
    const char* query;
    int typeBits;
    std::vector<std::string> lines;  // the VXSRCH lines each server is asked
  } cases[] = {
      {"PA=pump%20valve%20seal&ID=42&ST=FULLTEXT", 1 | kSearchFulltext,
       {"VXSRCH \"pump&(valve&(seal))\" 42 \"fulltext.vxx\" 500"}},
      {"PA=pump%20valve&ID=42&ST=COMBINED", 1 | kSearchTopic | kSearchFulltext,
       {"VXSRCH \"*pump*&(*valve*)\" 42 \"topictitle.vxx\" 500", "VXSRCH \"pump&(valve)\" 42 \"fulltext.vxx\" 500"}},
      {"PA=pump,%20valve&ID=42&ST=COMBINED&LLF=1", 1 | kSearchTitle | kSearchFulltext,
       {"VXSRCH \"*pump*&*valve*\" 42 \"title.vxx\" 500", "VXSRCH \"*pump*&(*valve*)\" 42 \"folder.vxx\" 500",
        "VXSRCH \"pump&(valve)\" 42 \"fulltext.vxx\" 500"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    FakeDaemon first, second;
    // Both daemons get the same script, so a pattern grouped or given wildcards a second time for
    // the second server would fail there while the first one passes.
    for (FakeDaemon* d : {&first, &second}) {
      d->greet().expect("MLLIST 42").send(mllistOf("Ops [KVX 1]"));
      for (const std::string& line : c.lines) d->expect(line).send(hits(hitLine("3.html")));
      d->start();
    }
    SearchFixture f(c.query, "127.0.0.1:9");
    f.state.mode = 1;
    f.state.typeBits = c.typeBits;
    const std::vector<std::string> servers = {first.address(), second.address()};
    UzReplyPtr result;
    ASSERT_EQ(f.search->collectHits(result, &servers), 1) << f.error();
    EXPECT_EQ(f.search->serverCount, 3);
    for (FakeDaemon* d : {&first, &second}) {
      EXPECT_TRUE(d->waitDone());
      for (const std::string& failure : d->failures()) ADD_FAILURE() << failure;
    }
  }
}

TEST(CollectHits, RefusedBeforeAnythingIsSent) {
  // Hiragana in an advanced full-text search, a line feed in PA or in a
  // category cookie, a pattern beyond the area, more words than the daemon
  // takes in an expression.
  const std::string hiragana = "%A4%CD%A4%B8";
  std::string manyWords;
  // Counts from 0 up to and including the limit, which makes one word more than allowed. Each plus
  // is decoded to a blank, so the words are separate and the last blank adds none.
  for (size_t i = 0; i <= vez::kMaxSearchWords; ++i) manyWords += "a+";
  struct Refusal {
    std::string query;
    int typeBits;
    const char* cookie;
    // True for the cookie row: the category is known only from the library's comment, so its
    // cookie can be refused only after an MLLIST. The other rows are refused without a connection.
    bool mllist;
    // A fragment of the error text. The same list of words is refused with kSearchTooLong in a
    // full-text search but with SearchFunctions/2 in a title search, the same message as for 1024
    // letters without a blank.
    const char* message;
  } refusals[] = {
      {"PA=" + hiragana + "&ID=42&ST=ADVSEARCH", 0x80, nullptr, false, "SearchFunctions/8"},
      {"PA=pump%0AQUIT&ID=42&ST=FULLTEXT", 0x80, nullptr, false, "Invalid search expression"},
      {"PA=pump&DB=opsmanual.kvo&ST=TITLE", 0x800, "dwcat=3%0AQUIT", true, "Invalid search expression"},
      {"PA=" + std::string(1024, 'a') + "&ID=42&ST=FULLTEXT", 0x80, nullptr, false, "SearchFunctions/2"},
      {"PA=" + manyWords + "&ID=42&ST=FULLTEXT", 0x80, nullptr, false, kSearchTooLong},
      {"PA=" + manyWords + "&ID=42&ST=TITLE", 0x800, nullptr, false, "SearchFunctions/2"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.query.substr(0, 40));
    FakeDaemon d;
    d.greet();
    if (r.mllist) d.expect("MLLIST \"opsmanual.kvo\"").send(mllistOf("Ops [KVX 1] CAT:=dwcat,0|0STA:REL"));
    d.waitClose();
    d.start();
    SearchFixture f(r.query, d.address());
    if (r.cookie) {
      std::string cookie = r.cookie;
      // A cookie is handed over as it stands, so the line feed must be put in as a real byte,
      // while the %0A in PA is decoded with the query. A cookie in the table has to contain %0A:
      // without it find returns npos and replace throws.
      cookie.replace(cookie.find("%0A"), 3, "\n");
      f.cgi->setForwardedVariable("HTTP_COOKIE", cookie);
    }
    f.state.mode = 1;
    f.state.typeBits = r.typeBits;
    f.state.advanced = r.query.find("ADVSEARCH") != std::string::npos;
    UzReplyPtr result;
    EXPECT_EQ(f.search->collectHits(result), 0);
    EXPECT_NE(f.error().find(r.message), std::string::npos) << f.error();
    EXPECT_EQ(f.search->searchCount, 0);
    f.cgi->endRequest();
    f.cgi->daemonClient()->dropSessions();  // the session kept for the next request ends
    // waitDone makes sense only where the client connects. For the other rows the proof is that no
    // connection was made at all.
    if (r.mllist)
      EXPECT_TRUE(d.waitDone());
    else
      EXPECT_EQ(d.connections(), 0);
    // Covers the row that does connect: its MLLIST may have been received, but no search may
    // follow.
    for (const std::string& line : d.received()) EXPECT_EQ(line.find("VXSRCH"), std::string::npos) << line;
  }
}

// searchIndex looks into one index of the request's library without an MLLIST first. It adds the
// trailing wildcard itself, start becoming start*, and both calls run over the same session.
TEST(CollectHits, SearchIndexAndItsFailure) {
  FakeDaemon d;
  d.greet()
      .expect("VXSRCH \"start*\" \"opsmanual.kvo\" \"ctw.vxx\" 500")
      .send(hits(hitLine("3.html", "CTW: START")))
      .expect("VXSRCH \"start*\" \"opsmanual.kvo\" \"title.vxx\" 500")
      .send("511 Invalid ID 0\n")
      .waitClose();
  d.start();
  SearchFixture f("DB=opsmanual", d.address());
  UzReplyPtr r = f.search->searchIndex("ctw.vxx", "start");
  ASSERT_TRUE(r) << f.error();
  ASSERT_EQ(r->hits.size(), 1u);
  EXPECT_EQ(r->hits[0].fileName, "3.html");
  // A refused search gives a null reply, with the reason left in the error text. It names the
  // pattern as sent, the server, the library and the index, then the daemon's words without their
  // number 511.
  EXPECT_FALSE(f.search->searchIndex("title.vxx", "start"));
  EXPECT_NE(f.error().find("Failed to perform search of \"start*\" from " + d.address() +
                           " opsmanual.kvo title.vxx, Invalid ID 0."),
            std::string::npos)
      << f.error();
  EXPECT_NE(f.error().find("SearchFunctions/7"), std::string::npos);
  f.cgi->endRequest();
  f.cgi->daemonClient()->dropSessions();  // the session kept for the next request ends
  EXPECT_TRUE(d.waitDone());
  for (const std::string& failure : d.failures()) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace kivo::test
