// What users type into a search field, rewritten into the expression the
// daemon's index search reads: words joined by '&', '|', '!', parentheses,
// '*' and '?'. Every operation works in place and refuses patterns longer
// than the passes' 1024-byte area instead of cutting them.
#include <cctype>
#include <cstring>
#include <new>

#include "base/doc/searchtext.h"
#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/euctext.h"
#include "base/util/latin1.h"
#include "base/util/wordchars.h"
#include "base/web/cgihandler.h"
#include "docserver/core/pagetext.h"
#include "docserver/search/searchfunctions.h"

namespace kivo {

namespace {

// The blank must stay first: case D of prepareCatchword passes kSeparators + 1 to look for any
// separator other than a blank.
constexpr const char* kSeparators = " ,.:$/=<>{}~^`'%[]@\\";
// Holds '!' but no blank, since normalisePattern has skipped the leading blanks before it tests
// the first character against this set.
constexpr const char* kStartSeparators = ",.:$/=<>{}~^`'%[]@\\!";

// strchr also finds the terminating zero, so without the first test a NUL byte would count as a
// separator.
bool isSeparator(char c) { return c != '\0' && std::strchr(kSeparators, c) != nullptr; }
bool isStartSeparator(char c) { return c != '\0' && std::strchr(kStartSeparators, c) != nullptr; }
bool isOperator(char c) { return c == '&' || c == '|' || c == '!'; }

// Length of the EUC-JP pair at pos (2), else 1; pairs only in EUC-JP text.
size_t charLength(std::string_view p, size_t pos, bool euc) {
  if (!euc) return 1;
  unsigned char c1 = static_cast<unsigned char>(p[pos]);
  // A lead byte at the very end has no partner and counts as one byte, so callers never step past
  // the text.
  if (pos + 1 < p.size() && (c1 == 0x8E || c1 >= 0xA1)) {
    unsigned char c2 = static_cast<unsigned char>(p[pos + 1]);
    if (c2 >= 0xA1 && c2 != 0xFF) return 2;
  }
  return 1;
}

// Gives 0 past the end and for text that is not EUC-JP; a last byte without a partner is classed
// with a second byte of 0.
int pairClass(std::string_view p, size_t pos, bool euc) {
  if (pos >= p.size() || !euc) return 0;
  unsigned char c2 = pos + 1 < p.size() ? static_cast<unsigned char>(p[pos + 1]) : 0;
  return eucCharClass(static_cast<unsigned char>(p[pos]), c2);
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

void trimTrailingBlanks(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

// normalisePattern's collapsing of wildcard runs and separator runs.
std::string collapseRuns(const std::string& p, bool euc) {
  std::string out;
  const size_t n = p.size();
  for (size_t i = 0; i < n;) {
    char c = p[i];
    size_t j = i + 1;
    if (c == '*' || c == '?') {
      while (j < n && p[j] == c) ++j;
      // The neighbours are read from the input, not from out. A wildcard standing alone between
      // separators means no word and becomes a blank: 'a * b' turns into 'a', three blanks and
      // 'b', which normalisePattern then reduces to one join.
      bool before = i == 0 || isSeparator(p[i - 1]);
      bool after = j == n || isSeparator(p[j]);
      out += before && after ? ' ' : c;
    } else if (isSeparator(c)) {
      while (j < n && isSeparator(p[j])) ++j;
      // Only the last separator of a run survives: 'a, b' gives 'a b' and 'a ,b' gives 'a,b'.
      out += p[j - 1];
    } else {
      j = i + charLength(p, i, euc);
      out.append(p, i, j - i);
    }
    i = j;
  }
  return out;
}

}  // namespace

// Returns 0, the failure value of the pattern operations, so a caller can refuse and leave in one
// statement. The text goes through "%s" so that a percent sign in it is not read as a format.
int SearchFunctions::refuse(int message, const char* key) {
  setError("%s", key ? formatMessage(message, key).c_str() : messageTable().text(message));
  return 0;
}

int SearchFunctions::refuseTooLong(const char* key) {
  setError("%s", ("<b>" + std::string(kSearchTooLong) + "</b><br><br>" + kSearchTooLongAdvice + "<br><br>" +
                  messageTable().decoration(key))
                     .c_str());
  return 0;
}

// Works on a copy and assigns pattern only at the end, so a refusal leaves the caller's text as it
// was. catchwordPhrase decides whether words stay parted by blanks or are joined by '&'.
int SearchFunctions::normalisePattern(std::string& pattern) {
  if (pattern.size() > kMaxPattern) return refuseTooLong("SearchFunctions/2");
  std::string p = pattern;
  // Must come before the operators are read, or the '&' of the entity would count as an AND.
  replaceAll(p, "&nbsp;", " ");
  p = collapseRuns(p, euc);

  std::string out;
  size_t i = 0;
  while (i < p.size() && p[i] == ' ') ++i;
  if (i < p.size()) {
    // A single leading separator or '!' is dropped here; collapseRuns has already cut a run of
    // separators to one.
    size_t len = charLength(p, i, euc);
    if (!(len == 1 && isStartSeparator(p[i]))) out.append(p, i, len);
    i += len;
  }
  while (i < p.size()) {
    if (out.size() >= kMaxPattern) return refuseTooLong("SearchFunctions/2");
    size_t len = charLength(p, i, euc);
    char c = p[i];
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!euc && byte >= 0x80 && !isWordByte(byte, false)) {
      c = ' ';  // a Latin-1 sign parts words as the index does
    } else if (len == 2) {
      // A two-byte sign that is no letter parts words like a blank; next still steps over both of
      // its bytes.
      if (eucLetterClass(p, i) == kEucNotLetter) {
        c = ' ';
      } else {
        if (out.size() + 2 > kMaxPattern) return refuseTooLong("SearchFunctions/2");
        out.append(p, i, 2);
        i += 2;
        continue;
      }
    } else if (c != ' ' && isSeparator(c)) {
      c = ' ';
    }
    size_t next = i + len;
    if (c == ' ') {
      char after = next < p.size() ? p[next] : '\0';
      // A blank joins only two words: it is dropped at either end, next to an operator and before
      // another blank. Testing out.back() also catches signs that were turned into blanks just
      // before. 'a | b' becomes 'a|b', and 'a  b' becomes 'a&b', or 'a b' in a phrase.
      bool drop = out.empty() || out.back() == ' ' || isOperator(out.back()) || after == '\0' || after == ' ' ||
                  isOperator(after);
      if (!drop) out += catchwordPhrase ? ' ' : '&';
    } else if (c == '!') {
      // A NOT needs a join before it: 'a!b' and 'a !b' both become 'a&!b', while 'a|!b' keeps its
      // bar.
      if (out.empty() || (out.back() != '&' && out.back() != '|')) out += '&';
      out += c;
    } else if (c == '(' && !out.empty() && out.back() == '*' && !catchwordPhrase) {
      // A group right after a wildcard gets its own join: 'a*(b)' becomes 'a*&(b)'.
      out += "&(";
    } else {
      out += c;
    }
    i = next;
  }
  // One turn can add two characters, so the check at the head of the loop can let the last turn
  // end one over the limit.
  if (out.size() > kMaxPattern) return refuseTooLong("SearchFunctions/2");
  while (!out.empty() && isOperator(out.back())) out.pop_back();

  // For a quoted full-text search '?', '+' and '=' only part words. Between two words they become
  // '&', at an end or beside an operator they vanish: 'a?b' and 'a?&b' both give 'a&b'.
  if (quotedFullText && !catchwordPhrase) {
    std::string q;
    for (size_t k = 0; k < out.size(); ++k) {
      char c = out[k];
      char after = k + 1 < out.size() ? out[k + 1] : '\0';
      if (c == '?' || c == '+' || c == '=') {
        bool afterOp = !q.empty() && isOperator(q.back());
        bool beforeOp = after == '&' || after == '!' || after == '|';
        if (!afterOp && !beforeOp && !q.empty() && after != '\0') q += '&';
      } else if (c == '&' && !q.empty() && isOperator(q.back())) {
        // an '&' after an operator adds nothing
      } else {
        q += c;
      }
    }
    out = q;
  }
  pattern = out;
  return 1;
}

// Stops at the first ')' that closes nothing, with depth at -1, so ')(' is refused although its
// counts match.
int SearchFunctions::checkParentheses(const std::string& pattern) {
  int depth = 0;
  for (char c : pattern) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) break;
  }
  return depth == 0 ? 1 : refuse(98, nullptr);
}

