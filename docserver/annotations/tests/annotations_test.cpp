// The annotation store's member layout, its daemon commands against the
// scripted daemon, and the output writer KvoOutput.
#include "base/vez/uzclient.h"
#include "base/vez/vezprotocol.h"
#include "base/web/cgihandler.h"
#include "base/web/tests/pagehandler.h"
#include "docserver/annotations/annotations.h"
#include "docserver/annotations/annotpages.h"
#include "docserver/core/docrequest.h"
#include "docserver/core/kvooutput.h"
#include "docserver/core/identity.h"
#include "platform/folders.h"
#include "tests/support/fakedaemon.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kivo {
namespace {

using test::FakeDaemon;
using namespace std::chrono_literals;

// Checks what reaches the daemon and the output buffers. Each store test, and the page walk,
// scripts a FakeDaemon with the exact commands it must see, in order, and the reply to each,
// starting with this answer to VER; then it points a page handler at the fake's address and calls
// the code. An extra, absent or reordered command therefore fails a test even when the returned
// values are right. The session has to end before finish is called, because the scripts close with
// waitClose. The layout, KvoOutput and inline box tests work without a daemon.
const std::string kVer = "200 Version: vexadaemon \"4711\" R11A \"Fake daemon\"\n";

// Builds a listing: a heading with "300-", one "300 " line per member, then the 200 line. With no
// members, the heading and the 200 line remain, which is a successful empty listing and not the
// same as a 500 reply; the tests rely on that difference.
std::string contvReply(const std::vector<std::pair<std::string, size_t>>& members) {
  std::string r = "300-  Length Method Size Ratio CRC-32 annot.anx\n";
  for (const auto& [name, length] : members)
    r += "300 " + std::to_string(length) + " Stored " + std::to_string(length) + " 0% 00000000 " + name + "\n";
  return r + "200-CONTV executed.\n";
}

// The length in the head and the checksum line are both taken from the data given, so the reply
// agrees with itself. The data may hold zero bytes, since it is handled by size throughout.
std::string retrReply(const std::string& member, const std::string& data) {
  return vez::formatRetrHead(data.size(), "annot.anx", member, 3) + data +
         vez::formatCrcLine(vez::crc32Of(data.data(), data.size())) + "200-RETR executed.\n";
}

// Date and time are fixed at 10 and 8 characters, so the stored form has a predictable size.
// Version, format and class are left at the defaults of AnnotationEntry, which the layout test
// pins down.
AnnotationEntry entry(const std::string& header, const std::string& author, const std::string& comment,
                      const std::string& section, const std::string& revision = "B") {
  AnnotationEntry e;
  e.header = header;
  e.author = author;
  e.comment = comment;
  e.section = section;
  e.date = "2024-01-02";
  e.time = "03:04:05";
  e.revision = revision;
  return e;
}

// The stored form of a note, made by the same two functions that give the expected bytes in the
// write test. Its size serves as the member length in listings: content("H", "A", "C", "2") is 45
// bytes.
std::string content(const std::string& header, const std::string& author, const std::string& comment,
                    const std::string& section, const std::string& revision = "B") {
  return vez::buildUpdfileData(annotationTexts(entry(header, author, comment, section, revision)));
}

// The bytes of a literal with its inner zero bytes (not its terminator).
template <size_t N>
std::string bytes(const char (&text)[N]) {
  // N counts the literal's terminator, so N - 1 drops just that one. Without the explicit length
  // the string would end at the first inner zero byte.
  return std::string(text, N - 1);
}

// The variable is cleared before the handler is made, so no value from the shell that runs the
// tests can reach it. The fake's address goes both into the request state and into the settings.
// The tests call this after d.start().
test::PageHandler handlerFor(const FakeDaemon& d) {
  unsetenv("VEXA_ADDR");
  test::PageHandler h(kKivoservIdentity, newDocRequestState);
  h->state().daemonAddress = h.settings->configuredDaemonAddress = d.address();
  h.settings->commandTimeout = 5;
  return h;
}

// Waits for the script to run to its end, then reports each mismatch the fake noted as a failure
// of its own. Called while the handler still keeps its session open, it would wait for a close
// that does not come.
void finish(FakeDaemon& d) {
  EXPECT_TRUE(d.waitDone());
  for (const std::string& f : d.failures()) ADD_FAILURE() << f;
}

// A member is named by the file name without its extension, followed by the section. The pattern
// keeps the revision for one revision's notes and drops it for those of all revisions.
TEST(AnnotationLayout, MemberNamesPatternsAndSections) {
  EXPECT_EQ(annotationMemberName("abc.B.html", "3.2"), "abc.B.3.2");
  EXPECT_EQ(annotationMemberName("abc.B.html", "0"), "abc.B.0");
  EXPECT_EQ(annotationPattern("abc.B.html", false), "abc.B.*");
  EXPECT_EQ(annotationPattern("abc.B.html", true), "abc.*");
  // A name without a revision has nothing to drop, so both parts of the pattern come from the bare
  // name.
  EXPECT_EQ(annotationPattern("abc", false), "abc.*");
  EXPECT_EQ(memberSection("abc.B.3.2"), "3.2");
  // With nothing after the revision the section is "0", the document as a whole.
  EXPECT_EQ(memberSection("abc.B"), "0");

  // Sections compare number by number: as plain text "3.10" would come before "3.9".
  EXPECT_EQ(compareSections("3.9", "3.10"), -1);
  // A part that is lacking counts as 0, so the two are equal, not merely neighbours.
  EXPECT_EQ(compareSections("3", "3.0"), 0);
  EXPECT_EQ(compareSections("10", "9.9"), 1);
  EXPECT_EQ(compareSections("0", "1"), -1);
}

TEST(AnnotationLayout, WhatNamesAMember) {
  for (const char* good : {"0", "3", "3.10", "12.3.4", "1.2.3.4.5.6"}) EXPECT_TRUE(isSectionText(good)) << good;
  // NEW and ALL occur as section values in links but never name a stored member. The length limit
  // is 11 characters: "1.2.3.4.5.6" just fits, and "1.2.3.4.5.67" is one too long.
  for (const char* bad : {"", "NEW", "ALL", "3.", ".3", "3..1", " 3", "3*", "1.2.3.4.5.67", "3/1", "-1"})
    EXPECT_FALSE(isSectionText(bad)) << bad;
  for (const char* good : {"abc.B.html", "1_15431-ABC123_1Uen.B.html", "safety.en.html"})
    EXPECT_TRUE(isDocumentFileName(good)) << good;
  // A document name has exactly three parts, so both "abc.html" and "a.B.c.html" fail. Slashes and
  // pattern characters are refused because the name goes into daemon commands, where a star
  // matches other members, as in "abc.B.*".
  for (const char* bad : {"", "abc.html", "abc", "../x.B.html", "a/b.B.html", "a\\b.B.html", "a*.B.html",
                          "a?.B.html", "a[1].B.html", "a..html", ".B.html", "a.B.", "a.B.c.html", "a b.B.html",
                          "a\n.B.html"})
    EXPECT_FALSE(isDocumentFileName(bad)) << bad;
}

TEST(AnnotationLayout, TenTextsEachEndedByAZeroByte) {
  std::string c = content("H", "A", "C", "2");
  // The literals are split after some zero bytes on purpose: written together, "\0" and a
  // following digit such as 2 would be read as one octal escape.
  EXPECT_EQ(c, bytes("H\0A\0C\0" "2\0" "2024-01-02\0" "03:04:05\0B\0" "1.0\0HTMLTEXT\0G\0"));
  // 35 characters of text and one zero byte for each of the ten texts, 45 in all.
  EXPECT_EQ(c.size(), 1 + 1 + 1 + 1 + 10 + 8 + 1 + 3 + 8 + 1 + 10u);

  // Read back; version and class are always the system's own.
  std::string stored = bytes("H\0A\0C\0" "2\0d\0t\0B\0" "9.9\0HTMLTEXT\0X\0");
  std::optional<AnnotationEntry> e = parseAnnotationContent(stored);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->header, "H");
  EXPECT_EQ(e->comment, "C");
  EXPECT_EQ(e->section, "2");
  EXPECT_EQ(e->revision, "B");
  EXPECT_EQ(e->version, "1.0");
  EXPECT_EQ(e->entryClass, "G");
  // Fewer than ten texts: no annotation.
  EXPECT_FALSE(parseAnnotationContent(bytes("H\0A\0C\0" "2\0d\0t\0B\0" "1.0\0HTMLTEXT\0G")));
  EXPECT_FALSE(parseAnnotationContent(""));
}

