// The built-in element table and the document type of a DOCTYPE.
#include <gtest/gtest.h>

#include "sgml/doctypetable.h"

namespace kivo::sgml {
namespace {

// Checks the built-in element tables: lookup by name and index, the parent and child rules, the
// choice of root, and the type a DOCTYPE stands for. A table answers lookups after loadBuiltin has
// filled it, and indexOf supplies the indexes that the other calls take. Names match without
// regard to case, and an unknown name becomes -1, which the later calls accept.
TEST(DocTypeTable, IndexesAndChildren) {
  auto table = newDocTypeTable();
  ASSERT_EQ(table->loadBuiltin(DOCTYPE_SEIF, "SEIF"), 1);
  EXPECT_EQ(table->count(), 187);
  const struct {
    const char* name;
    int index;
  } indexes[] = {{"chl1", 23}, {"T:P", 132}, {"ovu", 162}, {"", -1}, {nullptr, -1}, {"NOSUCH", -1}, {"seif", 55}};
  for (const auto& c : indexes) EXPECT_EQ(table->indexOf(c.name), c.index) << (c.name ? c.name : "null");
  auto idx = [&](const char* n) { return table->indexOf(n); };
  const struct {
    const char *parent, *child;
    int allowed;
  } children[] = {
      {"FD", "SEIF", 1}, {"F", "P", 1},     {"GRAPHICS", "P", 0}, {"ENTRY", "T:P", 1}, {"ACTION", "ovu", 1},
      {"CASE", "ovu", 1}, {"DESCR", "ovu", 1}, {"P", "P", 0},     {"TBODY", "ROW", 1}, {"ROW", "ROW", 0},
  };
  // An unknown name turns into -1 and also yields 0, so a row expecting 0 needs names that exist.
  // P and ROW prove theirs in the rows expecting 1.
  for (const auto& c : children)
    EXPECT_EQ(table->isChildAllowed(idx(c.parent), idx(c.child)), c.allowed) << c.parent << " " << c.child;
  EXPECT_EQ(table->isChildAllowed(-1, 5), 0);
  // With 187 elements the valid indexes are 0 to 186, so 187 is the first one past the end.
  EXPECT_EQ(table->isChildAllowed(187, 5), 0);
  EXPECT_STREQ(table->nameOf(186), "REFEXPANSION");
  EXPECT_EQ(table->nameOf(187), nullptr);
  EXPECT_EQ(table->flagsOf(idx("LANGUAGE")), 12);
  EXPECT_EQ(table->flagsOf(-1), 0);
  ASSERT_NE(table->findRecord("tgroup"), nullptr);
  EXPECT_EQ(table->findRecord("tgroup")->childCount, 5);
  EXPECT_EQ(table->findWideRecord("tgroup"), nullptr);
}

// The root may be any element of the chosen table, as CHL1 shows, but a name the table lacks makes
// loading fail and leaves the type at DOCTYPE_NONE.
TEST(DocTypeTable, LoadingChoosesTheRoot) {
  const struct {
    int type;
    const char* root;
    int result, rootIndex, documentType;
  } cases[] = {
      {DOCTYPE_SEIF, "SEIF", 1, 55, DOCTYPE_SEIF},  {DOCTYPE_XSEIF, "DOC", 1, 136, DOCTYPE_XSEIF},
      {DOCTYPE_GEM, "set", 1, 147, DOCTYPE_GEM},    {DOCTYPE_XSEIF, "XSEIF", 0, -1, DOCTYPE_NONE},
      {7, "SEIF", 0, -1, DOCTYPE_NONE},             {DOCTYPE_SEIF, "CHL1", 1, 23, DOCTYPE_SEIF},
  };
  for (const auto& c : cases) {
    auto table = newDocTypeTable();
    EXPECT_EQ(table->loadBuiltin(c.type, c.root), c.result) << c.root;
    EXPECT_EQ(table->documentType(), c.documentType) << c.root;
    if (c.result) {
      EXPECT_EQ(table->root(), c.rootIndex) << c.root;
    }
  }
}

// The identifier outranks the name: SET with an XSEIF identifier gives DOCTYPE_XSEIF. The name
// decides when the identifier is null or empty.
TEST(DocTypeTable, DocTypeFromDoctype) {
  const struct {
    const char *name, *identifier;
    int type;
  } cases[] = {
      {"DOC", "-//QUILLMET//DTD GEM R1A//EN", DOCTYPE_GEM},
      {"SET", "-//QUILLMET//DTD XSEIF R2A//EN", DOCTYPE_XSEIF},
      {"seif", nullptr, DOCTYPE_SEIF},
      {"xseif", "", DOCTYPE_XSEIF},
      {"HTML", nullptr, DOCTYPE_NONE},
      {nullptr, nullptr, DOCTYPE_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(docTypeFromDoctype(c.name, c.identifier), c.type) << (c.name ? c.name : "null");
}

}  // namespace
}  // namespace kivo::sgml
