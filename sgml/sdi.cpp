/*
 * Reads an SGML document of one accepted type into plain fields, person lists and a tree of body
 * entries. The calls build on each other: registerInput scans the text into the input_ list and
 * lays tree_ over it, readMetaData fills the fields and finds the body, findBody turns the body
 * into entries, and releaseInput lets the source go. parseFile runs them in that order for a file.
 * The scanner hands out both node lists and has to free them, and the tree points into input_, so
 * it is reset before that list is freed.
 */
#include "sgml/sdi.h"

#include <cerrno>
#include <cstring>

#include "base/doc/docnum.h"
#include "base/util/ascii.h"
#include "base/util/files.h"
#include "base/util/latin1.h"
#include "base/texts/messages.h"

namespace kivo::sgml {

namespace {

// The position of a code here is the value of language and also the index into kContentsTitles, so
// both tables must keep the same order: "DE" is 2 and gives "Inhalt".
const char* const kLanguageCodes[] = {"AE", "DA", "DE", "EN", "ES", "FI", "FR", "IS",
                                      "IT", "NL", "NO", "PB", "PT", "SL", "SV", "JA"};
// One title more than there are codes: index 16 passes the range check in contentsTitle, though
// setLanguage does not produce it.
const char* const kContentsTitles[] = {
    "Contents", "Indhold",      "Inhalt",          "Contents",      "Contenido",
    "Sis&auml;lt&ouml;", "Table des mati&egrave;res", "Efnisyfirlit", "Sommario", "Inhoud",
    "Innhold",  "&Iacute;ndice", "&Iacute;ndice",  "Contenido",     "Inneh&aring;ll",
    "\xCC\xDC\xBC\xA1",  // EUC-JP
    "Contents",
};

// Accepts null, so callers can pass a firstChild unchecked. A true result also guarantees that
// listNode is set, which readRow and readBody rely on.
bool isTag(const SgmlNode* n, const char* name) {
  return n && n->listNode && n->listNode->kind == TAGNAME && n->listNode->text &&
         equalNoCase(n->listNode->text, name);
}

}  // namespace

std::unique_ptr<Sdi> newSdi(uint16_t flags) {
  std::unique_ptr<Sdi> sdi(new Sdi);
  sdi->flags_ = flags;
  sdi->scanner_ = newSgmlScanner(0);
  sdi->toc_ = newTocBuilder(0);
  sdi->tree_ = newSgmlTree(0);
  sdi->entities_ = newEntityTable(0);
  if (!sdi->tree_ || !sdi->entities_) return nullptr;
  // Comes after the helpers are made, because reset calls into tree_, toc_ and entities_.
  sdi->reset();
  return sdi;
}

// The node lists must go back to the scanner while it still exists, and reset does that before the
// members are destroyed.
Sdi::~Sdi() { reset(); }

// Brings the object back to the state without a document. path is left alone on purpose of order:
// openFile sets it before registerInput calls this.
void Sdi::reset() {
  entries = nullptr;
  body = nullptr;
  pool_.clear();
  // The tree's nodes point into input_, so it lets go before the list is freed.
  tree_->reset();
  if (input_) scanner_->freeNodeList(input_);
  if (output_) scanner_->freeNodeList(output_);
  input_ = output_ = nullptr;
  toc_->reset();
  persons_.reset();
  entities_->reset();
  for (std::string* s : {&userInfoId, &docNo, &rev, &dateYear, &dateMonth, &dateDay, &title, &subtitle, &userInfo,
                         &copyright, &disclaimer, &trademarkOwner, &lti, &lid, &lrs})
    s->clear();
  flags_ &= ~1;
  tableOpen_ = headOpen_ = false;
  language = kNoLanguage;
  fileType = -1;
  fileSubtype = 0;
  setError(nullptr);
}

// Frees the source side and keeps the fields, the entries and output_. The persons are bound again
// without an input list, so that they hold no pointer to the freed one. With body cleared,
// findBody fails until a document has been read again.
int Sdi::releaseInput() {
  tree_->reset();
  if (input_) scanner_->freeNodeList(input_);
  input_ = nullptr;
  persons_.bind(scanner_.get(), nullptr, output_, entities_.get(), 0);
  scanner_->releaseInput();
  body = nullptr;
  return 1;
}

int Sdi::openFile(const std::string& file) {
  path = file;
  MappedFile mapped;
  if (!mapped.open(file)) {
    setError(lookupMessage(292, "sdi/4"), std::strerror(errno), file.c_str());
    return 0;
  }
  return registerInput(mapped.data(), mapped.size());
}

// Resets first, so a rejected document also removes the one read before. Null data counts as empty
// text, and fileType stays -1 unless the type is accepted.
int Sdi::registerInput(const char* data, size_t length) {
  reset();
  FileType type = -1;
  FileSubtype subtype = 0;
  if (!detectDocType(std::string_view(data ? data : "", data ? length : 0), &type, &subtype)) {
    setError("%s", lookupMessage(293, "sdi/5"));
    return 0;
  }
  if (type != filetype::kSGML || subtype != 5) {
    setError(lookupMessage(294, "sdi/6"), docTypeName(type, subtype));
    return 0;
  }
  fileType = type;
  fileSubtype = subtype;
  if (!scanner_->registerInput(data, length)) {
    setError(lookupMessage(295, "sdi/7"), scanner_->errorText());
    return 0;
  }
  input_ = scanner_->newNodeList(0);
  if (!input_) {
    setError(lookupMessage(296, "sdi/8"), scanner_->errorText());
    return 0;
  }
  const int scanned = scanner_->scanToList(input_);
  // Taken before the release, so that the message tells of the scan.
  const std::string scanError = scanner_->errorText();
  // The mapping in openFile ends when that method returns, so from here on the node list has to do
  // without the input bytes.
  scanner_->releaseInput();
  if (!scanned) {
    setError(lookupMessage(297, "sdi/9"), scanError.c_str());
    return 0;
  }
  if (!scanner_->optimize(input_)) {
    setError(lookupMessage(298, "sdi/10"), scanner_->errorText());
    return 0;
  }
  output_ = scanner_->newNodeList(0);
  if (!output_) {
    setError(lookupMessage(299, "sdi/11"), scanner_->errorText());
    return 0;
  }
  // Needs output_, which it passes on. setLanguage binds again later, since the contents title
  // depends on the language.
  bindToc();
  persons_.bind(scanner_.get(), input_, output_, entities_.get(), 0);
  if (!tree_->useNodeList(input_, type, subtype) || !tree_->analyseDocType()) {
    setError("%s", tree_->errorText());
    return 0;
  }
  return 1;
}

void Sdi::freeEntry(SdiEntry* entry) {
  // Entries are items of the Sdi's pool and go with its reset; freeing one
  // takes it, its children and its following siblings out of the tree.
  if (!entry) return;
  if (entries == entry) entries = nullptr;
  if (entry->parent) {
    // The pointer to a link treats the first child and later ones alike. With children A, B and C,
    // freeing B clears the link in A, and C goes too.
    SdiEntry** link = &entry->parent->children;
    while (*link && *link != entry) link = &(*link)->next;
    if (*link) *link = nullptr;
  } else {
    for (SdiEntry* e = entries; e; e = e->next)
      if (e->next == entry) e->next = nullptr;
  }
}

// Stops at the first step that fails and leaves its error text. In that case the input is kept
// until the next reset.
int Sdi::parseFile(const std::string& file) {
  return openFile(file) && readMetaData() && findBody() && releaseInput();
}

// Gives an empty string for a null node, so the result of a path search can be passed in
// unchecked. The scanner moves a local cursor, and the node keeps its own pointer.
std::string Sdi::elementText(SgmlNode* node) {
  if (!node || !node->listNode) return "";
  SgmlListNode* cursor = node->listNode;
  return scanner_->elementText(input_, &cursor, node->listNode->text);
}

std::string Sdi::firstText(SgmlNode* node) {
  if (!node || !node->listNode) return "";
  SgmlListNode* cursor = node->listNode;
  return scanner_->collectText(input_, &cursor, nullptr);
}

// Falls back to the unexpanded text when nothing was replaced or when the result does not fit, so
// a plain cell of 2000 characters comes back whole and not cut at the limit.
std::string Sdi::expandedCell(SgmlNode* node) {
  std::string text = elementText(node);
  std::string out;
  return entities_->expand(out, text.c_str(), 1024) > 0 ? out : text;
}

// Case does not matter: "en" becomes "EN" and sets language to 3. A null or unknown code leaves
// the language as it is, but the table of contents is bound again all the same.
void Sdi::setLanguage(const char* code) {
  if (code) {
    std::string upper = std::string(code).substr(0, 7);
    upperCase(upper);
    for (int i = 0; i < 16; ++i)
      if (upper == kLanguageCodes[i]) language = i;
  }
  bindToc();
}

void Sdi::bindToc() { toc_->setKind(TocBuilder::CONTENTS, scanner_.get(), output_, 2, contentsTitle()); }

const char* Sdi::contentsTitle() const {
  // Anything outside 0 to 16 falls back to the English title.
  return language >= 0 && language <= 16 ? kContentsTitles[language] : kContentsTitles[3];
}

// Reads into a list of its own, so that a failed read leaves the caller's list untouched.
void Sdi::readPersonsOf(SgmlNode* metaData, const char* role, PersonList& list) {
  SgmlNode* element = tree_->findPath(metaData, role);
  if (!element || !element->listNode) return;
  SgmlListNode* cursor = element->listNode->next;
  PersonList read;
  if (cursor && persons_.readPersons(&cursor, read)) list = std::move(read);
}

// Fails only without a SEIF root; elements that are absent leave their fields empty.
int Sdi::readMetaData() {
  SgmlNode* seif = tree_->findRootPath("SEIF");
  if (!seif) {
    setError("%s", lookupMessage(300, "sdi/12"));
    return 0;
  }
  SgmlNode* metaData = tree_->findRootPath("SEIF/META-DATA");
  if (SgmlNode* docId = tree_->findPath(metaData, "DOC-ID")) {
    if (SgmlNode* lang = tree_->findPath(docId, "LANGUAGE"); lang && lang->listNode) {
      SgmlListNode* tag = lang->listNode;
      // The attributes of a tag follow it in the list, up to the node marked TAGEND. A tag that
      // carries the mark itself has none, and the mark is tested after the node is read because
      // the last attribute value may bear it.
      for (SgmlListNode* p = (tag->flags & TAGEND) ? nullptr : tag->next; p; p = p->next) {
        if (p->kind == ATTRNAME && p->text && equalNoCase(p->text, "CODE") && p->next && p->next->kind == ATTRVALUE)
          setLanguage(p->next->text);
        if (p->flags & TAGEND) break;
      }
    }
    docNo = elementText(tree_->findPath(docId, "DOC-NO"));
    // The document number is asked only when the CODE attribute gave no known language. A suffix
    // "Uen" loses its "U" and is looked up as "en".
    if (language == kNoLanguage && !docNo.empty()) {
      DocNumberParts parts;
      if (auto pattern = docNumberToFilePattern(docNo, std::nullopt, std::nullopt);
          pattern && parseDocNumber(*pattern, &parts) && !parts.language.empty()) {
        // The suffix is written with its "U" ("Uen").
        std::string code = parts.language;
        if (code.size() > 1 && (code[0] == 'U' || code[0] == 'u')) code.erase(0, 1);
        setLanguage(code.c_str());
      }
    }
    rev = elementText(tree_->findPath(docId, "REV"));
    dateYear = elementText(tree_->findPath(docId, "DATE/Y"));
    dateMonth = elementText(tree_->findPath(docId, "DATE/M"));
    dateDay = elementText(tree_->findPath(docId, "DATE/D"));
  }
  title = elementText(tree_->findPath(metaData, "TITLE"));
  subtitle = elementText(tree_->findPath(metaData, "SUBTITLE"));
  if (SgmlNode* info = tree_->findPath(metaData, "USER-INFO"); info && info->listNode) {
    SgmlListNode* a = info->listNode->next;
    // Looks at the first attribute only, so an id that comes after another attribute is not taken.
    if (!(info->listNode->flags & TAGEND) && a && a->kind == ATTRNAME && a->text && equalNoCase(a->text, "id") &&
        a->next && a->next->kind == ATTRVALUE && a->next->text)
      userInfoId = a->next->text;
    userInfo = elementText(info);
  }
  readPersonsOf(metaData, "DRAFTED-BY", persons_.draftedBy);
  readPersonsOf(metaData, "APPROVED-BY", persons_.approvedBy);
  readPersonsOf(metaData, "CHECKED-BY", persons_.checkedBy);
  readPersonsOf(metaData, "FACTUAL-SUPERVISOR", persons_.factualSupervisor);
  if (SgmlNode* front = tree_->findRootPath("SEIF/FRONT")) {
    copyright = elementText(tree_->findPath(front, "TITLE-PAGE/COPYRIGHT"));
    disclaimer = elementText(tree_->findPath(front, "TITLE-PAGE/DISCLAIMER"));
    if (SgmlNode* list = tree_->findPath(front, "TITLE-PAGE/TRADEMARK-LIST"))
      trademarkOwner = elementText(tree_->findPath(list, "TM-ITEM/OWNER"));
    if (SgmlNode* defs = tree_->findPath(front, "TITLED-BLOCK/DEF-LIST")) {
      for (SgmlNode* item = tree_->findPath(defs, "DL-ITEM"); item; item = tree_->findNextPath(item, "DL-ITEM")) {
        const std::string term = elementText(tree_->findPath(item, "TERM"));
        const std::string value = elementText(tree_->findPath(item, "DEF"));
        // When a term occurs more than once, the last value wins.
        if (equalNoCase(term, "LTI")) lti = value;
        else if (equalNoCase(term, "LID")) lid = value;
        else if (equalNoCase(term, "LRS")) lrs = value;
      }
    }
  }
  // Found here and not in findBody, which therefore needs this method to have run. A missing body
  // is no error yet.
  body = tree_->findRootPath("SEIF/BODY");
  return 1;
}

int Sdi::findBody() {
  if (!body) {
    setError("%s", lookupMessage(301, "sdi/13"));
    return 0;
  }
  // A body without a single usable element counts as a failure, and an error text that is already
  // set is kept.
  entries = readBody(body->firstChild, nullptr);
  if (!entries) {
    if (errorString().empty()) setError("%s", lookupMessage(302, "sdi/14"));
    return 0;
  }
  return 1;
}

// Entries are linked by plain pointers, so pool_ must be a container that leaves its items in
// place when it grows.
SdiEntry* Sdi::newEntry(SdiEntry* parent, int kind, int, const char*) {
  SdiEntry& e = pool_.emplace_back();
  e.parent = parent;
  e.kind = kind;
  return &e;
}

// Takes the first three ENTRY cells of a row and ignores the rest. The first may be split into a
// literal and its text; the other two have their entities expanded.
void Sdi::readRow(SgmlNode* row, SdiEntry* entry) {
  int cell = 0;
  for (SgmlNode* c = row->firstChild; c && cell < 3; c = c->next) {
    if (!isTag(c, "ENTRY")) continue;
    ++cell;
    if (cell == 1) {
      // A LITERAL before the cell's end.
      SgmlListNode* literal = nullptr;
      // This walks the flat list, which does not end with the cell, so it needs stops of its own:
      // "/TABLE" ends the search where no "/ENTRY" comes first.
      for (SgmlListNode* p = c->listNode->next; p; p = p->next) {
        if (p->kind != TAGNAME || !p->text) continue;
        if (equalNoCase(p->text, "/ENTRY") || equalNoCase(p->text, "/TABLE")) break;
        if (equalNoCase(p->text, "LITERAL")) {
          literal = p;
          break;
        }
      }
      if (literal) {
        SgmlListNode* cursor = literal;
        entry->literal = scanner_->elementText(input_, &cursor, literal->text);
        entry->text = firstText(c);
      } else {
        entry->text = elementText(c);
      }
    } else if (cell == 2) {
      entry->text2 = expandedCell(c);
    } else {
      entry->text3 = expandedCell(c);
    }
  }
}

// Turns a row of sibling nodes into a chain of entries in document order and returns its first, or
// null if none applied. Chapters call it again for their children, with themselves as parent;
// elements of other names are passed over together with their contents.
SdiEntry* Sdi::readBody(SgmlNode* node, SdiEntry* parent) {
  SdiEntry* first = nullptr;
  SdiEntry* last = nullptr;
  auto append = [&](int kind, int number, const char* key) {
    SdiEntry* e = newEntry(parent, kind, number, key);
    if (last) last->next = e;
    else first = e;
    last = e;
    return e;
  };
  for (SgmlNode* n = node; n; n = n->next) {
    if (!n->listNode || n->listNode->kind != TAGNAME || !n->listNode->text) continue;
    const char* name = n->listNode->text;
    if (!isAsciiLetter(name[0])) continue;
    // The length is tested first because the view takes three characters without looking for the
    // end of the name. Any name that starts with CHL is a chapter.
    if (std::strlen(name) >= 3 && equalNoCase(std::string_view(name, 3), "CHL")) {
      SdiEntry* e = append(ENTRY_CHAPTER, 303, "sdi/15");
      bool reference = false;
      SgmlListNode* tag = n->listNode;
      for (SgmlListNode* p = (tag->flags & TAGEND) ? nullptr : tag->next; p; p = p->next) {
        if (p->kind == ATTRNAME && p->text && equalNoCase(p->text, "ROLE") && p->next &&
            p->next->kind == ATTRVALUE && p->next->text) {
          e->text2 = p->next->text;
          // A chapter with one of these three roles keeps its role and title but gets no children.
          reference = equalNoCase(e->text2, "FETCH_ONLY") || equalNoCase(e->text2, "FILE_REF") ||
                      equalNoCase(e->text2, "LIB_REF");
        }
        if (p->flags & TAGEND) break;
      }
      if (isTag(n->firstChild, "TITLE")) e->text = firstText(n->firstChild);
      // Chapters nest at most five deep under the element table.
      if (!reference) e->children = readBody(n->firstChild, e);
    } else if (equalNoCase(name, "EXAMPLE")) {
      for (SgmlNode* c = n->firstChild; c; c = c->next) {
        if (!isTag(c, "PREFORM")) continue;
        SdiEntry* e = append(ENTRY_EXAMPLE, 307, "sdi/19");
        for (SgmlListNode* p = c->listNode->next; p; p = p->next)
          if (p->kind == FREETEXT && p->text && *p->text) {
            e->text = p->text;
            break;
          }
        // Further PREFORM elements of the same EXAMPLE are left out.
        break;
      }
    } else if (equalNoCase(name, "P")) {
      append(ENTRY_PARAGRAPH, 306, "sdi/18")->text = firstText(n);
    } else if (equalNoCase(name, "TABLE")) {
      for (SgmlNode* group = n->firstChild; group; group = group->next) {
        if (!isTag(group, "TGROUP")) continue;
        for (SgmlNode* part = group->firstChild; part; part = part->next) {
          const bool head = isTag(part, "THEAD");
          if (!head && !isTag(part, "TBODY")) continue;
          for (SgmlNode* row = part->firstChild; row; row = row->next)
            if (isTag(row, "ROW")) readRow(row, append(head ? ENTRY_HEAD_ROW : ENTRY_BODY_ROW, 304, "sdi/16"));
          // Closes each TBODY, even one without rows. A table with one head row and two body rows
          // gives a head row, two body rows and one end entry.
          if (!head) append(ENTRY_TABLE_END, 305, "sdi/17");
        }
      }
    }
  }
  return first;
}

// Goes depth first, each entry before its children, with level 1 at the top: a chapter holding one
// paragraph is reported at level 1 and the paragraph at level 2. The callback is kept in a member
// for the recursion, so it must not start another walk on the same object.
int Sdi::walkEntries(WalkCallback callback, void* user) {
  if (!callback) {
    setError("%s", lookupMessage(312, "sdi/24"));
    return 0;
  }
  walkCallback_ = std::move(callback);
  walkUser_ = user;
  return walkLevel(entries, 1);
}

int Sdi::walkLevel(SdiEntry* entry, int level) {
  for (SdiEntry* e = entry; e; e = e->next) {
    // A zero from the callback ends the whole walk, as each level passes it up, and walkEntries
    // then returns 0.
    if (!walkCallback_(*this, walkUser_, e, level)) return 0;
    if (e->children && !walkLevel(e->children, level + 1)) return 0;
  }
  return 1;
}

}  // namespace kivo::sgml