// Only a quote at the very start sets state.quoted; prepareCatchword reads it later, when the
// quotes themselves are gone. 'a "b c"' passes as 'a b c' with the flag at 0.
int SearchFunctions::stripQuotes(std::string& pattern) {
  state.quoted = !pattern.empty() && pattern[0] == '"' ? 1 : 0;
  size_t quotes = 0;
  std::string out;
  for (char c : pattern) {
    if (c == '"')
      ++quotes;
    else
      out += c;
  }
  // Assigned before the count is judged, so the quotes are gone even when the pattern is refused.
  pattern = out;
  return quotes == 0 || quotes == 2 ? 1 : refuse(98, nullptr);
}

// Mode 0 puts '*' on both sides of each word, any other mode only behind it: 'foo&bar' becomes
// '*foo*&*bar*' or 'foo*&bar*'. The result is built apart, so a refusal leaves pattern unchanged.
int SearchFunctions::addWildcards(std::string& pattern, int mode) {
  if (pattern.empty()) return 1;
  try {
    const std::string& p = pattern;
    // These characters belong to the word around them and get no '*' next to them as a word
    // boundary: with mode 1 'foo-bar' becomes 'foo-bar*'.
    auto midSet = [](unsigned char c) { return c == '*' || c == '_' || c == '-' || c == '?'; };
    // A letter or digit of a word: in Latin-1 text the accented letters too.
    auto letter = [this](unsigned char c) { return euc ? isAsciiAlnum(c) : isWordByte(c, false); };
    std::string out;
    unsigned char first = static_cast<unsigned char>(p[0]);
    bool wordStart = letter(first) || first == '#' || first == '&' || first == '-' || first == '_' ||
                     (first >= 0x80 && pairClass(p, 0, euc) != 0);
    if (mode == 0 && wordStart) out += '*';
    out += p[0];
    for (size_t i = 1; i < p.size(); ++i) {
      unsigned char prev = static_cast<unsigned char>(p[i - 1]);
      unsigned char cur = static_cast<unsigned char>(p[i]);
      // A '*' set between the two bytes of a character would tear it apart.
      bool insidePair = euc && prev >= 0x80 && cur >= 0x80 && eucCharClass(prev, cur) >= 2;
      if (!insidePair) {
        bool curWord = letter(cur) || (cur >= 0x80 && pairClass(p, i, euc) >= 1);
        if ((letter(prev) || (euc && prev > 0x80)) && !letter(cur) && !midSet(cur)) {
          out += '*';
        } else if (mode == 0 && !letter(prev) && !midSet(prev) && curWord && out.back() != '*') {
          out += '*';
        } else if (prev == '-' && (cur == '&' || cur == '|')) {
          // The '-' is no letter, so the first branch does not see this word end: 'foo-&bar'
          // becomes 'foo-*&bar*'.
          out += '*';
        }
      }
      out += static_cast<char>(cur);
      if (out.size() > kMaxWildcardPattern) return refuseTooLong("SearchFunctions/5");
    }
    unsigned char last = static_cast<unsigned char>(out.back());
    bool lastPair = euc && out.size() >= 2 && static_cast<unsigned char>(out[out.size() - 2]) >= 0x80 &&
                    last >= 0x80 && pairClass(out, out.size() - 2, euc) != 0;
    // A pattern that already ends in a wildcard or in ')' gets no further '*'.
    if (letter(last) || lastPair) out += '*';
    if (out.size() > kMaxWildcardPattern) return refuseTooLong("SearchFunctions/5");
    pattern = std::move(out);
    return 1;
  } catch (const std::bad_alloc&) {
    return refuse(96, "SearchFunctions/4");
  }
}

