// The frame's part of a request: the action table the servers register
// in, and the steps of one request from block to reply.
#include "base/web/pageframe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

struct Recorder {
  std::vector<std::string> ran;
};

TEST(PageActions, NamesInAnyCaseAndPrefixEntries) {
  static const PageActions<Recorder> actions{
      {"ANNO", [](Recorder& r, const char* name) { r.ran.push_back(name); return 1; }, true},
      {"LINK", [](Recorder& r, const char* name) { r.ran.push_back(name); return 1; }},
      {"LINKEXT", [](Recorder& r, const char* name) { r.ran.push_back(name); return 0; }},
  };
  struct Case {
    const char* action;
    const char* found;  // the entry's name, or null
  } cases[] = {
      {"link", "LINK"},     {"LINKEXT", "LINKEXT"}, {"LINKEX", nullptr}, {"ANNOTS", "ANNO"},
      {"annoed", "ANNO"},   {"ANN", nullptr},       {"", nullptr},       {"LINK ", nullptr},
  };
  for (const Case& c : cases) {
    const auto* entry = actions.find(c.action);
    if (!c.found) {
      EXPECT_EQ(entry, nullptr) << c.action;
      continue;
    }
    ASSERT_NE(entry, nullptr) << c.action;
    Recorder r;
    entry->run(r, entry->name);
    // The entry's own name travels on, never the request's text.
    EXPECT_EQ(r.ran, std::vector<std::string>{c.found}) << c.action;
  }
}

TEST(PageRequestRunner, StepsInOrderWithTheReplyStreamOnlyWhileTheRequestRuns) {
  std::FILE* console = stderr;
  std::FILE* reply = nullptr;  // the stream of the request that runs
  std::vector<std::string> steps;
  RequestRunner runner = pageRequestRunner(
      {&console,
       [&](std::string_view block) {
         steps.push_back("begin " + std::string(block) + (console == reply ? " out" : ""));
       },
       [&] { steps.push_back(console == reply ? "run out" : "run"); },
       [&] { steps.push_back(console == reply ? "end out" : "end"); }});
  char first[64], second[64];
  reply = fmemopen(first, sizeof first, "w");
  ASSERT_NE(reply, nullptr);
  runner("AC=VER", reply);
  std::fclose(reply);
  EXPECT_EQ(steps, (std::vector<std::string>{"begin AC=VER out", "run out", "end out"}));
  EXPECT_EQ(console, stderr);
  // Each block is a request of its own, with a stream of its own.
  reply = fmemopen(second, sizeof second, "w");
  ASSERT_NE(reply, nullptr);
  runner("AC=LINK", reply);
  std::fclose(reply);
  EXPECT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[3], "begin AC=LINK out");
  EXPECT_EQ(console, stderr);
}

}  // namespace
}  // namespace kivo
