/*
 * Finds the entry of a number list that a key names and returns its index. A key without a star
 * takes the first equal entry the session may read; a key with one looks for the latest revision
 * of its document. For that, the text from the last 'P' or 'R' on is split by readRevision and
 * ranked by candidateIsLater. Access is asked only for entries that match the key.
 */
#include "daemon/commands/revision.h"

#include "base/util/ascii.h"

namespace kivo::daemon {

namespace {

// Decimal value of a text; 0 when missing or not beginning with a digit.
unsigned long long valueOf(const std::string& text) {
  unsigned long long v = 0;
  for (char c : text) {
    if (!isDigit(c)) break;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

// The number's text up to its first 'P' or 'R'.
std::string_view documentPart(std::string_view number) {
  return number.substr(0, std::min(number.find_first_of("PR"), number.size()));
}

}  // namespace

// "R12AB3/1" gives letter 'R', number "12", letters "AB", second number "3" and suffix "1"; a
// suffix is cut to two characters.
Revision readRevision(std::string_view text) {
  Revision r;
  if (text.empty()) return r;
  r.letter = text[0];
  std::string pending;
  size_t i = 1;
  if (i < text.size() && text[i] != '/') pending += text[i++];
  int step = 0;
  for (; i < text.size() && text[i] != '/'; ++i) {
    char c = text[i];
    if (isDigit(c)) {
      pending += c;
      if (step == 0) {
        r.number = pending;
        step = 1;
      }
    } else {
      r.letters += c;
      if (!pending.empty() && step <= 1) {
        r.number = pending;
        pending.clear();
        ++step;
      }
    }
  }
  r.secondNumber = pending;
  if (i < text.size()) r.suffix = std::string(text.substr(i + 1, 2));
  return r;
}

bool candidateIsLater(const Revision& c, const Revision& l) {
  if (valueOf(c.number) != valueOf(l.number)) return valueOf(c.number) > valueOf(l.number);
  if (c.letter != l.letter) return static_cast<unsigned char>(c.letter) > static_cast<unsigned char>(l.letter);
  // More letters rank higher before the letters themselves are compared, so "AA" comes after "B".
  if (c.letters.size() != l.letters.size()) return c.letters.size() > l.letters.size();
  if (c.letters != l.letters) return c.letters > l.letters;
  // A revision without a second number is the later one: "R12A" beats "R12A3".
  if (c.secondNumber.empty() != l.secondNumber.empty()) return c.secondNumber.empty();
  if (valueOf(c.secondNumber) != valueOf(l.secondNumber)) return valueOf(c.secondNumber) > valueOf(l.secondNumber);
  if (c.suffix.empty() != l.suffix.empty()) return !c.suffix.empty();
  if (c.suffix.empty()) return false;
  // With equal suffix values the candidate wins, so the later entry of the list is taken.
  return valueOf(c.suffix) >= valueOf(l.suffix);
}

std::optional<size_t> chooseByNumber(std::string_view key, const std::vector<std::string_view>& numbers,
                                     const std::function<Access(size_t)>& access) {
  size_t star = key.find('*');
  if (star == std::string_view::npos) {
    for (size_t i = 0; i < numbers.size(); ++i) {
      if (numbers[i] != key) continue;
      Access a = access(i);
      // A refused entry does not end the search, as an equal number may follow; a missing user
      // does.
      if (a == Access::Granted) return i;
      if (a == Access::NoUser) return std::nullopt;
    }
    return std::nullopt;
  }
  std::string_view prefix = key.substr(0, star);
  std::string_view keyDocument = documentPart(prefix);
  std::optional<size_t> fallback, chosen;
  std::string base, latestText;
  Revision latest;
  bool haveBase = false;
  for (size_t i = 0; i < numbers.size(); ++i) {
    std::string_view number = numbers[i];
    // The prefix may stand anywhere in the number, and text after the star is ignored.
    if (number.find(prefix) == std::string_view::npos) continue;
    Access a = access(i);
    if (a == Access::NoUser) break;
    if (a == Access::Refused) continue;
    // The last readable match is the answer when no entry qualifies as a revision below.
    fallback = i;
    size_t rev = number.find_last_of("PR");
    // For "123*", "1234R5A" contains the prefix but belongs to document "1234", so it can only be
    // the fallback; of "123R1A" and "123R2A" the second is chosen.
    if (documentPart(number) != keyDocument && rev != std::string_view::npos) continue;
    if (rev == std::string_view::npos || rev + 1 >= number.size() || !isDigit(number[rev + 1])) continue;
    std::string_view revText = number.substr(rev);
    Revision r = readRevision(revText);
    if (!haveBase) {
      base = std::string(number.substr(0, rev));
      latest = r;
      latestText = std::string(revText);
      haveBase = true;
    } else if (candidateIsLater(r, latest)) {
      latest = r;
      latestText = std::string(revText);
    }
    if (number == base + latestText) chosen = i;
  }
  return chosen ? chosen : fallback;
}

}  // namespace kivo::daemon
