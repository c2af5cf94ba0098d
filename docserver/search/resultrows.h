// The rows of a result list as written: the head of each library's part
// (pages over several libraries), the divider before the body-text hits,
// and the hits; then the lines of the counts the daemon reported.
#pragma once
#include "docserver/core/kvohtmlformat.h"

#include <string>
#include <vector>

namespace kivo {

struct ResultRows {
  struct Row {
    enum class Kind { kLibraryHead, kBodyDivider, kHit };
    Kind kind = Kind::kHit;
    std::string library, title, id;  // a library head
    bool spacer = false;             // a blank row before the head
    HitRowArgs hit;
    bool matchAnchor = false;        // the hit links to the first match in its document
  };
  std::vector<Row> rows;
  std::vector<std::string> countLines;
};

void writeResultRows(KvoHtmlFormat& format, const ResultRows& rows);

}  // namespace kivo
