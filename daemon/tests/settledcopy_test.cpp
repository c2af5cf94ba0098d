// A library copied over in place with a plain cp, and no word to the daemon:
// once the file has held still for a moment the next command reads it
// afresh and answers from the new version, without waiting for the scan
// (which here would come only after an hour).
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "daemon/tests/realdaemon.h"
#include "tools/zipwriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace kivo::test {
namespace {

std::string version(const std::string& title, const std::string& page) {
  tools::ZipWriter w;
  w.archiveComment = title + " [KVO 7]";
  w.add("index.html", page);
  w.add("more.html", page + " more");
  return w.build().bytes;
}

// As cp writes: the same file cut to nothing, then written in pieces.
bool copyOver(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += 4096) {
    size_t n = std::min<size_t>(4096, bytes.size() - at);
    ok = ::write(fd, bytes.data() + at, n) == static_cast<ssize_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

class SettledCopy : public RealDaemon {};

TEST_F(SettledCopy, ACopiedLibraryIsAnsweredFromTheNewVersionOnceTheFileHoldsStill) {
  ASSERT_TRUE(tools::ZipWriter::writeBytes(libs + "/manual.kvo", version("Old manual", "<html>old</html>")));
  writeConfText("");
  start({"-d", "-c", conf()}, {{"VEXA_SCAN_INTERVAL_MS", "3600000"}});
  ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
  auto client = newUzClient("test", "1", "R11A", 0);
  UzSession* s = client->addSession(nullptr, 0x7F000001, port);
  std::unique_ptr<std::string> page = s->fetchFile("manual.kvo", "index.html");
  ASSERT_TRUE(page && *page == "<html>old</html>") << s->errorText();
  // The scan thread's first look (at its start) is over: the next is an hour away.
  ASSERT_TRUE(logHas("Filesystem scan thread found no changes")) << log();

  ASSERT_TRUE(copyOver(libs + "/manual.kvo", version("New manual", "<html>new</html>")));
  // Until then each answer is "being updated" or a page of one version,
  // never an error.
  std::string last;
  const auto copied = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitUntil(
      [&] {
        UzReplyPtr listing = s->contv("manual.kvo", "index.html");
        if (listing && listing->status == 577) return false;
        EXPECT_TRUE(listing && listing->status == 200) << s->errorText();
        page = s->fetchFile("manual.kvo", "index.html");
        last = page ? *page : s->errorText();
        EXPECT_TRUE(last == "<html>new</html>" || last == "<html>old</html>" ||
                    last.find("is being updated") != std::string::npos)
            << "[" << last << "]";
        return last == "<html>new</html>";
      },
      kWaitLimit, 20ms))
      << last << "\n" << log();
  // About the settle time of half a second, far from the hour of the scan;
  // the bound leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - copied, 20s);

  // Every other way to the library meets the new version too: the listing of
  // its node, a second member, CONTV.
  UzReplyPtr tree = s->mllist("");
  ASSERT_TRUE(tree && tree->status == 200);
  bool listed = false;
  for (const UzNode& n : tree->nodes)
    if (n.isDatabase) listed = listed || n.comment.find("New manual") != std::string::npos;
  EXPECT_TRUE(listed);
  page = s->fetchFile("manual.kvo", "more.html");
  EXPECT_TRUE(page && *page == "<html>new</html> more") << s->errorText();
  UzReplyPtr members = s->contv("manual.kvo", "*");
  ASSERT_TRUE(members && members->status == 200) << s->errorText();
  // No scan or refresh did it.
  EXPECT_EQ(countOf(log(), "Refresh finished"), 0u) << log();
}

}  // namespace
}  // namespace kivo::test
