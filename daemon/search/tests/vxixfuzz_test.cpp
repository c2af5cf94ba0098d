// Replays the fuzz target's seed corpus, so the reader and the parser run
// over it in every build, with or without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>

#include "daemon/search/fuzz/vxixfuzz.h"
#include "tests/support/testsupport.h"

namespace kivo::daemon {
namespace {

TEST(VxixFuzz, SeedCorpusReplays) {
  const std::filesystem::path corpus = std::filesystem::path(KIVO_SOURCE_DIR) / "daemon/search/fuzz/corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::string data = test::readFile(entry.path().string());
    EXPECT_EQ(fuzzVxixOne(reinterpret_cast<const uint8_t*>(data.data()), data.size()), 0) << entry.path();
    ++files;
  }
  EXPECT_GE(files, 5);
}

}  // namespace
}  // namespace kivo::daemon
