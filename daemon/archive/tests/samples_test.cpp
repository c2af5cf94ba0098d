// The sample libraries built with the project read as libraries: every member
// extracts with its CRC, pages carry their folders, comments give number,
// language, code and categories.
#include <gtest/gtest.h>


#include "base/util/ascii.h"
#include "daemon/archive/tests/ziptestutil.h"

namespace kivo::daemon {
namespace {

// Opens each sample archive under KIVO_BIN_DIR, compares its record with one table row, then walks
// the chain of members and extracts each to memory. One Unzip object serves a whole library, so
// its bytes are copied into a string before the next extraction. What the walk gathers, a counter
// and two flags, is judged only once it ends.
struct SampleCase {
  const char* file;
  const char* number;
  const char* language;
  const char* code;
  const char* revision;
};

TEST(SampleLibrariesTest, EveryLibraryReadsAndExtracts) {
  const std::vector<SampleCase> cases = {
      // Second-generation libraries ("2K"): each opens with its own frame set.
      {"opsmanual.kvo", "1553-KVO11001/1", "EN", "2K", "R2B"},
      {"opsmanual_de.kvo", "DE/1553-KVO11001/1", "DE", "2K", "R1A"},
      {"install_r1a.kvo", "1553-KVO11002/1", "EN", "2K", "R1A"},
      {"install_r2a.kvo", "1553-KVO11002/1", "EN", "2K", "R2A"},
      {"install_r2b.kvo", "1553-KVO11002/1", "EN", "2K", "R2B"},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.file);
    LogCapture log;
    auto zip = NewZipFile(std::string(KIVO_BIN_DIR) + "/libraries/" + c.file, 0, log.function());
    ASSERT_TRUE(zip) << log.text();
    EXPECT_EQ(zip->libraryNumber, c.number);
    EXPECT_EQ(zip->languageCode, c.language);
    EXPECT_EQ(zip->code, c.code);
    ASSERT_TRUE(zip->findMember("index.html"));
    ASSERT_TRUE(zip->findMember("kivomain.html"));
    ASSERT_TRUE(zip->findMember("kivo.html"));
    ASSERT_TRUE(zip->findMember("kivodoc.html"));
    ASSERT_TRUE(zip->findMember("h_1.html"));

    auto unzip = NewUnzip();
    unzip->setLogFunction(log.function());
    int documents = 0;
    bool gif = false, pdf = false;
    for (const CentralHeader* m = zip->firstMember(); m; m = zip->nextMember(m)) {
      SCOPED_TRACE(m->name);
      // With -1 for both descriptors the bytes stay in memory, and 1 means success. A failure here
      // ends the whole test, so later members and libraries go unchecked.
      ASSERT_EQ(unzip->extract(zip.get(), m, -1, -1), 1) << log.text();
      std::string data(reinterpret_cast<const char*>(unzip->data()), unzip->dataSize());
      if (m->name == "kvoversion.txt") {
        EXPECT_EQ(data, std::string(c.revision) + "\n");
      }
      // Documents are named by their document numbers.
      if (m->name.size() > 5 && m->name.compare(m->name.size() - 5, 5, ".html") == 0 &&
          isDigit(static_cast<unsigned char>(m->name[0]))) {
        // The length is tested first because subtracting 5 from a shorter name's size would wrap
        // around. The digit test keeps index.html and h_1.html out of the count.
        ++documents;
        EXPECT_NE(m->folder, 0);
        EXPECT_FALSE(m->category.empty());
        EXPECT_NE(data.find("<!--@BODY-->"), std::string::npos);
        EXPECT_NE(data.find("<span class=\"CHAPTITLE\"><a name=\"CHAPTER1\""), std::string::npos);
        EXPECT_NE(data.find("<a name=\"KW:"), std::string::npos);
      }
      if (m->name.find(".gif") != std::string::npos) gif = data.compare(0, 6, "GIF89a") == 0;
      if (m->name.find(".pdf") != std::string::npos) {
        pdf = data.compare(0, 8, "%PDF-1.4") == 0;
        EXPECT_NE(m->folder, 0);  // through its page
      }
    }
    // These checks fail a library whose walk met too few documents; without them the checks inside
    // the loop could pass by never running.
    EXPECT_GE(documents, 12);
    EXPECT_TRUE(gif);
    EXPECT_TRUE(pdf);
  }
}

}  // namespace
}  // namespace kivo::daemon
