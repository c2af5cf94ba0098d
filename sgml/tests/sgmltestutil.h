// Helpers of the SGML tests: scanning a text into a node list, describing a
// list compactly and printing it to a string.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "sgml/sdi.h"
#include "sgml/sgmlscanner.h"

namespace kivo::sgml::test {

// A scanner with its list; the list is freed with the fixture.
struct Scanned {
  std::unique_ptr<SgmlScanner> scanner = newSgmlScanner(0);
  SgmlNodeList* list = scanner->newNodeList(0);
  std::string input;  // the scanner borrows it
  int result = 0;
  ~Scanned() { scanner->freeNodeList(list); }
};

inline std::unique_ptr<Scanned> scanText(const std::string& text, bool optimize = false) {
  auto s = std::make_unique<Scanned>();
  s->input = text;
  s->result = s->scanner->registerInput(s->input.data(), s->input.size()) && s->scanner->scanToList(s->list);
  if (s->result && optimize) s->result = s->scanner->optimize(s->list);
  return s;
}

// "TAG:P>" per node: kind, ":" and the text, "@depth" when not 0, then '"'
// QUOTED, '\'' SINGLEQUOTED, '>' TAGEND, '/' SLASHEND, 'e' EMPTYEND.
inline std::string describe(const SgmlNodeList* list) {
  static const char* const kNames[] = {"?", "END", "TEXT", "TAG", "STEP", "ATTR", "VAL", "COM", "DECL", "TYPE", "ID"};
  std::string out;
  for (const SgmlListNode* n = list->first; n; n = n->next) {
    if (!out.empty()) out += " | ";
    out += n->kind <= DECLIDNAME ? kNames[n->kind] : "?";
    if (n->text) out += std::string(":") + n->text;
    if (n->depth) out += "@" + std::to_string(n->depth);
    const bool valueLike = n->kind == ATTRVALUE || n->kind >= DECLNAME;
    if (valueLike && (n->flags & QUOTED)) out += (n->flags & SINGLEQUOTED) ? "'" : "\"";
    if (n->flags & TAGEND) out += ">";
    if (n->flags & SLASHEND) out += "/";
    if (n->flags & EMPTYEND) out += "e";
  }
  return out;
}

inline std::string written(SgmlScanner& scanner, SgmlNodeList* list) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  scanner.writeNodeList(list, f);
  std::fclose(f);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

// "level:kind[text|literal|text2|text3] " per entry of an SDI, in walk order.
inline std::string describeEntries(Sdi& sdi) {
  std::string out;
  sdi.walkEntries(
      [&](Sdi&, void*, SdiEntry* e, int level) {
        out += std::to_string(level) + ":" + std::to_string(e->kind) + "[" + e->text + "|" + e->literal + "|" +
               e->text2 + "|" + e->text3 + "] ";
        return 1;
      },
      nullptr);
  return out;
}

}  // namespace kivo::sgml::test
