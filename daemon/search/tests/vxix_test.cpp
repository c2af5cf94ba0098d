#include "daemon/search/vxix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/util/text.h"
#include "daemon/core/helpers.h"
#include "daemon/core/log.h"
#include "daemon/search/vxixwriter.h"
#include "tests/support/testsupport.h"

namespace kivo::daemon {
namespace {

std::string fixture() {
  return test::readHexFixture(std::string(KIVO_TEST_DATA) + "/vxix/twodocs.vxx.hex");
}

// The fixture's content through the writer.
std::string writtenFixture() {
  VxixWriter w(kVxixFulltext, 2);
  uint32_t alarms = w.addDocument("alarms.html", 4, 0);
  uint32_t pumps = w.addDocument("pumps.html", 4, 0);
  w.addWord("ALARM", alarms, 2);
  w.addWord("PUMP", alarms, 1);
  w.addWord("PUMP", pumps, 3);
  w.addWord("VALVE", pumps, 1);
  return w.build();
}

// "name[tokens]score" of each hit, or "null" with the count.
std::string describe(Vxix& v, const char* expression, int maximum = 0) {
  const VxixHits* hits = v.evaluate(expression, maximum);
  if (!hits) return "null/" + std::to_string(v.count());
  std::string out;
  for (const VxixSearchResult& h : *hits) {
    if (!out.empty()) out += "; ";
    out += h.name + "[" + h.tokens + "]";
    for (uint8_t s : h.score)
      if (s) out += " " + std::to_string(s);
  }
  return out;
}

std::unique_ptr<Vxix> open(const std::string& bytes) {
  return Vxix::NewVxix(bytes.data(), bytes.size(), "test.vxx");
}

// The daemon's log lines while it lives, in a file.
class LogCapture {
 public:
  LogCapture() : fd_(::open(dir_.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)), sink_("vexadaemon", 0) {
    sink_.setFd(fd_);
    sink_.open();
    setLogTarget(&sink_, kDbg);
  }
  ~LogCapture() {
    clearLogTarget();
    ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::string text() const { return test::readFile(dir_.file("log")); }

 private:
  test::TempDir dir_;
  int fd_;
  VezError sink_;
};

TEST(Vxix, WriterAgreesWithHandWrittenIndex) {
  std::string hand = fixture();
  ASSERT_EQ(hand.size(), 2923u);
  EXPECT_EQ(writtenFixture(), hand);
}

// Words may come in any order of documents and more than once per document:
// the index holds each document once per word, in document order, with the
// occurrences summed.
TEST(Vxix, WriterOrdersAndSumsPostings) {
  VxixWriter w(kVxixFulltext, 2);
  uint32_t alarms = w.addDocument("alarms.html", 4, 0);
  uint32_t pumps = w.addDocument("pumps.html", 4, 0);
  w.addWord("VALVE", pumps, 1);
  w.addWord("PUMP", pumps, 2);
  w.addWord("ALARM", alarms, 1);
  w.addWord("PUMP", alarms, 1);
  w.addWord("PUMP", pumps, 1);
  w.addWord("ALARM", alarms, 1);
  EXPECT_EQ(w.build(), fixture());
}

// Long posting lists (many blocks, beyond one arena page of a megabyte)
// and many words: the same index whatever the order the postings came in,
// and the same bytes written to a file.
TEST(Vxix, WriterKeepsLongListsWhole) {
  constexpr uint32_t kDocuments = 30000;
  auto fill = [](VxixWriter& w, bool reversed) {
    for (uint32_t d = 0; d < kDocuments; ++d) w.addDocument("d" + std::to_string(d) + ".html", 4, 0);
    for (uint32_t i = 0; i < kDocuments; ++i) {
      const uint32_t d = reversed ? kDocuments - 1 - i : i;
      for (int k = 0; k < 12; ++k) w.addWord("COMMON" + std::to_string(k), d, 1 + d % 3);
      w.addWord("RARE" + std::to_string(d), d);
      if (d % 1000 == 0) w.addWord("COMMON0", d, 300);  // capped at 255
    }
  };
  VxixWriter inOrder(kVxixFulltext, 3), backwards(kVxixFulltext, 3);
  fill(inOrder, false);
  fill(backwards, true);
  const std::string bytes = inOrder.build();
  EXPECT_EQ(backwards.build(), bytes);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(inOrder.write(file));
  std::string written(bytes.size() + 1, '\0');
  std::rewind(file);
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  EXPECT_TRUE(written == bytes);

  auto v = open(bytes);
  ASSERT_TRUE(v);
  const VxixHits* hits = v->evaluate("COMMON0", 0);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), kDocuments);
  EXPECT_EQ(describe(*v, "RARE29999"), "d29999.html[RARE29999] 1");
}

TEST(Vxix, HeaderOfHandWrittenIndex) {
  std::string bytes = fixture();
  auto v = open(bytes);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->version(), 1);
  EXPECT_EQ(v->kind(), 1);
  EXPECT_EQ(v->keyLength(), 2);
  EXPECT_EQ(v->flags(), 1u);
  VxixHits docs = v->listDocuments();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].name, "alarms.html");
  EXPECT_EQ(docs[1].name, "pumps.html");
  EXPECT_EQ(docs[1].docNumber, 1u);
  EXPECT_EQ(docs[1].fileType, 4);
}