// The fake lists 3.10, 3.9 and 0 in that order, and the store must return 0, 3.9, 3.10. The fourth
// member's section has 14 characters, over the limit.
TEST(AnnotationStore, ListsMembersInSectionOrder) {
  FakeDaemon d;
  d.greet().expect("VER").send(kVer)
      .expect("CONTV \"annot.anx\" \"abc.B.*\"")
      .send(contvReply({{"abc.B.3.10", 40}, {"abc.B.3.9", 41}, {"abc.B.0", 42}, {"abc.B.9.123456789012", 43}}))
      .expect("CONTV \"annot.anx\" \"abc.*\"")
      .send("500 Database not found\n")
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  Annotation store(*h);
  std::optional<std::vector<AnnotationMember>> members = store.listMembers("abc.B.html", false);
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 3u);  // a section longer than 11 characters is left out
  EXPECT_EQ((*members)[0].section, "0");
  EXPECT_EQ((*members)[1].section, "3.9");
  EXPECT_EQ((*members)[1].name, "abc.B.3.9");
  EXPECT_EQ((*members)[1].size, 41u);
  EXPECT_EQ((*members)[2].section, "3.10");

  // A 500 reply gives no list at all, with an error text, so that a caller can tell a failed
  // listing from a document without notes.
  EXPECT_FALSE(store.listMembers("abc.B.html", true));
  EXPECT_NE(std::string(h->state().errorText()).find("annotation/2"), std::string::npos) << h->state().errorText();
  h.reset();  // the kept session ends with the handler
  finish(d);
}

