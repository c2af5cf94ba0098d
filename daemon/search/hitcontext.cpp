/*
 * Scans raw HTML byte by byte to cut out a chapter title, the text around a search hit, or the
 * section that holds it. A hit's context is one quoted string built by two calls: hitContext
 * writes the opening quote, the title and the text up to the hit, then hitTitleText without
 * titleFlag adds the text of its page and the closing quote. Both use a thread-local flag, so they
 * must run in that order on one thread; resetHitContext clears what is left over. sectionText
 * stands apart: it copies the markup unchanged.
 */
#include "daemon/search/hitcontext.h"

#include <strings.h>

#include "base/util/ascii.h"

namespace kivo::daemon {

namespace {

constexpr std::string_view kTitle1 = "<span class=\"CHAPTITLE\"";
constexpr std::string_view kTitle2 = "<span class=CHAPTITLE";
constexpr std::string_view kNumber1 = "<span class=\"CHAPNUMBER\"";
constexpr std::string_view kNumber2 = "<span class=CHAPNUMBER";
constexpr std::string_view kHeadingEnd = "</span></h";
constexpr std::string_view kSpanEnd = "</span>";
constexpr std::string_view kTitledBlock = "class=\"titled-block\">";
constexpr std::string_view kBodyEnd = "<!--@/BODY-->";
constexpr std::string_view kNbsp = "&nbsp;";
constexpr size_t kTextLimit = 200;
constexpr size_t kContextMin = 150;

// Set by hitContext when "&nbsp;" stands right at the hit; used by the next
// hitTitleText on the same thread.
thread_local bool tNbspPending = false;

// pos must not exceed page.size(), since substr throws beyond it. Near the end substr yields a
// shorter piece, which compares unequal.
bool at(std::string_view page, size_t pos, std::string_view marker) {
  return page.substr(pos, marker.size()) == marker;
}

bool isControl(unsigned char c) { return c < 32 || (c >= 127 && c <= 160); }

bool titleAt(std::string_view page, size_t pos) { return at(page, pos, kTitle1) || at(page, pos, kTitle2); }
bool numberAt(std::string_view page, size_t pos) { return at(page, pos, kNumber1) || at(page, pos, kNumber2); }

// A tag's name followed by a blank or '>': "<p", "<li", "<h2", "<div".
bool tagAt(std::string_view page, size_t pos, std::string_view tag) {
  if (!at(page, pos, tag) || pos + tag.size() >= page.size()) return false;
  char next = page[pos + tag.size()];
  return next == ' ' || next == '>';
}

bool blockStartAt(std::string_view page, size_t pos) {
  return tagAt(page, pos, "<p") || tagAt(page, pos, "<li") || tagAt(page, pos, "<tr") || tagAt(page, pos, "<dt");
}

// Plain text of page[from, to): tags left out, control characters as blanks,
// blank runs collapsed, quotes escaped.
std::string plainText(std::string_view page, size_t from, size_t to) {
  // from has to lie outside a tag, because the scan starts in text state. A tag becomes a blank,
  // so words with only a tag between them do not run together.
  std::string out;
  bool inTag = false;
  for (size_t i = from; i < to && i < page.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(page[i]);
    if (inTag) {
      if (c == '>') inTag = false;
      continue;
    }
    if (c == '<') {
      inTag = true;
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    if (isControl(c) || c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    if (c == '"') out += '\\';
    out += static_cast<char>(c);
  }
  return out;
}

// Text of the span that starts at pos, up to its "</span>".
std::string spanText(std::string_view page, size_t pos) {
  size_t open = page.find('>', pos);
  if (open == std::string_view::npos) return std::string();
  size_t close = page.find(kSpanEnd, open);
  return trimmed(plainText(page, open + 1, close == std::string_view::npos ? page.size() : close));
}

int headingLevelAt(std::string_view page, size_t pos) {
  for (char d = '1'; d <= '5'; ++d)
    if (tagAt(page, pos, std::string("<h") + d) || tagAt(page, pos, std::string("<H") + d)) return d - '0';
  return 0;
}

bool bodyEndAt(std::string_view page, size_t pos) {
  if (at(page, pos, "<!--@/B") || at(page, pos, "<!--@/b")) return true;
  return pos + 4 <= page.size() && strncasecmp(page.data() + pos, "</bo", 4) == 0;
}

}  // namespace

size_t titleEndOffset(std::string_view page) {
  int controls = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    if (titleAt(page, i) || at(page, i, kBodyEnd)) return 0;
    // The two extra characters are the heading's digit and '>', which brings the offset just
    // behind the tag; a page that ends sooner yields 0.
    if (at(page, i, kHeadingEnd)) return i + kHeadingEnd.size() + 2 <= page.size() ? i + kHeadingEnd.size() + 2 : 0;
    if (isControl(static_cast<unsigned char>(page[i])) && ++controls >= 150) return 0;
  }
  return 0;
}

size_t hitTitleText(std::string& out, std::string_view page, bool titleFlag, size_t usedLength) {
  // usedLength comes off the 200: after 180 characters 20 remain, and from 200 on the limit is 0,
  // so the loop does not run and the result stays 0. The comparison keeps the unsigned subtraction
  // from wrapping.
  size_t limit = titleFlag ? kTextLimit : (usedLength < kTextLimit ? kTextLimit - usedLength : 0);
  size_t result = 0;
  bool chapterSeen = false, headingEnded = false;
  std::string text;
  for (size_t i = 0; i < page.size() && text.size() < limit;) {
    if (at(page, i, kBodyEnd)) break;
    if (titleAt(page, i)) chapterSeen = true;
    // Just the first heading end counts, and it gives a result only if no chapter title came
    // before it and the limit was not reached earlier.
    if (!headingEnded && at(page, i, kHeadingEnd)) {
      headingEnded = true;
      if (!chapterSeen) {
        if (titleFlag) {
          text += ':';
          result = 1;
        } else {
          result = std::min(page.size(), i + kHeadingEnd.size() + 2);
        }
      }
    }
    if (tNbspPending && at(page, i, kNbsp)) {
      text += ' ';
      tNbspPending = false;
    }
    unsigned char c = static_cast<unsigned char>(page[i]);
    if (c == '<') {
      size_t close = page.find('>', i);
      i = close == std::string_view::npos ? page.size() : close + 1;
      if (!text.empty() && (titleFlag || text.back() != ' ')) text += ' ';
      continue;
    }
    char put = isControl(c) ? ' ' : static_cast<char>(c);
    if (!(put == ' ' && !titleFlag && !text.empty() && text.back() == ' ')) {
      if (put == '"') text += '\\';
      text += put;
    }
    ++i;
  }
  if (titleFlag) out += '"';
  out += text;
  out += '"';
  return result;
}

void resetHitContext() { tNbspPending = false; }

size_t hitContext(std::string& out, std::string_view page, size_t hitOffset) {
  hitOffset = std::min(hitOffset, page.size());
  size_t before = out.size();
  tNbspPending = at(page, hitOffset, kNbsp);

  // The nearest chapter title before the hit, with its number.
  size_t titlePos = std::string_view::npos;
  for (size_t i = hitOffset; i-- > 0;) {
    if (!titleAt(page, i)) continue;
    // Titles that directly open a titled block are passed over; the length test keeps the
    // subtraction from wrapping near the page start.
    if (i >= kTitledBlock.size() && page.substr(i - kTitledBlock.size(), kTitledBlock.size()) == kTitledBlock)
      continue;
    titlePos = i;
    break;
  }
  std::string title;
  size_t textFloor = 0;
  if (titlePos != std::string_view::npos) {
    // Stopping at the previous title span keeps the number of an earlier chapter from being paired
    // with this title.
    for (size_t i = titlePos; i-- > 0;) {
      if (titleAt(page, i)) break;
      if (numberAt(page, i)) {
        title = spanText(page, i) + " ";
        break;
      }
    }
    title += spanText(page, titlePos);
    size_t end = page.find(kSpanEnd, titlePos);
    // The context text may not reach back into the title. A hit inside the title span puts the
    // floor at the hit itself, which leaves the text empty.
    textFloor = end == std::string_view::npos ? hitOffset : std::min(hitOffset, end + kSpanEnd.size());
  }

  // Back to the start of the hit's block, or about 150 characters.
  size_t start = textFloor;
  for (size_t i = hitOffset; i-- > textFloor;) {
    if (blockStartAt(page, i)) {
      start = i;
      break;
    }
  }
  std::string text = plainText(page, start, hitOffset);
  bool cut = false;
  if (text.size() > kTextLimit) {
    // Keeps the last 150 characters, extended back to a word start if that stays within 200. With
    // 500 characters the cut is first put at 350; a blank at 345 moves it to 346 and leaves 154. A
    // longer unbroken word is cut in the middle.
    size_t from = text.size() - kContextMin;
    size_t blank = text.rfind(' ', from);
    if (blank != std::string::npos && text.size() - blank <= kTextLimit) from = blank + 1;
    if (from > 0 && text[from - 1] == '\\') --from;  // keep an escaped quote whole
    text = text.substr(from);
    cut = true;
  }
  size_t lead = text.find_first_not_of(' ');
  text = lead == std::string::npos ? std::string() : text.substr(lead);
  // Text between the title and the block counts as skipped only if something remains once tags and
  // blanks are gone.
  bool skipped = cut || (titlePos != std::string_view::npos && start > textFloor &&
                         !trimmed(plainText(page, textFloor, start)).empty());
  out += '"';
  if (!title.empty()) out += title + (skipped ? ": ... " : ": ");
  else if (cut) out += "... ";
  out += text;
  return out.size() - before;
}

void sectionText(std::string& out, std::string_view page, size_t hitOffset, int mode) {
  out.clear();
  hitOffset = std::min(hitOffset, page.size());
  size_t start = std::string_view::npos;
  int level = 0;
  for (size_t i = hitOffset; i-- > 0;) {
    if (mode == 0 && (level = headingLevelAt(page, i)) > 0) {
      start = i;
      break;
    }
    if (mode == 1 && tagAt(page, i, "<div")) {
      start = i;
      break;
    }
  }
  if (start == std::string_view::npos) {
    if (mode == 1) return;
    // Mode 0 without a heading before the hit keeps level 0, so no later heading ends the section.
    start = 0;
  }
  size_t end = page.size();
  int headingsOfLevel = 0;
  int depth = 0;
  bool sectionClosed = false;
  size_t furtherDiv = std::string_view::npos;
  for (size_t i = start; i < page.size(); ++i) {
    if (i > start && bodyEndAt(page, i)) {
      end = i;
      break;
    }
    int h = headingLevelAt(page, i);
    if (h > 0) {
      if (mode == 0 && i > start && level > 0 && h <= level) {
        end = i;
        break;
      }
      if (mode == 1) {
        // The first heading from the div on sets the level and is itself counted, so the second
        // one of that or a higher level ends the section.
        if (level == 0) level = h;
        if (h <= level && ++headingsOfLevel == 2) {
          end = i;
          break;
        }
      }
    }
    if (mode == 1) {
      if (tagAt(page, i, "<div")) {
        // Marks a div opened after the section's own div has closed. If it closes too, it stays in
        // the section and the mark is dropped. If the scan ends inside it, for example at its
        // heading, the section is cut before its opening tag.
        if (sectionClosed && depth == 0 && furtherDiv == std::string_view::npos) furtherDiv = i;
        ++depth;
      } else if (at(page, i, "</div")) {
        if (--depth == 0) {
          sectionClosed = true;
          furtherDiv = std::string_view::npos;
        }
      }
    }
  }
  if (furtherDiv != std::string_view::npos && furtherDiv < end) end = furtherDiv;
  out.assign(page.substr(start, end - start));
}

}  // namespace kivo::daemon
