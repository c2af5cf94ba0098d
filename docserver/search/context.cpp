// The index search finds members holding all words of a pattern, not the
// phrase itself and not the text around it: phrase hits are checked here
// against titles, names and the member's own body text, and full-text hits
// get a short line of text with the search words marked.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "base/util/latin1.h"
#include "base/util/wordchars.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/vez/uzanswer.h"
#include "base/vez/uzsession.h"
#include "base/web/cgihandler.h"
#include "docserver/core/pagetext.h"
#include "docserver/search/searchfunctions.h"

namespace kivo {

namespace {

// Phrase verification fetches at most this many members per pass.
constexpr size_t kMaxVerified = 3000;
constexpr size_t kLineSize = 1024;  // the context line's 1025-byte buffer
constexpr size_t kMaxHeading = 824;
constexpr const char* kMarkOpen = "<span class=\"ch\">";
constexpr const char* kMarkClose = "</span>";

bool isWordChar(unsigned char c) { return !isNonWordChar(c); }

bool contains(const std::string& text, const std::string& part) {
  return findNoCase(text.c_str(), part.c_str()) != nullptr;
}

struct Heading {
  size_t start, end;
};

// The body's text as one line, and the places of its chapter headings.
struct FlatBody {
  std::string text;
  std::vector<Heading> headings;
};

bool isBlank(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

// The characters that end a run of plain text while flattening.
struct RunStops {
  bool stops[256] = {};
  constexpr RunStops() {
    for (char c : {'\n', '\r', ' ', '\t', '<', '&'}) stops[static_cast<unsigned char>(c)] = true;
  }
};
constexpr RunStops kRunStops;

bool startsAt(std::string_view text, size_t at, std::string_view part) {
  return text.compare(at, part.size(), part) == 0;
}

FlatBody flattenBody(std::string_view body, bool withHeadings) {
  FlatBody flat;
  std::string& out = flat.text;
  out.reserve(body.size());
  bool open = false;
  bool afterTag = false;
  for (size_t i = 0; i < body.size();) {
    char c = body[i];
    if (c == '<') {
      if (withHeadings) {
        if (startsAt(body, i, "<span class=")) {
          size_t v = i + 12;
          bool number = startsAt(body, v, "\"CHAPNUMBER\"") || startsAt(body, v, "CHAPNUMBER");
          bool title = startsAt(body, v, "\"CHAPTITLE\"") || startsAt(body, v, "CHAPTITLE");
          bool titledBlock = i >= 21 && body.substr(i - 21, 21) == "class=\"titled-block\">";
          if (number || (title && !open && !titledBlock)) {
            flat.headings.push_back({out.size(), out.size()});
            open = true;
          }
        } else if (startsAt(body, i, "</span></h") && open) {
          flat.headings.back().end = out.size();
          open = false;
        }
      }
      size_t gt = body.find('>', i);
      i = gt == std::string_view::npos ? body.size() : gt + 1;
      afterTag = true;
      continue;
    }
    if (isBlank(c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
      ++i;
    } else if (c == '&' && startsAt(body, i, "&nbsp;")) {
      if (!out.empty() && out.back() != ' ') out += ' ';
      i += 6;
    } else {
      if (afterTag && !out.empty() && isWordChar(static_cast<unsigned char>(c)) &&
          isWordChar(static_cast<unsigned char>(out.back())))
        out += ' ';
      // The characters up to the next one of a meaning here go over at once.
      size_t end = i + 1;
      while (end < body.size() && !kRunStops.stops[static_cast<unsigned char>(body[end])]) ++end;
      out.append(body, i, end - i);
      i = end;
    }
    afterTag = false;
  }
  if (open) flat.headings.back().end = out.size();
  return flat;
}

// Where `part` stands in the text from `from` on, without regard to case
// (Latin-1); npos when nowhere. A place begins with one of the two cases of
// the part's first character, each looked for with memchr.
class FoldedFinder {
 public:
  FoldedFinder(std::string_view text, std::string_view part)
      : text_(text), part_(part), cases_{latin1Upper(part.front()), latin1Lower(part.front())} {
    at_[0] = find(cases_[0], 0);
    at_[1] = cases_[1] == cases_[0] ? std::string_view::npos : find(cases_[1], 0);
  }

  size_t next(size_t from) {
    while (true) {
      for (int k = 0; k < 2; ++k)
        if (at_[k] != std::string_view::npos && at_[k] < from) at_[k] = find(cases_[k], from);
      const size_t at = std::min(at_[0], at_[1]);
      if (at == std::string_view::npos || at + part_.size() > text_.size()) return std::string_view::npos;
      if (compareNoCase(text_.substr(at, part_.size()), part_) == 0) return at;
      from = at + 1;
    }
  }

 private:
  size_t find(char c, size_t from) const {
    if (from >= text_.size()) return std::string_view::npos;
    const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text_.data()) : std::string_view::npos;
  }

  std::string_view text_, part_;
  char cases_[2];
  size_t at_[2];  // the next place of each case not before the last `from`
};

// The first place of the phrase that stands as whole words; npos when none.
size_t findPhrase(const std::string& text, const std::string& phrase, bool nonWordStart, bool nonWordEnd) {
  if (phrase.empty()) return std::string::npos;
  // The text ends at a NUL, as a C string would.
  const std::string_view body(text.c_str());
  FoldedFinder finder(body, phrase);
  for (size_t pos = finder.next(0); pos != std::string_view::npos; pos = finder.next(pos + 1)) {
    size_t end = pos + phrase.size();
    bool endOk = nonWordEnd || end >= body.size() || isNonWordChar(static_cast<unsigned char>(body[end]));
    bool startOk = nonWordStart || pos == 0 || isNonWordChar(static_cast<unsigned char>(body[pos - 1]));
    if (endOk && startOk) return pos;
  }
  return std::string::npos;
}

std::string contextLine(const FlatBody& flat, size_t place) {
  const std::string& text = flat.text;
  std::string line;
  size_t windowStart = place > 50 ? place - 50 : 0;
  const Heading* heading = nullptr;
  for (size_t k = 0; k < flat.headings.size(); ++k) {
    size_t until = k + 1 < flat.headings.size() ? flat.headings[k + 1].start : text.size() + 1;
    if (flat.headings[k].start <= place && place < until) heading = &flat.headings[k];
  }
  if (heading) {
    if (heading->end > heading->start && heading->end - heading->start < kMaxHeading)
      line = text.substr(heading->start, heading->end - heading->start);
    if (heading->end < windowStart && place > 50)
      line += " ...";
    else
      windowStart = heading->end;
  } else {
    line = "...";
  }
  std::string window = windowStart < text.size() ? text.substr(windowStart, 150) : std::string();
  size_t blank = window.find(' ');
  if (blank != std::string::npos) window.erase(0, blank);
  line += window;
  if (line.size() > kLineSize) line.resize(kLineSize);
  return line;
}

// The topic list "title|anchor|title|anchor|" with only the titles that
// hold the phrase; empty when none does.
std::string matchingTopics(const std::string& list, const std::string& phrase) {
  std::vector<std::string> items = splitFields(list, '|');
  std::string out;
  for (size_t i = 0; i + 1 < items.size(); i += 2)
    if (contains(items[i], phrase)) out += items[i] + "|" + items[i + 1] + "|";
  return out;
}

bool isPdf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot != std::string::npos && equalNoCase(std::string_view(name).substr(dot + 1), "pdf");
}

}  // namespace

bool SearchFunctions::contextDisplay() const {
  const std::string sp = paramText(params, "SP");
  if (!sp.empty()) return sp[0] == '1';
  std::optional<std::string> cookie = cgi.state().request().cookie("showContext");
  return cookie && !cookie->empty() && (*cookie)[0] == '1';
}

std::optional<std::string> SearchFunctions::phraseExpression(const std::string& pattern) {
  std::string words;
  for (char c : pattern) {
    if (c == '&') {
      if (words.empty() || words.back() == ' ') return std::nullopt;
      words += ' ';
    } else if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80 || c == '-' ||
               c == '_') {
      words += c;
    } else {
      return std::nullopt;
    }
  }
  // One word needs no phrase.
  if (words.find(' ') == std::string::npos || words.back() == ' ') return std::nullopt;
  return "\"" + words + "\"";
}

