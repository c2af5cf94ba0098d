// The built-in images: every number has a GIF of its listed size that a GIF
// decoder reads back whole.
#include "base/web/toolbar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kivo {
namespace {

// Decodes the first image of a GIF with a global colour table; the number of
// pixels, or -1 when the data is malformed.
long decodedPixels(const unsigned char* d, size_t n) {
  // Six bytes of signature and seven of screen descriptor come before anything else.
  if (n < 13) return -1;
  size_t pos = 13;
  // The low three bits give the table's size: 7 means 3 << 8, or 768 bytes for 256 colours.
  if (d[10] & 0x80) pos += 3u << ((d[10] & 7) + 1);
  // An extension is two bytes, then blocks that each start with their length; a zero length ends
  // it.
  while (pos < n && d[pos] == 0x21) {  // extensions
    pos += 2;
    while (pos < n && d[pos]) pos += d[pos] + 1u;
    ++pos;
  }
  // Ten bytes of image descriptor and the code size byte must still fit.
  if (pos + 11 > n || d[pos] != 0x2C) return -1;
  pos += 10;
  int minCode = d[pos++];
  // A code may cross from one block into the next, so the blocks are joined before any is decoded.
  std::vector<unsigned char> data;
  while (pos < n && d[pos]) {
    size_t len = d[pos++];
    if (pos + len > n) return -1;
    data.insert(data.end(), d + pos, d + pos + len);
    pos += len;
  }
  // Only the zero length and the trailer byte may be left, so both cut-off files and extra bytes
  // at the end fail.
  if (pos + 2 != n || d[n - 1] != 0x3B) return -1;
  const int clear = 1 << minCode, eoi = clear + 1;
  std::vector<std::vector<unsigned char>> table;
  auto resetTable = [&] {
    // The clear and end codes take up two slots, so new strings start at eoi + 1. With minCode 2
    // these are codes 4 and 5, and the first new one is 6.
    table.assign(static_cast<size_t>(eoi + 1), {});
    for (int i = 0; i < clear; ++i) table[static_cast<size_t>(i)] = {static_cast<unsigned char>(i)};
  };
  resetTable();
  int size = minCode + 1;
  size_t bit = 0;
  long pixels = 0;
  int previous = -1;
  while (true) {
    if (bit + static_cast<size_t>(size) > data.size() * 8) return -1;
    int code = 0;
    // Codes are packed from the lowest bit of each byte upwards.
    for (int i = 0; i < size; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
    if (code == clear) {
      resetTable();
      size = minCode + 1;
      previous = -1;
      continue;
    }
    if (code == eoi) return pixels;
    std::vector<unsigned char> entry;
    if (code < static_cast<int>(table.size())) {
      entry = table[static_cast<size_t>(code)];
      if (entry.empty()) return -1;
      // The first code after a clear has no predecessor and adds no entry.
      if (previous >= 0) {
        auto added = table[static_cast<size_t>(previous)];
        added.push_back(entry[0]);
        table.push_back(added);
      }
    } else if (code == static_cast<int>(table.size()) && previous >= 0) {
      // The code names the entry about to be added, which is the previous string plus its own
      // first byte: after {5} it stands for {5, 5}.
      entry = table[static_cast<size_t>(previous)];
      entry.push_back(entry[0]);
      table.push_back(entry);
    } else {
      return -1;
    }
    pixels += static_cast<long>(entry.size());
    previous = code;
    // The next code can equal the table's size, so at 8 entries 3 bits no longer suffice and codes
    // grow to 4. GIF codes stop at 12 bits.
    if (static_cast<int>(table.size()) == (1 << size) && size < 12) ++size;
  }
}

TEST(ToolbarImages, EveryListedImageIsAWholeGifOfItsSize) {
  std::ifstream list(std::string(KIVO_SOURCE_DIR) + "/base/web/toolbarimages/images.txt");
  ASSERT_TRUE(list);
  std::string line;
  int count = 0;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    int number, width, height;
    std::string name;
    char x;
    s >> number >> name >> width >> x >> height;
    ++count;
    ASSERT_LE(number, kToolbarImageCount);
    // Image numbers start at 1, table positions at 0.
    const ToolbarImage& image = kToolbarImages[number - 1];
    EXPECT_EQ(name, image.name);
    EXPECT_EQ(width, image.width);
    EXPECT_EQ(height, image.height);
    // Stops the test before the header bytes below are read from data too short to hold them.
    ASSERT_GE(image.length, 13u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data), 6), "GIF89a") << name;
    // GIF stores sizes low byte first: 0x10, 0x01 is 272.
    EXPECT_EQ(image.data[6] | image.data[7] << 8, width) << name;
    EXPECT_EQ(image.data[8] | image.data[9] << 8, height) << name;
    EXPECT_EQ(decodedPixels(image.data, image.length), static_cast<long>(width) * height) << name;
  }
  EXPECT_EQ(count, 152);
  EXPECT_EQ(kToolbarImageCount, 152);
  EXPECT_STREQ(kToolbarImages[13].name, "annot_new");
  EXPECT_STREQ(kToolbarImages[116].name, "PREL");
}

TEST(ToolbarImages, SelectTakesTheLowerExistingNumber) {
  struct Case {
    long wanted, alternative;
    int selected;  // 0: none
  } cases[] = {{15, 14, 14}, {200, 14, 14}, {14, 0, 14}, {200, 0, 0}, {0, 0, 0}, {-3, 152, 152}, {153, 0, 0}};
  for (const Case& c : cases) {
    Toolbar t;
    // The order of the two does not matter: 15 with 14 gives 14, since both exist, and 200 with 14
    // also gives 14, since 200 does not.
    t.setImage(c.wanted);
    t.setAltImage(c.alternative);
    EXPECT_EQ(t.select(), c.selected ? 1 : 0) << c.wanted << "," << c.alternative;
    if (c.selected) {
      EXPECT_EQ(t.selectedData(), kToolbarImages[c.selected - 1].data);
    }
  }
  // Nothing has been selected here, so there is no image to write.
  Toolbar none;
  EXPECT_EQ(none.writeGif(stdout), 0);
}

}  // namespace
}  // namespace kivo