// Turns 'AB CD' into 'AB*CD'. A result of 0 only says that nothing was changed, because there is
// no blank, nothing follows it or a digit does; no error is set.
int SearchFunctions::starLastBlank(std::string& pattern) {
  size_t blank = pattern.rfind(' ');
  if (blank == std::string::npos || blank + 1 >= pattern.size()) return 0;
  if (std::isdigit(static_cast<unsigned char>(pattern[blank + 1]))) return 0;
  pattern[blank] = '*';
  return 1;
}

// Keeps just the last blank, so 'AB 12 34' becomes 'AB12 34'; a pattern with one blank or none
// stays as it is.
int SearchFunctions::joinDocnoWords(std::string& pattern) {
  size_t last = pattern.rfind(' ');
  if (last == std::string::npos || last == 0) return 1;
  std::string head;
  for (size_t i = 0; i < last; ++i)
    if (pattern[i] != ' ') head += pattern[i];
  pattern = head + pattern.substr(last);
  return 1;
}

namespace {

// Phrases 'a c' and 'b c' become "*a c*" | "*b c*", quotes included.
std::string quotedPhrases(const std::vector<std::string>& phrases) {
  std::string out;
  for (const std::string& p : phrases) {
    if (!out.empty()) out += " | ";
    out += "\"*" + p + "*\"";
  }
  return out;
}

}  // namespace

