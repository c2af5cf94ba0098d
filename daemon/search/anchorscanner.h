// The text matcher of SRCH and IDRETR: a backwards-comparing skip-table
// search over HTML pages, which can restrict hits to whole words outside
// tags and entities, or to the names of keyword and chapter anchors.
#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kivo::daemon {

class AnchorScanner {
 public:
  // Flag bit 0: compare without regard to case and apply the SRCH modes.
  static constexpr unsigned kNoCase = 1;
  // search/findAnchor results besides an offset.
  static constexpr long kNone = -1;
  static constexpr long kNoPattern = -2;
  // Search modes.
  static constexpr int kWords = 0;
  static constexpr int kKeywordAnchors = 1;
  static constexpr int kChapterAnchors = 2;

  explicit AnchorScanner(unsigned flags) : flags_(flags) {}

  // A text with '*' or '?' becomes the wildcard pattern, and its longest
  // literal run the searched pattern. 0 (nothing set) for an empty text or
  // a wildcard pattern without a literal run.
  int setPattern(std::string_view text);

  // Offset of the first hit in text, kNone, or kNoPattern. anchor is the
  // anchor name that modes 1 and 2 require.
  long search(std::string_view text, int mode, std::string_view anchor) const;

  // Offset just after the opening quote of an anchor attribute (id="..."
  // with idFlag, else <a name="...") whose value holds the pattern.
  long findAnchor(std::string_view text, bool idFlag) const;

  unsigned flags() const { return flags_; }
  const std::string& pattern() const { return pattern_; }
  const std::string& wildcard() const { return wildcard_; }
  size_t skip(unsigned char byte) const { return skip_[byte]; }

 private:
  // The next occurrence of the pattern whose first byte is at or after
  // from; kNone when there is none. wordMode maps a line feed to a blank.
  long nextMatch(std::string_view text, size_t from, bool wordMode) const;
  unsigned char fold(unsigned char c, bool wordMode) const;
  bool wildcardAccepts(std::string_view name) const;

  unsigned flags_;
  std::string pattern_;
  std::array<size_t, 256> skip_{};
  std::string wildcard_;
};

std::unique_ptr<AnchorScanner> NewAnchorScanner(unsigned flags);

}  // namespace kivo::daemon
