#include "sgml/fuzz/sgmlfuzz.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/doc/filetype.h"
#include "sgml/sdi.h"
#include "sgml/sgmlscanner.h"
#include "sgml/sgmltree.h"

namespace kivo::sgml {

namespace {

struct NullFile {
  std::FILE* file = std::fopen("/dev/null", "w");
  ~NullFile() {
    if (file) std::fclose(file);
  }
};

// The scanner, the node-list cleaning and the writer, plain and through the
// HTML tag filter.
void scanAndWrite(const char* data, size_t size, std::FILE* out) {
  auto scanner = newSgmlScanner(0);
  if (!scanner->registerInput(data, size)) return;
  SgmlNodeList* list = scanner->newNodeList(64);  // small chunks: growth runs often
  if (!list) return;
  if (scanner->scanToList(list) && scanner->optimize(list)) {
    std::string name, identifier, version;
    scanner->doctypeName(list->first, &name, &identifier, &version);
    SgmlListNode* cursor = list->first;
    scanner->elementText(list, &cursor, "P");
    scanner->writeNodeList(list, out);
    scanner->setTagFilter(htmlTagFilter);
    scanner->writeNodeList(list, out);
  }
  scanner->freeNodeList(list);
}

// The element tree under the context rules of the document's DOCTYPE, found
// by paths, grown and written back, as a page server reads any document.
bool buildTree(const char* data, size_t size) {
  auto scanner = newSgmlScanner(0);
  if (!scanner->registerInput(data, size)) return false;
  SgmlNodeList* list = scanner->newNodeList(64);
  if (!list) return false;
  bool built = false;
  FileType type = -1;
  FileSubtype subtype = 0;
  detectDocType(std::string_view(data, size), &type, &subtype);
  auto tree = newSgmlTree(0);
  if (tree && scanner->scanToList(list) && scanner->optimize(list) && tree->useNodeList(list, type, subtype) &&
      tree->analyseDocType()) {
    built = true;
    SgmlNode* body = tree->findRootPath("SEIF/BODY");
    for (SgmlNode* p = tree->findPath(body, "P"); p; p = tree->findNextPath(p, "P")) tree->nameOf(p);
    tree->findRootPath("XSEIF/META-DATA/TITLE");
    if (tree->root()) tree->addTag(tree->root(), "P", {{"ID", "fuzz"}});
    tree->writeFile("/dev/null");
  }
  // The tree is over the list: it goes first.
  tree.reset();
  scanner->freeNodeList(list);
  return built;
}

// A document list read as a page server reads one (meta-data, persons and
// body entries), its entries walked, and the list written again.
bool readAndWriteSdi(const char* data, size_t size, std::FILE* out) {
  auto sdi = newSdi(0);
  if (!sdi || !sdi->registerInput(data, size)) return false;
  if (!sdi->readMetaData()) return false;
  std::string line;
  for (const PersonList* list : {&sdi->persons().draftedBy, &sdi->persons().approvedBy, &sdi->persons().checkedBy})
    for (const PersonEntry& p : *list)
      for (int style : {0, 1}) sdi->persons().formatPerson(&p, &line, style);
  if (!sdi->findBody()) return false;
  size_t entries = 0;
  sdi->walkEntries([&](Sdi&, void*, SdiEntry*, int) { return ++entries < 100000 ? 1 : 0; }, nullptr);
  sdi->releaseInput();
  if (sdi->writeDocument()) sdi->scanner().writeNodeList(sdi->output(), out);
  return true;
}

// The entity conversions over the input as text, in a buffer smaller than
// the input needs now and then.
void convertEntities(const char* data, size_t size) {
  const std::string text(data, std::min<size_t>(size, 4096));
  const size_t limit = 1 + static_cast<unsigned char>(text.empty() ? 0 : text[0]) * 8;
  for (uint32_t mode : {0u, EntityTable::kBoxDrawing | EntityTable::kStrictNames}) {
    auto entities = newEntityTable(mode);
    std::string out;
    entities->expand(out, text.c_str(), limit);
    entities->decodeBasic(out, text.c_str(), 4096);
    entities->escape8bit(&out, text.c_str(), limit);
    entities->textToHtml(text.c_str(), text.size());
    std::string inPlace = text.c_str();
    entities->expandInPlace(inPlace);
  }
}

}  // namespace

int fuzzSgmlOne(const uint8_t* data, size_t size, FuzzReach* reach) {
  const char* text = reinterpret_cast<const char*>(data);
  NullFile out;
  if (!out.file) return 0;
  scanAndWrite(text, size, out.file);
  const bool tree = buildTree(text, size);
  const bool sdi = readAndWriteSdi(text, size, out.file);
  convertEntities(text, size);
  if (reach) *reach = {tree, sdi};
  return 0;
}

}  // namespace kivo::sgml
