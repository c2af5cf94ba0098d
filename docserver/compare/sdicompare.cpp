/*
 * Finds the documents that are new, changed or gone between two SDI lists and writes them as an
 * HTML table. run loads both lists into trees whose values point at the entries, marks the numbers
 * found in both, pairs the rest of the second list with the first in matchNew, takes the leftovers
 * of the first in listRemoved and prints the collected rows in writePage. The mark in an entry's
 * flags links these steps: later steps skip a marked entry, so their order matters. The entries
 * belong to the two Sdi objects, which must outlive the trees and the printing.
 */
#include "docserver/compare/sdicompare.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/doc/docnum.h"
#include "base/texts/messages.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"
#include "docserver/compare/codpodcompare.h"
#include "docserver/core/kvohtmlformat.h"

namespace kivo {

using sgml::SdiEntry;

namespace {

constexpr uint16_t kMatched = SdiEntry::ENTRY_CALLER_MARK;

// The trees store the entry's address as their value, so a flag set through one tree is seen
// through the others that hold the same entry.
SdiEntry* entryOf(const BTree::Node* node) { return reinterpret_cast<SdiEntry*>(node->value); }
bool isDocument(const SdiEntry* e) { return e->kind == sgml::ENTRY_BODY_ROW; }
bool matched(const SdiEntry* e) { return (e->flags & kMatched) != 0; }

// Number and last token (language or revision) of a listed number.
bool splitLastToken(const std::string& number, std::string& rest, std::string& token) {
  // "A B C" splits into "A B" and "C". A number with no blank, or with its only blank in front, is
  // refused because no rest would remain.
  const size_t blank = number.rfind(' ');
  if (blank == std::string::npos || blank == 0) return false;
  rest = number.substr(0, blank);
  token = number.substr(blank + 1);
  return true;
}

}  // namespace

int classGroup(const std::string& docClass) {
  if (docClass == "15518" || docClass == "19082") return 1;
  // "00000" is the default class of a CompareKey, so entries whose number cannot be parsed are
  // matched by title.
  if (docClass == "15431" || docClass == "19083" || docClass == "15542" || docClass == "19602" ||
      docClass == "00000")
    return 2;
  return 3;
}

char classOrder(const std::string& docClass) {
  static const char* const kOrder[] = {"15431", "19082", "19083", "15518", "15542", "19602"};
  // The position in the list becomes the digit: "15518" has index 3 and gives '4'. Classes not
  // listed share '7' and so come last.
  for (int i = 0; i < 6; ++i)
    if (docClass == kOrder[i]) return static_cast<char>('1' + i);
  return '7';
}

CompareKey makeCompareKey(const SdiEntry& entry) {
  CompareKey key;
  key.title = entry.text.substr(0, 255);
  const std::string& number = entry.text2;
  std::string rest, token;
  // A number that cannot be split or parsed leaves a key with only the title and class "00000";
  // its empty numberPattern and keyText find nothing.
  if (badDocNumber(number) || !splitLastToken(number, rest, token)) return key;
  auto file = docNumberToFilePattern(rest, token, std::string_view(""));
  DocNumberParts parts;
  if (!file || !parseDocNumber(*file, &parts)) return key;
  key.numberPattern = rest + " *";
  key.prefix = parts.prefix;
  key.docClass = parts.docClass.substr(0, 5);
  key.number = parts.body;
  key.suffix = parts.tail;
  key.language = parts.language;
  key.revision = parts.revision;
  // The name is the title up to its first blank or colon, at most 15 characters: class 15518 with
  // "LISTX: show files" gives "15518LISTX". When neither character occurs, find_first_of returns
  // npos and the minimum makes it 15.
  if (classGroup(key.docClass) == 1) {
    const size_t end = key.title.find_first_of(" :");
    key.keyText = key.docClass + key.title.substr(0, std::min<size_t>(end, 15));
  }
  return key;
}

std::unique_ptr<Compare> newCompare(KvoHtmlFormat& formatter) {
  std::unique_ptr<Compare> compare(new (std::nothrow) Compare(formatter));
  if (compare) compare->contents_ = newCodPodCompare();
  if (!compare || !compare->contents_) return nullptr;
  return compare;
}

Compare::~Compare() = default;

CgiHandler* Compare::handler() const { return formatter_.output().handler(); }

void Compare::fail(int number, const char* key, ...) {
  va_list args;
  va_start(args, key);
  char buffer[256];
  // vsnprintf cuts a longer message to 255 characters and still ends it with a zero.
  std::vsnprintf(buffer, sizeof buffer, lookupMessage(number, key), args);
  va_end(args);
  error_ = buffer;
}

std::unique_ptr<sgml::Sdi> Compare::loadSdi(const std::string& file) {
  auto sdi = sgml::newSdi(0);
  if (!sdi) return nullptr;
  if (!sdi->openFile(file)) {
    fail(153, "compare/5", escapeHtml(sdi->errorText()).c_str());
    return nullptr;
  }
  if (!sdi->readMetaData()) {
    fail(154, "compare/6", escapeHtml(sdi->errorText()).c_str());
    return nullptr;
  }
  if (!sdi->findBody()) {
    fail(155, "compare/7", escapeHtml(sdi->errorText()).c_str());
    return nullptr;
  }
  // The input is let go only after the steps that read from it; the entries are walked later from
  // the loaded Sdi.
  sdi->releaseInput();
  return sdi;
}

// The callback returns 1 to go on and 0 to stop the walk, so the separate flag carries the failure
// out. Entries without a number are left out here and therefore never reach the page.
int Compare::collectDocument(sgml::Sdi& sdi, BTree& tree) {
  int failed = 0;
  sdi.walkEntries(
      [&](sgml::Sdi&, void*, SdiEntry* e, int) {
        if (!isDocument(e) || e->text2.empty()) return 1;
        if (!tree.insert(e->text2.c_str(), reinterpret_cast<BTree::Value>(e))) {
          fail(156, "compare/8");
          failed = 1;
          return 0;
        }
        return 1;
      },
      nullptr);
  return failed ? 0 : 1;
}

int Compare::markCommon() {
  return secondByNumber_->walk(nullptr, [&](uintptr_t, BTree::Node* n) {
    // find also serves patterns such as numberPattern, so a hit counts only when both keys are
    // equal. Both sides are marked: matchNew then skips the second list's entry and listRemoved
    // the first's.
    if (BTree::Node* other = firstByNumber_->find(n->key.c_str()); other && other->key == n->key) {
      entryOf(n)->flags |= kMatched;
      entryOf(other)->flags |= kMatched;
    }
    return 1;
  });
}

int Compare::collectKeyed() {
  int failed = 0;
  // Only the first list needs this tree, since matchNew looks up entries of the second in it.
  // Entries already marked go in as well and are passed over during the lookup.
  firstByNumber_->walk(nullptr, [&](uintptr_t, BTree::Node* n) {
    CompareKey key = makeCompareKey(*entryOf(n));
    if (classGroup(key.docClass) != 1 || key.keyText.empty()) return 1;
    if (!firstByKey_->insert(key.keyText.c_str(), n->value)) {
      fail(158, "compare/10");
      failed = 1;
      return 0;
    }
    return 1;
  });
  return failed ? 0 : 1;
}

int Compare::collectTitle(BTree& numbers, BTree& titles) {
  int failed = 0;
  numbers.walk(nullptr, [&](uintptr_t, BTree::Node* n) {
    SdiEntry* e = entryOf(n);
    if (!isDocument(e)) return 1;
    // An empty title becomes a blank in the entry itself, so the tree key and the title that
    // makeCompareKey later reads from the entry agree.
    if (e->text.empty()) e->text = " ";
    if (!titles.insert(e->text.c_str(), n->value)) {
      fail(157, "compare/9");
      failed = 1;
      return 0;
    }
    return 1;
  });
  return failed ? 0 : 1;
}

bool Compare::wanted(const CompareKey& key) const {
  // Class "00000" converts to 0, so entries with an unparsed number drop out as soon as a filter
  // is set.
  return classFilter == 0 || std::atoi(key.docClass.c_str()) == classFilter;
}

std::string Compare::rowKey(char order, const std::string& docClass, char status, int sequence) const {
  char key[32];
  // Order '4', class "15518", status '2' and sequence 7 give "415518  200007": 8 characters of
  // group, the status at index 8, then the sequence. writeRows takes the key apart at these
  // positions. Zero padding makes text order equal number order up to 99999.
  std::snprintf(key, sizeof key, "%c%-7.7s%c%05d", order, docClass.c_str(), status, sequence);
  return key;
}

int Compare::addRow(SdiEntry* entry, const std::string& key, char status) {
  // The tree holds the row's index and not its address, because the vector may move its rows as it
  // grows.
  rows_.push_back({entry, key, status});
  return results_->insert(key.c_str(), rows_.size() - 1) != nullptr;
}

void Compare::noteLanguage(const CompareKey& key) {
  // One such document is enough to set the language of the whole page; otherwise it stays empty
  // and writePage passes null.
  if (equalNoCase(key.language, "Uja")) language_ = "UJA";
}

// Looks for the old counterpart of one document of the second list, in the tree that fits its
// class group. '5' means still searching, '4' the same document, '2' a changed one and '1' no
// counterpart. Returns 0 only on a failure, which ends the walk in run.
int Compare::matchNew(SdiEntry* entry) {
  if (!isDocument(entry) || matched(entry)) return 1;
  CompareKey key = makeCompareKey(*entry);
  if (!wanted(key)) return 1;
  noteLanguage(key);
  const int group = classGroup(key.docClass);
  BTree* tree = group == 1 ? firstByKey_.get() : group == 2 ? firstByTitle_.get() : firstByNumber_.get();
  const std::string& lookup = group == 1 ? key.keyText : group == 2 ? key.title : key.numberPattern;

  char status = '5';
  SdiEntry* candidate = nullptr;
  BTree::Node* node = lookup.empty() ? nullptr : tree->find(lookup.c_str());
  while (node && status == '5') {
    candidate = entryOf(node);
    CompareKey other = makeCompareKey(*candidate);
    // A marked candidate already has its partner. In groups 1 and 2 the class must agree too,
    // because the title tree mixes all classes.
    if (matched(candidate) || (group != 3 && other.docClass != key.docClass)) {
      status = '5';
    } else {
      const bool same = key.prefix == other.prefix && key.number == other.number && key.suffix == other.suffix &&
                        key.language == other.language && key.revision == other.revision;
      // In group 3 equal numbers were marked by markCommon beforehand, so an unmarked hit differs
      // in its last token and counts as changed. In group 1 a new title alone is enough for a
      // change: the key covers only the name at its start.
      if (group == 3) status = '2';
      else if (group == 1) status = same && key.title == other.title ? '4' : '2';
      else status = same ? '4' : '2';
    }
    // A rejected hit may hide another one with a fitting key, so the search resumes at the node's
    // right side and ends when there is none.
    if (status == '5') node = node->right ? tree->find(lookup.c_str(), node->right) : nullptr;
  }
  if (status == '5') status = '1';

  const char order = classOrder(key.docClass);
  if (status == '4') {
    // The mark keeps the old entry from being paired again and from being listed as removed.
    candidate->flags |= kMatched;
    return 1;
  }
  const bool codPod = contents_->isCod(entry->text2) || contents_->isPod(entry->text2);
  if (status == '2') {
    candidate->flags |= kMatched;
    // Both keys carry status '2', although the old row itself gets '6', so the pair stays together
    // with the new side first. With rowCount_ at 6 the keys end in 200007 and 200008.
    const std::string mine = rowKey(order, key.docClass, '2', rowCount_ + 1);
    const std::string theirs = rowKey(order, key.docClass, '2', rowCount_ + 2);
    rowCount_ += 2;
    // In a content compare a pair is listed only if both conditions hold: the entry is a COD or
    // POD document, and the contents differ. A dropped pair leaves a gap in the sequence, which
    // does not disturb the order, and its old side stays marked.
    if (compareContents_) {
      if (!codPod) return 1;
      const int differs = contents_->compareDocuments(*this, candidate->text2, entry->text2, theirs, mine);
      if (differs < 0) {
        error_ = contents_->errorTextOf();
        return 0;
      }
      if (differs == 0) return 1;
    }
    if (!addRow(entry, mine, '2')) return fail(159, "compare/11"), 0;
    if (!addRow(candidate, theirs, '6')) return fail(160, "compare/12"), 0;
    return 1;
  }
  const std::string mine = rowKey(order, key.docClass, '1', ++rowCount_);
  if ((!compareContents_ || codPod) && !addRow(entry, mine, '1')) return fail(161, "compare/13"), 0;
  return 1;
}

// Has to run after matchNew has seen the whole second list, since what is still unmarked then has
// no counterpart. Status '3' sorts these rows behind the new and changed ones of their class.
int Compare::listRemoved(SdiEntry* entry) {
  if (!isDocument(entry) || matched(entry)) return 1;
  CompareKey key = makeCompareKey(*entry);
  if (!wanted(key)) return 1;
  noteLanguage(key);
  const std::string mine = rowKey(classOrder(key.docClass), key.docClass, '3', ++rowCount_);
  const bool codPod = contents_->isCod(entry->text2) || contents_->isPod(entry->text2);
  if ((!compareContents_ || codPod) && !addRow(entry, mine, '3')) return fail(162, "compare/14"), 0;
  return 1;
}

int Compare::run(const std::string& firstFile, const std::string& secondFile, const std::string& firstLibrary,
                 const std::string& secondLibrary, const std::string& firstTitle, const std::string& secondTitle,
                 const std::string&, int compareContents) {
  firstLibrary_ = firstLibrary;
  secondLibrary_ = secondLibrary;
  firstTitle_ = firstTitle;
  secondTitle_ = secondTitle;
  compareContents_ = compareContents;
  rows_.clear();
  language_.clear();

  if (!(sdiFirst_ = loadSdi(firstFile))) return 2;
  if (!(sdiSecond_ = loadSdi(secondFile))) return 4;

  firstByNumber_ = std::make_unique<BTree>(BTree::kKeepFirst);
  if (!collectDocument(*sdiFirst_, *firstByNumber_)) return 6;
  secondByNumber_ = std::make_unique<BTree>(BTree::kKeepFirst);
  if (!collectDocument(*sdiSecond_, *secondByNumber_)) return 8;
  if (!markCommon()) return fail(170, "compare/22"), 9;

  firstByKey_ = std::make_unique<BTree>(0);
  if (!collectKeyed()) return 11;
  firstByTitle_ = std::make_unique<BTree>(0);
  if (!collectTitle(*firstByNumber_, *firstByTitle_)) return 13;
  secondByTitle_ = std::make_unique<BTree>(0);
  if (!collectTitle(*secondByNumber_, *secondByTitle_)) return 15;
  // The title tree now reaches the same entries, so the number tree of the second list has done
  // its work.
  secondByNumber_.reset();

  results_ = std::make_unique<BTree>(0);
  rowCount_ = 0;
  int failed = 0;
  // Sequence numbers are handed out during this walk, so rows of one class and status keep the
  // order of the title tree.
  secondByTitle_->walk(nullptr, [&](uintptr_t, BTree::Node* n) {
    if (matchNew(entryOf(n))) return 1;
    failed = 1;
    return 0;
  });
  if (failed) return 17;
  // These trees served the lookups of matchNew; firstByTitle_ stays because the next walk needs
  // it.
  firstByKey_.reset();
  firstByNumber_.reset();
  secondByTitle_.reset();

  firstByTitle_->walk(nullptr, [&](uintptr_t, BTree::Node* n) {
    if (listRemoved(entryOf(n))) return 1;
    failed = 1;
    return 0;
  });
  if (failed) return 18;
  firstByTitle_.reset();

  // The rows point into both Sdi objects, so these are released only after the page is written.
  if (!writePage()) return 19;
  results_.reset();
  sdiFirst_.reset();
  sdiSecond_.reset();
  return 0;
}

int Compare::writePage() {
  KvoOutput& out = formatter_.output();
  size_t size = formatter_.estimatePageSize(rows_.size());
  // Stored differences are printed between the rows, so their size is added to the estimate before
  // the output begins.
  if (compareContents_) size += contents_->differenceSize();
  if (out.begin(size) != 0) return fail(149, "compare/1"), 0;
  formatter_.pageHead("Compare Results", language_.empty() ? nullptr : language_.c_str());
  formatter_.boxHead("Compare Results");
  formatter_.compareHeader(firstTitle_.c_str(), secondTitle_.c_str());
  if (!rows_.empty()) formatter_.compareLegend();
  formatter_.titleIdentityHeader();
  if (rows_.empty()) {
    formatter_.titleRow("No differences found !", 1);
  } else {
    lastGroup_.clear();
    lastStatus_ = 0;
    anyGroup_ = false;
    int failed = 0;
    results_->walk(nullptr, [&](uintptr_t, BTree::Node* n) {
      if (writeRows(rows_[n->value])) return 1;
      failed = 1;
      return 0;
    });
    if (failed) return 0;
    formatter_.tableEnd();
  }
  out.puts("<tr><td colspan=\"2\">\n");
  formatter_.rule();
  return out.puts("</td></tr>\n</table></body></html>\n");
}

int Compare::writeRows(const Row& row) {
  std::string display = " ", rest, token;
  if (splitLastToken(row.entry->text2, rest, token))
    if (auto file = docNumberToFilePattern(rest, token, std::string_view(""))) display = *file;

  // The first 8 characters, order digit and padded class, name the group; a change starts a new
  // heading, named after the kind of the group's first document.
  const std::string group = row.key.substr(0, 8);
  const char status = row.key[8];
  if (group != lastGroup_) {
    const char* name = docKindName(docNumberKind(display));
    if (std::strcmp(name, "ZUnknown") == 0) name = "Other Documents";
    formatter_.countLine(name, "", anyGroup_ ? 1 : 0);
    anyGroup_ = true;
    firstRow_ = true;
    // '0' has the code 48, which is even, so the first row of each group gets shade 0, the next 1,
    // and so on.
    parity_ = '0';
  } else if (status != lastStatus_ || row.status == '2') {
    // A gap separates different statuses and precedes each new side of a pair. The old side has
    // row status '6' but key status '2', so it follows its partner without a gap.
    formatter_.output().puts("<tr><td height=\"11\" colspan=\"2\"></td></tr>\n");
  }
  lastGroup_ = group;
  lastStatus_ = status;

  // New documents and new sides of a pair link into the second library, old sides and removed
  // documents into the first.
  const std::string& library = row.status == '1' || row.status == '2' ? secondLibrary_ : firstLibrary_;
  const char code[2] = {row.status, 0};
  formatter_.compareRow(library.c_str(), display.c_str(), 1, firstRow_ ? 1 : 0, row.entry->text.c_str(),
                        row.entry->literal.c_str(), nullptr, 0, parity_ % 2, code);
  ++parity_;
  if (compareContents_)
    if (const std::string* difference = contents_->storedDifference(row.key))
      formatter_.noteRow(*difference);
  return 1;
}

}  // namespace kivo
