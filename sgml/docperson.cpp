/*
 * Moves people between SGML and PersonEntry records. readPersons walks the input node list from a
 * cursor and fills a list, the two parse methods build one entry from typed text, formatPerson
 * renders an entry as text, and writePerson appends it as tags to the output list. bind must come
 * before reading, writing and parsePersonFields, which refuse to run without the pointers they
 * need; parsePersonLine and formatPerson work unbound. Failures return 0, and those of the
 * reading, writing and field-parsing methods also leave a message through setError.
 */
#include "sgml/docperson.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/texts/messages.h"
#include "base/util/text.h"

namespace kivo::sgml {

namespace {

// A null text matches nothing, so callers may pass a node's text unchecked.
bool named(const char* text, const char* name) { return text && equalNoCase(text, name); }

std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  return s;
}

}  // namespace

// Empties the lists and the error but keeps the pointers given to bind, so the object can go on to
// another read.
void DocPerson::reset() {
  for (PersonList* list : {&draftedBy, &checkedBy, &factualSupervisor, &approvedBy}) list->clear();
  for (auto& list : further) list.clear();
  setError(nullptr);
}

// Keeps bare pointers and checks nothing here; the objects must outlive the calls that use them.
// Null is accepted and noticed later by the method that needs the pointer.
int DocPerson::bind(SgmlScanner* scanner, SgmlNodeList* input, SgmlNodeList* output, EntityTable* entities,
                    int mode) {
  scanner_ = scanner;
  input_ = input;
  output_ = output;
  entities_ = entities;
  mode_ = mode;
  return 1;
}

// Falls back to the unexpanded text when there is no entity table or expand does not report a
// positive result, so a text is not lost to a failed expansion.
std::string DocPerson::expanded(const std::string& text, size_t size) {
  if (!entities_ || text.empty()) return text;
  std::string out;
  return entities_->expand(out, text.c_str(), size) > 0 ? out : text;
}

// The element's text from its start tag up to its own end tag, with its
// entity references expanded.
std::string DocPerson::elementText(SgmlListNode* node) {
  // The scanner advances this copy, not the caller's node. readPersons therefore still steps over
  // the element's text and end tag itself.
  SgmlListNode* cursor = node;
  return expanded(scanner_->elementText(input_, &cursor, node->text), 3071);
}

// Collects into a local list and hands it over only on success, so out keeps its old content when
// 0 is returned.
int DocPerson::readPersons(SgmlCursor cursor, PersonList& out) {
  if (!scanner_ || !output_) {
    setError("%s", lookupMessage(190, "docperson/2"));
    return 0;
  }
  if (!cursor || !*cursor) {
    setError("%s", lookupMessage(193, "docperson/5"));
    return 0;
  }
  PersonList list;
  bool inside = false;
  for (SgmlListNode* n = *cursor; n; n = n->next) {
    // Only element tags matter here; free text, declarations and processing instructions are
    // passed over.
    if (n->kind != TAGNAME || !n->text || n->text[0] == '!' || n->text[0] == '?') continue;
    const bool end = n->text[0] == '/';
    const char* name = end ? n->text + 1 : n->text;
    if (!inside) {
      if (!end && named(name, "PERSON")) {
        list.emplace_back();
        inside = true;
        continue;
      }
      // A foreign tag before the first person is an error, but after at least one person it is the
      // normal end, such as the end tag of the surrounding element.
      if (list.empty()) {
        setError("%s", lookupMessage(191, "docperson/3"));
        return 0;
      }
      *cursor = n;
      out = std::move(list);
      return 1;
    }
    // Fetched anew for each node, because emplace_back may move the entries and leave an older
    // reference dangling.
    PersonEntry& p = list.back();
    if (end) {
      if (named(name, "PERSON")) inside = false;
      continue;
    }
    if (named(name, "NAME")) {
      p.name = elementText(n);
    } else if (named(name, "SIGNATURE")) {
      p.signature = elementText(n);
    } else if (named(name, "INITIALS")) {
      p.initials = elementText(n);
    } else if (named(name, "LOCATION") || named(name, "COMPANY") || named(name, "DEPARTMENT")) {
      (named(name, "LOCATION") ? p.location : named(name, "COMPANY") ? p.company : p.department) = elementText(n);
      p.addressKind = PersonEntry::OFFICE;
    } else if (named(name, "EXT-ADDR")) {
      // The first node that is not blank text decides the form: a "line" tag means separate lines,
      // anything else one running text.
      SgmlListNode* first = n->next;
      // Line breaks between the tags do not count.
      while (first && first->kind == FREETEXT && flattenText(first->text ? first->text : "", 2).empty())
        first = first->next;
      if (first && first->kind == TAGNAME && named(first->text, "line")) {
        p.addressKind = PersonEntry::EXTERNAL_LINES;
        SgmlListNode* m = first;
        SgmlListNode* last = n;
        // last trails one node behind m, so the walk can stop just before the tag that ended it.
        for (; m; last = m, m = m->next) {
          if (m->kind != TAGNAME || !m->text) continue;
          if (m->text[0] == '/') {
            if (named(m->text + 1, "line")) continue;
            break;
          }
          // Only text directly after the tag counts; an empty line element adds no entry.
          if (named(m->text, "line") && m->next && m->next->kind == FREETEXT && m->next->text)
            p.lines.push_back(expanded(m->next->text, 3071));
        }
        // The outer loop steps on from here and so meets the closing tag itself, where it is
        // skipped like other end tags.
        n = last;
      } else {
        p.addressKind = PersonEntry::EXTERNAL_TEXT;
        p.location = elementText(n);
      }
    } else if (named(name, "PHONE") || named(name, "line")) {
      // Its children come as they are.
    } else if (named(name, "ECN-CODE")) {
      p.phone = elementText(n);
      p.phoneKind = PersonEntry::ECN;
    } else if (named(name, "EXTENSION")) {
      p.extension = elementText(n);
      // An extension alone is enough to make the phone an ECN one, so formatPerson prints it even
      // without a code.
      p.phoneKind = PersonEntry::ECN;
    } else if (named(name, "PUBLIC-NO")) {
      p.phone = elementText(n);
      p.phoneKind = PersonEntry::PUBLIC_NUMBER;
    } else if (named(name, "PERSON")) {
      // A new start tag while a person is still open begins the next entry, so a left-out end tag
      // does not merge two people.
      list.emplace_back();
    } else {
      *cursor = n;
      // An unknown start tag also ends the list; the person still open is kept with what was read
      // so far.
      out = std::move(list);
      return 1;
    }
  }
  *cursor = nullptr;
  if (list.empty()) {
    setError("%s", lookupMessage(193, "docperson/5"));
    return 0;
  }
  out = std::move(list);
  return 1;
}