// This revision's members in the order of their chapters; an empty list for
// a document without members, none when the daemon cannot list them.
TEST(AnnotationStore, MembersOfThisRevision) {
  FakeDaemon d;
  d.greet().expect("VER").send(kVer)
      .expect("CONTV \"annot.anx\" \"abc.B.*\"")
      .send(contvReply({{"abc.B.3.10", 40}, {"abc.B.2", 41}, {"abc.B.0", 42}}))
      .expect("CONTV \"annot.anx\" \"new.A.*\"")
      .send(contvReply({}))
      .expect("CONTV \"annot.anx\" \"abc.C.*\"")
      .send("500 Database not found\n")
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  Annotation store(*h);
  // Reduces the list to its section names but passes a missing list on as nullopt, so the checks
  // below can tell it from an empty one.
  auto sections = [&store](std::string_view document) -> std::optional<std::vector<std::string>> {
    auto members = store.listMembers(document, false);
    if (!members) return std::nullopt;
    std::vector<std::string> out;
    for (const AnnotationMember& m : *members) out.push_back(m.section);
    return out;
  };
  EXPECT_EQ(sections("abc.B.html"), (std::vector<std::string>{"0", "2", "3.10"}));
  EXPECT_EQ(sections("new.A.html"), std::vector<std::string>{});
  EXPECT_EQ(sections("abc.C.html"), std::nullopt);
  h.reset();
  finish(d);
}

