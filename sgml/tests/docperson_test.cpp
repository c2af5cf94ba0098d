// Person records read from PERSON elements, parsed from lines, formatted
// and written back.
#include <gtest/gtest.h>

#include <string>

#include "sgml/docperson.h"
#include "sgml/tests/sgmltestutil.h"

namespace kivo::sgml {
namespace {

// Checks DocPerson in both directions: PERSON markup into PersonEntry records and back, and single
// text lines into the same records. The first test scans markup, reads the persons through a
// cursor, formats two of them, writes all to an output list and reads the printed result again.
// The reader works on whatever lists were bound last, so bind comes before readPersons and is
// repeated for the second list. The second test needs no node lists, only an entity table for the
// field form.
TEST(DocPerson, ReadsPersonsOfARole) {
  auto s = test::scanText(
      "<DRAFTED-BY><PERSON><NAME>Ann Berg</NAME><SIGNATURE>KVXABE</SIGNATURE>"
      "<LOCATION>SE</LOCATION><COMPANY>ABC</COMPANY><DEPARTMENT>KX/DM</DEPARTMENT>"
      "<PHONE><ECN-CODE>840</ECN-CODE><EXTENSION>123</EXTENSION></PHONE>"
      "<PERSON><NAME>Carl &amp; Co</NAME><EXT-ADDR><LINE>Main street 1</LINE><LINE>Town</LINE></EXT-ADDR>"
      "</PERSON><PERSON><NAME>Dee</NAME><EXT-ADDR>Far away</EXT-ADDR><PHONE><PUBLIC-NO>+46 1</PUBLIC-NO>"
      "</PHONE></PERSON></DRAFTED-BY><TITLE>t</TITLE>",
      true);
  auto entities = newEntityTable(0);
  DocPerson persons;
  SgmlNodeList* output = s->scanner->newNodeList(0);
  persons.bind(s->scanner.get(), s->list, output, entities.get(), 0);
  // Steps over DRAFTED-BY, because the cursor has to stand on the first PERSON.
  SgmlListNode* cursor = s->list->first->next;
  PersonList list;
  ASSERT_EQ(persons.readPersons(&cursor, list), 1) << persons.errorText();
  ASSERT_EQ(DocPerson::count(list), 3);
  // The cursor is left on the tag after the last person, ready for the caller to go on.
  EXPECT_STREQ(cursor->text, "/DRAFTED-BY");
  EXPECT_EQ(list[0].name, "Ann Berg");
  EXPECT_EQ(list[0].signature, "KVXABE");
  EXPECT_EQ(list[0].addressKind, PersonEntry::OFFICE);
  EXPECT_EQ(list[0].department, "KX/DM");
  EXPECT_EQ(list[0].phoneKind, PersonEntry::ECN);
  EXPECT_EQ(list[0].extension, "123");
  // References stay as written in the source; reading does not decode them.
  EXPECT_EQ(list[1].name, "Carl &amp; Co");
  EXPECT_EQ(list[1].addressKind, PersonEntry::EXTERNAL_LINES);
  EXPECT_EQ(list[1].lines, (std::vector<std::string>{"Main street 1", "Town"}));
  EXPECT_EQ(list[2].addressKind, PersonEntry::EXTERNAL_TEXT);
  EXPECT_EQ(list[2].location, "Far away");
  EXPECT_EQ(list[2].phone, "+46 1");

  std::string line;
  ASSERT_EQ(persons.formatPerson(&list[0], &line, 0), 1);
  // The signature KVXABE was read but has no place in this form.
  EXPECT_EQ(line, "SE/ABC/KX/DM Ann Berg 840 123");
  ASSERT_EQ(persons.formatPerson(&list[1], &line, 1), 1);
  EXPECT_EQ(line, "Main street 1\nTown\nCarl &amp; Co");
  EXPECT_EQ(persons.formatPerson(nullptr, &line, 0), 0);

  // Written persons read back, lines and all.
  for (const auto& p : list) ASSERT_EQ(persons.writePerson(p), 1);
  // Gives the new list a tag after the last person that is no PERSON, as /DRAFTED-BY was in the
  // first read.
  s->scanner->appendNewNode(output, TAGNAME, "TITLE");
  auto reread = test::scanText(test::written(*s->scanner, output), true);
  persons.bind(reread->scanner.get(), reread->list, output, entities.get(), 0);
  cursor = reread->list->first;
  PersonList again;
  ASSERT_EQ(persons.readPersons(&cursor, again), 1) << persons.errorText();
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[1].lines, list[1].lines);
  EXPECT_EQ(again[0].department, "KX/DM");
  EXPECT_EQ(again[2].phone, "+46 1");
  s->scanner->freeNodeList(output);

  cursor = s->list->first;  // DRAFTED-BY itself is no PERSON
  EXPECT_EQ(persons.readPersons(&cursor, again), 0);
  EXPECT_NE(std::string(persons.errorText()).find("docperson/3"), std::string::npos);
}

// A path of two parts gives company and department, while "SE/ABC/KX/DM" gives a location first
// and keeps "KX/DM" whole as department. Parentheses around the whole name are stripped and set
// flag 1; a trailing "(deputy)" is dropped and leaves the flags at 0. An empty line still
// succeeds, with empty fields.
TEST(DocPerson, ParsesPersonLines) {
  const struct {
    const char* line;
    const char *location, *company, *department, *signature, *name;
    uint32_t flags;
  } cases[] = {
      {"ABC/KXD KVXABE Ann Berg", "", "ABC", "KXD", "KVXABE", "Ann Berg", 0},
      {"  SE/ABC/KX/DM (Carl Dahl)", "SE", "ABC", "KX/DM", "", "Carl Dahl", 1},
      {"ABC/X/Y Ann Berg (deputy)", "", "ABC", "X/Y", "", "Ann Berg", 0},
      {"Ann Berg", "", "", "", "", "Ann Berg", 0},
      {"", "", "", "", "", "", 0},
  };
  DocPerson persons;
  for (const auto& c : cases) {
    PersonEntry p;
    ASSERT_EQ(persons.parsePersonLine(p, c.line), 1);
    EXPECT_EQ(p.location, c.location) << c.line;
    EXPECT_EQ(p.company, c.company) << c.line;
    EXPECT_EQ(p.department, c.department) << c.line;
    EXPECT_EQ(p.signature, c.signature) << c.line;
    EXPECT_EQ(p.name, c.name) << c.line;
    EXPECT_EQ(p.flags, c.flags) << c.line;
  }
  bool made = false;
  PersonEntry p;
  // Fails because nothing is bound yet; the same kind of line passes below once an entity table is
  // there.
  EXPECT_EQ(persons.parsePersonFields(p, "SE:ABC:KX:(Ann):KVXABE", &made), 0);
  auto entities = newEntityTable(0);
  persons.bind(nullptr, nullptr, nullptr, entities.get(), 0);
  // Fields are location, company, department, name and signature, split at ":". The department is
  // empty here, and the ";" of the reference does not split the company.
  ASSERT_EQ(persons.parsePersonFields(p, "SE:A&amp;B::(Ann):KVXABE", &made), 1);
  EXPECT_TRUE(made);
  EXPECT_EQ(p.company, "A&amp;B");
  EXPECT_EQ(p.name, "Ann");
  EXPECT_EQ(p.flags, PersonEntry::kParenthesised);
  EXPECT_EQ(p.signature, "KVXABE");
}

}  // namespace
}  // namespace kivo::sgml
