/*
 * Checks the daemon's small helpers one group at a time: byte order, wildcard matching, text and
 * environment helpers, the ZIP probe, socket input and output, the memory pools, the events and
 * one configuration reader. The cases build their own input and compare exact results, so the
 * tables double as a statement of the helpers' edge cases. Pools and sockets belong to one test
 * each, while named events and the wake descriptor are shared by the process, which is why the
 * event tests drain or look up state before relying on it.
 */
#include "base/util/text.h"
#include "daemon/core/helpers.h"
#include "daemon/core/sigevent.h"
#include "daemon/registry/heappool.h"
#include "daemon/registry/zippools.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivo::daemon {
namespace {

using namespace std::chrono_literals;

// The same four bytes read differently by order: getU32le takes 0x12 as the lowest byte, getU16be
// as the highest. The writer is checked through the reader, in two halves, so a swapped byte in
// either half shows.
TEST(ByteOrder, ReadersAndWriter) {
  const unsigned char b[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(getU32le(b), 0x78563412u);
  EXPECT_EQ(getU16be(b), 0x1234u);
  EXPECT_EQ(getU8(b + 3), 0x78u);
  unsigned char out[4];
  storeU32be(out, 0xA1B2C3D4u);
  EXPECT_EQ(getU16be(out), 0xA1B2u);
  EXPECT_EQ(getU16be(out + 2), 0xC3D4u);
}

// Flag 1 makes letters match without regard to case. The pattern has to cover the whole text ("a"
// fails on "ab"), a '?' at the end may stand for no character ("a?" takes "a"), and a set without
// its closing bracket does not match.
TEST(WildMatchRuns, Table) {
  struct Case { const char* pattern; const char* text; unsigned flags; int expected; };
  const Case cases[] = {
      {"ab*", "abc", 0, 1},        {"a?", "a", 0, 1},          {"[xy]z", "yz", 0, 1},
      {"[xy]z", "az", 0, 0},       {"*run*", "a long run here", 0, 1},
      {"*run", "running", 0, 0},   {"*ing", "running", 0, 1},  {"ABC", "abc", 0, 0},
      {"ABC", "abc", 1, 1},        {"a\\*b", "a*b", 0, 1},     {"a\\*b", "axb", 0, 0},
      {"", "", 0, 1},              {"*", "", 0, 1},            {"a", "ab", 0, 0},
      {"[ab", "a", 0, 0},          {"*?x", "abx", 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildMatchRuns(c.pattern, c.text, c.flags), c.expected) << c.pattern << " ~ " << c.text;
}

TEST(WildMatchRuns, LiteralRunsLongerThan63CharactersMatchWhole) {
  // Seventy characters are more than the 63 in the test's name. In the text the whole run is
  // followed by 'c' and never by 'b', so the first pattern has to match and the second has to
  // fail.
  std::string run(70, 'a');
  // The first 63 characters of the run occur early, the whole run only later.
  std::string text = "x" + run.substr(0, 63) + "b" + run + "c";
  EXPECT_EQ(wildMatchRuns("x*" + run + "c", text, 0), 1);
  EXPECT_EQ(wildMatchRuns("x*" + run + "b", text, 0), 0);
}

TEST(TextHelpers, BlankRunsQuotesSpacesCategories) {
  std::string out;
  // Byte 0x83 stands for three blanks, so the result has 1 + 3 + 1 = 5 characters. The literal is
  // split because a hexadecimal escape would otherwise swallow the 'b' as another digit.
  EXPECT_TRUE(expandBlankRuns(out, "a\x83" "b", 10));
  EXPECT_EQ(out, "a   b");
  EXPECT_FALSE(expandBlankRuns(out, "a\x83" "b", 6));  // five characters fill six bytes exactly
  EXPECT_TRUE(expandBlankRuns(out, "a\x83" "b", 7));

  EXPECT_EQ(escapeForQuotes("plain"), "plain");
  EXPECT_EQ(escapeForQuotes("say \"hi\""), "say \\\"hi\\\"");
  EXPECT_EQ(escapeForQuotes("a\\\"b"), "a\\\"b");  // an escaped quote stays as it is
  EXPECT_EQ(escapeForQuotes("end\\"), "end\\\\");   // never escapes the closing quote

  EXPECT_EQ(removeSpaces(" a b\tc ", 10), "abc");
  // The limit counts the characters kept, not those read: "a b c d" with 2 gives "ab", although
  // 'b' is the third character read.
  EXPECT_EQ(removeSpaces("a b c d", 2), "ab");
  // The folder variant drops the trailing separator as well as the blanks.
  EXPECT_EQ(removeSpacesDir("/x y/", 10), "/xy");

  EXPECT_EQ(categoryFromComment("INFO: x CAT:\"Tools\" more").value_or("-"), "Tools");
  EXPECT_FALSE(categoryFromComment("CAT:\"open").has_value());
  EXPECT_FALSE(categoryFromComment("no category").has_value());

  EXPECT_EQ(methodName(0), "Stored");
  EXPECT_EQ(methodName(8), "Deflated");
  EXPECT_EQ(methodName(12), "Unknown[12]");
  // An empty search text is found at position 0; the 99 tells that apart from "not found".
  EXPECT_EQ(findSubstring("abc", "").value_or(99), 0u);
  EXPECT_FALSE(findSubstring("abc", "d").has_value());
}

TEST(TextHelpers, EnvironmentExpansionRepeatsButEnds) {
  test::ScopedEnv env;
  // Two rounds are needed here: the first yields "$KV_INNER/x/y", the second "/base/x/y".
  env.set("KV_OUTER", "$KV_INNER/x");
  env.set("KV_INNER", "/base");
  EXPECT_EQ(expandEnvRepeated("$KV_OUTER/y"), "/base/x/y");
  // Each round puts one more 'a' in front of the same variable, so the expansion would go on for
  // ever without a limit on rounds.
  env.set("KV_SELF", "a$KV_SELF");
  std::string grown = expandEnvRepeated("$KV_SELF");
  EXPECT_EQ(grown.rfind("aaaa", 0), 0u);  // ended after a bounded number of rounds
}

TEST(FileHelpers, IsZipFileNeedsSixtyFourBytes) {
  test::TempDir dir;
  // Four signature bytes and 36 zeros make 40 bytes, too few; the next file has 4 + 60 = 64,
  // exactly enough. The third is long enough but lacks the signature.
  test::writeFile(dir.file("short.kvo"), std::string("PK\3\4") + std::string(36, '\0'));
  test::writeFile(dir.file("full.kvo"), std::string("PK\3\4") + std::string(60, '\0'));
  test::writeFile(dir.file("text.kvo"), std::string(100, 'x'));
  EXPECT_FALSE(isZipFile(dir.file("short.kvo")));
  EXPECT_TRUE(isZipFile(dir.file("full.kvo")));
  EXPECT_FALSE(isZipFile(dir.file("text.kvo")));
  EXPECT_FALSE(isZipFile(dir.file("absent.kvo")));
}

TEST(SocketHelpers, LargePrintAndReceiveWithTimeout) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string big(300000, 'z');
  std::string got;
  // The reader runs beside the sender because a blocking socket may not buffer 300004 bytes:
  // without it sockPrintf could wait for room for ever. The loop also ends on a time-out or error,
  // so lost bytes fail the comparison instead of hanging the test.
  std::thread reader([&] {
    char buf[65536];
    for (long n; got.size() < big.size() + 4 && (n = recvTimeout(sv[1], buf, sizeof buf, 5)) > 0;)
      got.append(buf, static_cast<size_t>(n));
  });
  EXPECT_EQ(sockPrintf(sv[0], "%s%d\n", big.c_str(), 123), static_cast<long>(big.size() + 4));
  reader.join();
  EXPECT_EQ(got, big + "123\n");
  char c;
  EXPECT_EQ(recvTimeout(sv[1], &c, 1, 0), 0);  // nothing there: time-out
  close(sv[0]);
  close(sv[1]);
  EXPECT_EQ(sockPrintf(sv[0], "%s", "closed"), -1);
}

TEST(HeapPool, SizeClassesAndLimits) {
  auto pool = NewHeapPool(4096, 384, 0);
  ASSERT_TRUE(pool);
  void* a = pool->alloc(0);
  ASSERT_TRUE(a);
  // A request for 0 bytes still takes the smallest block, 8 bytes, and has to be freed with the
  // same size.
  EXPECT_EQ(pool->bytesInUse(), 8u);
  pool->free(a, 0);
  EXPECT_EQ(pool->bytesInUse(), 0u);
  EXPECT_EQ(pool->alloc(5), a);  // the 8-list serves it again
  EXPECT_EQ(pool->alloc(385), nullptr);  // larger than any block

  // A 16-byte block freed serves two 8-byte names.
  auto p16 = static_cast<char*>(pool->alloc(16));
  // The one 8-byte block freed so far is in use again, so the next small request has to be cut
  // from this block.
  pool->free(p16, 16);
  EXPECT_EQ(pool->alloc(8), p16);
  EXPECT_EQ(pool->alloc(8), p16 + 8);

  char* s = pool->strdup("library.kvo");
  ASSERT_TRUE(s);
  EXPECT_STREQ(s, "library.kvo");
  EXPECT_TRUE(pool->contains(s));
  int stack = 0;
  EXPECT_FALSE(pool->contains(&stack));
  EXPECT_EQ(pool->chunkOf(&stack), -1);
}

TEST(HeapPool, GrowsByChunksAndResets) {
  auto pool = NewHeapPool(4096, 384, 0);
  ASSERT_TRUE(pool);
  std::vector<void*> blocks;
  for (int i = 0; i < 100; ++i) blocks.push_back(pool->alloc(200));
  for (void* b : blocks) ASSERT_TRUE(b);
  EXPECT_GT(pool->chunkCount(), 1u);
  // No two allocations overlap.
  std::sort(blocks.begin(), blocks.end());
  // After sorting, comparing neighbours is enough. Pairs in different chunks are skipped, as their
  // distance says nothing about overlap.
  for (size_t i = 1; i < blocks.size(); ++i) {
    if (pool->chunkOf(blocks[i]) == pool->chunkOf(blocks[i - 1])) {
      EXPECT_GE(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), 200);
    }
  }
  pool->setMaxChunks(pool->chunkCount());
  void* last = nullptr;
  // With the limit at the present count, only room left in existing chunks can be handed out; the
  // loop ends at the first refusal.
  for (int i = 0; i < 100 && (last = pool->alloc(384)); ++i) {
  }
  EXPECT_EQ(last, nullptr);  // the chunk limit holds
  pool->reset();
  EXPECT_EQ(pool->chunkCount(), 1u);
  EXPECT_EQ(pool->bytesInUse(), 0u);
}

TEST(ZipPools, UsageInPercent) {
  auto pools = NewZipPools(10, 100, 4096);
  ASSERT_TRUE(pools);
  int libraries = -1, headers = -1, names = -1;
  pools->usage(libraries, headers, names);
  EXPECT_EQ(libraries + headers + names, 0);
  for (int i = 0; i < 5; ++i) pools->libraries()->alloc();
  for (int i = 0; i < 25; ++i) pools->headers()->alloc();
  // A refused request must not count: names stay at 4 * 256 = 1024 of 4096 bytes, which is 25
  // percent.
  pools->names()->alloc(1024 - 8);  // too large for a 384-byte block
  for (int i = 0; i < 4; ++i) pools->names()->alloc(256);
  pools->usage(libraries, headers, names);
  EXPECT_EQ(libraries, 50);
  EXPECT_EQ(headers, 25);
  EXPECT_EQ(names, 25);
}

TEST(Events, AutomaticManualPulseAndWake) {
  Event automatic(false), manual(true);
  automatic.set();
  EXPECT_TRUE(automatic.test());
  EXPECT_FALSE(automatic.test());  // consumed
  manual.set();
  EXPECT_TRUE(manual.test());
  EXPECT_TRUE(manual.test());  // stays set
  manual.reset();
  EXPECT_FALSE(manual.wait(10ms));

  // A pulse releases the waiting threads and leaves the event unset.
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { released += manual.wait(test::kWaitLimit) ? 1 : 0; });
  // A pulse reaches only threads already waiting. Sent earlier, it would be lost and a late thread
  // would run into the time limit.
  EXPECT_TRUE(test::waitUntil([&] { return manual.waiting() == 3; }, test::kWaitLimit));
  manual.pulse();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released, 3);
  EXPECT_FALSE(manual.isSet());

  // The earlier set calls may have left the wake descriptor readable; it is emptied so that the
  // poll below answers for the next set alone.
  drainEventWake();
  automatic.set();
  pollfd p{eventWakeFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 1);
  drainEventWake();
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

