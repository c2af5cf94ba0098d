// Hit contexts and sections of HTML pages (see daemon/helpers.h).
#include <algorithm>

#include "base/latin1.h"
#include "daemon/helpers.h"

namespace kivo::daemon {

namespace {

constexpr std::string_view kTitleSpanQuoted = "<span class=\"CHAPTITLE\"";
constexpr std::string_view kTitleSpan = "<span class=CHAPTITLE";
constexpr std::string_view kNumberSpanQuoted = "<span class=\"CHAPNUMBER\"";
constexpr std::string_view kNumberSpan = "<span class=CHAPNUMBER";
constexpr std::string_view kHeadingEnd = "</span></h";
constexpr std::string_view kSpanEnd = "</span>";
constexpr std::string_view kTitledBlock = "class=\"titled-block\">";
constexpr std::string_view kBodyEnd = "<!--@/BODY-->";
constexpr std::string_view kNbsp = "&nbsp;";
constexpr std::string_view kNbspNumeric = "&#160;";
// Text before a hit is taken back at most this far, and cut to
// kContextKeep characters when it is longer.
constexpr size_t kContextReach = 200;
constexpr size_t kContextKeep = 150;
constexpr size_t kMaxControlChars = 150;

bool at(std::string_view page, size_t i, std::string_view mark) { return page.compare(i, mark.size(), mark) == 0; }

bool atNoCase(std::string_view page, size_t i, std::string_view mark) {
  return i + mark.size() <= page.size() && equalNoCase(page.substr(i, mark.size()), mark);
}

bool isControl(unsigned char c) { return c < 32 || (c >= 127 && c <= 160); }

// Length of a no-break space entity at i (written as a blank), else 0.
size_t nbspAt(std::string_view page, size_t i) {
  if (at(page, i, kNbsp)) return kNbsp.size();
  if (at(page, i, kNbspNumeric)) return kNbspNumeric.size();
  return 0;
}

bool atTitleSpan(std::string_view page, size_t i) { return at(page, i, kTitleSpanQuoted) || at(page, i, kTitleSpan); }
bool atNumberSpan(std::string_view page, size_t i) { return at(page, i, kNumberSpanQuoted) || at(page, i, kNumberSpan); }

// The last position before end where pred holds, or npos.
template <class Pred>
size_t findBack(std::string_view page, size_t end, Pred pred) {
  for (size_t i = std::min(end, page.size()); i-- > 0;)
    if (pred(i)) return i;
  return std::string_view::npos;
}

// Level 1-5 of a heading tag ("<h", the digit, a blank or '>') at i, else 0.
int headingLevelAt(std::string_view page, size_t i) {
  if (i + 3 >= page.size() || page[i] != '<' || latin1Lower(page[i + 1]) != 'h') return 0;
  char d = page[i + 2], after = page[i + 3];
  if (d < '1' || d > '5' || (after != ' ' && after != '>')) return 0;
  return d - '0';
}

bool atTag(std::string_view page, size_t i, std::string_view name) {
  if (!atNoCase(page, i, name)) return false;
  size_t j = i + name.size();
  return j < page.size() && (page[j] == ' ' || page[j] == '>');
}

// The end of the body: "<!--@/" followed by B in either case, or "</bo".
bool atBodyEnd(std::string_view page, size_t i) {
  return (at(page, i, "<!--@/") && i + 6 < page.size() && latin1Lower(page[i + 6]) == 'b') || atNoCase(page, i, "</bo");
}

// Writes page text as the contexts show it, up to a limit of output bytes.
class ContextWriter {
 public:
  ContextWriter(std::string& out, size_t limit, bool collapse) : out_(out), limit_(limit), collapse_(collapse) {}

  bool full() const { return full_; }
  bool empty() const { return written_ == 0; }
  size_t written() const { return written_; }

  void put(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (isControl(c)) c = ' ';
    if (c == ' ' && collapse_ && (written_ == 0 || out_.back() == ' ')) return;
    if (c == '"' || c == '\\') {
      add("\\", 1);
      if (full_) return;
    }
    char one = static_cast<char>(c);
    add(&one, 1);
  }
  void text(std::string_view s) {
    for (char c : s) put(c);
  }
  void trimBlank() {
    while (written_ > 0 && out_.back() == ' ') {
      out_.pop_back();
      --written_;
    }
  }

  // Page text from begin to end: tags left out (a tag end gives a blank once
  // text was written), "&nbsp;" a blank.
  void pageText(std::string_view page, size_t begin, size_t end) {
    bool inTag = false;
    for (size_t i = begin; i < end && !full_; ++i) {
      char c = page[i];
      if (inTag) {
        if (c == '>') {
          inTag = false;
          if (!empty()) put(' ');
        }
      } else if (c == '<') {
        inTag = true;
      } else if (size_t n = nbspAt(page, i); n && i + n <= end) {
        put(' ');
        i += n - 1;
      } else {
        put(c);
      }
    }
  }

 private:
  void add(const char* s, size_t n) {
    if (written_ + n > limit_) {
      full_ = true;
      return;
    }
    out_.append(s, n);
    written_ += n;
  }

  std::string& out_;
  size_t limit_;
  bool collapse_;
  size_t written_ = 0;
  bool full_ = false;
};

}  // namespace

size_t titleEndOffset(std::string_view page) {
  size_t controls = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    if (atTitleSpan(page, i) || at(page, i, kBodyEnd)) return 0;
    if (at(page, i, kHeadingEnd)) return std::min(page.size(), i + kHeadingEnd.size() + 2);
    if (isControl(static_cast<unsigned char>(page[i])) && ++controls >= kMaxControlChars) return 0;
  }
  return 0;
}