TEST(AnnotationStore, WritesTheTenTexts) {
  FakeDaemon d;
  AnnotationEntry e = entry("H", "A", std::string(2500, 'x'), "2");
  // Computed as the store computes it, because UPDFILE announces the exact size. The script then
  // reads 16 bytes more than that: the closing line "200-UPDFILE END" and its newline.
  const std::string data = vez::buildUpdfileData(annotationTexts(e));
  d.greet().expect("VER").send(kVer)
      .expect("UPDFILE \"annot.anx\" \"abc.B.2\" " + std::to_string(data.size()))
      .expectBytes(data.size() + 16)
      .send("200-UPDFILE executed.\n")
      .expect("UPDFILE \"annot.anx\" \"abc.B.2\" " + std::to_string(data.size()))
      .expectBytes(data.size() + 16)
      .send("520-Cannot update ZIP, function locked by other user\n")
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  Annotation store(*h);
  EXPECT_EQ(store.write("abc.B.html", e, false), 0) << h->state().errorText();
  // The failure is reported as one, with the daemon's text.
  EXPECT_EQ(store.write("abc.B.html", e, false), -1);
  EXPECT_NE(std::string(h->state().errorText()).find("Failed to update file abc.B.2 from annot.anx"), std::string::npos)
      << h->state().errorText();
  EXPECT_NE(std::string(h->state().errorText()).find("locked by other user"), std::string::npos);
  // A name that makes no member is refused without a command.
  EXPECT_EQ(store.write("abc.html", e, false), -1);
  // The script holds only two UPDFILE commands, so a command sent for the refused name would show
  // up as a failure in finish.
  h.reset();  // the kept session ends with the handler
  finish(d);
  // One entry for each expectBytes of the script, that is, one for each of the two writes that got
  // as far as sending data.
  ASSERT_EQ(d.receivedBytes().size(), 2u);
  // The whole comment travels: nothing typed is cut.
  EXPECT_EQ(d.receivedBytes()[0], data + "200-UPDFILE END\n");
}

TEST(AnnotationStore, MergeJoinsTheStoredAndTheNewComment) {
  // A new note's look and write hold the lock file in the temp folder.
  test::TempDir temp;
  // The temp folder is looked up again after the variable is set; otherwise a folder found earlier
  // in the same process could be used, and the lock file would not be where the last check looks
  // for it.
  test::ScopedEnv env(platform::resetTempFolder);
  env.set("KIVO_TMP", temp.path());
  platform::resetTempFolder();
  const std::string old = content("H", "A", "old", "3.2");
  FakeDaemon d;
  d.greet().expect("VER").send(kVer)
      .expect("CONTV \"annot.anx\" \"abc.B.3.2\"")
      .send(contvReply({{"abc.B.3.2", old.size()}}))
      .expect("RETR \"annot.anx\" \"abc.B.3.2\"")
      .send(retrReply("abc.B.3.2", old))
      .expect("CONTV \"annot.anx\" \"abc.B.4\"")
      .send("500 Database not found\n")
      .expect("UPDFILE \"annot.anx\" \"abc.B.4\" " + std::to_string(content("H2", "A2", "new", "4").size()))
      .expectBytes(content("H2", "A2", "new", "4").size() + 16)
      .send("200-UPDFILE executed.\n")
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  Annotation store(*h);
  AnnotationEntry e = entry("H2", "A2", "new", "3.2");
  // 101 means that a note was already stored: the entry now holds both comments, old one first,
  // and nothing has been written. The script has no UPDFILE for abc.B.3.2, so a write at this
  // point would fail the test.
  EXPECT_EQ(store.write("abc.B.html", e, true), 101) << h->state().errorText();
  EXPECT_EQ(e.comment, "old\r\n- - - - -\r\nnew");

  // No archive yet: nothing to merge with, the annotation is written.
  AnnotationEntry fresh = entry("H2", "A2", "new", "4");
  // The look before the write gets a 500 here, which in this case does not stop the write, whereas
  // the same reply makes listMembers fail.
  EXPECT_EQ(store.write("abc.B.html", fresh, true), 0) << h->state().errorText();
  h.reset();  // the kept session ends with the handler
  finish(d);
  // The lock file stays behind after the write; its presence shows that the lock was taken in this
  // folder.
  EXPECT_TRUE(test::fileExists(temp.file(kNoteLockFile)));
}

