/*
 * Finds the words of a search in page text and marks them. On one path prepareSearchWords turns
 * the query into a few patterns, matchSearchWords tests them at a single page position, and
 * highlightText rewrites the tail of the output buffer around a hit that was already written. On
 * the other path anchorSearchHits takes a whole page as text and returns a marked copy, following
 * a phrase across tags. The caller owns the hit counter of highlightText, while anchorSearchHits
 * numbers its hits from 1 in each call.
 */
#include "docserver/rewrite/highlight.h"

#include "base/util/ascii.h"
#include "base/util/euctext.h"
#include "base/util/latin1.h"
#include "base/util/wordchars.h"
#include "docserver/core/searchquery.h"
#include "base/web/cgihandler.h"
#include "base/web/pageblocks.h"

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {

// Counts only the words that are kept, so skipped ones use up no place and usable words after the
// fourth are ignored.
constexpr size_t kMaxWords = 4;
// Limit in bytes for the page word grown around a wildcard hit, which bounds the scan in text
// without word breaks.
constexpr size_t kMaxPageWord = 255;

bool isAsciiPunct(unsigned char c) { return c > 0x20 && c < 0x7F && !isAsciiAlnum(c); }

// What a '?' of a search word stands for.
bool isWildChar(unsigned char c) { return c != 0 && !isAsciiPunct(c) && !isBlank(c); }

bool nonWord(unsigned char c) { return isNonWordChar(c) != 0; }

// A page character as the matcher compares it: upper-cased, in EUC-JP text
// only ASCII.
unsigned char matchForm(unsigned char c, bool euc) {
  // In EUC-JP text a byte from 128 up is part of a multi-byte character, and Latin-1 folding would
  // turn it into another one.
  return c < 128 || !euc ? static_cast<unsigned char>(latin1Upper(static_cast<int>(c))) : c;
}

// The word compared with the page from position on, character by character.
bool wordAt(std::string_view word, std::string_view page, size_t position, bool euc) {
  // An empty word never matches, and a word that would run past the page's end is refused before
  // any byte is read.
  if (word.empty() || position + word.size() > page.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    // Only the page side is folded, so the word must arrive upper-cased already.
    unsigned char w = static_cast<unsigned char>(word[k]);
    unsigned char d = static_cast<unsigned char>(page[position + k]);
    if (w == matchForm(d, euc)) continue;
    if (w == '?' && isWildChar(d)) continue;
    return false;
  }
  return true;
}

}  // namespace

// '!', '*' and '?' are missing from the set on purpose of the callers: they carry meaning in a
// search and are handled apart. The null test is needed because strchr also finds the string's
// terminator.
bool isSearchDelimiter(char c) {
  static constexpr char kDelimiters[] = " ,.:$=<>/{}~^`'%;&|()\t\r\n\"";
  return c != '\0' && std::strchr(kDelimiters, c) != nullptr;
}

// Drops each '!' with the characters up to the next delimiter, which itself stays: "pump !seal
// valve" becomes "pump  valve" with two blanks, so the neighbours do not run together.
std::string stripNegatedTerms(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '!') {
      out += text[i];
      continue;
    }
    while (i + 1 < text.size() && !isSearchDelimiter(text[i + 1])) ++i;
  }
  return out;
}

// Returns 0 when text begins with pattern, else 1; it gives no ordering. With a '?' in it the
// pattern must be upper-cased already, as only the text is folded: "PU?P" fits "pump station".
// Here '?' accepts any character, a blank too, unlike in findWildText.
int compareWildPrefix(std::string_view pattern, std::string_view text) {
  if (pattern.find('?') == std::string_view::npos) {
    if (text.size() < pattern.size()) return 1;
    return compareNoCase(pattern, text.substr(0, pattern.size())) == 0 ? 0 : 1;
  }
  if (text.size() < pattern.size()) return 1;
  for (size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] != '?' && pattern[k] != latin1Upper(text[k])) return 1;
  }
  return 0;
}

