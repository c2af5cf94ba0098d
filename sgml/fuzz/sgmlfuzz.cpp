#include "sgml/fuzz/sgmlfuzz.h"

#include <cstdio>
#include <string>

#include "sgml/sgmlscanner.h"

namespace kivo::sgml {

int fuzzSgmlOne(const uint8_t* data, size_t size) {
  auto scanner = newSgmlScanner(0);
  if (!scanner->registerInput(reinterpret_cast<const char*>(data), size)) return 0;
  SgmlNodeList* list = scanner->newNodeList(64);  // small chunks: growth runs often
  if (!list) return 0;
  if (scanner->scanToList(list) && scanner->optimize(list)) {
    std::string name, identifier, version;
    scanner->doctypeName(list->first, &name, &identifier, &version);
    SgmlListNode* cursor = list->first;
    scanner->elementText(list, &cursor, "P");
    if (std::FILE* out = std::fopen("/dev/null", "w")) {
      scanner->writeNodeList(list, out);
      scanner->setTagFilter(htmlTagFilter);
      scanner->writeNodeList(list, out);
      std::fclose(out);
    }
  }
  scanner->freeNodeList(list);
  return 0;
}

}  // namespace kivo::sgml