// An archive in the middle of an update (577) is asked again, and the
// answer comes from the updated archive.
TEST(AnnotationStore, WaitsForAnUpdateInProgress) {
  const std::string note = content("H", "A", "typed", "2");
  const std::string busy = "577 Library \"annot.anx\" is being updated. Please perform this operation after some time.\n";
  FakeDaemon d;
  d.greet().expect("VER").send(kVer)
      .expect("CONTV \"annot.anx\" \"abc.B.*\"").send(busy)
      .expect("CONTV \"annot.anx\" \"abc.B.*\"").send(busy)
      .expect("CONTV \"annot.anx\" \"abc.B.*\"").send(contvReply({{"abc.b.2", note.size()}}))
      .expect("RETR \"annot.anx\" \"abc.b.2\"").send(busy)
      .expect("RETR \"annot.anx\" \"abc.b.2\"").send(retrReply("abc.b.2", note))
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  Annotation store(*h);
  // This one call has to get through three listings and two reads. The member comes back as
  // "abc.b.2" although "abc.B.*" was asked for: it must still count as this document's, and be
  // read under the name as listed.
  std::optional<std::vector<AnnotationEntry>> notes = store.mergedList("abc.B.html", false);
  ASSERT_TRUE(notes) << h->state().errorText();
  ASSERT_EQ(notes->size(), 1u);
  EXPECT_EQ(notes->front().comment, "typed");
  h.reset();
  finish(d);
}

// A refused RMFILE does not settle the matter: the store then lists that one member. Still listed
// means failure, even with its name in other case ("abc.b.4" for abc.B.4); an empty listing means
// the note is gone, which is what was wanted.
TEST(AnnotationStore, RemoveReportsTheDaemonsFailure) {
  FakeDaemon d;
  d.greet().expect("VER").send(kVer)
      .expect("RMFILE \"annot.anx\" \"abc.B.3\"")
      .send("200-RMFILE executed.\n")
      // Refused while the note is still stored: a failure.
      .expect("RMFILE \"annot.anx\" \"abc.B.4\"")
      .send("500-Zip Error in RMFILE, nothing matched\n")
      .expect("CONTV \"annot.anx\" \"abc.B.4\"")
      .send(contvReply({{"abc.b.4", 40}}))
      // Refused because it is gone (another removal took it): done.
      .expect("RMFILE \"annot.anx\" \"abc.B.5\"")
      .send("500-Zip Error in RMFILE, No member abc.B.5 in annot.anx\n")
      .expect("CONTV \"annot.anx\" \"abc.B.5\"")
      .send(contvReply({}))
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  Annotation store(*h);
  AnnotationEntry e;
  e.section = "3";
  EXPECT_EQ(store.remove("abc.B.html", e), 0) << h->state().errorText();
  e.section = "4";
  EXPECT_EQ(store.remove("abc.B.html", e), -1);
  EXPECT_NE(std::string(h->state().errorText()).find("Failed to remove file"), std::string::npos)
      << h->state().errorText();
  EXPECT_NE(std::string(h->state().errorText()).find("nothing matched"), std::string::npos);
  // The daemon answered and the note was seen to be there, so the result is known in spite of the
  // failure.
  EXPECT_FALSE(store.outcomeUnknown());
  // Clears the text left by section 4, so that a message printed for section 5 is not the earlier
  // one.
  h->state().setError(nullptr);
  e.section = "5";
  EXPECT_EQ(store.remove("abc.B.html", e), 0) << h->state().errorText();
  h.reset();  // the kept session ends with the handler
  finish(d);
}