size_t hitTitleText(std::string& out, std::string_view page, int titleFlag, size_t usedLength) {
  const size_t limit = titleFlag ? kHitContextLimit : kHitContextLimit - std::min(usedLength, kHitContextLimit);
  out += '"';
  ContextWriter w(out, limit, !titleFlag);
  size_t result = 0;
  bool titleSeen = false, headingEnded = false, inTag = false;
  for (size_t i = 0; i < page.size() && !w.full(); ++i) {
    if (at(page, i, kBodyEnd)) break;
    if (!headingEnded && !titleSeen) {
      if (atTitleSpan(page, i)) {
        titleSeen = true;
      } else if (at(page, i, kHeadingEnd)) {
        headingEnded = true;
        if (titleFlag) {
          w.trimBlank();
          w.put(':');
          result = 1;
        } else {
          result = std::min(page.size(), i + kHeadingEnd.size() + 2);
        }
      }
    }
    char c = page[i];
    if (inTag) {
      if (c == '>') {
        inTag = false;
        if (!w.empty()) w.put(' ');
      }
    } else if (c == '<') {
      inTag = true;
    } else if (c == '>') {
      if (!w.empty()) w.put(' ');
    } else if (size_t n = nbspAt(page, i)) {
      w.put(' ');
      i += n - 1;
    } else {
      w.put(c);
    }
  }
  w.trimBlank();
  out += '"';
  return result;
}

size_t hitContext(std::string& out, std::string_view page, size_t hit, size_t length) {
  hit = std::min(hit, page.size());
  out += '"';
  ContextWriter w(out, kHitContextLimit, true);

  if (length > 0) {
    // The hit lies in a heading: its text before the hit.
    size_t h = findBack(page, hit, [&](size_t i) { return headingLevelAt(page, i) > 0; });
    w.pageText(page, h == std::string_view::npos ? 0 : h, hit);
    return w.written();
  }

  // The chapter title before the hit, passing over a title that belongs to
  // a titled block.
  size_t title = findBack(page, hit, [&](size_t i) { return atTitleSpan(page, i); });
  if (title != std::string_view::npos && title >= kTitledBlock.size() &&
      at(page, title - kTitledBlock.size(), kTitledBlock))
    title = findBack(page, title, [&](size_t i) { return atTitleSpan(page, i); });

  size_t textStart = 0;
  if (title != std::string_view::npos) {
    size_t open = page.find('>', title);
    size_t close = open == std::string_view::npos ? open : page.find(kSpanEnd, open);
    if (close == std::string_view::npos || close >= hit) {
      // The title runs up to the hit: it is the context.
      w.pageText(page, title, hit);
      return w.written();
    }
    // The number span of the same heading.
    size_t heading = findBack(page, title, [&](size_t i) { return headingLevelAt(page, i) > 0; });
    size_t number = findBack(page, title, [&](size_t i) { return atNumberSpan(page, i); });
    if (number != std::string_view::npos && (heading == std::string_view::npos || number > heading)) {
      size_t numberOpen = page.find('>', number);
      size_t numberClose = page.find(kSpanEnd, numberOpen);
      if (numberClose != std::string_view::npos && numberClose < title) {
        w.pageText(page, numberOpen + 1, numberClose);
        w.trimBlank();
        w.put(' ');
      }
    }
    w.pageText(page, open + 1, close);
    w.trimBlank();
    textStart = close + kSpanEnd.size();
  }

  // The text before the hit, back to the start of its block.
  size_t block = findBack(page, hit, [&](size_t i) {
    return atTag(page, i, "<p") || atTag(page, i, "<li") || atTag(page, i, "<tr") || atTag(page, i, "<dt");
  });
  if (block != std::string_view::npos && block > textStart) textStart = block;
  bool cut = hit - textStart > kContextReach;
  if (cut) {
    textStart = hit - kContextKeep;
    // Start at a word.
    size_t blank = page.find_first_of(" \t\r\n", textStart);
    if (blank != std::string_view::npos && blank < hit) textStart = blank + 1;
  }
  if (title != std::string_view::npos) w.text(cut ? ": ..." : ":");
  else if (cut) w.text("...");
  w.put(' ');
  w.pageText(page, textStart, hit);
  return w.written();
}

size_t sectionText(std::string& out, std::string_view page, size_t hit, int mode) {
  hit = std::min(hit, page.size());
  if (mode == 0) {
    size_t start = findBack(page, hit + 1, [&](size_t i) { return headingLevelAt(page, i) > 0; });
    if (start == std::string_view::npos) return 0;
    int level = headingLevelAt(page, start);
    size_t end = start + 1;
    for (; end < page.size(); ++end) {
      int l = headingLevelAt(page, end);
      if ((l > 0 && l <= level) || atBodyEnd(page, end)) break;
    }
    out.append(page.substr(start, end - start));
    return end - start;
  }

  size_t start = findBack(page, hit + 1, [&](size_t i) { return atTag(page, i, "<div"); });
  if (start == std::string_view::npos) return 0;
  int depth = 0, level = 0;
  size_t openSibling = std::string_view::npos;  // a later div at the section's depth, still open
  size_t end = start;
  for (; end < page.size(); ++end) {
    if (atBodyEnd(page, end)) break;
    if (int l = headingLevelAt(page, end)) {
      if (level == 0) level = l;
      else if (l <= level) break;
    }
    if (atTag(page, end, "<div")) {
      if (depth == 0 && end > start) openSibling = end;
      ++depth;
    } else if (atNoCase(page, end, "</div")) {
      if (--depth == 0) openSibling = std::string_view::npos;
      if (depth < 0) depth = 0;
    }
  }
  if (openSibling != std::string_view::npos) end = openSibling;
  out.append(page.substr(start, end - start));
  return end - start;
}

}  // namespace kivo::daemon