// The words on either side of the first '|' are the alternatives, and the remaining words belong
// to both phrases: 'red|blue car' becomes "*red car*" | "*blue car*".
int SearchFunctions::phraseAlternatives(std::string& pattern) {
  size_t bar = pattern.find('|');
  if (bar == std::string::npos) return 1;
  std::string left = pattern.substr(0, bar), right = pattern.substr(bar + 1);
  size_t leftBlank = left.rfind(' '), rightBlank = right.find(' ');
  std::string one, two;
  if (leftBlank == std::string::npos) {
    // 'A|B C': 'A C' and 'B C'
    std::string rest = rightBlank == std::string::npos ? std::string() : right.substr(rightBlank + 1);
    std::string firstRight = right.substr(0, rightBlank);
    one = rest.empty() ? left : left + " " + rest;
    two = rest.empty() ? firstRight : firstRight + " " + rest;
  } else if (rightBlank == std::string::npos) {
    // 'A B|C': 'A B' and 'A C'
    one = left;
    two = left.substr(0, leftBlank) + " " + right;
  } else {
    // 'A B|C D': 'A B D' and 'A C D'
    one = left + " " + right.substr(rightBlank + 1);
    two = left.substr(0, leftBlank) + " " + right;
  }
  std::string out = quotedPhrases({one, two});
  // Shared words are written twice, so the result can pass the limit although the input did not.
  if (out.size() > kMaxPattern) return refuseTooLong("SearchFunctions/5");
  pattern = out;
  return 1;
}

// Expects 'a|b c|d' and writes the four phrases 'a c', 'a d', 'b c' and 'b d'. If a bar, the blank
// or one of the parts is absent, the pattern is emptied and the call still returns 1, so callers
// must be ready for an empty pattern.
int SearchFunctions::phrasePairAlternatives(std::string& pattern) {
  size_t bar1 = pattern.find('|');
  size_t blank = bar1 == std::string::npos ? std::string::npos : pattern.find(' ', bar1 + 1);
  size_t bar2 = blank == std::string::npos ? std::string::npos : pattern.find('|', blank + 1);
  if (bar2 == std::string::npos) {
    pattern.clear();
    return 1;
  }
  std::string a = pattern.substr(0, bar1), b = pattern.substr(bar1 + 1, blank - bar1 - 1),
              c = pattern.substr(blank + 1, bar2 - blank - 1), d = pattern.substr(bar2 + 1);
  if (a.empty() || b.empty() || c.empty() || d.empty()) {
    pattern.clear();
    return 1;
  }
  std::string out = quotedPhrases({a + " " + c, a + " " + d, b + " " + c, b + " " + d});
  if (out.size() > kMaxPattern) return refuseTooLong("SearchFunctions/5");
  pattern = out;
  return 1;
}