// Reading and result have different orders. The notes are read by section across revisions: 0,
// 3.9, 3.10. The result puts revision B before A and sorts by section within each, which gives b,
// c, a.
TEST(AnnotationStore, MergedListByRevisionThenSection) {
  const std::string a = content("a", "x", "", "3.10", "A");
  const std::string b = content("b", "x", "", "3.9", "B");
  const std::string c = content("c", "x", "", "0", "A");
  FakeDaemon d;
  d.greet().expect("VER").send(kVer)
      .expect("CONTV \"annot.anx\" \"abc.*\"")
      .send(contvReply({{"abc.A.3.10", a.size()}, {"abc.B.3.9", b.size()}, {"abc.A.0", c.size()}}))
      .expect("RETR \"annot.anx\" \"abc.A.0\"").send(retrReply("abc.A.0", c))
      .expect("RETR \"annot.anx\" \"abc.B.3.9\"").send(retrReply("abc.B.3.9", b))
      .expect("RETR \"annot.anx\" \"abc.A.3.10\"").send(retrReply("abc.A.3.10", a))
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  Annotation store(*h);
  auto list = store.mergedList("abc.B.html", true);
  ASSERT_TRUE(list) << h->state().errorText();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].header, "b");
  EXPECT_EQ((*list)[1].header, "c");
  EXPECT_EQ((*list)[2].header, "a");
  h.reset();  // the kept session ends with the handler
  finish(d);
}

TEST(KvoOutputTest, ModesAndLinks) {
  test::PageHandler h(kKivoservIdentity, newDocRequestState);
  h->state().selfUrl = "/localhost:9032/kivoserv";
  h->state().libraryNumber = 12;
  std::unique_ptr<KvoOutput> out = newKvoOutput(7);
  ASSERT_TRUE(out);
  // Before any bind the output already has a mode, the document buffer, and keeps the number it
  // was made with.
  EXPECT_EQ(out->mode(), KvoOutput::kDocument);
  EXPECT_EQ(out->value(), 7);

  out->bind(h.get(), KvoOutput::kDocument);
  ASSERT_EQ(out->begin(16), 0);
  EXPECT_EQ(h->state().doc.length, 0u);
  out->urlPrefix();
  out->puts("AC=ANNOTS&FN=a.html");
  // In document mode the prefix is "voz:/kivo?", 10 characters, and the query adds 19. These are
  // the 29 that the next length check starts from.
  EXPECT_EQ(h->state().doc.text(), "voz:/kivo?AC=ANNOTS&FN=a.html");
  // printf measures first and grows the document buffer; no text is cut.
  std::string big(40000, 'b');
  EXPECT_EQ(out->printf("[%s]", big.c_str()), 1);
  EXPECT_EQ(h->state().doc.length, 29 + big.size() + 2);
  EXPECT_EQ(h->state().doc.text().substr(h->state().doc.length - 3), "bb]");
  // puts grows it too: a page sized by an estimate is never cut.
  const size_t before = h->state().doc.length, more = h->state().doc.capacity();
  // The added text is as long as the whole buffer, part of which is already filled, so it cannot
  // fit without growth.
  EXPECT_EQ(out->puts(std::string(more, 'c')), 1);
  EXPECT_EQ(h->state().doc.length, before + more);
  EXPECT_EQ(h->state().doc.text().substr(before - 1, 3), "]cc");
  // The terminator stands just past the counted length and has to be there after growth as well,
  // for readers that take the buffer as a C string.
  EXPECT_EQ(h->state().doc.data()[h->state().doc.length], '\0');

  out->bind(h.get(), KvoOutput::kOutput);
  ASSERT_EQ(out->begin(4500), 0);
  out->urlPrefix();
  out->puts("FN=a.html");
  // In output mode the prefix is a full address: selfUrl without its leading slash, then the
  // library number as ID. The caller can go on with its own parameters at once, as the prefix ends
  // in "&".
  EXPECT_EQ(h->state().output.text(), "http://localhost:9032/kivoserv?ID=12&FN=a.html");
  // 2000 bytes with 2500 free go in as they are; 3000 more grow the buffer.
  h->state().output.length = h->state().output.capacity() - 2501;
  EXPECT_EQ(out->puts(std::string(2000, 'x')), 1);
  EXPECT_EQ(h->state().output.capacity(), 4500u);
  EXPECT_EQ(out->puts(std::string(3000, 'y')), 1);
  // The length was set to 1999, so it is 3999 after the first text and 6999 after the second,
  // beyond the 4500 there were. The new capacity must exceed 7500, leaving room to spare.
  EXPECT_GT(h->state().output.capacity(), 4500u + 3000);
  // Looks at the seam, the last x and the first y, to show that growing kept the old bytes and
  // added the new ones right behind them.
  EXPECT_EQ(h->state().output.text().substr(h->state().output.length - 3001, 2), "xy");
}