// Returns the offset of the first match, with both sides folded as Latin-1, or npos. An empty
// pattern matches at 0, so a caller that loops over matches must not pass one.
size_t findWildText(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return 0;
  for (size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    size_t k = 0;
    for (; k < pattern.size(); ++k) {
      unsigned char p = static_cast<unsigned char>(latin1Upper(pattern[k]));
      unsigned char t = static_cast<unsigned char>(latin1Upper(text[i + k]));
      if (p == '?' ? !isWildChar(t) : p != t) break;
    }
    if (k == pattern.size()) return i;
  }
  return std::string_view::npos;
}

SearchWords prepareSearchWords(const CgiHandler& cgi, const SearchQuery& search) {
  SearchWords words;
  // An empty result is the way to say that nothing is to be marked; it is not an error.
  if (cgi.state().flags & kFlagNoMarking) return words;
  const std::optional<std::string>& ft = search.markedText;
  // A marked text that was sent replaces the body even when it is empty, so an empty one switches
  // the marking off instead of falling back to the body.
  const char* text = ft ? ft->c_str() : search.body.c_str();
  if (!*text) return words;
  // A hit of a title, topic, keyword or folder opens with the word the user
  // searched marked as a body-text hit does.
  if (!ft && findNoCase(search.type.c_str(), "DocNo")) return words;
  words.eucText = cgi.settings().charEncodingSet && namesEucJp(cgi.settings().charEncoding);
  // A link or a form may bring the words as UTF-8; a Latin-1 page holds them as Latin-1.
  words.text = words.eucText ? std::string(text) : latin1FromBrowser(text);
  words.phrase = text[0] == '"';
  std::string prepared = words.text.find('!') != std::string::npos ? stripNegatedTerms(words.text) : words.text;
  // Must come before the delimiters are blanked: '&' and ';' are delimiters themselves, and "nbsp"
  // would be left behind as a search word.
  for (size_t at; (at = prepared.find("&nbsp;")) != std::string::npos;) prepared.replace(at, 6, " ");
  if (prepared.compare(0, 5, "nbsp;") == 0) prepared.replace(0, 5, " ");
  for (char& c : prepared)
    if (isSearchDelimiter(c)) c = ' ';
  // Delimiters are blanks by now, so a quoted single word also runs in operator mode: "pump" in
  // quotes becomes a blank, pump and a blank. Only a word without any delimiter takes the simple
  // path.
  words.operatorMode = prepared.find_first_of(" &|!\"") != std::string::npos;
  const char* separators = words.operatorMode ? " \t\r\n&!|()" : " \t\r\n()";
  size_t i = 0;
  while (i < prepared.size() && words.patterns.size() < kMaxWords) {
    size_t start = prepared.find_first_not_of(separators, i);
    if (start == std::string::npos) break;
    size_t end = prepared.find_first_of(separators, start);
    if (end == std::string::npos) end = prepared.size();
    std::string word = prepared.substr(start, end - start);
    i = end;
    bool euc = words.eucText && hasEucText(word);
    word = wordKey(word, euc);
    bool wild = word.find_first_of("*?") != std::string::npos;
    // The matcher looks for this text first and tries the full pattern only where it is found.
    std::string working = wild ? longestLiteral(word) : word;
    // In operator mode a word must begin with a letter or digit (a
    // Japanese character counts as one).
    unsigned char first = static_cast<unsigned char>(word[0]);
    if (words.operatorMode && !isWordByte(first, false) && !euc) continue;
    // The matcher reads the first byte of each working text, so an empty one must not get in. Both
    // skips come before the pushes, which keeps patterns, working and wildcard parallel by index.
    if (working.empty()) continue;
    words.euc = words.euc || euc;
    words.kanaKanji = words.kanaKanji || hasKanaKanji(word);
    words.patterns.push_back(word);
    words.working.push_back(working);
    words.wildcard.push_back(wild);
  }
  return words;
}

