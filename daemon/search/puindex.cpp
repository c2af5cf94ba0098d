/*
 * Splits a member at its NUL bytes, expands the blank runs of each record, parses it into fields
 * and hands it to a callback. walkPuRecords drives this and reuses one PuLine, so a callback that
 * keeps a line must copy it. PuFieldMatcher compares a parsed line with the wanted values, and
 * puHitLine formats it as a reply.
 */
#include "daemon/search/puindex.h"

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/vez/vezprotocol.h"
#include "daemon/core/helpers.h"

namespace kivo::daemon {

bool parsePuLine(std::string_view line, PuLine& out) {
  // Clears what an earlier line left, as walkPuRecords reuses out. After false, fields may be
  // partly filled while count is 0.
  out = PuLine();
  if (line.size() < kPuMinLength || !isAsciiLetter(line[0])) return false;
  std::string_view ext = line.substr(kPuExtensionPos, 3);
  for (char c : ext)
    if (isBlank(c)) return false;
  out.extension = std::string(ext);

  // The index of the next field to fill. Two branches below complete two fields at once, at n 2
  // and 5, so n cannot pass 8.
  size_t n = 0;
  std::string pending;
  size_t pendingStart = 0;
  bool hasPending = false;
  auto complete = [&](std::string text, size_t start) {
    out.fields[n] = std::move(text);
    out.starts[n] = start;
    ++n;
  };

  size_t pos = 0;
  const size_t size = line.size();
  while (true) {
    if (n == kPuFieldCount) break;
    while (pos < size && isBlank(line[pos])) ++pos;
    if (pos >= size) break;
    if (line[pos] == '/') {
      char next = pos + 1 < size ? line[pos + 1] : '\0';
      // At n 1 a slash completes the held token, or an empty field if none is held. Elsewhere a
      // slash before a blank, or before a run of dashes, stands for an empty field; other slashes
      // are passed over.
      if (n == 1 || isBlank(next)) {
        if (hasPending) complete(pending, pendingStart);
        else complete(std::string(), pos);
        hasPending = false;
        pending.clear();
        ++pos;
      } else if (next == '-') {
        size_t dash = pos + 1;
        while (dash < size && line[dash] == '-') ++dash;
        complete(std::string(), dash);
        pos = dash + 1;
      } else {
        ++pos;
      }
      continue;
    }

    const size_t start = pos;
    while (pos < size && pos - start < kPuTokenMax && isAsciiAlnum(line[pos])) ++pos;
    std::string token(line.substr(start, pos - start));
    const bool slashAfter = pos < size && line[pos] == '/';
    if (n == 1) {
      // No slash turned up before the extension column, so the line has just its first field.
      if (start == kPuExtensionPos) {
        for (size_t i = 1; i < kPuFieldCount; ++i) out.fields[i].clear(), out.starts[i] = 0;
        out.count = 1;
        return true;
      }
      if (slashAfter) {
        complete(std::move(token), start);
        hasPending = false;
        pending.clear();
      } else {
        // A token without a slash is held back and a later one replaces it, so only the last
        // before the slash becomes the field.
        pending = std::move(token);
        pendingStart = start;
        hasPending = true;
      }
    } else if (n == 2 && token.size() > 5 && isDigit(token.back())) {
      // A joined token is split behind its leading letters: "PUMP01" fills fields 2 and 3 with
      // "PUMP" and "01".
      size_t letters = 0;
      while (letters < token.size() && isAsciiLetter(token[letters])) ++letters;
      complete(token.substr(0, letters), start);
      complete(token.substr(letters), start + letters);
    } else if ((n == 3 || n == 4) && (token.empty() || !isDigit(token[0]))) {
      return false;
    } else if (n == 5 && !token.empty() && token[0] == 'R' && start >= out.starts[4] + 8) {
      // An 'R' token this far to the right means that field 5 is blank: with field 4 starting at
      // 40, one at 48 or later goes to field 6.
      complete(std::string(), out.starts[4] + out.fields[4].size());
      complete(std::move(token), start);
    } else {
      complete(std::move(token), start);
    }
    // The character right after a token is passed over.
    ++pos;
  }
  if (n != kPuFieldCount) return false;
  out.count = n;
  return true;
}

PuFieldMatcher::PuFieldMatcher(std::vector<std::string> values) : values_(std::move(values)) {
  // Keeps the index used in matches within the eight fields of a line.
  if (values_.size() > kPuFieldCount) values_.resize(kPuFieldCount);
  for (const std::string& v : values_)
    if (hasWildcard(v)) wild_ = true;
}

bool PuFieldMatcher::matches(const PuLine& line) const {
  for (size_t i = 0; i < values_.size(); ++i) {
    const std::string& value = values_[i];
    if (value.empty()) continue;
    const std::string& field = line.fields[i];
    bool ok = wild_ ? wildMatch(value.c_str(), field.c_str(), kWildNoCase) == 1 : equalNoCase(value, field);
    if (!ok) return false;
  }
  return true;
}

size_t walkPuRecords(std::string_view member, const std::function<bool(const PuLine&)>& onLine, bool* stopped) {
  if (stopped) *stopped = false;
  size_t lines = 0;
  std::string expanded;
  PuLine line;
  size_t pos = 0;
  while (pos < member.size()) {
    size_t end = member.find('\0', pos);
    if (end == std::string_view::npos) end = member.size();
    std::string_view record = member.substr(pos, end - pos);
    pos = end + 1;
    // Room for kPuLineMax characters and the terminator.
    if (!expandBlankRuns(expanded, record, kPuLineMax + 2)) break;
    if (!parsePuLine(expanded, line)) continue;
    ++lines;
    if (!onLine(line)) {
      if (stopped) *stopped = true;
      break;
    }
  }
  return lines;
}

std::string puHitLine(std::string_view library, std::string_view member, const PuLine& line) {
  return vez::formatPusrchLine(library, member, line.extension,
                               std::vector<std::string>(line.fields.begin(), line.fields.begin() + line.count));
}

}  // namespace kivo::daemon