// The Edit button of a box opens its section's form in the library the
// page came from.
TEST(AnnotationFmtTest, InlineBoxEditsItsSectionInItsLibrary) {
  struct Case {
    const char* query;
    const char* link;
  };
  // The link carries over just those of DB and ID that the request had, and DB keeps its percent
  // escapes: a decoded blank would break the address.
  const Case cases[] = {
      {"DB=pump%20guide.kvo&ID=12",
       "href='javascript:openAnEd(\"http://localhost:9032/kivoserv?FN=abc.B.html&AC=ANNOED&AN=3.10"
       "&DB=pump%20guide.kvo&ID=12\")'>"},
      {"ID=12", "href='javascript:openAnEd(\"http://localhost:9032/kivoserv?FN=abc.B.html&AC=ANNOED&AN=3.10&ID=12\")'>"},
      {"", "href='javascript:openAnEd(\"http://localhost:9032/kivoserv?FN=abc.B.html&AC=ANNOED&AN=3.10\")'>"},
  };
  for (const Case& c : cases) {
    // A new handler for each case, so that DB or ID of one request cannot turn up in the link of
    // the next.
    test::PageHandler h(kKivoservIdentity, newDocRequestState);
    h->state().selfUrl = "/localhost:9032/kivoserv";
    ASSERT_EQ(h->parseParams(c.query, '&'), 1);
    Annotation store(*h);
    KvoOutput out(0);
    out.bind(h.get(), KvoOutput::kOutput);
    ASSERT_EQ(out.begin(1024), 0);
    {
      // The inner block ends the writer before the output is examined: its destructor still calls
      // reserved() on out, which must be alive then.
      AnnotationFmt fmt(store, out);
      ASSERT_EQ(fmt.inlineBox("abc.B.html", entry("Head", "Ann", "Text", "3.10")), 1);
    }
    EXPECT_NE(h->state().output.text().find(c.link), std::string::npos) << c.query << "\n" << h->state().output.text();
    EXPECT_NE(h->state().output.text().find("<b>Head</b>"), std::string::npos);
  }
}

