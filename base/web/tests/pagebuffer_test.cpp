// The page buffer and its writer: what fits goes in with its zero, what
// does not grows the buffer (to the text's end or twice the capacity), and
// a write that cannot be made leaves the buffer as it was.
#include "base/util/record.h"
#include "base/web/pagebuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kivo {
namespace {

PageBuffer bufferOf(size_t capacity, std::string_view text) {
  PageBuffer buffer;
  if (capacity) {
    EXPECT_TRUE(buffer.allocate(capacity));
    std::string(text).copy(buffer.data(), text.size());
    buffer.length = text.size();
    buffer.bytes[buffer.length] = '\0';
  }
  return buffer;
}

TEST(PageWriter, AppendGrowthRules) {
  struct Case {
    const char* what;
    size_t capacity;  // 0: no buffer
    std::string before, text;
    int result;
    size_t capacityAfter;
  } cases[] = {
      {"no buffer is made", 0, "", "x", 0, 0},
      {"fits with its zero", 8, "", "1234567", 1, 8},
      {"fits after text", 8, "123", "4567", 1, 8},
      {"the zero does not fit: doubles", 8, "", "12345678", 1, 16},
      {"past twice the capacity: to the text's end", 8, "123", std::string(40, 'x'), 1, 44},
      {"nothing into a full buffer", 8, "1234567", "", 1, 8},
  };
  for (const Case& c : cases) {
    PageBuffer buffer = bufferOf(c.capacity, c.before);
    ErrorRecord record;
    EXPECT_EQ(PageWriter(buffer, record, 231, "test/1").append(c.text), c.result) << c.what;
    EXPECT_EQ(buffer.capacity(), c.capacityAfter) << c.what;
    EXPECT_STREQ(record.errorText(), "") << c.what;
    if (c.result) {
      EXPECT_EQ(buffer.text(), c.before + c.text) << c.what;
      EXPECT_EQ(buffer.data()[buffer.length], '\0') << c.what;
    }
  }
}

TEST(PageWriter, ReserveAndFailureLeaveTheTextAsItWas) {
  struct Case {
    size_t room;
    int result;
    size_t capacityAfter;
  } cases[] = {
      {4, 1, 8},             // 3 + 4 and the zero: fits
      {5, 1, 16},            // one more: doubles
      {100, 1, 104},         // to what is asked for
      {SIZE_MAX - 2, 0, 8},  // past what memory holds
      {SIZE_MAX, 0, 8},
  };
  for (const Case& c : cases) {
    PageBuffer buffer = bufferOf(8, "abc");
    ErrorRecord record;
    EXPECT_EQ(PageWriter(buffer, record, 231, "test/2").reserve(c.room), c.result) << c.room;
    EXPECT_EQ(buffer.capacity(), c.capacityAfter) << c.room;
    EXPECT_EQ(buffer.text(), "abc") << c.room;
    // The owner's message names the failure.
    EXPECT_EQ(std::string(record.errorText()).find("test/2") != std::string::npos, c.result == 0) << c.room;
  }
}

TEST(PageWriter, FormatAndReplace) {
  PageBuffer buffer = bufferOf(8, "<");
  ErrorRecord record;
  PageWriter writer(buffer, record, 232, "test/3");
  const std::string big(100, 'y');
  // Measured first: a long piece grows the buffer and is never cut.
  ASSERT_EQ(writer.format("%s%d>", big.c_str(), 7), 1);
  EXPECT_EQ(buffer.text(), "<" + big + "7>");
  EXPECT_EQ(buffer.data()[buffer.length], '\0');

  ASSERT_EQ(writer.replace("short"), 1);
  EXPECT_EQ(buffer.text(), "short");
  const std::string longer(300, 'z');
  ASSERT_EQ(writer.replace(longer), 1);
  EXPECT_EQ(buffer.text(), longer);

  PageBuffer none;
  PageWriter nowhere(none, record, 232, "test/3");
  EXPECT_EQ(nowhere.format("%d", 1), 0);
  EXPECT_EQ(nowhere.replace("x"), 0);
  EXPECT_EQ(nowhere.reserve(1), 0);
  EXPECT_FALSE(none.exists());
  EXPECT_STREQ(record.errorText(), "");
}

TEST(PageBuffer, CutWhenShrunkAndTerminated) {
  PageBuffer buffer = bufferOf(8, "1234567");
  ASSERT_TRUE(buffer.resize(4));
  EXPECT_EQ(buffer.text(), "123");
  EXPECT_EQ(buffer.data()[3], '\0');
  // Grown or made afresh, the text stays terminated at its length.
  ASSERT_TRUE(buffer.resize(64));
  EXPECT_EQ(buffer.text(), "123");
  EXPECT_EQ(buffer.data()[3], '\0');
  ASSERT_TRUE(buffer.allocate(32));
  EXPECT_EQ(buffer.text(), "");
  EXPECT_EQ(buffer.data()[0], '\0');
  buffer.release();
  EXPECT_FALSE(buffer.exists());
}

}  // namespace
}  // namespace kivo
