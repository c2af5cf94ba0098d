// The library view's images and the choice of one by IM.
#include "libview/libimages.h"
#include "libview/libtoolbar.h"
#include "libview/tests/libviewfixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::test {
namespace {

// Image numbers count from 1 and table indexes from 0, so number 34 is looked up at index 33. The
// named entries pin that numbering at both ends of the table and in between.
TEST(LibToolbarImages, TheListOfTheLibraryView) {
  ASSERT_EQ(kLibToolbarImageCount, 100);
  struct Named {
    int number;
    const char* name;
    int width, height;
  };
  for (const Named& n : {Named{1, "a_kivo_logo", 145, 60}, Named{26, "a_space", 1, 1}, Named{34, "a_kivo", 375, 160},
                         Named{64, "a_sln", 16, 20}, Named{89, "a_fs_publish", 21, 20}, Named{100, "a_redfilter", 18, 18}}) {
    const ToolbarImage& image = kLibToolbarImages[n.number - 1];
    EXPECT_STREQ(image.name, n.name) << n.number;
    EXPECT_EQ(image.width, n.width) << n.number;
    EXPECT_EQ(image.height, n.height) << n.number;
  }
  for (int i = 0; i < kLibToolbarImageCount; ++i) {
    const ToolbarImage& image = kLibToolbarImages[i];
    // A GIF starts with a 6-byte signature and a 7-byte screen descriptor, 13 bytes in all.
    // Stopping here on a shorter entry keeps the reads of bytes 6 to 9 below inside the data.
    ASSERT_GT(image.length, 13u) << image.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data), 4), "GIF8") << image.name;
    // The logical screen of the GIF is the listed size.
    EXPECT_EQ(image.data[6] | (image.data[7] << 8), image.width) << image.name;
    // Both sizes are stored low byte first: a width of 375 is the bytes 0x77 and 0x01, that is 119
    // + 256.
    EXPECT_EQ(image.data[8] | (image.data[9] << 8), image.height) << image.name;
  }
}

TEST(LibToolbarImages, ImParameter) {
  ViewRequest v;
  struct Case {
    const char* im;
    int chosen;      // 0: no image
    const char* key;  // the error's key
  };
  // Of two numbers the second is expected, even when the first is out of range. The numbers 0 and
  // 101 lie just outside the table and get a different error key from text or a missing IM.
  const Case cases[] = {
      {"IM=5,3", 3, nullptr},     {"IM=500,3", 3, nullptr}, {"IM=100,1", 1, nullptr}, {"IM=5", 5, nullptr},
      {"IM=0", 0, "libtoolbar/10"}, {"IM=101", 0, "libtoolbar/10"}, {"IM=abc", 0, "libtoolbar/1"},
      {"AC=TBIMG", 0, "libtoolbar/1"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(v.request(std::string("AC=TBIMG&") + c.im));
    auto toolbar = newLibToolbar();
    char* text = nullptr;
    size_t size = 0;
    // The buffer and its size are valid only once the stream is closed, and the caller must free
    // the buffer. Hence the order below: close, copy, free.
    FILE* stream = open_memstream(&text, &size);
    v.cgi->out = stream;
    int sent = toolbar->sendImage(*v.cgi);
    std::fclose(stream);
    v.cgi->out = stdout;
    // The size is passed because image data may hold zero bytes, at which a plain C string would
    // end.
    std::string out(text, size);
    std::free(text);
    if (c.chosen) {
      ASSERT_EQ(sent, 1) << c.im << toolbar->getError();
      const ToolbarImage& image = kLibToolbarImages[c.chosen - 1];
      std::string body = out.substr(out.find("\n\n") + 2);
      EXPECT_EQ(body, std::string(reinterpret_cast<const char*>(image.data), image.length)) << c.im;
      // Searching backwards from position 0 can match only at the very start, so this checks the
      // order of the first headers too.
      EXPECT_EQ(out.rfind("Content-type: image/gif\nContent-length: " + std::to_string(image.length) + "\nExpires: ", 0),
                0u)
          << c.im;
      EXPECT_NE(out.find("\nLast-modified: "), std::string::npos);
      EXPECT_TRUE(v.cgi->flags & kFlagOutputWritten);
    } else {
      EXPECT_EQ(sent, 0) << c.im;
      // A refused request must leave the output untouched, without even a header, so that the
      // caller can still answer with an error page.
      EXPECT_EQ(out, "") << c.im;
      EXPECT_NE(std::string(toolbar->getError()).find(c.key), std::string::npos) << c.im << toolbar->getError();
    }
  }
}

}  // namespace
}  // namespace kivo::test