// Tests whether a hit covers this position and returns its range, end exclusive. The text in the
// hit is the search pattern for a plain word, but the page's own word for a wildcard one.
std::optional<WordHit> matchSearchWords(const SearchWords& words, std::string_view page, size_t position) {
  if (!words.any() || position >= page.size()) return std::nullopt;
  const bool euc = words.eucText;
  auto nonWordAt = [&](size_t at) { return isNonWordByte(static_cast<unsigned char>(page[at]), euc); };
  unsigned char c = matchForm(static_cast<unsigned char>(page[position]), euc);
  int chosen = -1;
  if (words.operatorMode) {
    bool accepted = false;
    // The loop has no early exit, so of several words accepted here the last wins: with "pump" and
    // "pump*" on the page word "pump" the wildcard pattern is chosen.
    for (size_t i = 0; i < words.patterns.size(); ++i) {
      const std::string& w = words.working[i];
      unsigned char first = static_cast<unsigned char>(w[0]);
      if ((first != c && first != '?') || !wordAt(w, page, position, euc)) continue;
      size_t after = position + w.size();
      // A plain word is accepted only if the page word ends with it; a wildcard word may go on,
      // since its full pattern is checked below.
      if (words.wildcard[i] || after >= page.size() || nonWordAt(after)) {
        chosen = static_cast<int>(i);
        accepted = true;
      } else if (!accepted) {
        chosen = -1;
      }
    }
  } else {
    chosen = 0;
  }
  if (chosen < 0) return std::nullopt;
  const std::string& word = words.working[chosen];
  if (!wordAt(word, page, position, euc)) return std::nullopt;
  size_t end = position + word.size();
  if (!words.wildcard[chosen]) {
    // The page's start and end count as word boundaries, so "pump" is found at either edge but not
    // inside "pumps".
    bool before = position == 0 || nonWordAt(position - 1);
    bool after = end >= page.size() || nonWordAt(end);
    if (!before || !after) return std::nullopt;
    return WordHit{position, end, words.patterns[chosen]};
  }
  // A wildcard word: the whole page word around the literal must match.
  size_t start = position;
  while (start > 0 && !nonWordAt(start - 1) && end - start < kMaxPageWord) --start;
  while (end < page.size() && !nonWordAt(end) && end - start < kMaxPageWord) ++end;
  // For the pattern "val*" found in "(Valves)" the range has grown to "Valves", in the page's
  // case. Lowering both sides makes the glob test ignore case.
  std::string pageWord(page.substr(start, end - start));
  if (!globMatch(lowered(words.patterns[chosen]).c_str(), lowered(pageWord).c_str())) return std::nullopt;
  return WordHit{start, end, pageWord};
}

// ---- marking one hit ----