int SearchFunctions::extractContext(UzSession& session, std::vector<SearchHit>& hits, const std::string& phrase,
                                    bool checked) {
  const bool nonWordStart = !phrase.empty() && isNonWordChar(static_cast<unsigned char>(phrase.front()));
  const bool nonWordEnd = !phrase.empty() && isNonWordChar(static_cast<unsigned char>(phrase.back()));
  const bool display = contextDisplay();
  // Which hits stay; the full-text hits whose members are read (`fetches`)
  // wait for them. One the daemon matched stays, its member read or not.
  std::vector<bool> keep(hits.size(), false);
  std::vector<size_t> fetches;
  size_t walked = 0;
  for (; walked < hits.size(); ++walked) {
    // Every member read costs a whole transfer: the rest stay unverified
    // (hits the daemon checked keep no context line).
    if (fetches.size() >= kMaxVerified) break;
    SearchHit& hit = hits[walked];
    if (hit.database.empty() || hit.fileName.empty()) continue;
    switch (hit.hitType) {
      case kSearchTitle:
        keep[walked] = contains(hit.comment, phrase);
        break;
      case kSearchDocno: {
        std::string name;
        for (char c : hit.fileName)
          if (c != '.') name += c == '_' ? '/' : c;
        keep[walked] = contains(name, phrase);
        break;
      }
      case kSearchFolder: {
        std::string copy = hit.comment;
        char* cursor = copy.data();
        std::string title;
        while (char* w = nextToken(&cursor)) {
          if (std::strcmp(w, "TITLE:") == 0) {
            if (char* t = nextToken(&cursor)) title = t;
            break;
          }
        }
        size_t bar = title.rfind('|');
        if (bar != std::string::npos) title.erase(0, bar + 1);
        keep[walked] = !title.empty() && contains(title, phrase);
        break;
      }
      case kSearchTopic: {
        std::string list = hit.topicList.empty() ? std::string() : hit.topicList.front();
        std::string matching = matchingTopics(list, phrase);
        keep[walked] = !matching.empty();
        if (keep[walked]) hit.topicList.assign(1, matching);
        break;
      }
      case kSearchFulltext: {
        if (hit.fileName.find(".pdf") != std::string::npos) break;
        // A hit whose one token is the phrase was checked in the index's
        // word order: its member is needed only for a context line. An
        // index without word order gives each word as a token.
        const bool known =
            checked && hit.keywordList.size() == 1 && hit.keywordList.front().find(' ') != std::string::npos;
        keep[walked] = known;
        if (!known || display) fetches.push_back(walked);
        break;
      }
      default:
        break;
    }
  }

  // The members come one after another without a turn each; each is
  // read while the daemon sends the next.
  size_t outOfMemoryAt = hits.size();
  std::vector<std::pair<std::string_view, std::string_view>> members;
  members.reserve(fetches.size());
  for (size_t i : fetches) members.emplace_back(hits[i].database, hits[i].fileName);
  session.fetchFiles(members, [&](size_t k, std::unique_ptr<std::string> member) {
    if (!member || outOfMemoryAt < hits.size()) return;
    SearchHit& hit = hits[fetches[k]];
    try {
      std::string_view body(*member);
      size_t start = body.find("<!--@BODY-->");
      if (start != std::string_view::npos) {
        size_t stop = body.find("</html>", start);
        body = body.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
      }
      FlatBody flat = flattenBody(body, display);
      size_t place = findPhrase(flat.text, phrase, nonWordStart, nonWordEnd);
      if (place != std::string::npos) keep[fetches[k]] = true;
      if (place != std::string::npos && display) hit.context = contextLine(flat, place);
    } catch (const std::bad_alloc&) {
      outOfMemoryAt = fetches[k];
    }
  });

  // Out of memory, the hits from there on stay as they came.
  const bool outOfMemory = outOfMemoryAt < hits.size();
  const size_t unverified = std::min(walked, outOfMemoryAt);
  std::vector<SearchHit> kept;
  for (size_t i = 0; i < hits.size(); ++i)
    if (i >= unverified || keep[i]) kept.push_back(std::move(hits[i]));
  hits = std::move(kept);
  return outOfMemory ? 0 : 1;
}

