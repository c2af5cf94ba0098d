// PU-index members: NUL-terminated records of fixed-layout text lines, in
// which a byte of 0x80 or more stands for (byte - 0x80) blanks. A line that
// begins with a letter, is at least 120 characters long and holds a
// three-character extension in columns 118 to 120 is read as up to eight
// fields (Block, Prefix, Caa, Ind1, Ind2, Marshal, Rev, Adj).
#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::daemon {

inline constexpr size_t kPuFieldCount = 8;
inline constexpr size_t kPuLineMax = 190;      // longest expanded record
inline constexpr size_t kPuMinLength = 120;    // shortest PU line
inline constexpr size_t kPuExtensionPos = 117;  // 0-based
inline constexpr size_t kPuTokenMax = 16;

struct PuLine {
  std::string extension;
  std::array<std::string, kPuFieldCount> fields;
  std::array<size_t, kPuFieldCount> starts{};
  size_t count = 0;  // fields read: 8, or 1 when only the Block is given
};

// Reads an expanded record as a PU line; false when it is none.
bool parsePuLine(std::string_view line, PuLine& out);

// The field values of a PUSRCH command, compared with the first fields of a
// line in order: as wildcard patterns (all of them) when any holds one, else
// as plain texts, always without regard to case. An empty value matches
// anything.
class PuFieldMatcher {
 public:
  explicit PuFieldMatcher(std::vector<std::string> values);
  bool matches(const PuLine& line) const;

 private:
  std::vector<std::string> values_;
  bool wild_ = false;
};

// Walks the records of a member: each that parses as a PU line is counted and
// handed to onLine (false from it stops the walk). A record that would expand
// past kPuLineMax characters ends the walk of the member. Returns the lines
// counted; *stopped tells whether onLine asked to stop.
size_t walkPuRecords(std::string_view member, const std::function<bool(const PuLine&)>& onLine,
                     bool* stopped = nullptr);

// The data line of a hit: "300 \"db\" \"member\" ext " and "\"field\" " for
// each field read.
std::string puHitLine(std::string_view library, std::string_view member, const PuLine& line);

}  // namespace kivo::daemon
