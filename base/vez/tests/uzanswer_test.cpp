#include "base/vez/uzanswer.h"

#include <gtest/gtest.h>

#include "base/vez/uzclient.h"

namespace kivo {
namespace {

// Only a 200 is a value; a refusal keeps the daemon's words, and without
// them (no reply, or an empty text) the session's error says why.
TEST(UzAnswer, ValueOrWhyNot) {
  auto client = newUzClient("kivoserv", "1", "R11A", 0);
  UzSession* session = client->addSession(nullptr, 0x7F000001, 9239);
  ASSERT_NE(session, nullptr);
  session->setError("%s", "Connection refused");
  auto reply = [](int status, const char* text) {
    auto r = std::make_unique<UzReply>(kUzList);
    r->status = status;
    r->text = text;
    return r;
  };
  struct Case {
    const char* what;
    UzReplyPtr reply;
    bool value;
    const char* why;
  };
  Case cases[] = {
      {"200", reply(200, "LIST executed."), true, "LIST executed."},
      {"500 with text", reply(500, "Database not found"), false, "Database not found"},
      {"577", reply(577, "Library abc.kvo is being updated"), false, "Library abc.kvo is being updated"},
      {"500 without text", reply(500, ""), false, "Connection refused"},
      {"no reply", nullptr, false, "Connection refused"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UzReply* raw = c.reply.get();
    EXPECT_EQ(UzAnswer::accepted(raw), c.value);
    UzAnswer a(std::move(c.reply), *session);
    EXPECT_EQ(static_cast<bool>(a), c.value);
    EXPECT_EQ(a.reply(), raw);  // a refused reply stays readable (577, 578)
    EXPECT_EQ(a.why(), c.why);
    EXPECT_EQ(a.take().get(), raw);
  }
  // Without a session only the daemon's words are known.
  EXPECT_EQ(UzAnswer(nullptr, nullptr).why(), "");
  EXPECT_EQ(UzAnswer(reply(500, "Busy"), nullptr).why(), "Busy");
}

}  // namespace
}  // namespace kivo