std::vector<std::string> SearchFunctions::takeContextWords(const std::string& text, bool quoted) {
  for (std::string& w : contextWords) w.clear();
  std::vector<std::string> words;
  if (quoted) {
    contextWords[0] = text.substr(0, 255);
  } else {
    std::string t = text;
    for (char& c : t)
      if (c == '(' || c == ')') c = '&';
    size_t n = 0;
    size_t start = 0;
    for (size_t k = 0; k <= t.size() && n < contextWords.size(); ++k) {
      if (k == t.size() || t[k] == '&' || t[k] == '|' || t[k] == '!') {
        if (k > start) contextWords[n++] = t.substr(start, std::min<size_t>(k - start, 255));
        start = k + 1;
      }
    }
  }
  for (const std::string& stored : contextWords) {
    if (stored.empty()) break;
    std::string mark = stored;
    if (!quoted && hasWildcard(std::string_view(stored))) {
      size_t begin = stored.find_first_not_of("*?");
      mark = begin == std::string::npos ? std::string() : stored.substr(begin);
      mark = mark.substr(0, mark.find_first_of("*?"));
    }
    words.push_back(mark);
  }
  return words;
}

std::optional<std::string> SearchFunctions::highlight(int mode, const char* text,
                                                       const std::vector<std::string>& words) {
  if (!text) return std::nullopt;
  std::string s;
  bool cut = false;
  if (quotedFullText) {
    s = text;
  } else {
    for (const char* p = text; *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (s.size() >= 299) {
        cut = true;
        break;
      }
      if (c < '!') {
        if (!s.empty() && s.back() != ' ') s += ' ';
      } else if (c >= '~' && c <= 0xA0) {
        // dropped
      } else {
        s += static_cast<char>(c);
      }
    }
  }
  // A context line is at most 200 characters of text in every mode.
  if (s.size() > 200) {
    s.resize(199);
    cut = true;
  }
  // A cut text ends in the middle of a word: that word goes.
  if (cut && !s.empty() && s.back() != ' ') {
    size_t blank = s.rfind(' ');
    s.resize(blank == std::string::npos ? 0 : blank + 1);
  }

  if (mode == 2) {
    for (size_t k = 0; k < words.size() && k < contextWords.size(); ++k) {
      const std::string& word = words[k];
      const std::string& stored = contextWords[k];
      if (word.empty() && stored.empty()) break;
      const bool wild = word != stored;
      const std::string needle = wild ? longestLiteral(stored) : word;
      if (needle.empty()) continue;
      std::string pattern = stored;
      lowerCase(pattern);
      size_t from = 0;
      for (;;) {
        const char* hit = findNoCase(s.c_str() + from, needle.c_str());
        if (!hit) break;
        size_t at = static_cast<size_t>(hit - s.c_str());
        // Inside markup or an entity the text is not the document's words.
        size_t lt = s.rfind('<', at), gt = s.rfind('>', at);
        size_t amp = s.rfind('&', at), semi = s.rfind(';', at);
        bool inTag = lt != std::string::npos && (gt == std::string::npos || gt < lt) && s.find('>', at) != std::string::npos;
        bool inEntity = amp != std::string::npos && (semi == std::string::npos || semi < amp) &&
                        s.find(';', at) != std::string::npos && s.find(';', at) - amp < 10;
        if (inTag || inEntity) {
          from = at + 1;
          continue;
        }
        size_t begin = at, end = at + needle.size();
        bool mark;
        if (wild) {
          while (begin > 0 && !isNonWordByte(static_cast<unsigned char>(s[begin - 1]), euc)) --begin;
          while (end < s.size() && !isNonWordByte(static_cast<unsigned char>(s[end]), euc)) ++end;
          std::string whole = s.substr(begin, end - begin);
          lowerCase(whole);
          mark = globMatch(pattern.c_str(), whole.c_str()) == 1;
        } else {
          mark = (begin == 0 || isNonWordByte(static_cast<unsigned char>(s[begin - 1]), euc)) &&
                 (end >= s.size() || isNonWordByte(static_cast<unsigned char>(s[end]), euc));
        }
        if (!mark) {
          from = at + 1;
          continue;
        }
        s.insert(end, kMarkClose);
        s.insert(begin, kMarkOpen);
        from = end + std::strlen(kMarkOpen) + std::strlen(kMarkClose);
      }
    }
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.size() <= 1) return std::string();
  return s + "...";
}

