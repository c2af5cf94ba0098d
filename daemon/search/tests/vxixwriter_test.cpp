#include "daemon/search/vxixwriter.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "daemon/search/vxix.h"

namespace kivo::daemon {
namespace {

// FNV-1a over the bytes, printed with the size: a short fingerprint of an
// index that the daemon already reads.
std::string fingerprint(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  char out[48];
  std::snprintf(out, sizeof out, "%zu:%016" PRIx64, bytes.size(), h);
  return out;
}

// A repeatable mix of what the writer meets: words of every length and
// script, documents mostly in order with some going back, repeats in one
// document, counts beyond the cap, and words it must leave out.
void fill(VxixWriter& w, uint32_t documents, uint32_t seed) {
  uint32_t state = seed;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (uint32_t d = 0; d < documents; ++d)
    w.addDocument("ABC" + std::to_string(d) + (d % 7 ? ".html" : ".htm"), d % 5 ? 4 : 12, static_cast<int>(d % 3));
  auto word = [&](uint32_t n) {
    std::string s;
    const uint32_t length = 1 + n % 11;
    for (uint32_t i = 0; i < length; ++i) s += static_cast<char>('A' + (n * 31 + i * 7) % 26);
    if (n % 13 == 0) s += "\xC4\xD6";               // Latin-1
    if (n % 17 == 0) s = "\xA5\xDD\xA5\xF3" + s;   // EUC-JP
    if (n % 19 == 0) s += "|2." + std::to_string(n % 9) + "|";
    return s;
  };
  for (uint32_t d = 0; d < documents; ++d) {
    const uint32_t words = 3 + next() % 40;
    for (uint32_t i = 0; i < words; ++i) {
      // Skewed: a few words in most documents, many rare ones.
      const uint32_t r = next();
      const uint32_t n = r % 4 == 0 ? next() % 5000 : r % 3 == 0 ? next() % 200 : next() % 12;
      const unsigned occurrences = r % 97 == 0 ? 300 : 1 + r % 4;
      w.addWord(word(n), d, occurrences);
    }
    if (d % 11 == 5) w.addWord(word(next() % 300), next() % (d + 1));  // back to an earlier document
    if (d % 101 == 0) {
      w.addWord("", d);
      w.addWord(std::string("AB\0C", 4), d);
      w.addWord("\xFF\xFF\xFF\xFFX", d);
      w.addWord("NONE", d, 0);
      w.addWord("NODOC", documents + 3);
    }
  }
}

std::string built(int kind, int keyLength, uint32_t documents, uint32_t seed, size_t limit) {
  VxixWriter w(kind, keyLength);
  w.setMemoryLimit(limit);
  fill(w, documents, seed);
  return w.build();
}

// The daemon reads these bytes: the writer's output must not change by a
// byte, whatever the writer keeps in memory on the way: everything, the
// usual share, or so little that words, repeats of a document and
// documents going back are split over many spilled runs. The fingerprints
// were taken from the writer that held everything in memory.
TEST(VxixWriter, WritesTheSameBytesAsBefore) {
  const struct {
    int kind, keyLength;
    uint32_t documents, seed;
    const char* fingerprint;
  } cases[] = {
      {kVxixFulltext, 2, 1, 1, "3036:62904d925933ba90"},
      {kVxixFulltext, 3, 400, 2, "108304:c6cb897bd7005266"},
      {kVxixNoCase, 2, 60, 3, "9488:a9e324cbd5949798"},
      {kVxixTopic, 4, 900, 4, "2115883:723fbf128cdaee9c"},
      {kVxixRuns, 3, 200, 5, "94098:412ae136f2b3eb30"},
      {kVxixGeneral, 2, 2500, 6, "187890:e675daf08236b63a"},
      // Beyond short document numbers.
      {kVxixFulltext, 3, 0x8100, 7, "3620374:2efbf28b58d54d5b"},
  };
  for (const auto& c : cases) {
    for (size_t limit : {size_t{0}, VxixWriter::kDefaultMemoryLimit, size_t{16 * 1024}}) {
      const std::string bytes = built(c.kind, c.keyLength, c.documents, c.seed, limit);
      EXPECT_EQ(fingerprint(bytes), c.fingerprint) << c.kind << " " << c.keyLength << " " << c.documents << " " << limit;
      EXPECT_TRUE(Vxix::NewVxix(bytes.data(), bytes.size(), "test.vxx")) << c.documents;
    }
  }
}

// The words' places are the same whether they waited in the temporary file
// or not, and each document's places are its own.
TEST(VxixWriter, PlacesTheSameWhateverTheMemory) {
  std::string expected;
  for (size_t limit : {size_t{0}, VxixWriter::kDefaultMemoryLimit, size_t{1024}}) {
    VxixWriter w(kVxixFulltext, 3);
    w.setMemoryLimit(limit);
    for (uint32_t d = 0; d < 1500; ++d) {
      const uint32_t doc = w.addDocument("ABC" + std::to_string(d) + ".html", 4, 0);
      // Every seventh document has no text; the others "unit <d> of part <d % 10>".
      if (d % 7 == 3) continue;
      w.addText(doc, "Unit " + std::to_string(d) + " of part-" + std::to_string(d % 10) + ".", false);
    }
    const std::string bytes = w.build();
    ASSERT_EQ(bytes.rfind("VXIX 3 ", 0), 0u);
    if (expected.empty()) expected = bytes;
    EXPECT_TRUE(bytes == expected) << limit;
    auto v = Vxix::NewVxix(bytes.data(), bytes.size(), "test.vxx");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->evaluate("\"unit 1498 of part 8\"", 0) ? v->count() : 0, 1u) << limit;
    EXPECT_EQ(v->evaluate("\"part 9\"", 0) ? v->count() : 0, 129u) << limit;
    // A document without a text has none of these words.
    EXPECT_FALSE(v->evaluate("\"unit 3 of\"", 0)) << limit;
  }
}

// Long words (titles, topic entries) keep every byte, spilled or not.
TEST(VxixWriter, KeepsLongWordsWhole) {
  std::vector<std::string> words;
  for (size_t length : {126, 127, 128, 300, 20000}) words.push_back("KVO" + std::string(length, 'A' + length % 26));
  std::string expected;
  for (size_t limit : {size_t{0}, size_t{1024}}) {
    VxixWriter w(kVxixNoCase, 2);
    w.setMemoryLimit(limit);
    for (uint32_t d = 0; d < 40; ++d) {
      w.addDocument("ABC" + std::to_string(d) + ".html", 4, 0);
      for (size_t i = 0; i < words.size(); ++i)
        if ((d + i) % 3 == 0) w.addWord(words[i], d);
    }
    const std::string bytes = w.build();
    for (const std::string& word : words) EXPECT_NE(bytes.find(word + '\0'), std::string::npos) << word.size();
    if (expected.empty()) expected = bytes;
    EXPECT_TRUE(bytes == expected) << limit;
  }
}

// Without a place for the temporary file the writer keeps everything in
// memory and still writes the whole index.
TEST(VxixWriter, KeepsTheIndexInMemoryWithoutATemporaryFile) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent/kivo", 1);
  const std::string bytes = built(kVxixFulltext, 3, 400, 2, 1024);
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_EQ(fingerprint(bytes), "108304:c6cb897bd7005266");

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  VxixWriter w(kVxixFulltext, 3);
  w.setMemoryLimit(1024);
  fill(w, 400, 2);
  ASSERT_TRUE(w.write(file));
  std::string written(bytes.size() + 1, '\0');
  std::rewind(file);
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  EXPECT_TRUE(written == bytes);
}

}  // namespace
}  // namespace kivo::daemon
