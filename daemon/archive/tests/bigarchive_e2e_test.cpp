// The real kivovexa on a library of 70,000 pages (a ZIP64 archive): listed
// and served whole, kept whole by UPDFILE and RMFILE; beside it an archive
// whose end record counts fewer members than its directory holds, refused
// with a log line that says why.
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "daemon/archive/tests/ziptestutil.h"
#include "daemon/tests/realdaemon.h"

namespace kivo::test {
namespace {

using kivo::daemon::pageName;
using kivo::daemon::pageText;

constexpr int kPages = 70000;
constexpr uint32_t kLoopback = 0x7F000001;

class BigLibrary : public RealDaemon {
 protected:
  void SetUp() override {
    RealDaemon::SetUp();
    writable = dir.path() + "/writable";
    run("/bin/mkdir", {"-p", writable});
    ASSERT_TRUE(kivo::daemon::writeBigLibrary(libs + "/big.kvo", kPages));
    ASSERT_TRUE(writeFile(writable + "/bigw.kvo", readFile(libs + "/big.kvo")));
    // Written by our fixture writer, whose 16-bit count wraps.
    tools::ZipWriter wrapped;
    for (int i = 0; i < kPages; ++i) wrapped.add(pageName(i), pageText(i), 0);
    ASSERT_TRUE(wrapped.write(libs + "/wrapped.kvo"));
    writeConfText("WritableNonRecursiveDir " + writable + "\n");
    start({"-d", "-c", conf()});
    ASSERT_TRUE(waitForFile(pidFile(), kWaitLimit)) << log();
    client = newUzClient("test", "1", "R11A", UzClient::kNoReuse);
    session = client->addSession(nullptr, kLoopback, port);
    session->replyTimeout = 60;
  }

  // The entries LIST gives for the library; -1 when it is not listed.
  long listed(const std::string& name) {
    UzReplyPtr r = session->list(name);
    if (!r || r->status != 200) return -2;
    // Names come right-aligned in their column.
    for (const UzLibrary& l : r->libraries)
      if (l.name.substr(l.name.find_first_not_of(' ')) == name) return l.entries;
    return -1;
  }
  std::string fetched(const std::string& library, const std::string& member) {
    std::unique_ptr<std::string> bytes = session->fetchFile(library, member);
    return bytes ? *bytes : "<none>";
  }

  std::string writable;
  std::unique_ptr<UzClient> client;
  UzSession* session = nullptr;
};

TEST_F(BigLibrary, ServedWholeOrRefusedAloud) {
  EXPECT_EQ(listed("big.kvo"), kPages);
  UzReplyPtr contents = session->cont("big.kvo", "*");
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->members.size(), static_cast<size_t>(kPages));
  for (int i : {0, 1, 65534, 65535, 65536, kPages - 2, kPages - 1})
    EXPECT_EQ(fetched("big.kvo", pageName(i)), pageText(i)) << pageName(i);

  EXPECT_EQ(listed("wrapped.kvo"), -1);
  EXPECT_TRUE(logHas("File " + libs +
                     "/wrapped.kvo, central directory holds more entries than the 4464 its end record counts, ZIP "
                     "file corrupt"))
      << log();
  EXPECT_TRUE(logHas("Registered a corrupt ZIP file '" + libs + "/wrapped.kvo'"));
  EXPECT_EQ(fetched("wrapped.kvo", pageName(0)), "<none>");
}

TEST_F(BigLibrary, UpdatesKeepItWhole) {
  ASSERT_EQ(listed("bigw.kvo"), kPages) << log();
  UzReplyPtr r = session->updfile("bigw.kvo", "added.html", {"<p>added</p>\n"});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->text << log();
  ASSERT_TRUE(waitUntil([&] { return listed("bigw.kvo") == kPages + 1; }, kWaitLimit)) << log();
  // The client ends each piece with a NUL.
  EXPECT_EQ(fetched("bigw.kvo", "added.html"), std::string("<p>added</p>\n\0", 14));
  EXPECT_EQ(fetched("bigw.kvo", pageName(kPages - 1)), pageText(kPages - 1));

  r = session->rmfile("bigw.kvo", pageName(0));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->text << log();
  ASSERT_TRUE(waitUntil([&] { return listed("bigw.kvo") == kPages; }, kWaitLimit)) << log();
  EXPECT_EQ(fetched("bigw.kvo", pageName(0)), "<none>");
  EXPECT_EQ(fetched("bigw.kvo", pageName(kPages - 1)), pageText(kPages - 1));
  // The independent reader agrees.
  EXPECT_EQ(zipMembers(writable + "/bigw.kvo").size(), static_cast<size_t>(kPages));
}

}  // namespace
}  // namespace kivo::test