void SearchFunctions::contextStep(UzSession& session, std::vector<SearchHit>& hits, int kind,
                                  const std::string& typed, const std::string& body) {
  const bool quoted = state.quoted != 0;
  const std::string& paor = typed;
  std::string source = body;
  if (paor.find('"') != std::string::npos) {
    std::string_view q(paor);
    q.remove_prefix(1);
    source = std::string(q.substr(0, q.find('"')));
  }
  std::vector<std::string> words = takeContextWords(source, quoted);
  if (!contextDisplay() || words.empty()) return;
  const char* classNumber = kindClassNumber(kind);
  for (SearchHit& hit : hits) {
    if (hit.database.empty() || hit.fileName.empty()) continue;
    if (isPdf(hit.fileName)) continue;
    if (classNumber && hit.fileName.find(classNumber) == std::string::npos) {
      hit.fileName.clear();
      continue;
    }
    if (quoted) {
      if (auto line = highlight(2, hit.context.c_str(), words)) hit.context = *line;
      continue;
    }
    UzReplyPtr r;
    for (size_t w = 0; w < contextWords.size() && !contextWords[w].empty(); ++w) {
      r = session.srch(contextWords[w], hit.database, hit.fileName, "0",
                       "text string for bodytext that will never be used");
      bool firstEmpty = r && !r->textHits.empty() && r->textHits.front().context.empty();
      if (!firstEmpty) break;
    }
    if (!UzAnswer::accepted(r.get()) || r->textHits.empty()) continue;
    bool found = false;
    for (const UzTextHit& entry : r->textHits) {
      if (entry.context.empty()) continue;
      if (!patternPresent) {
        bool holds = false;
        for (const std::string& cw : contextWords)
          if (!cw.empty() && contains(entry.context, cw)) holds = true;
        if (!holds) continue;
      }
      if (auto line = highlight(2, entry.context.c_str(), words)) hit.context = *line;
      found = true;
      break;
    }
    if (!found) hit.fileName.clear();
  }
}

}  // namespace kivo
