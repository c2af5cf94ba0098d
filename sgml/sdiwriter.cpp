// Writing an SDI document list: the Sdi's meta-data, persons and entries
// built as lower-case SEIF markup in its output list, then printed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/doc/docnum.h"
#include "base/util/latin1.h"
#include "base/texts/messages.h"
#include "sgml/sdi.h"

namespace kivo::sgml {

namespace {

// Indexed directly by the language number, so the order is fixed: 0 gives "ae", 3 gives "en", 16
// gives "x". writeSeif lets only 0 to 16 through, and that bound must follow the length of this
// table.
const char* const kLowerCodes[] = {"ae", "da", "de", "en", "es", "fi", "fr", "is", "it",
                                   "nl", "no", "pb", "pt", "sl", "sv", "ja", "x"};

// Stored texts are character data of the document: '<' and an '&' that
// starts no reference are escaped, so any title reads back the same.
std::string escaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // Running this over text that is already escaped changes nothing: the "&lt;" it produces is
  // itself a reference and passes through.
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '<') {
      out += "&lt;";
    } else if (c == '&') {
      // A reference is '&', an optional '#', 1 to 32 letters or digits and a ';'. "R&D" has no ';'
      // and becomes "R&amp;D", while "&eacute;" and "&#38;" stay as they are.
      size_t j = i + 1;
      if (j < s.size() && s[j] == '#') ++j;
      const size_t start = j;
      while (j < s.size() && j - start < 32 && std::isalnum(static_cast<unsigned char>(s[j]))) ++j;
      out += (j > start && j < s.size() && s[j] == ';') ? "&" : "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Like text() and element(), returns false when the scanner could not append, so the && chains
// below stop at the first failure. Nodes appended before it stay in output_, which must exist by
// now.
bool Sdi::tag(const char* name, SgmlScanner::Attributes attributes) {
  return scanner_->addTag(output_, name, attributes) != nullptr;
}

bool Sdi::text(const std::string& value) {
  return scanner_->appendNewNode(output_, FREETEXT, escaped(value).c_str()) != nullptr;
}

// An empty value gives a start and an end tag with no text node between them.
bool Sdi::element(const char* name, const std::string& value) {
  return tag(name) && (value.empty() || text(value)) && tag((std::string("/") + name).c_str());
}

// The entry is built in pool_, a deque, whose growth at the end leaves earlier elements in place.
// The returned pointer and the links between entries therefore stay good as more entries are
// added.
SdiEntry* Sdi::addEntry(SdiEntry* parent, int kind, const char* text1, const char* second, const char* third,
                        const char* literal) {
  SdiEntry& e = pool_.emplace_back();
  e.parent = parent;
  e.kind = kind;
  e.text = text1 ? text1 : "";
  if (literal) e.literal = literal;
  // The third cell counts only for a row that also has a second one. For kinds other than chapters
  // and rows both are dropped.
  if (second) {
    if (kind == ENTRY_CHAPTER) {
      e.text2 = second;
    } else if (kind == ENTRY_BODY_ROW || kind == ENTRY_HEAD_ROW) {
      std::string out;
      // The second cell is stored with its entities expanded; when expand gives no positive result
      // the text is kept as passed.
      e.text2 = entities_->expand(out, second, 1024) > 0 ? out : second;
      if (third) {
        e.text3 = third;
        e.flags |= SdiEntry::ENTRY_HAS_THIRD;
      }
    }
  }
  // Following the address of the link treats an empty list and a filled one alike: the new entry
  // becomes the first child or the last sibling, so output order is the order of the calls.
  SdiEntry** link = parent ? &parent->children : &entries;
  while (*link) link = &(*link)->next;
  *link = &e;
  return &e;
}

// Null arguments keep what is already stored, except date, where null means today in local time.
// The result is 1 even when a person line could not be parsed.
int Sdi::setMetaData(int lang, const char* docNumber, const char* revision, const char* docTitle,
                     const char* draftedBy, const char* checkedBy, const char* approvedBy, const char* date) {
  language = lang;
  if (docNumber) docNo = docNumber;
  // Without an explicit language the document number is asked, including one stored by an earlier
  // call. A leading U of the language part is skipped, so "UEN" is passed on as "EN"; a part of
  // one character is ignored.
  if (language == kNoLanguage && !docNo.empty()) {
    DocNumberParts parts;
    if (auto pattern = docNumberToFilePattern(docNo, std::nullopt, std::nullopt);
        pattern && parseDocNumber(*pattern, &parts) && parts.language.size() > 1)
      setLanguage(parts.language.c_str() + (parts.language[0] == 'U' || parts.language[0] == 'u' ? 1 : 0));
  }
  if (revision) rev = revision;
  if (docTitle) title = docTitle;
  if (date) {
    std::string d = std::string(date).substr(0, 63);
    // Split at the first two hyphens, with no check for digits: "y-m" leaves the day empty, "y"
    // leaves month and day empty, and in "y-m-d-x" the day becomes "d-x".
    size_t a = d.find('-'), b = a == std::string::npos ? a : d.find('-', a + 1);
    dateYear = d.substr(0, a);
    dateMonth = a == std::string::npos ? "" : d.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    dateDay = b == std::string::npos ? "" : d.substr(b + 1);
  } else {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[16];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions: 100 becomes "2000" and
    // month 0 becomes "01".
    std::snprintf(buffer, sizeof buffer, "%04u", static_cast<unsigned>(local.tm_year + 1900));
    dateYear = buffer;
    std::snprintf(buffer, sizeof buffer, "%02u", static_cast<unsigned>(local.tm_mon + 1));
    dateMonth = buffer;
    std::snprintf(buffer, sizeof buffer, "%02u", static_cast<unsigned>(local.tm_mday));
    dateDay = buffer;
  }
  const struct {
    const char* line;
    PersonList* list;
  } roles[] = {{draftedBy, &persons_.draftedBy}, {checkedBy, &persons_.checkedBy}, {approvedBy, &persons_.approvedBy}};
  for (const auto& r : roles) {
    if (!r.line) continue;
    PersonEntry p;
    // A line that does not parse is skipped without an error. Parsed persons go to the end of
    // their list, while writeSeif writes the front one.
    if (persons_.parsePersonLine(p, r.line)) r.list->push_back(std::move(p));
  }
  return 1;
}

// Writes everything from the document type declaration to the start tag of body, and leaves seif
// and body open for writeDocument to close after the entries.
int Sdi::writeSeif() {
  // The list is made on first use and not emptied here, so a second call appends behind the first
  // document.
  if (!output_ && !(output_ = scanner_->newNodeList(0))) {
    setError("%s", scanner_->errorText());
    return 0;
  }
  // The output list is handed to persons_ here, so this must come after output_ is made and before
  // the first writePerson.
  persons_.bind(scanner_.get(), nullptr, output_, entities_.get(), 0);
  SgmlScanner& s = *scanner_;
  bool ok = s.appendNewNode(output_, TAGNAME, "!DOCTYPE") && s.appendNewNode(output_, DECLNAME, "SEIF") &&
            s.appendNewNode(output_, DECLTYPENAME, "PUBLIC");
  SgmlListNode* id = ok ? s.appendNewNode(output_, DECLIDNAME, "-//QUILLMET//DTD SEIF 1/JQX 514 07 R1//EN") : nullptr;
  // A public identifier stands in quotes. The flag is set at once because making further nodes may
  // grow the list and move this one; afterwards id serves only as a success test.
  if (id) id->flags |= QUOTED;
  // The internal subset: its bracket nodes carry the depth.
  SgmlListNode* open = id ? s.newNode(output_, TAGATTRSCANNAME, nullptr) : nullptr;
  if (open) {
    // Depth and flags are set before the node goes into the list, since the change from depth 0 to
    // 1 is what stands for the opening bracket.
    open->depth = 1;
    open->flags = DEPTHCHANGE;
    s.insertNodes(output_, SgmlScanner::kAtEnd, open);
  }
  SgmlListNode* comment = open && nl() ? s.newComment(output_, "%s", "Document generated by NUVIK SDI module") : nullptr;
  if (comment) s.insertNodes(output_, SgmlScanner::kAtEnd, comment);
  SgmlListNode* close = comment && nl() ? s.newNode(output_, TAGATTRSCANNAME, nullptr) : nullptr;
  if (close) {
    // Back at depth 0 the subset is closed, and TAGEND ends the whole declaration. Without it the
    // seif tag would still be inside the declaration.
    close->depth = 0;
    close->flags = DEPTHCHANGE | TAGEND;
    s.insertNodes(output_, SgmlScanner::kAtEnd, close);
  }
  ok = close && nl();
  ok = ok && tag("seif", {{"toc-level", "toc2"}, {"table-caption", "tc-no"}}) && nl() && tag("meta-data") && nl() &&
       tag("confidentiality", {{"class", "open"}}) && nl();
  ok = ok && tag("doc-name") && nl() && text("DOCUMENT LIST") && tag("/doc-name") && nl();
  ok = ok && tag("doc-id") && tag("doc-no", {{"type", "registration"}}) && (docNo.empty() || text(docNo)) &&
       tag("/doc-no") && nl();
  // A language outside the table, such as kNoLanguage (255), gives a language tag without a code.
  ok = ok && (language >= 0 && language <= 16 ? tag("language", {{"code", kLowerCodes[language]}}) : tag("language")) &&
       nl();
  ok = ok && element("rev", rev) && nl() && tag("date") && element("y", dateYear) && element("m", dateMonth) &&
       element("d", dateDay) && tag("/date") && tag("/doc-id") && nl();
  ok = ok && tag("company-id") && nl() && tag("business-unit") && nl() && tag("/business-unit") && nl() &&
       tag("company-name") && nl() && tag("/company-name") && nl() &&
       tag("company-symbol", {{"logotype", "quillmet"}}) && tag("/company-id") && nl();
  ok = ok && tag("part-of") && tag("/part-of") && nl() && element("title", title) && nl();
  if (!subtitle.empty()) ok = ok && element("subtitle", subtitle) && nl();
  ok = ok && tag("user-info", {{"id", "v2.2"}}) && (userInfo.empty() || text(userInfo)) && tag("/user-info") && nl();
  const PersonEntry empty;
  // An empty list still gives the role's element, filled from an empty PersonEntry, so all four
  // roles appear in the document.
  auto role = [&](const char* name, const PersonList& list, SgmlScanner::Attributes attributes) {
    return tag(name, attributes) && persons_.writePerson(list.empty() ? empty : list.front()) &&
           tag((std::string("/") + name).c_str()) && nl();
  };
  // A first approver marked as parenthesised is written with approved set to "no".
  const bool notApproved = !persons_.approvedBy.empty() &&
                           (persons_.approvedBy.front().flags & PersonEntry::kParenthesised);
  ok = ok && role("drafted-by", persons_.draftedBy, {}) &&
       (notApproved ? role("approved-by", persons_.approvedBy, {{"approved", "no"}})
                    : role("approved-by", persons_.approvedBy, {})) &&
       role("checked-by", persons_.checkedBy, {}) && role("factual-supervisor", persons_.factualSupervisor, {});
  ok = ok && tag("/meta-data") && nl() && tag("front") && nl();
  // One of the three texts is enough for the whole title page; the blocks of the others are then
  // written with empty elements.
  if (ok && (!copyright.empty() || !disclaimer.empty() || !trademarkOwner.empty())) {
    ok = tag("title-page") && nl() && tag("copyright") && element("p", copyright) && tag("/copyright") && nl() &&
         tag("disclaimer") && element("p", disclaimer) && tag("/disclaimer") && nl() && tag("trademark-list") &&
         tag("tm-item") && element("trademark", trademarkOwner.empty() ? "" : "Quillmet") && nl() &&
         element("owner", trademarkOwner) && tag("/tm-item") && tag("/trademark-list") && nl() &&
         tag("/title-page") && nl();
  }
  // The block is left out when no parameter is set, so the definition list has at least one item
  // whenever it is written.
  if (ok && (!lti.empty() || !lid.empty() || !lrs.empty())) {
    ok = tag("titled-block") && nl() && element("title", "Library Parameters") && nl() &&
         tag("def-list", {{"role", "PARAM"}});
    const std::pair<const char*, const std::string*> parameters[] = {{"lti", &lti}, {"lid", &lid}, {"lrs", &lrs}};
    for (const auto& [term, value] : parameters) {
      if (value->empty()) continue;
      ok = ok && tag("dl-item") && element("term", term) && tag("def") && element("p", *value) && tag("/def") &&
           tag("/dl-item") && nl();
    }
    ok = ok && tag("/def-list") && tag("/titled-block") && nl();
  }
  ok = ok && tag("/front") && nl() && tag("body") && nl();
  if (!ok) {
    // An error already recorded here is kept; otherwise the text of persons_ goes before that of
    // the scanner.
    if (errorString().empty()) setError("%s", *persons_.errorText() ? persons_.errorText() : scanner_->errorText());
    return 0;
  }
  return 1;
}

int Sdi::writeDocument() {
  // An earlier run that failed inside a table may have left these set, and the first row would
  // then be written without its table start.
  tableOpen_ = headOpen_ = false;
  return writeSeif() && writeEntries(entries, 1) && tag("/body") && nl() && tag("/seif") && nl();
}

// The column count is needed before the tgroup tag, so the rows ahead are searched first. The
// search runs to the end of the sibling chain, past any ENTRY_TABLE_END, and only body rows count.
int Sdi::beginTable(SdiEntry* first) {
  flags_ &= ~1;
  for (SdiEntry* e = first; e; e = e->next)
    if (e->kind == ENTRY_BODY_ROW && (e->flags & SdiEntry::ENTRY_HAS_THIRD)) flags_ |= 1;
  const bool three = flags_ & 1;
  bool ok = tag("table", {{"l-r", "half-indent"}}) && nl() && tag("caption") && tag("/caption") && nl();
  // The number of colspec tags must match cols. The widths are shares of 100: 40, 40 and 20, or 60
  // and 40.
  if (three) {
    ok = ok && tag("tgroup", {{"cols", "3"}}) && nl() && tag("colspec", {{"colwidth", "40*"}}) && nl() &&
         tag("colspec", {{"colwidth", "40*"}}) && nl() && tag("colspec", {{"colwidth", "20*"}});
  } else {
    ok = ok && tag("tgroup", {{"cols", "2"}}) && nl() && tag("colspec", {{"colwidth", "60*"}}) && nl() &&
         tag("colspec", {{"colwidth", "40*"}});
  }
  headOpen_ = first && first->kind == ENTRY_HEAD_ROW;
  tableOpen_ = true;
  return ok && nl() && tag(headOpen_ ? "thead" : "tbody") && nl();
}

// headOpen is a copy, so clearing the members first does not change which end tag is written. A
// table with head rows only ends in thead.
int Sdi::endTable(bool headOpen) {
  tableOpen_ = headOpen_ = false;
  return tag(headOpen ? "/thead" : "/tbody") && nl() && tag("/tgroup") && nl() && tag("/table") && nl();
}

int Sdi::switchToBody() {
  headOpen_ = false;
  return tag("/thead") && nl() && tag("tbody") && nl();
}

// Needs a table opened by beginTable, which sets the column bit in flags_ that is tested below.
int Sdi::writeTableRow(SdiEntry* entry) {
  if (!entry || (entry->kind != ENTRY_BODY_ROW && entry->kind != ENTRY_HEAD_ROW)) {
    setError("%s", lookupMessage(314, "sdi/26"));
    return 0;
  }
  bool ok = tag("row") && nl() && tag("entry") && (entry->text.empty() || text(entry->text));
  if (ok && !entry->literal.empty()) ok = nl() && element("literal", entry->literal) && nl();
  ok = ok && tag("/entry") && nl() && element("entry", entry->text2) && nl();
  // With three columns each row gets a third cell, empty if it has none, so the rows match the
  // declared columns.
  if (ok && (flags_ & 1)) ok = element("entry", entry->text3) && nl();
  return ok && tag("/row") && nl();
}

int Sdi::writeEntries(SdiEntry* first, int level) {
  // Kept per level: a chapter stays open while its children and the siblings after it are written,
  // and ends at the next chapter or the end of the chain. The table state is in members instead,
  // shared by all levels.
  bool chapterWritten = false;
  const std::string chl = "chl" + std::to_string(level);
  auto closeTable = [&] { return !tableOpen_ || endTable(headOpen_); };
  for (SdiEntry* e = first; e; e = e->next) {
    bool ok = true;
    switch (e->kind) {
      case ENTRY_CHAPTER:
        // An open table lies inside the previous chapter and must end before that chapter does.
        ok = closeTable() && (!chapterWritten || (tag(("/" + chl).c_str()) && nl()));
        ok = ok && (e->text2.empty() ? tag(chl.c_str()) : tag(chl.c_str(), {{"role", e->text2.c_str()}})) &&
             element("title", e->text) && nl();
        chapterWritten = true;
        break;
      case ENTRY_BODY_ROW:
        // Rows open their table on demand, and the first body row after head rows moves it from
        // thead to tbody.
        if (!tableOpen_) ok = beginTable(e);
        else if (headOpen_) ok = switchToBody();
        ok = ok && writeTableRow(e);
        break;
      case ENTRY_HEAD_ROW:
        if (!tableOpen_) ok = beginTable(e);
        ok = ok && writeTableRow(e);
        break;
      case ENTRY_PARAGRAPH:
        ok = closeTable() && element("p", e->text) && nl();
        break;
      case ENTRY_EXAMPLE:
        // An example element, so the entry reads back as an example.
        ok = closeTable() && tag("example") && nl() && element("preform", e->text) && nl() && tag("/example") &&
             nl();
        break;
      // Splits neighbouring rows into two tables; without such an entry they would run on in one.
      case ENTRY_TABLE_END:
        ok = closeTable();
        break;
      default:
        break;
    }
    // Children are written also for kinds that write nothing themselves. A table still open is
    // closed at the end of the nested call.
    if (!ok || (e->children && !writeEntries(e->children, level + 1))) {
      if (errorString().empty()) setError("%s", scanner_->errorText());
      return 0;
    }
  }
  return closeTable() && (!chapterWritten || (tag(("/" + chl).c_str()) && nl()));
}

int Sdi::writeOutput(const std::string& target) {
  if (!output_) {
    setError("%s", lookupMessage(308, "sdi/20"));
    return 0;
  }
  if (target == "-") return scanner_->writeNodeList(output_, stdout);
  // Written beside the target and renamed onto it, so a reader never sees
  // half a list and no fixed name can be raced.
  const size_t slash = target.rfind('/');
  // The same directory keeps both names on one file system, which rename needs. For "lists/a" the
  // template is "lists/sdiwrite.XXXXXX", and mkstemp puts the real name into the string.
  std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "sdiwrite.XXXXXX";
  const int fd = mkstemp(temp.data());
  std::FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!file) {
    // The error text is taken before close and remove, which may change errno.
    setError(lookupMessage(309, "sdi/21"), std::strerror(errno), temp.c_str());
    if (fd >= 0) {
      ::close(fd);
      std::remove(temp.c_str());
    }
    return 0;
  }
  // mkstemp makes the file readable by its owner only, and rename keeps that mode.
  fchmod(fd, 0644);
  scanner_->writeNodeList(output_, file);
  const bool written = !std::ferror(file);
  // Buffered data may fail only when flushed by fclose, so both results count. fclose stands first
  // so that the file is closed in either case.
  if (std::fclose(file) != 0 || !written) {
    setError(lookupMessage(311, "sdi/23"), std::strerror(errno));
    std::remove(temp.c_str());
    return 0;
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    setError(lookupMessage(310, "sdi/22"), std::strerror(errno), temp.c_str());
    std::remove(temp.c_str());
    return 0;
  }
  return 1;
}

}  // namespace kivo::sgml