// The walk over a page's chapters: a member whose section the page lacks
// does not hold up the ones after it.
TEST(AnnotationModuleTest, WalkIconsAndBoxes) {
  // Only this note has real content. The other two are listed with a length of 10 but never read,
  // since the script has a single RETR: the walk fetches a note when its box is written, not when
  // the module is made.
  const std::string two = content("Two", "A", "on two", "2");
  FakeDaemon d;
  d.greet().expect("VER").send(kVer)
      .expect("CONTV \"annot.anx\" \"abc.B.*\"")
      .send(contvReply({{"abc.B.2", two.size()}, {"abc.B.1.5", 10}, {"abc.B.0", 10}}))
      .expect("RETR \"annot.anx\" \"abc.B.2\"")
      .send(retrReply("abc.B.2", two))
      .waitClose();
  d.start();
  auto h = handlerFor(d);
  h->state().selfUrl = "/localhost:9032/kivoserv";
  // The module writes straight into the request's output buffer, so the buffer has to exist before
  // the icon and box calls.
  ASSERT_TRUE(h->allocOutBuffer(1024));
  AnnotationModule m("abc.B.html", *h);
  ASSERT_EQ(m.state(), 0) << h->state().errorText();

  // The title anchor opens "ALL", the value under which the icon links to all boxes, and not the
  // number of a section.
  EXPECT_EQ(m.sectionStart("<a name=\"TITLE\">"), 1);
  EXPECT_EQ(m.openSection(), "ALL");
  // The next member is 1.5, which is not chapter 1 itself, so nothing opens here.
  EXPECT_EQ(m.sectionStart("<a name=\"CHAPTER1\" href=\"#TOP\">"), 0);
  EXPECT_EQ(m.sectionStart("<a href=\"#x\">"), 0);
  // Member 1.5 had no anchor on the page. The walk passes over it and opens 2; waiting for 1.5
  // would lose every later note.
  EXPECT_EQ(m.sectionStart("<a name=\"CHAPTER2\" href=\"#TOP\">"), 1);
  EXPECT_EQ(m.openSection(), "2");
  m.sectionIcon("");
  // Within the HTML attribute the ampersand is escaped, and the link ends in the chapter's anchor
  // so that the browser goes to the box.
  EXPECT_NE(h->state().output.text().find("FN=abc.B.html&amp;AN=2#CHAPTER2\""), std::string::npos)
      << h->state().output.text();
  EXPECT_NE(h->state().output.text().find("alt=\"Show this annotation\""), std::string::npos);
  h->state().output.length = 0;
  // The second argument form names the section whose box is requested. As it equals the open
  // section, no icon is written, and the length set to 0 above must stay 0.
  m.sectionIcon("2");  // the box is shown instead
  EXPECT_EQ(h->state().output.length, 0u);
  m.sectionBox("abc.B.html", "2");
  EXPECT_NE(h->state().output.text().find("<b>Two</b>"), std::string::npos) << h->state().output.text();
  EXPECT_NE(h->state().output.text().find("on two"), std::string::npos);
  // The walk is over.
  EXPECT_EQ(m.sectionStart("<a name=\"CHAPTER3\">"), 0);
  // A tag that opens nothing also clears the open section, so no icon or box of chapter 2 can be
  // repeated.
  EXPECT_EQ(m.openSection(), "");
  h->endRequest();
  // The handler is needed again below and cannot be reset as in the other tests, so its session is
  // dropped explicitly; finish would otherwise wait for the close.
  h->daemonClient()->dropSessions();  // the session kept for the next request ends
  finish(d);

  // Pages that are no document ask the daemon nothing.
  AnnotationModule toolbar("kivotbar.html", *h);
  // The script has ended by now, so the toolbar page must be recognised by its name alone. State
  // -1 does not stop the toolbar button from being written.
  EXPECT_EQ(toolbar.state(), -1);
  ASSERT_TRUE(h->allocOutBuffer(1024));
  // Set again, with a new buffer, because endRequest closed the earlier request.
  h->state().selfUrl = "/localhost:9032/kivoserv";
  toolbar.toolbarButton();
  // With no document, the link has no FN, and AN=NEW stands in place of a section. The request had
  // neither DB nor ID, so the link ends there.
  const std::string button = "<a href='javascript:openAnEd(\"http://localhost:9032/kivoserv?AC=ANNOED&AN=NEW\")' ";
  EXPECT_NE(h->state().output.text().find(button), std::string::npos) << h->state().output.text();
  EXPECT_NE(h->state().output.text().find("name=\"annot\""), std::string::npos);
}

}  // namespace
}  // namespace kivo