size_t highlightText(CgiHandler& cgi, const SearchQuery& search, size_t matchLength, unsigned& hitCounter,
                     bool insideAnchor, size_t hitOutputPosition, const std::vector<std::string>& markedTexts) {
  // The hit must already stand in the buffer, its last byte at hitOutputPosition; otherwise
  // nothing is touched.
  if (markedTexts.empty() || !cgi.state().output.exists() || hitOutputPosition >= cgi.state().output.length ||
      matchLength > hitOutputPosition + 1)
    return 0;
  // With a match of 4 bytes ending at position 9 the stretch starts at 6. The copy runs to the
  // buffer's end, so text written after the hit is kept.
  const size_t first = hitOutputPosition + 1 - matchLength;
  std::string work(cgi.state().output.text().substr(first));

  // An instant search gets no colour tags, but its hits are still numbered below.
  if (!cgi.settings().highlightStart.empty() && !equalNoCase(search.type, "INSTANT")) {
    for (const std::string& marked : markedTexts) {
      size_t at = findWildText(work, marked);
      if (at == std::string::npos) continue;
      size_t lastOpen = work.rfind('<', at == 0 ? std::string::npos : at - 1);
      size_t lastClose = work.rfind('>', at == 0 ? std::string::npos : at - 1);
      if (at == 0) lastOpen = lastClose = std::string::npos;
      // Text is outside a tag when the nearest '>' before it is later than the nearest '<', or
      // there is no '<' at all. In "<b>pump</b>" the word starts at 3 with '<' at 0 and '>' at 2.
      bool outsideBefore = lastOpen == std::string::npos || (lastClose != std::string::npos && lastClose > lastOpen);
      size_t nextClose = work.find('>', at + marked.size());
      size_t nextOpen = work.find('<', at + marked.size());
      // The same test forwards: a '>' that comes before the next '<' would close a tag around the
      // text, as in an attribute value.
      bool outsideAfter = nextClose == std::string::npos || (nextOpen != std::string::npos && nextOpen <= nextClose);
      if (!outsideBefore || !outsideAfter) continue;
      // The end tag goes in first, because inserting the start tag shifts everything behind it.
      work.insert(at + marked.size(), cgi.settings().highlightEnd);
      work.insert(at, cgi.settings().highlightStart);
    }
  }

  // Numbering: the first occurrence of the hit word outside a tag.
  cgi.state().output.length = first;
  cgi.state().output.bytes[first] = '\0';
  const std::string& word = markedTexts.front();
  size_t from = 0;
  while (true) {
    size_t rel = findWildText(std::string_view(work).substr(from), word);
    if (rel == std::string::npos) {
      // The word stands nowhere outside a tag: the stretch stays unmarked.
      cgi.outWriter().append(std::string_view(work).substr(0));
      return 0;
    }
    size_t at = from + rel;
    size_t nextClose = work.find('>', at);
    size_t nextOpen = work.find('<', at);
    // This occurrence lies inside a tag, where an anchor would break the markup; the search goes
    // on behind it.
    if (nextClose != std::string::npos && (nextOpen == std::string::npos || nextClose < nextOpen)) {
      from = at + word.size();
      continue;
    }
    cgi.outWriter().append(std::string_view(work).substr(0, at));
    std::string_view occurrence = std::string_view(work).substr(at, word.size());
    if (!insideAnchor) {
      ++hitCounter;
      cgi.outWriter().append("<a name=\"SearchMatch" + std::to_string(hitCounter) + "\" class=\"csm\">");
      cgi.outWriter().append(occurrence);
      cgi.outWriter().append("</a>");
    } else {
      // Anchors cannot be nested, so an empty numbered anchor is put before the enclosing link.
      // Its opening is looked for in the last 400 bytes, the latest one winning; if none is there,
      // the hit gets no number and the counter stays.
      std::string_view written = cgi.state().output.text();
      size_t windowStart = written.size() > 400 ? written.size() - 400 : 0;
      size_t anchor = std::string_view::npos;
      for (size_t i = windowStart; i + 3 <= written.size(); ++i)
        if (equalNoCase(written.substr(i, 3), "<a ")) anchor = i;
      if (anchor != std::string_view::npos) {
        ++hitCounter;
        std::string mark = "<a name=\"SearchMatch" + std::to_string(hitCounter) + "\" class=\"csm\"></a>";
        // The tail must be a copy of its own, since the appends below overwrite the bytes that the
        // view points to.
        std::string tail(written.substr(anchor));
        cgi.state().output.length = anchor;
        cgi.outWriter().append(mark);
        cgi.outWriter().append(tail);
      }
      cgi.outWriter().append(occurrence);
    }
    // The result is the number of bytes now standing behind the hit word: 7 when only a "</font>"
    // follows. It can be 0 for a marked hit too, so 0 alone does not mean failure.
    std::string_view rest = std::string_view(work).substr(at + word.size());
    cgi.outWriter().append(rest);
    return rest.size();
  }
}

// ---- phrase marking ----

namespace {

// Walks a page from its start and knows, at each position, whether it lies
// inside a tag, a script or title element, or an anchor.
class PageState {
 public:
  explicit PageState(std::string_view page) : page_(page) {}
  // Moves forwards only; a position already passed changes nothing. The character at the target
  // itself is not yet taken in, so a '<' there does not count as being inside the tag.
  void advance(size_t to) {
    for (; pos_ < to && pos_ < page_.size(); ++pos_) {
      char c = page_[pos_];
      if (c == '<') {
        inTag_ = true;
        if (startsWithNoCaseAt(page_, pos_, "<script")) ++script_;
        else if (startsWithNoCaseAt(page_, pos_, "</script") && script_ > 0) --script_;
        else if (startsWithNoCaseAt(page_, pos_, "<title")) ++title_;
        else if (startsWithNoCaseAt(page_, pos_, "</title") && title_ > 0) --title_;
        else if (startsWithNoCaseAt(page_, pos_, "<a ")) { inAnchor_ = true; anchorStart_ = pos_; }
        else if (startsWithNoCaseAt(page_, pos_, "</a")) inAnchor_ = false;
      } else if (c == '>') {
        inTag_ = false;
      }
    }
  }
  bool inTag() const { return inTag_; }
  bool inScriptOrTitle() const { return script_ > 0 || title_ > 0; }
  bool inAnchor() const { return inAnchor_; }
  // Offset of the latest "<a ", meaningful only while inAnchor() holds, because a closing tag does
  // not reset it.
  size_t anchorStart() const { return anchorStart_; }

