/*
 * Collects headings in a linked list, then walks it once per write, giving entries a number and a
 * link target and appending tags and text to the output list. setKind has to bind scanner and list
 * before anything can be written. Within a chain of && steps the first failure skips the rest, and
 * what was appended before it stays in the list. The level counters are shared: a table write
 * restarts them and leaves them where its entries put them, and the chapter heading methods take
 * their tag level from the same position.
 */
#include "sgml/tocbuilder.h"

#include <cstdio>

#include "base/texts/messages.h"

namespace kivo::sgml {

namespace {

struct KindNames {
  const char* anchor;
  const char* linkPrefix;
};
// Indexed by TocBuilder::Kind, so the rows must keep the order of that enum.
const KindNames kKinds[] = {{"CONTENTS", "CHAPTER"}, {"LIST-OF-FIGURES", "FIGURE"}, {"LIST-OF-TABLES", "TABLE"}};

// Titles wrap once, under the title column of the preformatted form.
constexpr size_t kBreakColumn = 54;
const char* const kIndent = "         ";  // the 9 columns of number and gap

}  // namespace

std::unique_ptr<TocBuilder> newTocBuilder(uint16_t flags) {
  std::unique_ptr<TocBuilder> toc(new TocBuilder(flags));
  toc->reset();
  return toc;
}

void TocBuilder::reset() {
  clearEntries();
  scanner_ = nullptr;
  output_ = nullptr;
  title_.clear();
  setError(nullptr);
}

void TocBuilder::setKind(int kind, SgmlScanner* scanner, SgmlNodeList* output, int maxLevel, const char* title) {
  scanner_ = scanner;
  output_ = output;
  maxLevel_ = maxLevel;
  partNumber_ = 0;
  title_ = title ? title : "";
  kind_ = kind >= CONTENTS && kind <= TABLES ? kind : CONTENTS;
  anchorName_ = kKinds[kind_].anchor;
  linkPrefix_ = kKinds[kind_].linkPrefix;
}

TocEntry* TocBuilder::takeEntry() {
  if (!free_.empty()) {
    TocEntry* e = free_.back();
    free_.pop_back();
    *e = TocEntry();
    return e;
  }
  // A deque doesn't move its elements when it grows at the end, so the next pointers and those
  // given to callers stay valid.
  return &pool_.emplace_back();
}

int TocBuilder::append(TocEntry* e, const char* title, const char* secondLine, const char* link) {
  if (!e) {
    setError("%s", lookupMessage(364, "toc/1"));
    return 0;
  }
  e->title = title ? title : "";
  e->secondLine = secondLine ? secondLine : "";
  e->link = link ? link : "";
  (last_ ? last_->next : first_) = e;
  last_ = e;
  return 1;
}

int TocBuilder::addEntry(int level, const char* title, const char* secondLine, uint32_t flags, const char* link) {
  TocEntry* e = takeEntry();
  if (e) {
    e->level = level;
    // A level entry has no number text of its own, so a kOwnNumber passed in is taken out; place()
    // would otherwise show an empty number.
    e->flags = flags & ~TocEntry::kOwnNumber;
  }
  return append(e, title, secondLine, link);
}

int TocBuilder::addEntry(const char* number, const char* title, const char* secondLine, uint32_t flags,
                         const char* link) {
  TocEntry* e = takeEntry();
  if (e) {
    e->number = number ? number : "";
    e->flags = flags | TocEntry::kOwnNumber;
  }
  return append(e, title, secondLine, link);
}

void TocBuilder::clearEntries() {
  pool_.clear();
  free_.clear();
  first_ = last_ = nullptr;
}

// An entry that is not in the list is ignored. A removed record is emptied and kept for
// takeEntry(), so the caller's pointer may later stand for another entry.
void TocBuilder::removeEntry(TocEntry* entry) {
  TocEntry* previous = nullptr;
  for (TocEntry* e = first_; e; previous = e, e = e->next) {
    if (e != entry) continue;
    (previous ? previous->next : first_) = e->next;
    if (last_ == e) last_ = previous;
    *e = TocEntry();
    free_.push_back(e);
    return;
  }
}

void TocBuilder::resetNumbering() {
  currentLevel_ = 0;
  for (unsigned& c : counters_) c = 0;
}

// Counters 1 and 2 at level 2 give 1.2, or 3-1.2 with kPartNumbers and part 3. At level 0 the text
// is empty apart from the part prefix.
std::string TocBuilder::numberText() const {
  std::string out;
  if (flags_ & kPartNumbers) out = std::to_string(partNumber_) + "-";
  for (int i = 0; i < currentLevel_; ++i) {
    if (i) out += '.';
    out += std::to_string(counters_[i]);
  }
  return out;
}

// Raises the level's counter and clears the deeper ones: after 1.2 a level 1 gives 2, and a level
// 2 then gives 2.1. A skipped level shows as 0, so level 3 straight after 1 gives 1.0.1.
std::string TocBuilder::nextNumber(int level) {
  if (level >= 1 && level <= kMaxLevels) {
    ++counters_[level - 1];
    for (int i = level; i < kMaxLevels; ++i) counters_[i] = 0;
    currentLevel_ = level;
  }
  return numberText();
}

bool TocBuilder::tag(const char* name, SgmlScanner::Attributes attributes) {
  if (scanner_->addTag(output_, name, attributes)) return true;
  setError("%s", scanner_->errorText());
  return false;
}

bool TocBuilder::text(const std::string& value) {
  if (scanner_->appendNewNode(output_, FREETEXT, value.c_str())) return true;
  setError("%s", scanner_->errorText());
  return false;
}

bool TocBuilder::comment(const std::string& value) {
  // The value goes through %s so that a percent sign in it is not read as a format.
  SgmlListNode* c = scanner_->newComment(output_, "%s", value.c_str());
  if (!c) {
    setError("%s", scanner_->errorText());
    return false;
  }
  scanner_->insertNodes(output_, SgmlScanner::kAtEnd, c);
  return true;
}

bool TocBuilder::brokenText(const std::string& value) {
  if (value.size() > kBreakColumn) {
    // Position 54 itself may be the blank, which leaves 54 characters on the first line. The blank
    // is dropped and the rest is not broken again, whatever its length; a text with no blank up to
    // there stays on one line.
    const size_t blank = value.rfind(' ', kBreakColumn);
    if (blank != std::string::npos && blank > 0)
      return text(value.substr(0, blank)) && nl() && text(kIndent + value.substr(blank + 1));
  }
  return text(value);
}

void TocBuilder::headPre() {
  if (!scanner_ || !output_) return;
  if (kind_ == CONTENTS) comment("@contents level=" + std::to_string(maxLevel_));
  nl() && tag("P", {{"class", "HDR"}}) && tag("A", {{"NAME", anchorName_}}) && tag("B") && text(title_) &&
      tag("/B") && tag("/A") && nl() && tag("PRE", {{"class", "TOC"}});
}

void TocBuilder::headTable() {
  if (!scanner_ || !output_) return;
  if (kind_ == CONTENTS) comment("@contents level=" + std::to_string(maxLevel_));
  nl() && tag("p", {{"class", "HDR"}}) && tag("a", {{"name", anchorName_}}) && tag("b") && text(title_) &&
      tag("/b") && tag("/a") && nl() &&
      tag("table", {{"width", "100%"}, {"cellpadding", "0"}, {"class", "TOCTBL"}});
}

bool TocBuilder::place(const TocEntry& e, bool table, unsigned long& running, std::string& number,
                       std::string& link) {
  // The table form links to an entry's own target and numbers chapters of
  // every kind as chapters.
  if (table) link = e.link;
  // Own-number entries are linked by their count: the second one leads to #FIGURE2 in a list of
  // figures, whatever its number text. Those with an explicit link count too.
  if (e.flags & TocEntry::kOwnNumber) {
    number = e.number;
    ++running;
    if (link.empty()) link = "#" + std::string(linkPrefix_) + std::to_string(running);
    return true;
  }
  if (e.level < 1 || e.level > kMaxLevels) return false;  // no number to show
  if (e.level > maxLevel_) {
    nextNumber(e.level);
    // The caller skips an entry that isn't shown, so its restart has to be done here.
    restartAfter(e, running);
    return false;
  }
  number = nextNumber(e.level);
  if (link.empty()) link = "#" + std::string(table ? "CHAPTER" : linkPrefix_) + number;
  return true;
}

// Called once the entry has been numbered, so the flagged entry still belongs to the old count and
// the next one starts at 1.
void TocBuilder::restartAfter(const TocEntry& e, unsigned long& running) {
  if (!(e.flags & TocEntry::kRestart)) return;
  resetNumbering();
  running = 0;
}

int TocBuilder::writePre() {
  if (maxLevel_ < 1) return 1;
  if (!scanner_ || !output_) {
    setError("%s", lookupMessage(365, "toc/2"));
    return 0;
  }
  setError(nullptr);
  headPre();
  resetNumbering();
  unsigned long running = 0;
  bool firstOfLevel1 = true;
  // headPre() returns nothing. The error text was cleared before it, so any text found now means
  // that the head failed.
  bool ok = errorString().empty();
  for (TocEntry* e = first_; ok && e; e = e->next) {
    std::string number, link;
    if (!place(*e, false, running, number, link)) continue;
    const bool level1 = !(e->flags & TocEntry::kOwnNumber) && e->level == 1;
    if (level1 && !firstOfLevel1 && maxLevel_ > 1) ok = nl();
    if (level1) firstOfLevel1 = false;
    const bool bold = (e->flags & TocEntry::kBold) || (level1 && !(flags_ & kPlainFirstLevel));
    // Pads to nine columns: 1.1 gets six blanks. From eight characters on one blank is left, so a
    // longer number pushes the title to the right.
    const size_t gap = number.size() > 7 ? 1 : 9 - number.size();
    ok = ok && tag("A", {{"HREF", link.c_str()}, {"class", "TOCLINK"}}) && text(number) && tag("/A") &&
         text(std::string(gap, ' ')) && (!bold || tag("B")) && brokenText(e->title);
    if (ok && !e->secondLine.empty()) ok = nl() && text(kIndent) && brokenText(e->secondLine);
    ok = ok && (!bold || tag("/B")) && nl();
    restartAfter(*e, running);
  }
  ok = ok && tag("/PRE") && nl() && (kind_ != CONTENTS || comment("@/contents"));
  return ok ? 1 : 0;
}

int TocBuilder::writeTable() {
  if (maxLevel_ < 1) return 1;
  if (!scanner_ || !output_) {
    setError("%s", lookupMessage(366, "toc/3"));
    return 0;
  }
  setError(nullptr);
  headTable();
  resetNumbering();
  unsigned long running = 0;
  bool firstOfLevel1 = true;
  bool rows = false;
  bool ok = errorString().empty();
  for (TocEntry* e = first_; ok && e; e = e->next) {
    std::string number, link;
    if (!place(*e, true, running, number, link)) continue;
    const bool own = e->flags & TocEntry::kOwnNumber;
    const bool level1 = !own && e->level == 1;
    const bool laterLevel1 = level1 && !firstOfLevel1 && maxLevel_ > 1;
    if (level1) firstOfLevel1 = false;
    const bool bold = (e->flags & TocEntry::kBold) || (level1 && !(flags_ & kPlainFirstLevel));
    // A kBold entry gets the break even in the first row. Without kBold a level-1 entry gets it
    // only after the first one, and not when kPlainFirstLevel leaves it plain.
    const bool gapAbove = bold && ((e->flags & TocEntry::kBold) || laterLevel1);
    auto boldOpen = [&] { return (!gapAbove || tag("br")) && (!bold || tag("b")); };
    ok = tag("tr") &&
         tag("td", {{"width", own ? "88" : "59"}, {"align", "left"}, {"valign", "top"}}) && boldOpen() &&
         tag("a", {{"href", link.c_str()}, {"class", "TOCNUMLINK"}}) && text(number) && tag("/a") &&
         (!bold || tag("/b")) && tag("/td") && tag("td") && boldOpen() &&
         tag("a", {{"href", link.c_str()}, {"class", "TOCLINK"}}) && text(e->title) && tag("/a") &&
         (!bold || tag("/b")) && (e->secondLine.empty() || (tag("br") && text(e->secondLine))) && nl() &&
         tag("/td") && tag("/tr") && nl();
    rows = true;
    restartAfter(*e, running);
  }
  // A table without rows is no valid table.
  if (ok && !rows) ok = tag("tr") && tag("td") && tag("/td") && tag("/tr");
  ok = ok && tag("/table") && nl() && (kind_ != CONTENTS || comment("@/contents"));
  return ok ? 1 : 0;
}

// The tag level comes from the current level, not from the number, so nextNumber() has to be
// called first; level 0 gives h1. The heading, title span and a stay open until writeChapterEnd().
int TocBuilder::writeChapterHeading(const char* number, const char* headingClass) {
  if (!scanner_ || !output_) {
    setError("%s", lookupMessage(367, "toc/4"));
    return 0;
  }
  char heading[16];
  std::snprintf(heading, sizeof heading, "h%d", currentLevel_ < 1 ? 1 : currentLevel_);
  bool ok = nl() && (headingClass && *headingClass ? tag(heading, {{"class", headingClass}}) : tag(heading));
  if (ok && number && *number) {
    const std::string name = std::string("CHAPTER") + number;
    ok = tag("span", {{"class", "CHAPNUMBER"}}) &&
         text(std::string(number) + ((flags_ & kBlanksAfterNumber) ? "   " : " &#160; ")) && tag("/span") &&
         tag("span", {{"class", "CHAPTITLE"}}) &&
         tag("a", {{"name", name.c_str()}, {"href", "#TOP"}, {"class", "CHAPLINK"}});
  } else if (ok) {
    // The a is opened even without a name because writeChapterEnd() closes one in either case.
    ok = tag("span", {{"class", "CHAPTITLE"}}) && tag("a");
  }
  return ok ? 1 : 0;
}

// The current level must be the same as at writeChapterHeading(), or the closing tag would not
// match; a nextNumber() or table write in between can change it.
int TocBuilder::writeChapterEnd() {
  if (!scanner_ || !output_) {
    setError("%s", lookupMessage(368, "toc/5"));
    return 0;
  }
  char end[16];
  std::snprintf(end, sizeof end, "/H%d", currentLevel_ < 1 ? 1 : currentLevel_);
  return tag("/A") && tag("/SPAN") && tag(end) && nl() ? 1 : 0;
}

}  // namespace kivo::sgml
