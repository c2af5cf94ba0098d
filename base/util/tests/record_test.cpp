/*
 * Checks how ErrorRecord formats, replaces and clears its text. Callee and Caller act out the
 * usual chain: the inner object records a message and returns 0, and the outer one wraps that
 * message into its own record.
 */
#include "base/util/record.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

class Callee : public ErrorRecord {
 public:
  int open(const char* name) {
    setError("No file %s", name);
    return 0;
  }
};

class Caller : public ErrorRecord {
 public:
  int run(Callee& c) {
    if (!c.open("a.txt")) {
      setError("Run failed: %s", c.errorText());
      return 0;
    }
    return 1;
  }
};

TEST(ErrorRecord, EmptyThenSetWrappedAndCleared) {
  Callee callee;
  Caller caller;
  EXPECT_STREQ(caller.errorText(), "");
  EXPECT_EQ(caller.run(callee), 0);
  EXPECT_STREQ(caller.errorText(), "Run failed: No file a.txt");
  caller.setError(nullptr);
  EXPECT_STREQ(caller.errorText(), "");
  const char* none = nullptr;
  callee.setError(none);
  EXPECT_STREQ(callee.errorText(), "");
}

TEST(ErrorRecord, WrapsItsOwnTextAndKeepsLongTexts) {
  ErrorRecord r;
  r.setError("inner");
  // The argument points into the text being replaced, so the new text must be complete before the
  // old one is given up.
  r.setError("outer (%s)", r.errorText());
  EXPECT_STREQ(r.errorText(), "outer (inner)");

  std::string longText(3000, 'x');
  // The result has 3001 characters, so a cut at a smaller fixed size would show.
  r.setError("%s!", longText.c_str());
  EXPECT_EQ(std::string(r.errorText()), longText + "!");

  // Data passed as an argument is never read as a format.
  r.setError("%s", "%s%n%d");
  EXPECT_STREQ(r.errorText(), "%s%n%d");
}

}  // namespace
}  // namespace kivo