 private:
  std::string_view page_;
  size_t pos_ = 0;
  bool inTag_ = false, inAnchor_ = false;
  int script_ = 0, title_ = 0;
  size_t anchorStart_ = 0;
};

// These characters tie a word to its neighbour, so that "pump" is not taken as a hit in "x-pump".
bool isWordEdgeChar(unsigned char c) { return c == '#' || c == '-' || c == '_'; }

// The tag that begins at a '<': its end after '>' (or the page's end).
size_t tagEnd(std::string_view page, size_t at) {
  size_t close = page.find('>', at);
  return close == std::string_view::npos ? page.size() : close + 1;
}

// Inside an entity reference: a '&' shortly before with only name
// characters between.
bool insideEntity(std::string_view page, size_t at) {
  // Looks back at most 10 bytes over letters, digits and '#'; any other character ends the search.
  // In "&amp;" the 'p' finds its '&' three bytes back.
  for (size_t back = 1; back <= 10 && back <= at; ++back) {
    char c = page[at - back];
    if (c == '&') return true;
    if (!isAsciiAlnum(static_cast<unsigned char>(c)) && c != '#') return false;
  }
  return false;
}

}  // namespace

std::optional<std::string> anchorSearchHits(std::string_view page, std::string_view phrase,
                                                        std::string_view startText, std::string_view endText,
                                                        std::string_view prefix) {
  // Without both marking texts there is no result at all, whereas a phrase without a usable first
  // word gives the page back unchanged.
  if (startText.empty() || endText.empty()) return std::nullopt;
  size_t leading = 0;
  while (leading < phrase.size() && isSearchDelimiter(phrase[leading])) ++leading;
  size_t trailing = phrase.size();
  while (trailing > leading && isSearchDelimiter(phrase[trailing - 1])) --trailing;
  std::string core(phrase.substr(leading, trailing - leading));
  // After this a blank in the phrase is the only white space the comparison has to know.
  for (char& c : core)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  size_t firstEnd = 0;
  // The first word serves as the literal to search for; the rest of the phrase is compared only
  // where it is found.
  while (firstEnd < core.size() && !isSearchDelimiter(core[firstEnd]) && core[firstEnd] != '*' &&
         core[firstEnd] != '?')
    ++firstEnd;
  std::string first = core.substr(0, firstEnd);
  if (first.empty()) return std::string(page);

  std::string out;
  out.reserve(page.size() + 65535);
  // Hits are looked for between the body marker and the context menu, else "</html>", else the
  // page's end. Everything outside is copied unmarked.
  size_t regionStart = page.find("<!--@BODY-->");
  if (regionStart == std::string_view::npos) regionStart = 0;
  size_t regionEnd = page.find("<ul class='context-menu'", regionStart);
  if (regionEnd == std::string_view::npos) regionEnd = page.find("</html>");
  if (regionEnd == std::string_view::npos) regionEnd = page.size();

  // Walks from the page's start, not the region's, so that a script, title or link opened earlier
  // is known.
  PageState state(page);
  unsigned counter = 0;
  size_t copied = 0;
  size_t at = regionStart;
  std::string pageText(page);
  while (at < regionEnd) {
    const char* found = findNoCase(pageText.c_str() + at, first.c_str());
    if (!found) break;
    size_t hit = static_cast<size_t>(found - pageText.c_str());
    if (hit + first.size() > regionEnd) break;
    // A rejected candidate moves the search on by one byte; an accepted one resets this to its
    // end, so hits never overlap.
    at = hit + 1;
    state.advance(hit);
    if (state.inTag() || state.inScriptOrTitle()) continue;
    size_t wordEnd = hit + first.size();
    // Word characters on both sides of this edge mean that the first word only begins a longer
    // page word.
    if (!nonWord(static_cast<unsigned char>(page[wordEnd - 1])) && wordEnd < page.size() &&
        !nonWord(static_cast<unsigned char>(page[wordEnd])))
      continue;

    // Leading delimiters beyond the first are compared backwards.
    size_t occStart = hit;
    bool ok = true;
    if (leading > 2) {
      std::string_view lead = phrase.substr(1, leading - 1);
      size_t j = hit;
      for (size_t k = lead.size(); ok && k-- > 0;) {
        // Steps back over whole tags: for the phrase "((pump with its quote and the page text
        // ((<b>pump, the tag is passed and both brackets are compared.
        while (j > 0 && page[j - 1] == '>') {
          size_t open = page.rfind('<', j - 1);
          if (open == std::string_view::npos) break;
          j = open;
        }
        if (lead[k] == ' ') {
          if (j == 0 || !isBlank(static_cast<unsigned char>(page[j - 1]))) ok = false;
          while (j > 0 && isBlank(static_cast<unsigned char>(page[j - 1]))) --j;
        } else if (j > 0 && latin1Upper(page[j - 1]) == latin1Upper(lead[k])) {
          --j;
        } else {
          ok = false;
        }
      }
      occStart = j;
    }
    // The rest of the phrase forwards: tags skipped, a blank matching any
    // run of white space and "&nbsp;".
    size_t j = wordEnd;
    for (size_t k = first.size(); ok && k < core.size();) {
      if (core[k] == ' ') {
        // At least one blank or "&nbsp;" must be there; a tag alone does not separate words. So
        // "pump seal" fits "pump</b>&nbsp;seal" but not "pump<b>seal".
        bool space = false;
        while (j < page.size()) {
          if (page[j] == '<') j = tagEnd(page, j);
          else if (isBlank(static_cast<unsigned char>(page[j]))) { ++j; space = true; }
          else if (startsWithNoCaseAt(page, j, "&nbsp;")) { j += 6; space = true; }
          else break;
        }
        if (!space) ok = false;
        while (k < core.size() && core[k] == ' ') ++k;
        continue;
      }
      while (j < page.size() && page[j] == '<') j = tagEnd(page, j);
      if (j >= page.size() || latin1Upper(page[j]) != latin1Upper(core[k])) ok = false;
      ++j;
      ++k;
    }
    size_t occEnd = j;
    if (!ok || occEnd > regionEnd) continue;
    if (!(occEnd >= page.size() || nonWord(static_cast<unsigned char>(page[occEnd])) ||
          nonWord(static_cast<unsigned char>(core.back()))))
      continue;
    unsigned char before = occStart > 0 ? static_cast<unsigned char>(page[occStart - 1]) : ' ';
    bool startsNonWord = nonWord(static_cast<unsigned char>(page[occStart]));
    if (isAsciiAlnum(before) || (isWordEdgeChar(before) && !startsNonWord)) continue;

    state.advance(occStart);
    size_t copyTo = occStart;
    // For a hit inside a link the copy stops before the link, so that the numbered anchor is not
    // nested in it. If the link's opening was already copied for an earlier hit, the anchor goes
    // directly before the hit.
    if (state.inAnchor() && state.anchorStart() >= copied) copyTo = state.anchorStart();
    out.append(page.substr(copied, copyTo - copied));
    unsigned char after = occEnd < page.size() ? static_cast<unsigned char>(page[occEnd]) : ' ';
    bool endsNonWord = nonWord(static_cast<unsigned char>(page[occEnd - 1]));
    // A hit tied to the text behind it, or within an entity, uses up no number.
    if (!isAsciiAlnum(after) && !(isWordEdgeChar(after) && !endsNonWord) && !insideEntity(page, occStart)) {
      ++counter;
      out += "<a name=\"";
      out.append(prefix);
      out += std::to_string(counter) + "\" class=\"csm\"></a>";
    }
    out.append(page.substr(copyTo, occStart - copyTo));
    out.append(startText);
    // The marking is closed before each tag in the hit and opened again after it, so it never
    // crosses element borders: "pump</b> seal" is marked as two pieces with "</b>" between them.
    for (size_t p = occStart; p < occEnd;) {
      if (page[p] == '<') {
        size_t close = std::min(tagEnd(page, p), occEnd);
        out.append(endText);
        out.append(page.substr(p, close - p));
        out.append(startText);
        p = close;
      } else {
        out += page[p++];
      }
    }
    out.append(endText);
    copied = occEnd;
    at = occEnd;
  }
  // Copies what follows the last hit, or the whole page if there was none.
  out.append(page.substr(copied));
  return out;
}

}  // namespace kivo
