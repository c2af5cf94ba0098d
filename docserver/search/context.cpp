// The index search finds members holding all words of a pattern, not the
// phrase itself and not the text around it: phrase hits are checked here
// against titles, names and the member's own body text, and full-text hits
// get a short line of text with the search words marked.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "base/util/latin1.h"
#include "base/util/wordchars.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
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
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
      ++i;
    } else if (startsAt(body, i, "&nbsp;")) {
      if (!out.empty() && out.back() != ' ') out += ' ';
      i += 6;
    } else {
      if (afterTag && !out.empty() && isWordChar(static_cast<unsigned char>(c)) &&
          isWordChar(static_cast<unsigned char>(out.back())))
        out += ' ';
      out += c;
      ++i;
    }
    afterTag = false;
  }
  if (open) flat.headings.back().end = out.size();
  return flat;
}

// The first place of the phrase that stands as whole words; npos when none.
size_t findPhrase(const std::string& text, const std::string& phrase, bool nonWordStart, bool nonWordEnd) {
  if (phrase.empty()) return std::string::npos;
  const char* base = text.c_str();
  for (const char* at = findNoCase(base, phrase.c_str()); at; at = findNoCase(at + 1, phrase.c_str())) {
    size_t pos = static_cast<size_t>(at - base);
    size_t end = pos + phrase.size();
    bool endOk = nonWordEnd || end >= text.size() || isNonWordChar(static_cast<unsigned char>(text[end]));
    bool startOk = nonWordStart || pos == 0 || isNonWordChar(static_cast<unsigned char>(text[pos - 1]));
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
  std::optional<std::string> cookie = cgi.request().cookie("showContext");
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
  std::vector<SearchHit> kept;
  size_t verified = 0;
  size_t i = 0;
  for (; i < hits.size(); ++i) {
    // Every member fetch costs a whole transfer: the rest stay unverified
    // (hits the daemon checked keep no context line).
    if (verified >= kMaxVerified) break;
    SearchHit& hit = hits[i];
    if (hit.database.empty() || hit.fileName.empty()) continue;
    bool keep = false;
    switch (hit.hitType) {
      case kSearchTitle:
        keep = contains(hit.comment, phrase);
        break;
      case kSearchDocno: {
        std::string name;
        for (char c : hit.fileName)
          if (c != '.') name += c == '_' ? '/' : c;
        keep = contains(name, phrase);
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
        keep = !title.empty() && contains(title, phrase);
        break;
      }
      case kSearchTopic: {
        std::string list = hit.topicList.empty() ? std::string() : hit.topicList.front();
        std::string matching = matchingTopics(list, phrase);
        keep = !matching.empty();
        if (keep) hit.topicList.assign(1, matching);
        break;
      }
      case kSearchFulltext: {
        if (hit.fileName.find(".pdf") != std::string::npos) break;
        // A hit whose one token is the phrase was checked in the index's
        // word order: its member is needed only for a context line. An
        // index without word order gives each word as a token.
        keep = checked && hit.keywordList.size() == 1 && hit.keywordList.front().find(' ') != std::string::npos;
        if (keep && !display) break;
        ++verified;
        std::unique_ptr<std::string> member = session.fetchFile(hit.database, hit.fileName);
        if (!member) break;
        try {
          std::string_view body(*member);
          size_t start = body.find("<!--@BODY-->");
          if (start != std::string_view::npos) {
            size_t end = body.find("</html>", start);
            body = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
          }
          FlatBody flat = flattenBody(body, display);
          size_t place = findPhrase(flat.text, phrase, nonWordStart, nonWordEnd);
          keep = keep || place != std::string::npos;
          if (place != std::string::npos && display) hit.context = contextLine(flat, place);
        } catch (const std::bad_alloc&) {
          hits.erase(hits.begin(), hits.begin() + static_cast<long>(i));
          hits.insert(hits.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
          return 0;
        }
        break;
      }
      default:
        break;
    }
    if (keep) kept.push_back(std::move(hit));
  }
  for (; i < hits.size(); ++i) kept.push_back(std::move(hits[i]));
  hits = std::move(kept);
  return 1;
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
    if (!r || r->status != 200 || r->textHits.empty()) continue;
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