TEST(Vxix, SearchesOnHandWrittenIndex) {
  std::string bytes = fixture();
  auto v = open(bytes);
  ASSERT_TRUE(v);
  const struct {
    const char* expression;
    int maximum;
    const char* result;
  } cases[] = {
      {"alarm", 0, "alarms.html[ALARM] 2"},
      {"PUMP", 0, "alarms.html[PUMP] 1; pumps.html[PUMP] 3"},
      {"pump valve", 0, "pumps.html[PUMP VALVE] 3 1"},
      {"pump & valve", 0, "pumps.html[PUMP VALVE] 3 1"},
      {"alarm | valve", 0, "alarms.html[ALARM] 2; pumps.html[VALVE] 1"},
      {"pump | valve", 0, "alarms.html[PUMP] 1; pumps.html[PUMP VALVE] 3 1"},
      {"pump !alarm", 0, "pumps.html[PUMP \"!alarm\"] 3"},
      {"pump !nothing", 0, "alarms.html[PUMP] 1; pumps.html[PUMP] 3"},
      {"alarm | !valve", 0, "alarms.html[ALARM] 2; pumps.html[VALVE] 1"},
      {"!valve", 0, "pumps.html[VALVE] 1"},
      {"alarm valve", 0, "null/0"},
      {"(alarm | valve) pump", 0, "alarms.html[ALARM PUMP] 2 1; pumps.html[VALVE PUMP] 1 3"},
      {"p*", 0, "alarms.html[PUMP] 1; pumps.html[PUMP] 3"},
      {"*a*", 0, "alarms.html[ALARM] 2; pumps.html[VALVE] 1"},
      {"?UMP", 0, "alarms.html[PUMP] 1; pumps.html[PUMP] 3"},
      {"PUMPS", 0, "null/0"},   // sorts between PUMP and VALVE
      {"AL", 0, "null/0"},
      {"pump", 1, "null/2"},    // more members than the maximum
      {"pump", 2, "alarms.html[PUMP] 1; pumps.html[PUMP] 3"},
      {"a &", 0, "null/0"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(*v, c.expression, c.maximum), c.result) << c.expression;
  describe(*v, "a &");
  EXPECT_EQ(v->errorText(), "Expression error, Missing factor after AND operator");
  describe(*v, "xylophone");
  EXPECT_EQ(v->errorText(), "No word starts with 'XY'");
  EXPECT_FALSE(v->damaged());
}

TEST(Vxix, SuggestionsOnHandWrittenIndex) {
  std::string bytes = fixture();
  auto v = open(bytes);
  ASSERT_TRUE(v);
  const struct {
    const char* prefix;
    const char* tokens;
  } cases[] = {
      {"p", "PUMP"}, {"pu", "PUMP"}, {"pumps", ""}, {"v", "VALVE"}, {"q", ""}, {"x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(v->suggest(c.prefix, 10).tokens, c.tokens) << c.prefix;
}

// A word whose last posting has weight 0 ends a lookup behind it.
TEST(Vxix, ZeroWeightEndsTheWalk) {
  std::string bytes = fixture();
  bytes[2890 + 8] = 0;  // ALARM's only posting
  auto v = open(bytes);
  ASSERT_TRUE(v);
  EXPECT_EQ(describe(*v, "alarm"), "null/0");
  EXPECT_EQ(describe(*v, "*U*"), "null/0");  // the walk from the start ends after ALARM
  EXPECT_EQ(describe(*v, "pump"), "alarms.html[PUMP] 1; pumps.html[PUMP] 3");
}

TEST(Vxix, RefusedHeaders) {
  LogCapture log;
  ASSERT_TRUE(log.ok());
  const struct {
    const char* header;
    const char* logged;  // the Warn line that says why, if any
  } cases[] = {
      {"VXIX 4 0 1 2 1", "Warn: VXIX index test.vxx is of version 4, which this reader does not know"},
      {"VXIX 12 0 1 2 1", "Warn: VXIX index test.vxx is of version 12, which this reader does not know"},
      {"VXIY 1 0 1 2 1", nullptr},
      {"VXIX 1 0 1 2", nullptr},
      {"VXIX 1 0 x 2 1", nullptr},
      {"", nullptr},
      {"VXIXX 1 0 1 2 1", nullptr},
  };
  std::string bytes = fixture();
  for (const auto& c : cases) {
    std::string changed = std::string(c.header) + bytes.substr(bytes.find('\0'));
    EXPECT_FALSE(open(changed)) << c.header;
    if (c.logged) {
      EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.header;
    }
  }
  EXPECT_FALSE(open(std::string()));
  EXPECT_FALSE(open(std::string("VXIX 1 0 1 2 1")));  // no NUL
  EXPECT_FALSE(Vxix::NewVxix(nullptr, 0, "/nonexistent/fulltext.vxx"));
}

TEST(Vxix, MapsAFile) {
  test::TempDir dir;
  ASSERT_TRUE(test::writeFile(dir.file("fulltext.vxx"), fixture()));
  auto v = Vxix::NewVxix(nullptr, 0, dir.file("fulltext.vxx"));
  ASSERT_TRUE(v);
  EXPECT_EQ(describe(*v, "valve"), "pumps.html[VALVE] 1");
}

// Every cut of the index, and hostile offsets: no hits or the right ones,
// never a read outside the data (the sanitizer builds check that).
TEST(Vxix, TruncatedAndHostileIndexes) {
  LogCapture log;
  ASSERT_TRUE(log.ok());
  std::string bytes = fixture();
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::string cut = bytes.substr(0, n);
    auto v = open(cut);
    if (!v) continue;
    v->evaluate("pump | alarm | v* | *e*", 0);
    v->suggest("p", 5);
    v->listDocuments();
  }
  const struct {
    size_t at;
    uint32_t value;
  } pokes[] = {
      {15, 0xFFFFFF00}, {19, 0xFFFFFF00}, {23, 0xFFFFFF00}, {27, 0xFFFFFF00},  // O1..O4
      {27, 2920},                                                             // O4 near the end
      {39 + 562 * 4, 0x7FFFFFF0},                                             // PUMP's table entry
      {2851, 0x00FFFFFF},                                                     // doc 0's entry
  };
  for (const auto& p : pokes) {
    std::string hostile = bytes;
    storeU32be(&hostile[p.at], p.value);
    auto v = open(hostile);
    ASSERT_TRUE(v);
    v->evaluate("pump | alarm | *", 0);
    v->suggest("p", 5);
    v->listDocuments();
    EXPECT_TRUE(v->damaged()) << p.at;
  }
  // A posting that names a document without an entry.
  std::string noDoc = bytes;
  noDoc[2890 + 6] = static_cast<char>(0x80);
  noDoc[2890 + 7] = 0x05;
  auto v = open(noDoc);
  ASSERT_TRUE(v);
  EXPECT_EQ(describe(*v, "alarm"), "null/0");
  EXPECT_EQ(v->errorText(), "No LST pointer for docid 5");

  EXPECT_NE(log.text().find("Warn: VXIX index test.vxx is damaged: word table beyond the end"), std::string::npos);
  EXPECT_NE(log.text().find("Warn: VXIX index test.vxx is damaged: posting beyond the end"), std::string::npos);
}

// Indexes of the other kinds, made by the writer.
std::string index(int kind, int keyLength, const std::vector<std::pair<std::string, std::vector<int>>>& words,
                  int documents = 12) {
  VxixWriter w(kind, keyLength);
  for (int i = 0; i < documents; ++i) w.addDocument("doc" + std::to_string(i) + ".html", 4, 0);
  for (const auto& [word, docs] : words)
    for (int d : docs) w.addWord(word, static_cast<uint32_t>(d));
  return w.build();
}

// The no-case kind joins the tokens of a member; the topic kind matches the
// first field of numbered entries only; the runs kind matches with runs.
TEST(Vxix, KindsOfOtherIndexes) {
  struct Search {
    const char* expression;
    const char* result;
  };
  const struct {
    const char* what;
    int kind;
    std::vector<std::pair<std::string, std::vector<int>>> words;
    std::vector<Search> searches;
  } cases[] = {
      {"no case",
       kVxixNoCase,
       {{"ALARM LIST", {0}}, {"Alarm codes", {0, 1}}, {"Pump", {2}}},
       {
           {"*alarm*", "doc0.html[\"ALARM LIST\" | \"Alarm codes\"] 2; doc1.html[\"Alarm codes\"] 1"},
           {"\"alarm codes\"", "doc0.html[\"Alarm codes\"] 1; doc1.html[\"Alarm codes\"] 1"},
           {"pump", "doc2.html[Pump] 1"},
           {"*alarm* !*list*", "doc1.html[\"Alarm codes\"] 1"},
       }},
      {"topic",
       kVxixTopic,
       {{"Starting the Pump|2.1|", {0}}, {"Pump data|A|", {1}}, {"Stopping|2.2", {0, 2}}},
       {
           {"*pump*", "doc0.html[\"Starting the Pump|2.1|\"] 1"},
           {"st*", "doc0.html[\"Starting the Pump|2.1|\" | \"Stopping|2.2\"] 2; doc2.html[\"Stopping|2.2\"] 1"},
       }},
      {"runs",
       kVxixRuns,
       {{"11_1543-KVO11001", {0}}, {"12_1543-KVO11001", {1}}, {"1553-KVO11002", {2}}},
       {
           {"*1543*", "doc0.html[\"11_1543-KVO11001\"] 1; doc1.html[\"12_1543-KVO11001\"] 1"},
           {"1?_1543*001", "doc0.html[\"11_1543-KVO11001\"] 1; doc1.html[\"12_1543-KVO11001\"] 1"},
           // A run after '*' is taken at its first occurrence: no backtracking.
           {"1?_1543*1", "null/0"},
           {"*KVO1100[2]", "doc2.html[\"1553-KVO11002\"] 1"},
       }},
  };
  for (const auto& c : cases) {
    std::string bytes = index(c.kind, 2, c.words);
    auto v = open(bytes);
    ASSERT_TRUE(v) << c.what;
    for (const Search& s : c.searches) EXPECT_EQ(describe(*v, s.expression), s.result) << c.what << " " << s.expression;
  }
}

TEST(Vxix, MaximumCountsMembers) {
  std::vector<int> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back(i);
  std::string bytes = index(kVxixFulltext, 3, {{"PUMP", eleven}});
  auto v = open(bytes);
  ASSERT_TRUE(v);
  EXPECT_EQ(describe(*v, "pump", 10), "null/11");
  EXPECT_EQ(v->evaluate("pump", 11)->size(), 11u);
  EXPECT_EQ(v->evaluate("pump", 0)->size(), 11u);
}

TEST(Vxix, KeyHashes) {
  const struct {
    const char* word;
    int keyLength;
    uint32_t hash;
  } hashes[] = {
      {"AB", 3, 1u + 26 * 2},
      {"AB-X", 3, 1u + 26 * 2},
      {"ab", 3, 1u + 26 * 2},
      {"ZZZZZ", 4, 26u + 26 * 26 + 676 * 26 + 17576 * 26},
      {"1A", 2, 0u},
  };
  for (const auto& h : hashes) EXPECT_EQ(VxixWordTable::hashWord(h.word, h.keyLength), h.hash) << h.word;
  VxixWordTable t(3);
  EXPECT_EQ(t.entries(), 26u * 27 + 26u * 27 * 26 + 1);  // 26 x 27^2 + 1
  EXPECT_EQ(t.get(5), kVxixNone);
  ASSERT_EQ(t.allocate(), 1);
  EXPECT_EQ(t.set(54, 7), 1);
  EXPECT_EQ(t.get(54), 7u);
  EXPECT_EQ(t.set(static_cast<uint32_t>(t.entries()), 7), 0);
  EXPECT_EQ(t.get(static_cast<uint32_t>(t.entries())), kVxixNone);

  // AB and AB-X share a bucket: both are found from it.
  std::string bytes = index(kVxixFulltext, 3, {{"AB", {0}}, {"AB-X", {1}}, {"ABC", {2}}});
  auto v = open(bytes);
  ASSERT_TRUE(v);
  EXPECT_EQ(describe(*v, "ab-x"), "doc1.html[\"AB-X\"] 1");
  EXPECT_EQ(describe(*v, "ab"), "doc0.html[AB] 1");
}

TEST(Vxix, Suggestions) {
  std::string bytes = index(kVxixFulltext, 2,
                            {{"PAX", {0}}, {"PBY", {1}}, {"PUMP", {0}}, {"PUMPING", {1}}, {"PUMPS", {2}}, {"PUMPX", {3}},
                             {"QUIT", {4}}});
  auto v = open(bytes);
  ASSERT_TRUE(v);
  const struct {
    const char* prefix;
    int most;
    const char* tokens;
  } cases[] = {
      {"pump", 2, "PUMP,PUMPING,..."},
      {"pump", 4, "PUMP,PUMPING,PUMPS,PUMPX"},
      {"PUMPI", 4, "PUMPING"},
      // P's own bucket is empty: the walk starts at PA, the first completion.
      {"p", 3, "PAX,PBY,PUMP,..."},
      {"q", 3, "QUIT"},
      {"r", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(v->suggest(c.prefix, c.most).tokens, c.tokens) << c.prefix << " " << c.most;
}

TEST(Vxix, EucWordsStayAsTheyAre) {
  const std::string kana = "\xA4\xDD\xA4\xF3\xA5\xD7";
  std::string bytes = index(kVxixFulltext, 2, {{kana, {0}}, {"PUMP", {0, 1}}});
  auto v = open(bytes);
  ASSERT_TRUE(v);
  EXPECT_EQ(Vxix::prepareWord("pump\xE9"), "PUMP\xC9");
  EXPECT_EQ(Vxix::prepareWord(kana + "a"), kana + "a");
  EXPECT_EQ(describe(*v, kana.c_str()), "doc0.html[\"" + kana + "\"] 1");
}

TEST(VxixWriter, Words) {
  const struct {
    const char* text;
    std::vector<std::string> words;
    bool euc = false;
  } cases[] = {
      {"Check the pump.", {"CHECK", "THE", "PUMP"}},
      {"A01 low-level alarm", {"A01", "LOW", "LEVEL", "LOW-LEVEL", "ALARM"}},
      {"- dash -- and_then", {"DASH", "AND", "THEN", "AND_THEN"}},
      {"Pumpe f\xFCr \xD6l", {"PUMPE", "F\xDCR", "\xD6L"}},
      {"x\xD7y", {"X", "Y"}},
      // German words as the pattern side keys them: two accented letters in a
      // row are upper-cased too.
      {"Pr\xFC" "fung der St\xF6rmeldungen, gr\xF6\xDF" "er", {"PR\xDC" "FUNG", "DER", "ST\xD6RMELDUNGEN", "GR\xD6\xDF" "ER"}},
      {"20\xB0" "C", {"20", "C"}},
      // EUC-JP: Japanese and ASCII words break apart, Japanese punctuation
      // separates, and Japanese words stay as they are.
      {"pump\xA5\xDD\xA5\xF3\xA5\xD7\xA1\xA2\xA4\xCE", {"PUMP", "\xA5\xDD\xA5\xF3\xA5\xD7", "\xA4\xCE"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(vxixWords(c.text, c.euc), c.words) << c.text;
}

// A prefix shorter than the key goes on with accented letters too.
TEST(Vxix, SuggestionsOfGermanWords) {
  std::string bytes = index(kVxixFulltext, 3, {{"ST\xD6RUNG", {0}}, {"\xD6L", {1}}, {"\xC4\xDF" "EN", {2}}});
  auto v = open(bytes);
  ASSERT_TRUE(v);
  const struct {
    const char* prefix;
    const char* tokens;
  } cases[] = {
      {"st", "ST\xD6RUNG"},
      {"\xF6", "\xD6L"},
      {"\xC4", "\xC4\xDF" "EN"},
  };
  for (const auto& c : cases) EXPECT_EQ(v->suggest(c.prefix, 10).tokens, c.tokens) << c.prefix;
}

// ---- Phrases ----

// The texts of documents d0 to d8; d9 holds PUMP and VALVE without a text.
// tests/data/vxix/phrases-v2.vxx.hex is the same library as the writer of
// version 2 (each document's words in order as keys) wrote it.
std::vector<std::string> phraseTexts() {
  std::string d3, d4;
  for (int i = 0; i < 40; ++i) d3 += "pump seal ";
  d3 += "pump valve";
  for (int i = 0; i < 30; ++i) d4 += "valve ";
  d4 += "seal ";
  for (int i = 0; i < 30; ++i) d4 += "pump ";
  return {"pump valve seal", "the valve pump and the pump valve", "pump pump pump valve", d3, d4,
          "pump-valve", "Pump, valve.", "pump\nvalve", "WQVFDB apart. WGOXM x"};
}

std::string phraseIndex() {
  VxixWriter w(kVxixFulltext, 2);
  const std::vector<std::string> texts = phraseTexts();
  for (size_t i = 0; i < texts.size(); ++i)
    w.addText(w.addDocument("d" + std::to_string(i) + ".html", 4, 0), texts[i], false);
  const uint32_t last = w.addDocument("d9.html", 4, 0);
  w.addWord("PUMP", last);
  w.addWord("VALVE", last);
  return w.build();
}

std::string phraseIndexV2() {
  return test::readHexFixture(std::string(KIVO_TEST_DATA) + "/vxix/phrases-v2.vxx.hex");
}

// The hits' members without ".html", or "null/<count>".
std::string members(Vxix& v, const std::string& expression, int maximum = 0) {
  const VxixHits* hits = v.evaluate(expression.c_str(), maximum);
  if (!hits) return "null/" + std::to_string(v.count());
  std::string out;
  for (const VxixSearchResult& h : *hits) out += (out.empty() ? "" : " ") + h.name.substr(0, h.name.find('.'));
  return out;
}

// Both ways of keeping the words' order find the same documents, but for
// two words of one key, which the keys of version 2 cannot tell apart.
TEST(VxixPhrase, WordsOneAfterAnother) {
  const std::string places = phraseIndex(), order = phraseIndexV2();
  ASSERT_EQ(places.rfind("VXIX 3 ", 0), 0u);
  ASSERT_EQ(order.rfind("VXIX 2 ", 0), 0u);
  ASSERT_EQ(vxixOrderKey("WGOXM"), vxixOrderKey("WQVFDB"));
  const struct {
    const char* phrase;
    const char* docs;
    const char* byKeys;  // what version 2 finds, where it differs
  } cases[] = {
      // First and last words of a document, a whole document; a word
      // joined by '-', punctuation and a line break between the words.
      {"\"pump valve\"", "d0 d1 d2 d3 d5 d6 d7", nullptr},
      {"\"valve seal\"", "d0 d4", nullptr},
      {"\"pump valve seal\"", "d0", nullptr},
      {"\"the pump\"", "d1", nullptr},
      {"\"valve pump\"", "d1", nullptr},
      {"\"PUMP  VALVE\"", "d0 d1 d2 d3 d5 d6 d7", nullptr},
      // Repeated words.
      {"\"pump pump valve\"", "d2", nullptr},
      {"\"pump pump pump valve\"", "d2", nullptr},
      {"\"pump pump pump pump\"", "d4", nullptr},
      {"\"valve valve\"", "d4", nullptr},
      {"\"pump valve pump\"", "null/0", nullptr},
      // A word many times in one document, the phrase once at its end.
      {"\"seal pump valve\"", "d3", nullptr},
      {"\"seal pump\"", "d3 d4", nullptr},
      {"\"pump seal pump seal pump valve\"", "d3", nullptr},
      // Words the index has, not so.
      {"\"seal the\"", "null/0", nullptr},
      {"\"pump nothing\"", "null/0", nullptr},
      {"\"wqvfdb x\"", "null/0", "d8"},
      // Phrases within an expression.
      {"\"pump valve\" !\"valve pump\"", "d0 d2 d3 d5 d6 d7", nullptr},
      {"\"valve seal\" | \"the pump\"", "d0 d1 d4", nullptr},
      {"\"pump valve\" seal", "d0 d3", nullptr},
  };
  for (const auto& [name, bytes] : {std::pair{"places", places}, std::pair{"keys", order}}) {
    auto v = open(bytes);
    ASSERT_TRUE(v && v->hasWordOrder()) << name;
    for (const auto& c : cases) {
      const std::string expected = std::string(c.byKeys && std::string(name) == "keys" ? c.byKeys : c.docs);
      EXPECT_EQ(members(*v, c.phrase), expected) << name << " " << c.phrase;
      // Counted without the hit list beyond a maximum of one.
      const size_t found = expected.rfind("null/", 0) == 0 ? 0 : std::count(expected.begin(), expected.end(), ' ') + 1;
      EXPECT_EQ(members(*v, c.phrase, 1), found > 1 ? "null/" + std::to_string(found) : expected) << name << " " << c.phrase;
    }
    EXPECT_FALSE(v->damaged()) << name;
  }
  // A phrase checked in order is its hits' one token; two words the keys
  // cannot tell apart are tokens of their own, for the page server to check.
  auto v = open(places);
  EXPECT_EQ(describe(*v, "\"pump valve seal\""), "d0.html[\"PUMP VALVE SEAL\"] 1 1 1");
  v = open(order);
  EXPECT_EQ(describe(*v, "\"pump valve seal\""), "d0.html[\"PUMP VALVE SEAL\"] 1 1 1");
  EXPECT_EQ(describe(*v, "\"wqvfdb x\""), "d8.html[WQVFDB X] 1 1");
}

// Places far into a long text take more than a byte; the same text in
// pieces keeps counting.
TEST(VxixPhrase, LongTexts) {
  std::string numbered, repeated;
  for (int i = 0; i < 20000; ++i) numbered += "w" + std::to_string(i) + " ";
  for (int i = 0; i < 5000; ++i) repeated += "alpha beta ";
  VxixWriter w(kVxixFulltext, 3);
  w.addText(w.addDocument("numbered.html", 4, 0), numbered, false);
  const uint32_t pieces = w.addDocument("repeated.html", 4, 0);
  w.addText(pieces, repeated, false);
  w.addText(pieces, "gamma", false);
  const std::string bytes = w.build();
  auto v = open(bytes);
  ASSERT_TRUE(v);
  const struct {
    const char* phrase;
    const char* docs;
  } cases[] = {
      {"\"w0 w1 w2\"", "numbered"},         {"\"w127 w128\"", "numbered"},   {"\"w16383 w16384\"", "numbered"},
      {"\"w19998 w19999\"", "numbered"},    {"\"w16384 w16383\"", "null/0"}, {"\"w5 w7\"", "null/0"},
      {"\"beta alpha beta\"", "repeated"},  {"\"alpha alpha\"", "null/0"},   {"\"alpha beta gamma\"", "repeated"},
  };
  for (const auto& c : cases) EXPECT_EQ(members(*v, c.phrase), c.docs) << c.phrase;
  EXPECT_FALSE(v->damaged());
}

// A damaged section gives no hits where it is damaged, and one Warn line;
// words and the phrases elsewhere are still found.
TEST(VxixPhrase, DamagedSections) {
  LogCapture log;
  ASSERT_TRUE(log.ok());
  auto sectionOf = [](const std::string& bytes) {
    return getU32be(bytes.data() + bytes.find('\0') + 1 + 20);  // O6
  };
  const std::string places = phraseIndex(), order = phraseIndexV2();
  const uint32_t words = getU32be(places.data() + sectionOf(places));
  // The listed words: AND APART PUMP PUMP-VALVE SEAL THE VALVE WGOXM WQVFDB X.
  ASSERT_EQ(words, 10u);
  auto start = [&](size_t word) { return sectionOf(places) + 4 + word * 4; };
  const size_t blocks = start(words + 1);
  const struct {
    const char* what;
    const std::string* index;
    size_t at;
    uint32_t value;
    const char* phrase;
    const char* docs;
    const char* logged;
  } cases[] = {
      // Not as many blocks as words: a phrase is its words, checked by the page server.
      {"count", &places, sectionOf(places), words + 1, "\"pump valve\"", "d0 d1 d2 d3 d4 d5 d6 d7 d9",
       "word places not of the listed words"},
      {"last block's end", &places, start(words), 0x7FFFFFFF, "\"wqvfdb x\"", "null/0", "word places beyond the end"},
      {"last block's end, elsewhere", &places, start(words), 0x7FFFFFFF, "\"pump valve\"", "d0 d1 d2 d3 d5 d6 d7",
       nullptr},
      {"a block ending before it starts", &places, start(2), 0x00FFFFFF, "\"pump valve\"", "null/0",
       "word places beyond the end"},
      // Every byte says more follow.
      {"a block without its end", &places, blocks, 0x80808080, "\"and the\"", "null/0",
       "word places of a document beyond their block"},
      {"keys of a document beyond the section", &order, sectionOf(order) + 8 + 4, 0x7F000000, "\"pump valve\"",
       "d2 d3 d5 d6 d7", "word order of a document beyond the end"},
  };
  for (const auto& c : cases) {
    std::string bytes = *c.index;
    storeU32be(&bytes[c.at], c.value);
    auto v = open(bytes);
    ASSERT_TRUE(v) << c.what;
    EXPECT_EQ(members(*v, c.phrase), c.docs) << c.what;
    EXPECT_EQ(members(*v, "pump"), "d0 d1 d2 d3 d4 d5 d6 d7 d9") << c.what;
    EXPECT_EQ(v->damaged(), c.logged != nullptr) << c.what;
    if (c.logged) {
      EXPECT_NE(log.text().find(std::string("Warn: VXIX index test.vxx is damaged: ") + c.logged), std::string::npos)
          << c.what;
    }
  }
  // Every cut of either index: no read outside it (the sanitizer builds check).
  for (const std::string* index : {&places, &order}) {
    for (size_t n = sectionOf(*index); n < index->size(); ++n) {
      const std::string cut = index->substr(0, n);
      if (auto v = open(cut)) v->evaluate("\"pump valve\" | \"valve seal\" | \"wqvfdb x\"", 0);
    }
  }
}

}  // namespace
}  // namespace kivo::daemon
