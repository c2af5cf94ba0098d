// The note forms' key file: kept across restarts, this user's alone, and
// never taken from a file that others could read or plant.
#include "docserver/annotations/formkey.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {
namespace {

using test::TempDir;
using test::readFile;
using test::writeFile;

// Uses lstat, so a link is reported with its own mode and not that of the file it points to. A
// missing file gives 0, which can never pass for the 0600 the tests expect.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(FormKey, KeptInTheTempFolderAndTakenAgainAtARestart) {
  TempDir temp;
  const std::string key = temp.file(kAnnotationKeyFile);
  ASSERT_TRUE(loadAnnotationToken(temp.path()));
  const std::string first = annotationToken();
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(readFile(key), first + "\n");
  EXPECT_EQ(modeOf(key), 0600u);
  EXPECT_TRUE(annotationTokenMatches(first.c_str()));
  // One character short and one too long are both here, so neither a prefix match nor a longer
  // text that begins with the key may pass.
  for (const std::string& wrong : {std::string(), first.substr(1), first + "0", std::string(32, '0')})
    EXPECT_FALSE(annotationTokenMatches(wrong.c_str())) << wrong;
  EXPECT_FALSE(annotationTokenMatches(nullptr));

  // A restart takes the same key: a form loaded before it still holds.
  ASSERT_TRUE(loadAnnotationToken(temp.path()));
  EXPECT_EQ(annotationToken(), first);
  // No stray files beside it.
  EXPECT_EQ(::access(temp.file(std::string(".") + kAnnotationKeyFile).c_str(), F_OK), -1);
}

TEST(FormKey, AKeyOthersCouldReadOrPlantIsReplaced) {
  const std::string planted = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* what;
    std::function<void(const std::string& key, const std::string& folder)> make;
  } cases[] = {
      {"readable by others", [&](const std::string& key, const std::string&) {
         // The text is a well-formed key, which leaves the mode 0644 as the one reason to refuse
         // it.
         writeFile(key, planted + "\n");
         ::chmod(key.c_str(), 0644);
       }},
      {"not a key", [&](const std::string& key, const std::string&) {
         writeFile(key, "not a key\n");
         ::chmod(key.c_str(), 0600);
       }},
      {"a link to another file", [&](const std::string& key, const std::string& folder) {
         // The target holds a well-formed key with mode 0600, so the link itself must be what is
         // refused.
         std::string elsewhere = folder + "/elsewhere";
         writeFile(elsewhere, planted + "\n");
         ::chmod(elsewhere.c_str(), 0600);
         // ASSERT_EQ returns from this lambda alone; the test body would still go on.
         ASSERT_EQ(::symlink(elsewhere.c_str(), key.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a folder of its own, so no key file is left over from the case before.
    TempDir temp;
    const std::string key = temp.file(kAnnotationKeyFile);
    c.make(key, temp.path());
    ASSERT_TRUE(loadAnnotationToken(temp.path()));
    EXPECT_NE(annotationToken(), planted);
    EXPECT_EQ(annotationToken().size(), 32u);
    EXPECT_EQ(readFile(key), annotationToken() + "\n");
    // Also shows that the link has been replaced by a plain file, since modeOf does not follow
    // links.
    EXPECT_EQ(modeOf(key), 0600u);
  }
}

TEST(FormKey, AFolderThatCannotKeepItStillGivesOneToken) {
  TempDir temp;
  // The folder is never created, so no key file can be kept there; loading must succeed all the
  // same and the token must stay the same between calls.
  const std::string folder = temp.file("missing");
  ASSERT_TRUE(loadAnnotationToken(folder));
  const std::string token = annotationToken();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(annotationToken(), token);
}

}  // namespace
}  // namespace kivo
