// The reply parsers on their own: each line form of the daemon's replies,
// without a socket.
#include "base/vez/uzparsers.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::uzparse {
namespace {

// The code may be followed by a blank, a hyphen or nothing, and afterCode leaves out that
// separator. An empty or blank line has status 0 and no word, so hasWord tells it from a line with
// content.
TEST(UzParse, CodeAndStatusOfALine) {
  struct Case {
    const char* line;
    const char* after;  // null: not looked at
    int status;
    bool word;
  } cases[] = {
      {"200 VER executed.", "VER executed.", 200, true},
      {"200-INFO executed.", "INFO executed.", 200, true},
      {"  550 no", nullptr, 550, true},
      {"300", "", 300, true},
      {"300 ", "", 300, true},
      {"", "", 0, false},
      {"   ", "", 0, false},
  };
  for (const Case& c : cases) {
    // Comparing with a null expectation would be invalid, so the indented line is checked for
    // status and word only.
    if (c.after) {
      EXPECT_EQ(afterCode(c.line), c.after) << c.line;
    }
    EXPECT_EQ(firstWordStatus(c.line), c.status) << c.line;
    EXPECT_EQ(hasWord(c.line), c.word) << c.line;
  }
}

// The leading "VEZ" is not part of the identity; the fields start at the second word. A greeting
// that ends early is still accepted, and the fields it lacks stay empty.
TEST(UzParse, IdentityFromTheGreetingWords) {
  UzIdentity id = identityOf({"VEZ", "vexadaemon", "4711", "R11A", "Fake daemon"});
  EXPECT_EQ(id.program, "vexadaemon");
  EXPECT_EQ(id.product, "4711");
  EXPECT_EQ(id.release, "R11A");
  EXPECT_EQ(id.comment, "Fake daemon");
  UzIdentity shortId = identityOf({"VEZ", "vexadaemon"});
  EXPECT_EQ(shortId.program, "vexadaemon");
  EXPECT_EQ(shortId.release, "");
}

// One listing line of each reply type, and what it adds to the reply.
TEST(UzParse, ListingLinesByReplyType) {
  // Listing lines begin with a blank instead of a code. Quotes hold "First library" together as
  // one field, and the numbers around it arrive converted.
  UzReply list(kUzList);
  EXPECT_TRUE(parseListingLine(list, " \"lib1.kvo\" 1200 34 1700000000 \"First library\""));
  ASSERT_EQ(list.libraries.size(), 1u);
  EXPECT_EQ(list.libraries[0].name, "lib1.kvo");
  EXPECT_EQ(list.libraries[0].size, 1200);
  EXPECT_EQ(list.libraries[0].entries, 34);
  EXPECT_EQ(list.libraries[0].time, 1700000000);
  EXPECT_EQ(list.libraries[0].comment, "First library");

  // Both list types must read the same line forms. SUB and DB share the order level, name, path,
  // size, entries, time, comment; the word after the comment is optional, so published is "Yes"
  // for the first node and empty for the second.
  for (int type : {kUzMlList, kUzMlsList}) {
    UzReply nodes(type);
    EXPECT_TRUE(parseListingLine(nodes, " SUB 1 \"Manuals\" \"S|1|Manuals|\" 0 0 0 \"[ABC] Manuals\" Yes"));
    EXPECT_TRUE(parseListingLine(nodes, " DB 2 \"ops.kvo\" \"D|7|ops.kvo|\" 500 12 1700000001 Title"));
    ASSERT_EQ(nodes.nodes.size(), 2u);
    EXPECT_FALSE(nodes.nodes[0].isDatabase);
    EXPECT_EQ(nodes.nodes[0].comment, "[ABC] Manuals");
    EXPECT_EQ(nodes.nodes[0].published, "Yes");
    EXPECT_TRUE(nodes.nodes[1].isDatabase);
    EXPECT_EQ(nodes.nodes[1].level, 2);
    EXPECT_EQ(nodes.nodes[1].pathText, "D|7|ops.kvo|");
    EXPECT_EQ(nodes.nodes[1].entries, 12);
    EXPECT_EQ(nodes.nodes[1].published, "");
  }

  // The port stays part of the address text.
  UzReply servers(kUzSlist);
  EXPECT_TRUE(parseListingLine(servers, " 127.0.0.1:9239 \"Main daemon\""));
  ASSERT_EQ(servers.servers.size(), 1u);
  EXPECT_EQ(servers.servers[0].address, "127.0.0.1:9239");
  EXPECT_EQ(servers.servers[0].comment, "Main daemon");

  // The offset is kept as text, not converted to a number. A line without a fifth word is still
  // taken and leaves that field empty.
  UzReply text(kUzSrch);
  EXPECT_TRUE(parseListingLine(text, " lib.kvo a.html 120 \"some context\""));
  ASSERT_EQ(text.textHits.size(), 1u);
  EXPECT_EQ(text.textHits[0].offset, "120");
  EXPECT_EQ(text.textHits[0].context, "some context");
  EXPECT_EQ(text.textHits[0].fifth, "");

  UzReply suggestions(kUzVxsrchsgs);
  EXPECT_TRUE(parseListingLine(suggestions, " lib.kvo valve"));
  ASSERT_EQ(suggestions.suggestions.size(), 1u);
  EXPECT_EQ(suggestions.suggestions[0].suggestion, "valve");

  // Twelve values follow the extension. The first ten are kept, so the last one stored is "10" and
  // the values 11 and 12 are dropped.
  UzReply pu(kUzPusrch);
  EXPECT_TRUE(parseListingLine(pu, " lib.kvo a sgm 1 2 3 4 5 6 7 8 9 10 11 12"));
  ASSERT_EQ(pu.puHits.size(), 1u);
  EXPECT_EQ(pu.puHits[0].extension, "sgm");
  EXPECT_EQ(pu.puHits[0].fields.size(), 10u);  // at most ten fields
  EXPECT_EQ(pu.puHits[0].fields.back(), "10");

  // Quoted and bare words mix in one line: the time follows the quoted title, and the size follows
  // the quoted path.
  UzReply systems(kUzSystems);
  EXPECT_TRUE(parseListingLine(systems, " sys.kvo KVX1 \"A system\" 1700000002 \"lib/sys\" 77 No"));
  ASSERT_EQ(systems.systems.size(), 1u);
  EXPECT_EQ(systems.systems[0].idText, "KVX1");
  EXPECT_EQ(systems.systems[0].time, 1700000002);
  EXPECT_EQ(systems.systems[0].size, 77);
  EXPECT_EQ(systems.systems[0].published, "No");

  // The first letter selects the record form: N carries four numbers, a further number and a word,
  // D carries two texts. Four lines are offered but two entries are expected, so a refused line
  // must add nothing.
  UzReply vxdt(kUzVxdt);
  EXPECT_TRUE(parseListingLine(vxdt, " N 1 2 3 4 99 word"));
  EXPECT_TRUE(parseListingLine(vxdt, " D first second"));
  EXPECT_FALSE(parseListingLine(vxdt, " X something"));  // neither kind: refused
  EXPECT_FALSE(parseListingLine(vxdt, ""));
  ASSERT_EQ(vxdt.vxdtEntries.size(), 2u);
  EXPECT_EQ(vxdt.vxdtEntries[0].kind, 'N');
  EXPECT_EQ(vxdt.vxdtEntries[0].numbers[3], 4);
  EXPECT_EQ(vxdt.vxdtEntries[0].number, 99);
  EXPECT_EQ(vxdt.vxdtEntries[0].text, "word");
  EXPECT_EQ(vxdt.vxdtEntries[1].kind, 'D');
  EXPECT_EQ(vxdt.vxdtEntries[1].text2, "second");

  UzReply other(kUzHelp);  // a type without listing records takes any line
  EXPECT_TRUE(parseListingLine(other, " whatever"));
}

// The name is the last word of the head, freed of quotes and a closing colon, which lets one rule
// serve the "Contents of" form and the column heading. Without a blank after the code there is no
// name, nor when the last word is only dots.
TEST(UzParse, ContentsHeadNamesItsDatabase) {
  struct Case {
    const char* head;
    const char* database;  // null: none
  } cases[] = {
      {"300-Contents of lib1.kvo", "lib1.kvo"},
      {"300-  Length       Method     Size Ratio CRC-32 lib4.kvo", "lib4.kvo"},
      {"300-Contents of \"lib2.kvo\":", "lib2.kvo"},
      {"300-Contents of 'lib3.kvo'", "lib3.kvo"},
      {"300- x", "x"},
      {"300-nospace", nullptr},
      {"300-", nullptr},
      {"300- ...", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> db = contentsDatabase(c.head);
    if (c.database) {
      ASSERT_TRUE(db) << c.head;
      EXPECT_EQ(*db, c.database) << c.head;
    } else {
      // value_or keeps the failure message valid in either case and shows the name that was
      // wrongly found.
      EXPECT_FALSE(db) << c.head << " gave " << db.value_or("");
    }
  }
}

// The last argument selects the line form. Without it the line starts with the member name and the
// sizes stay 0; with it length, method, compressed size, ratio and checksum come first. The
// database is handed in by the caller, as the line does not name it.
TEST(UzParse, MemberLinesOfContAndContv) {
  UzMember plain = parseMemberLine(" \"dir/a.html\" extra", "lib.kvo", false);
  EXPECT_EQ(plain.database, "lib.kvo");
  EXPECT_EQ(plain.member, "dir/a.html");
  EXPECT_EQ(plain.extra, "extra");
  EXPECT_EQ(plain.length, 0u);

  UzMember verbose = parseMemberLine(" 1234 Deflated 567 50% 1a2b3c4d \"dir/a.html\"", "lib.kvo", true);
  EXPECT_EQ(verbose.length, 1234u);
  // The method word becomes a number: "Deflated" is 8, and a word the parser does not know gives
  // 255 rather than a failure.
  EXPECT_EQ(verbose.method, 8);
  EXPECT_EQ(verbose.compressedSize, 567u);
  // The checksum is read as hexadecimal, unlike the decimal sizes beside it.
  EXPECT_EQ(verbose.crc32, 0x1a2b3c4du);
  EXPECT_EQ(verbose.member, "dir/a.html");
  EXPECT_EQ(verbose.extra, "");

  UzMember unknownMethod = parseMemberLine(" 1 Zstd 1 0% 0 a", "lib.kvo", true);
  EXPECT_EQ(unknownMethod.method, 255);
}

// The index name in the second argument decides how the bracketed part is read. For "ctw.vxx" the
// text "alpha beta" stays one keyword and the topics stay empty; for "fulltext.vxx" the words are
// split at blanks and fill both lists.
TEST(UzParse, SearchHitLines) {
  SearchHit keywords = parseHit("300 \"lib1.kvo\" 7 \"d1.sgm\" SGML-COD 12 [alpha beta] c1", "ctw.vxx");
  EXPECT_TRUE(keywords.isHitLine);
  EXPECT_EQ(keywords.database, "lib1.kvo");
  EXPECT_EQ(keywords.databaseId, "7");
  EXPECT_EQ(keywords.fileName, "d1.sgm");
  // The one word "SGML-COD" sets both numbers, type 5 and subtype 1.
  EXPECT_EQ(keywords.fileType, 5);
  EXPECT_EQ(keywords.fileSubtype, 1);
  EXPECT_EQ(keywords.score, 12);
  EXPECT_EQ(keywords.keywordList, std::vector<std::string>{"alpha beta"});
  EXPECT_TRUE(keywords.topicList.empty());
  EXPECT_EQ(keywords.comment, "c1");

  SearchHit words = parseHit("300 lib1.kvo 7 d2.sgm SGML-COD 3 [one two] c2", "fulltext.vxx");
  EXPECT_EQ(words.keywordList, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(words.topicList, (std::vector<std::string>{"one", "two"}));

  // Topic titles come quoted, one "title|number|" each, several joined by
  // " | "; the list holds title and number fields, ordered by chapter.
  SearchHit topics = parseHit("300 \"lib1.kvo\" 7 \"d4.html\" HTML 0 [\"Start|2.1|\" | \"The Pump|1|\"] c4",
                              "topictitle.vxx");
  // Chapter 1 comes before 2.1 although the line has them the other way round. The titles are
  // joined into a single list element, and the closing '|' of the last one is gone.
  EXPECT_EQ(topics.topicList, std::vector<std::string>{"The Pump|1|Start|2.1"});
  SearchHit topic = parseHit("300 \"lib1.kvo\" 7 \"d4.html\" HTML 0 [\"The Pump Does Not Start|1|\"] c4", "topictitle.vxx");
  EXPECT_EQ(topic.topicList, std::vector<std::string>{"The Pump Does Not Start|1"});

  // Brackets are optional: without them the word after the score is the comment, not a keyword.
  SearchHit plain = parseHit("300 lib1.kvo 7 d3.sgm SGML-COD 4 c3", "ctw.vxx");
  EXPECT_TRUE(plain.keywordList.empty());
  EXPECT_EQ(plain.comment, "c3");

  // Codes 348 and 349 mark summaries, not hits. The database is the second word after the code,
  // behind the node; a 349 line brings no count, so count stays 0.
  SearchHit summary = parseHit("348 \"node\" \"lib2.kvo\" 8 900", "ctw.vxx");
  EXPECT_FALSE(summary.isHitLine);
  EXPECT_EQ(summary.database, "lib2.kvo");
  EXPECT_EQ(summary.databaseId, "8");
  EXPECT_EQ(summary.count, 900);

  SearchHit uncounted = parseHit("349 \"node\" \"lib3\" 9", "ctw.vxx");
  EXPECT_FALSE(uncounted.isHitLine);
  EXPECT_EQ(uncounted.database, "lib3");
  EXPECT_EQ(uncounted.count, 0);
}

// The length is kept as text. Both blanks before "line one" are dropped, whereas a deeper indent
// below keeps what exceeds three blanks.
TEST(UzParse, SectionLinesOfIdretr) {
  UzSection s = parseSectionLine("300 17 \"lib1.kvo\" \"a.htm\"  line one");
  EXPECT_EQ(s.lengthText, "17");
  EXPECT_EQ(s.database, "lib1.kvo");
  EXPECT_EQ(s.member, "a.htm");
  EXPECT_EQ(s.text, "line one");

  UzSection indented = parseSectionLine("300 3 lib1.kvo b.htm    abc");
  EXPECT_EQ(indented.member, "b.htm");
  EXPECT_EQ(indented.text, " abc");  // the separator and two blanks go, the rest is text

  // A line with the code alone must yield empty fields instead of failing.
  UzSection bare = parseSectionLine("300");
  EXPECT_EQ(bare.lengthText, "");
  EXPECT_EQ(bare.text, "");
}

// The label picks the slot, and the slots do not follow the order of the lines. The start time has
// digits in its brackets as well, yet the value must be the number behind them. "Name pool 77"
// shows that a label needs no colon, and an unknown label makes parseInfoLine return false.
TEST(UzParse, InfoLinesFillTheirSlots) {
  struct Case {
    const char* line;
    int slot;  // -1: no counter
    long value;
  } cases[] = {
      {"300 Server start/reconfiguration time: [2026-12-14 10:00 UTC] 1797000000", 0, 1797000000},
      {"300 Number of client sessions: 5", 2, 5},
      {"300 Number of databases: 12", 3, 12},
      {"300 Number of Sub-systems: 3", 4, 3},
      {"300 Total number of files: 480", 5, 480},
      {"300 Estimated cache memory requirement (in bytes): 9000", 9, 9000},
      {"300 Name pool 77", 8, 77},
      {"300 Something else: 4", -1, 0},
  };
  for (const Case& c : cases) {
    UzReply r(kUzInfo);
    EXPECT_EQ(parseInfoLine(c.line, r), c.slot >= 0) << c.line;
    // A slot of -1 must not reach the cast, where it would become a huge index.
    if (c.slot >= 0) {
      EXPECT_EQ(r.info[static_cast<size_t>(c.slot)], c.value) << c.line;
    }
  }
}

}  // namespace
}  // namespace kivo::uzparse
