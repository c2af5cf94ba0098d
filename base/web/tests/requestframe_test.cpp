// One request's frame without a server: its reply goes out once, in the
// settings' charset.
#include "base/texts/uitexts.h"
#include "base/web/cgienvblock.h"
#include "base/web/requestframe.h"
#include "base/web/serverflags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kivo {
namespace {

std::string written(RequestFrame& frame, PageReply reply, int* result) {
  char* text = nullptr;
  size_t size = 0;
  // open_memstream settles text and size only on a flush or close, so the stream is closed before
  // the string is built. The buffer is the caller's to free.
  FILE* stream = open_memstream(&text, &size);
  frame.out = stream;
  *result = frame.sendReply(std::move(reply));
  std::fclose(stream);
  frame.out = stdout;
  std::string s(text, size);
  std::free(text);
  return s;
}

TEST(RequestFrame, OneReplyInTheSettingsCharset) {
  initUiTextTable(true);
  struct Case {
    const char* encoding;  // CharEncoding, or null
    const char* method;
    const char* expected;
  } cases[] = {
      {nullptr, "GET", "Content-type: text/html; charset=ISO-8859-1\nContent-length: 2\n\nok"},
      {"EUC-JP", "GET", "Content-type: text/html; charset=EUC-JP\nContent-length: 2\n\nok"},
      {nullptr, "HEAD", "Content-type: text/html; charset=ISO-8859-1\nContent-length: 2\n\n"},
  };
  for (const Case& c : cases) {
    CgiSettings settings;
    settings.charEncodingSet = c.encoding != nullptr;
    settings.charEncoding = c.encoding ? c.encoding : "";
    RequestFrame frame(settings, 0, stdout);
    // HEAD keeps the Content-length of 2 although the two body bytes are left out.
    if (std::string(c.method) == "HEAD") frame.flags |= kFlagHead;
    PageReply reply;
    reply.setBody("ok");
    // Neither of the results expected below, so a result that was not set would show.
    int result = -1;
    // The reply is passed by value, so its body is still there for the second call, and the empty
    // output there comes from the frame's state.
    EXPECT_EQ(written(frame, reply, &result), c.expected) << c.method << " " << (c.encoding ? c.encoding : "");
    EXPECT_EQ(result, 1);
    // A second reply of the same request is dropped.
    EXPECT_EQ(written(frame, reply, &result), "");
    EXPECT_EQ(result, 0);
  }
}

TEST(RequestFrame, RequestHostQueryAndSelfUrl) {
  CgiSettings settings;
  settings.configuredSelfHost = "/docs";
  RequestFrame frame(settings, 0, stdout);
  // The returned URL ends in the second argument, while the frame keeps the one ending in the
  // first.
  EXPECT_EQ(frame.setSelfUrl("/kivo", "kivoserv"), "/docs:9032/kivoserv");
  EXPECT_EQ(frame.selfUrl, "/docs:9032/kivo");
  auto block = CgiEnvBlock::build({"AC=VER", "", "", "127.0.0.1:9", ""});
  ASSERT_TRUE(block);
  frame.takeRequestBlock(std::string_view(block->data(), block->size()));
  EXPECT_EQ(frame.selfHost, "/127.0.0.1");
  EXPECT_STREQ(frame.cgiVariable("QUERY_STRING"), "AC=VER");

  int stored = 0;
  // A pair of numbers without names counts as an image map click: the split succeeds without
  // calling the store, and 34 becomes the Y position.
  EXPECT_EQ(frame.splitIntoParams("12,34", '&', UzField::kEnds, [&](QueryField&) { return ++stored, true; }), 1);
  EXPECT_EQ(stored, 0);
  EXPECT_TRUE(frame.flags & kFlagImageMap);
  EXPECT_EQ(frame.imageMapY, 34);
  // A field the store refuses fails the split.
  EXPECT_EQ(frame.splitIntoParams("A=1&B=2", '&', UzField::kEnds, [&](QueryField& f) { return f.name == "A"; }), 0);
}

}  // namespace
}  // namespace kivo