TEST(Events, SigEventCreatesThenOpensByName) {
  // With RECONFIGURING the events are only opened: none exist yet.
  if (!openNamedEvent(eventName("TERM"))) {
    // Skipped when the process already has these events, since opening would then succeed.
    EXPECT_FALSE(NewSigEvent(0x80, 9239));
  }
  auto first = NewSigEvent(0, 9239);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->handles, 5);
  EXPECT_EQ(eventName("TERM"), "TERM" + std::to_string(getpid()));
  first->term->set();
  auto reopened = NewSigEvent(0x80, 9239);
  ASSERT_TRUE(reopened);
  // Both objects refer to the same event, so what was set through the first is seen through the
  // second.
  EXPECT_EQ(reopened->term, first->term);
  EXPECT_TRUE(reopened->term->test());
}

// The page servers' kivo.conf tells whether the system's texts are EUC-JP:
// its CharEncoding key (taken by its beginning) naming an EUC code set.
TEST(Helpers, EucCharEncodingOfKivoConf) {
  kivo::test::TempDir dir;
  // The key is compared without regard to case and may stand on any line; a commented line, a key
  // without a value and a missing file all count as not EUC.
  const struct {
    const char* text;
    bool euc;
  } cases[] = {
      {"CharEncoding\t EUC-JP \n", true},
      {"HttpdPort :9040\ncharencoding euc-jp\n", true},
      {"CharEncodings eucJP\n", true},
      {"CharEncoding ISO-8859-1\n", false},
      {"# CharEncoding EUC-JP\n", false},
      {"CharEncoding\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::string path = dir.path() + "/kivo.conf";
    kivo::test::writeFile(path, c.text);
    EXPECT_EQ(eucCharEncoding(path), c.euc) << c.text;
  }
  EXPECT_FALSE(eucCharEncoding(dir.path() + "/none.conf"));
}

}  // namespace
}  // namespace kivo::daemon