namespace {

size_t countOf(const std::string& text, char c) {
  size_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

bool hasAny(const std::string& text, const char* chars) { return text.find_first_of(chars) != std::string::npos; }

// Must run before normalisePattern, which would keep the '&' as an operator; in a phrase it is
// just a gap between words.
void andToBlank(std::string& text) {
  for (char& c : text)
    if (c == '&') c = ' ';
}

}  // namespace

// Reads state.quoted as stripQuotes left it, then takes the first case that fits; each of A to D
// returns, so E only sees what they passed over.
int SearchFunctions::prepareCatchword(std::string& p) {
  const bool quoted = state.quoted != 0;
  if (!quoted) normalizeQuery(p);
  // Counted before any case rewrites p: case C replaces p by the form's pattern but still decides
  // by the bars of the user's text.
  const size_t bars = countOf(p, '|'), opens = countOf(p, '('), closes = countOf(p, ')');
  // Cases A to D keep the blanks of a phrase; the flag never outlives them.
  struct PhraseScope {
    int& flag;
    explicit PhraseScope(int& f) : flag(f) { flag = 1; }
    ~PhraseScope() { flag = 0; }
  };
  auto normalise = [&]() { return normalisePattern(p) && checkParentheses(p); };
  auto enclose = [&](const char* open, const char* close) {
    // The added quotes and stars can push a pattern that just fitted over the limit, hence the
    // second check.
    p = open + p + close;
    if (p.size() > kMaxPattern) return refuseTooLong("SearchFunctions/5");
    return 1;
  };
  auto alternatives = [&]() {
    // 'red|blue' has no shared words and becomes 'red*|blue*'; with a blank the words must be
    // spread over whole phrases.
    return p.find(' ') == std::string::npos ? addWildcards(p, 1) : phraseAlternatives(p);
  };

  // A: one bar, or two bars in "(a|b) (c|d)".
  if (!quoted && !hasAny(p, "!?*") &&
      (bars == 1 || (bars == 2 && opens == 2 && closes == 2 && p.front() == '(' && p.back() == ')'))) {
    PhraseScope scope(catchwordPhrase);
    // Parentheses only marked the alternatives: '(red|blue) car' goes on as 'red|blue car', '(a|b)
    // (c|d)' as 'a|b c|d'.
    std::string q;
    for (char c : p)
      if (c != '(' && c != ')') q += c;
    p = q;
    andToBlank(p);
    if (!normalise()) return 0;
    return bars == 1 ? alternatives() : phrasePairAlternatives(p);
  }
  // B: a plain phrase.
  if (!quoted && !hasAny(p, "!|*?()") && p.find(' ') != std::string::npos) {
    PhraseScope scope(catchwordPhrase);
    andToBlank(p);
    return normalise() && enclose("\"*", "*\"");
  }
  // C: the form's OR pattern.
  const std::string& orpa = query().alternatives;
  // A has already taken unquoted patterns with a single bar, so at least two bars are present
  // here.
  if (!quoted && !hasAny(p, "!*?") && opens >= 1 && closes >= 1 && (bars == opens || bars == opens + 1) &&
      !orpa.empty()) {
    PhraseScope scope(catchwordPhrase);
    p = orpa;
    trimTrailingBlanks(p);
    // Cuts an operator left hanging at the end: 'a | ' loses its blank, then the bar, then the
    // blank before it. A bar directly behind a word is left to normalisePattern.
    if (p.size() >= 2 && (p.back() == '|' || p.back() == '&') && p[p.size() - 2] == ' ') p.pop_back();
    trimTrailingBlanks(p);
    andToBlank(p);
    if (!normalise()) return 0;
    return bars == opens ? enclose("\"*", "*\"") : alternatives();
  }
  // D: a quoted phrase of plain words.
  if (quoted && !hasAny(p, "&|!*?") && p.find_first_of(kSeparators + 1) == std::string::npos) {
    PhraseScope scope(catchwordPhrase);
    // Puts back the quotes stripQuotes removed, without '*', so the words are searched exactly as
    // typed.
    if (!normalise() || !enclose("\"", "\"")) return 0;
    state.quoted = 0;
    return 1;
  }
  // E: anything else.
  const char* docOption = paramValue(params, "DO");
  // Gives no double star: collapseRuns reduces 'abc**' to 'abc*', and addWildcards adds nothing
  // behind a '*'.
  if (docOption && (equalNoCase(docOption, "COD") || equalNoCase(docOption, "MAN"))) p += '*';
  if (!quoted) normalizeQuerySpaces(p);
  // No phrase flag is set here, so blanks become '&': 'red* car' ends as 'red*&car*'.
  return normalise() && addWildcards(p, 1);
}

// Cuts the text where the character class changes and joins the pieces with '&'. If nothing is
// kept, pattern is empty, count is 0 and the call still succeeds.
int SearchFunctions::splitJapaneseWords(std::string& pattern, std::vector<std::string>& segments, int& count) {
  constexpr size_t kMaxSegments = 16, kMaxSegment = 63;
  segments.clear();
  count = 0;
  int lastClass = -1;
  bool open = false;
  for (size_t i = 0; i < pattern.size();) {
    unsigned char c1 = static_cast<unsigned char>(pattern[i]);
    int cls = pairClass(pattern, i, true);
    size_t len = (cls == kEucWord || (c1 < 0x80 && cls == kEucOther)) ? 1 : 2;
    // A lead byte cut off at the end must not carry the step past the text.
    len = std::min(len, pattern.size() - i);
    if (cls == kEucOther || cls == kEucOtherPair) {
      open = false;  // dropped; the next kept character begins anew
      lastClass = -1;
      i += len;
      continue;
    }
    // Each hiragana and kanji character is a segment of its own, while other classes run on up to
    // 63 bytes and then continue in a new segment. Testing open first keeps segments.back() from
    // being read while the list is empty.
    bool fresh = !open || cls != lastClass || cls == kEucHiragana || cls == kEucKanji ||
                 segments.back().size() + len > kMaxSegment;
    if (fresh) {
      // A seventeenth segment refuses the search; pattern is still untouched, but segments already
      // holds the first sixteen.
      if (segments.size() == kMaxSegments) return refuse(88, "SearchFunctions/6");
      segments.emplace_back();
      open = true;
    }
    segments.back().append(pattern, i, len);
    lastClass = cls;
    i += len;
  }
  std::string joined;
  for (const std::string& s : segments) {
    if (!joined.empty()) joined += '&';
    joined += s;
  }
  pattern = joined;
  count = static_cast<int>(segments.size());
  return 1;
}

}  // namespace kivo
