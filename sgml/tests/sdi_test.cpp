// Reading SDI document lists into entries and meta-data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sgml/sdi.h"
#include "sgml/tests/sgmltestutil.h"
#include "tests/support/testsupport.h"

namespace kivo::sgml {
namespace {

// Checks that an SDI document becomes meta-data fields and a list of entries. The constants below
// hold the head, meta-data, front and body, and sdiText joins them into one document. The tests
// then follow the order the reader needs: registerInput, readMetaData, findBody and, when done,
// releaseInput; parseFile covers the whole path for a file. A step that fails returns 0 and leaves
// a key in the error text, which the failure cases compare.
const char kHead[] = "<!DOCTYPE SEIF PUBLIC \"-//QUILLMET//DTD SEIF 1/JQX 514 07 R1//EN\">\n<SEIF>";

// Only the meta-data is wrapped here; front and body must bring their own outer tags. The SEIF
// element closed at the end was opened in kHead.
std::string sdiText(const std::string& meta, const std::string& front, const std::string& body) {
  return kHead + std::string("<META-DATA>") + meta + "</META-DATA>" + front + body + "</SEIF>\n";
}

// LANGUAGE has no end tag and carries its code twice; the Swedish contents title expected below
// shows that "sv" counts and "xx" does not.
const char kMeta[] =
    "<DOC-ID><DOC-NO TYPE=\"registration\">KVO 101 0001</DOC-NO><LANGUAGE CODE=\"sv\" code=\"xx\">"
    "<REV>R2A</REV><DATE><Y>2026</Y><M>05</M><D>01</D></DATE></DOC-ID>"
    "<TITLE>Install &amp; run</TITLE><USER-INFO id=\"v2.2\">restricted</USER-INFO>"
    "<DRAFTED-BY><PERSON><NAME>Ann Berg</NAME></PERSON><PERSON><NAME>Carl</NAME></PERSON></DRAFTED-BY>";

// The term lid occurs twice in different case. The test expects "second", so case is ignored and
// the later definition wins.
const char kFront[] =
    "<FRONT><TITLE-PAGE><COPYRIGHT><P>(c) KVX</P></COPYRIGHT><TRADEMARK-LIST><TM-ITEM><TRADEMARK>T</TRADEMARK>"
    "<OWNER>KVX Ltd</OWNER></TM-ITEM></TRADEMARK-LIST></TITLE-PAGE><TITLED-BLOCK><TITLE>Library Parameters</TITLE>"
    "<DEF-LIST><DL-ITEM><TERM>lid</TERM><DEF><P>first</P></DEF></DL-ITEM><DL-ITEM><TERM>LTI</TERM><DEF><P>KVO lib"
    "</P></DEF></DL-ITEM><DL-ITEM><TERM>LID</TERM><DEF><P>second</P></DEF></DL-ITEM></DEF-LIST></TITLED-BLOCK>"
    "</FRONT>";

// Holds the odd shapes on purpose: a row with a fourth cell, literals with and without text beside
// them, a fetch_only chapter with a table, and an example without PREFORM.
const char kBody[] =
    "<BODY><P>Intro text</P><CHL1><TITLE>Manuals</TITLE><TABLE><TGROUP COLS=\"3\"><THEAD><ROW><ENTRY>Title</ENTRY>"
    "<ENTRY>Number</ENTRY></ROW></THEAD><TBODY><ROW><ENTRY>Install guide</ENTRY><ENTRY>1/1551-KVO 101 0001 &amp; "
    "more</ENTRY><ENTRY>R2A</ENTRY><ENTRY>dropped</ENTRY></ROW><ROW><ENTRY>y<LITERAL>x</LITERAL></ENTRY></ROW>"
    "<ROW><ENTRY><LITERAL>lit</LITERAL></ENTRY><ENTRY>plain</ENTRY></ROW></TBODY></TGROUP></TABLE>"
    "<CHL2><TITLE>Fetched</TITLE><P>kept</P></CHL2></CHL1>"
    "<CHL1 ROLE=\"fetch_only\"><TITLE>Remote</TITLE><TABLE><TGROUP COLS=\"2\"><TBODY><ROW><ENTRY>a</ENTRY>"
    "</ROW></TBODY></TGROUP></TABLE></CHL1><EXAMPLE><PREFORM>  code  line</PREFORM></EXAMPLE>"
    "<EXAMPLE><CAPTION>no preform</CAPTION></EXAMPLE></BODY>";

TEST(Sdi, ReadsMetaDataAndEntries) {
  const std::string doc = sdiText(kMeta, kFront, kBody);
  auto sdi = newSdi();
  ASSERT_EQ(sdi->registerInput(doc.data(), doc.size()), 1) << sdi->errorText();
  ASSERT_EQ(sdi->readMetaData(), 1) << sdi->errorText();
  EXPECT_EQ(sdi->docNo, "KVO 101 0001");
  EXPECT_EQ(sdi->language, 14);
  EXPECT_STREQ(sdi->contentsTitle(), "Inneh&aring;ll");
  // Its table of contents is bound with that title, two levels deep.
  EXPECT_EQ(sdi->toc().title(), "Inneh&aring;ll");
  EXPECT_EQ(sdi->toc().maxLevel(), 2);
  EXPECT_EQ(sdi->toc().writeTable(), 1) << sdi->toc().errorText();
  EXPECT_EQ(sdi->rev, "R2A");
  // Joined only to compare the three strings at once: "2026", "05" and "01".
  EXPECT_EQ(sdi->dateYear + sdi->dateMonth + sdi->dateDay, "20260501");
  EXPECT_EQ(sdi->title, "Install &amp; run");
  EXPECT_EQ(sdi->userInfoId, "v2.2");
  EXPECT_EQ(sdi->userInfo, "restricted");
  EXPECT_EQ(DocPerson::count(sdi->persons().draftedBy), 2);
  EXPECT_EQ(sdi->copyright, "(c) KVX");
  EXPECT_EQ(sdi->trademarkOwner, "KVX Ltd");
  EXPECT_EQ(sdi->lid, "second");
  EXPECT_EQ(sdi->lti, "KVO lib");
  EXPECT_EQ(sdi->lrs, "");
  ASSERT_EQ(sdi->findBody(), 1) << sdi->errorText();
  ASSERT_EQ(sdi->releaseInput(), 1);
  // Entries are copies: they outlive the input.
  EXPECT_EQ(test::describeEntries(*sdi),
            "1:3[Intro text|||] 1:1[Manuals|||] 2:6[Title||Number|] "
            "2:2[Install guide||1/1551-KVO 101 0001 &amp; more|R2A] 2:2[y|x||] 2:2[lit|lit|plain|] 2:5[|||] "
            "2:1[Fetched|||] 3:3[kept|||] 1:1[Remote||fetch_only|] 1:4[  code  line|||] ");
  // A walk stops at the first 0, without error text.
  int calls = 0;
  // The lambda counts the call and then returns 0, so one call is made. A null callback also
  // returns 0 but sets an error, and the text tells the two apart.
  EXPECT_EQ(sdi->walkEntries([&](Sdi&, void*, SdiEntry*, int) { return ++calls, 0; }, nullptr), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_STREQ(sdi->errorText(), "");
  EXPECT_EQ(sdi->walkEntries(nullptr, nullptr), 0);
  EXPECT_NE(std::string(sdi->errorText()).find("sdi/24"), std::string::npos);
}

// One reader serves all the cases, so registerInput has to start afresh after a failure. The third
// case lacks a DOC-ID and still passes readMetaData; it fails only for want of a body.
TEST(Sdi, FailuresAndMissingParts) {
  auto sdi = newSdi();
  const struct {
    std::string doc;
    const char* key;  // the failing step's message
    int step;         // 1 register, 2 meta-data, 3 body
  } cases[] = {
      {"<html><body>x</body></html>", "sdi/6", 1},
      {std::string(kHead) + "<P>x</P>", "scontext/3", 1},
      {std::string(kHead) + "<META-DATA><TITLE>t</TITLE></META-DATA></SEIF>", "sdi/13", 3},
      {sdiText("", "", "<BODY><TITLED-BLOCK><TITLE>x</TITLE></TITLED-BLOCK></BODY>"), "sdi/14", 3},
  };
  for (const auto& c : cases) {
    // Stays 0 if all three steps succeed; otherwise it names the first that failed, since later
    // ones are not tried.
    int step = 0;
    if (!sdi->registerInput(c.doc.data(), c.doc.size())) step = 1;
    else if (!sdi->readMetaData()) step = 2;
    else if (!sdi->findBody()) step = 3;
    EXPECT_EQ(step, c.step) << c.doc;
    EXPECT_NE(std::string(sdi->errorText()).find(c.key), std::string::npos) << c.doc << ": " << sdi->errorText();
  }
  // The language of the document number when there is no LANGUAGE; a second
  // "id" attribute is no user-info id.
  const std::string doc = sdiText(
      "<DOC-ID><DOC-NO>1/1551-KVO 101 0001 Uen</DOC-NO></DOC-ID><USER-INFO class=\"a\" id=\"b\">text</USER-INFO>",
      "", "<BODY><P>x</P></BODY>");
  ASSERT_EQ(sdi->registerInput(doc.data(), doc.size()), 1) << sdi->errorText();
  ASSERT_EQ(sdi->readMetaData(), 1);
  // The language comes from the "Uen" at the end of the document number.
  EXPECT_EQ(sdi->language, 3);
  EXPECT_EQ(sdi->userInfoId, "");
  EXPECT_EQ(sdi->userInfo, "text");
}

TEST(Sdi, ParsesFiles) {
  kivo::test::TempDir dir;
  const std::string file = dir.file("lib_sd1.sgml");
  kivo::test::writeFile(file, sdiText(kMeta, kFront, kBody));
  auto sdi = newSdi();
  ASSERT_EQ(sdi->parseFile(file), 1) << sdi->errorText();
  // The input is already released, yet the entries can still be read.
  EXPECT_EQ(sdi->input(), nullptr);
  EXPECT_EQ(sdi->entries->kind, ENTRY_PARAGRAPH);
  EXPECT_EQ(sdi->parseFile(dir.file("none_sd1.sgml")), 0);
  EXPECT_NE(std::string(sdi->errorText()).find("sdi/4"), std::string::npos);
}

}  // namespace
}  // namespace kivo::sgml