// Takes an optional address word with slashes, then the person. "AB/CDE/X JKL Jo Berg" gives
// company AB, department CDE/X, signature JKL and name Jo Berg.
int DocPerson::parsePersonLine(PersonEntry& out, const char* text) {
  out = PersonEntry();
  out.addressKind = PersonEntry::OFFICE;
  std::string_view line = skipBlanks(text ? text : "");
  line = line.substr(0, 127);
  size_t wordEnd = 0;
  while (wordEnd < line.size() && !isBlank(line[wordEnd])) ++wordEnd;
  std::string_view word = line.substr(0, wordEnd);
  std::string_view person = line;
  if (word.find('/') != std::string_view::npos) {
    const size_t first = word.find('/');
    const size_t slashes = static_cast<size_t>(std::count(word.begin(), word.end(), '/'));
    // A location is assumed only for a short first part and at least three slashes: "AB/CDE/X/Y"
    // has its first slash at 2 and three in all, giving location AB, company CDE, department X/Y.
    if (first <= 2 && slashes >= 3) {
      const size_t second = word.find('/', first + 1);
      out.location = std::string(word.substr(0, first));
      out.company = std::string(word.substr(first + 1, second - first - 1));
      out.department = std::string(word.substr(second + 1));
    } else {
      out.company = std::string(word.substr(0, first));
      out.department = std::string(word.substr(first + 1));
    }
    person = skipBlanks(line.substr(wordEnd));
  }
  if (person.starts_with('(')) {
    const size_t close = person.find(')');
    // Without a closing parenthesis the rest of the line is the name.
    out.name = trimmed(person.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    out.flags |= PersonEntry::kParenthesised;
    return 1;
  }
  size_t end = 0;
  while (end < person.size() && !isBlank(person[end])) ++end;
  std::string_view first = person.substr(0, end);
  // A first word purely of A to Z is taken as the signature, so a lone "BERG" fills signature and
  // leaves the name empty.
  const bool upper = !first.empty() && std::all_of(first.begin(), first.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (upper) {
    out.signature = std::string(first);
    out.name = trimmed(person.substr(end));
  } else {
    // Text from an opening parenthesis on is dropped: "Jo Berg (temp)" gives "Jo Berg".
    out.name = trimmed(person.substr(0, person.find('(')));
  }
  return 1;
}

int DocPerson::parsePersonFields(PersonEntry& out, const char* text, bool* made) {
  *made = false;
  if (!entities_) {
    setError("%s", lookupMessage(196, "docperson/8"));
    return 0;
  }
  std::string_view line = std::string_view(text ? text : "").substr(0, 127);
  if (line.empty()) return 1;
  out = PersonEntry();
  out.addressKind = PersonEntry::OFFICE;
  std::string* fields[] = {&out.location, &out.company, &out.department, &out.name, &out.signature};
  size_t start = 0;
  for (std::string* field : fields) {
    // After a field without a colon, start is one past the size, and substr would throw there. A
    // start equal to the size is still valid and yields an empty last field.
    if (start > line.size()) break;
    size_t colon = line.find(':', start);
    std::string value(line.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    start = colon == std::string_view::npos ? line.size() + 1 : colon + 1;
    // Expansion follows the split, so a colon produced by an entity stays inside its field.
    if (!value.empty()) *field = expanded(value, 255);
  }
  // The size test also keeps front and back from being called on an empty name.
  if (out.name.size() >= 2 && out.name.front() == '(' && out.name.back() == ')') {
    out.name = out.name.substr(1, out.name.size() - 2);
    out.flags |= PersonEntry::kParenthesised;
  }
  *made = true;
  return 1;
}

int DocPerson::formatPerson(const PersonEntry* entry, std::string* buffer, int style) const {
  if (!entry || !buffer) return 0;
  std::string& b = *buffer;
  b.clear();
  switch (entry->addressKind) {
    case PersonEntry::OFFICE:
      if (!entry->location.empty()) b += entry->location + "/";
      if (!entry->company.empty()) b += entry->company + "/";
      if (!entry->department.empty()) b += entry->department + " ";
      break;
    case PersonEntry::EXTERNAL_TEXT:
      b += entry->location + " ";
      break;
    case PersonEntry::EXTERNAL_LINES:
      for (const auto& line : entry->lines) b += line + "\n";
      break;
    default:
      break;
  }
  if (style == 1) {
    // Pads the address so that names line up from the fifteenth column: "AB/CDE/X " has 9
    // characters and gets 5 blanks. A longer address is not cut.
    if (b.size() < 14) b.resize(14, ' ');
    b += !entry->name.empty() ? entry->name : entry->initials;
    return 1;
  }
  b += entry->name;
  if (!further[0].empty() && !further[0].front().initials.empty()) b += "/" + further[0].front().initials;
  if (entry->phoneKind == PersonEntry::ECN) {
    b += " ";
    if (!entry->phone.empty()) b += entry->phone + " ";
    b += entry->extension;
  } else if (entry->phoneKind == PersonEntry::PUBLIC_NUMBER) {
    b += " " + entry->phone + " ";
  }
  return 1;
}

int DocPerson::writePerson(const PersonEntry& p) {
  if (!scanner_ || !output_) {
    setError("%s", lookupMessage(198, "docperson/10"));
    return 0;
  }
  SgmlScanner& s = *scanner_;
  bool ok = true;
  // Once a step fails, ok stops the later ones from appending; nodes already added stay in the
  // output.
  auto tag = [&](const char* name) { ok = ok && s.addTag(output_, name); };
  // Person texts are plain or read from a document; either way they go
  // out as character data, so "<" or "&" in a name cannot break the list.
  auto text = [&](const std::string& t) {
    ok = ok && s.appendNewNode(output_, FREETEXT, characterData(t).c_str());
  };
  auto nl = [&] { text("\n"); };
  // An element with its text: tag, nl, the text, end tag, nl.
  auto element = [&](const char* name, const std::string& value) {
    tag(name);
    nl();
    if (!value.empty()) text(value);
    tag((std::string("/") + name).c_str());
    nl();
  };
  tag("person");
  nl();
  element("name", p.name);
  // Just one of the two is written, and initials take precedence over a signature.
  if (!p.initials.empty()) element("initials", p.initials);
  else element("signature", p.signature);
  if (p.addressKind == PersonEntry::EXTERNAL_TEXT) {
    element("ext-addr", p.location);
  } else if (p.addressKind == PersonEntry::EXTERNAL_LINES) {
    // Lines as "line" elements, which EXT-ADDR allows and readPersons reads.
    tag("ext-addr");
    nl();
    for (const auto& line : p.lines) {
      tag("line");
      // No newline goes between tag and text here, unlike in element: readPersons takes the node
      // right after the tag as the line and would pick up the newline instead.
      text(line);
      tag("/line");
      nl();
    }
    tag("/ext-addr");
    nl();
  } else {
    // Entries without an address kind come here too; empty strings still produce their elements.
    element("location", p.location);
    element("company", p.company);
    element("department", p.department);
  }
  if (p.phoneKind != PersonEntry::NO_PHONE) {
    tag("phone");
    nl();
    if (p.phoneKind == PersonEntry::ECN && !p.phone.empty()) {
      element("ecn-code", p.phone);
      element("extension", p.extension);
    } else if (p.phoneKind == PersonEntry::PUBLIC_NUMBER) {
      element("public-no", p.phone);
    }
    tag("/phone");
    nl();
  }
  tag("/person");
  nl();
  if (!ok) setError("%s", s.errorText());
  return ok ? 1 : 0;
}

}  // namespace kivo::sgml
