/*
 * Checks how texts of host and port are read into numbers and how numbers are turned back into
 * text. Tables of inputs drive the parsing tests, while the text tests compare the two text
 * functions with each other and then call one from several threads at once. The expected results
 * need a machine that resolves "localhost" to 127.0.0.1.
 */
#include "base/util/address.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kivo {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

TEST(ParseAddress, HostsAndPorts) {
  const struct {
    const char* text;
    int result;
    uint32_t address;  // checked when the host part is valid
    int port;
  } cases[] = {
      {"localhost:9239", 1, kLoopback, 9239},
      {"127.0.0.1", 1, kLoopback, 0},
      {"10.1.2.3:80xyz", 1, 0x0A010203, 80},
      {"127.0.0.1:0", 0, kLoopback, 0},
      {"127.0.0.1:65535", 1, kLoopback, 65535},
      {"127.0.0.1:65536", 0, kLoopback, 0},
      {"127.0.0.1:99999999999999999999", 0, kLoopback, 0},
      {"127.0.0.1:abc", 0, kLoopback, 0},
      {"127.0.0.1:", 0, kLoopback, 0},
  };
  // The address is compared even for a refused port, so a valid host must be stored although the
  // call returns 0. The port is compared only on success: 65535 is the last one accepted, and
  // "80xyz" reads as 80.
  for (const auto& c : cases) {
    uint32_t address = 0;
    int port = -1;
    EXPECT_EQ(parseAddress(c.text, address, port), c.result) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
    if (c.result) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(ParseAddress, HostsThatDoNotRead) {
  for (const char* text : {"nosuchhost.invalid:9239", "300.1.1.1:1", "255.255.255.255:1", "", ":9239",
                           "1.2.3:5"}) {
    uint32_t address = 0;
    int port = 0;
    EXPECT_EQ(parseAddress(text, address, port), 0) << text;
  }
}

TEST(AddressText, NameWithDomainOrDottedAddress) {
  EXPECT_STREQ(addressText(0, 9239), "");
  std::string text = addressText(kLoopback, 9239);
  ASSERT_TRUE(text.ends_with(":9239")) << text;
  // The five characters cut off are ":9239".
  std::string host = text.substr(0, text.size() - 5);
  // This machine's name for 127.0.0.1 may be "localhost", which has no '.'.
  EXPECT_TRUE(host == "127.0.0.1" || host.find('.') != std::string::npos) << text;

  const char* canonical = canonicalAddress("localhost:9239");
  ASSERT_NE(canonical, nullptr);
  EXPECT_EQ(std::string(canonical), text);
  EXPECT_EQ(canonicalAddress("localhost:x"), nullptr);
}

// Each thread asks for its own port, 9000 to 9003, so a result buffer shared between threads would
// show up as a foreign suffix. A thread writes only its own element of `wrong`, which is read
// after the joins.
TEST(AddressText, EachThreadKeepsItsOwnResult) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      std::string suffix = ":" + std::to_string(9000 + t);
      for (int i = 0; i < 200; ++i) {
        const char* text = addressText(kLoopback, 9000 + t);
        if (!std::string(text).ends_with(suffix)) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << t;
}

}  // namespace
}  // namespace kivo
