// The table of the libraries a result page lists: each library with hits
// (and its count), and the chosen libraries without any in title order.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class KvoHtmlFormat;

struct LibraryTable {
  struct Row {
    std::string library, label, title, id;
    long count = 0;
    bool chosenOnly = false;  // chosen, without hits
  };
  bool filterColumn = false;
  bool tooMany = false;    // the too-many page: no links into the list
  bool docSearch = false;  // the libraries do not open from here
  std::vector<Row> rows;
};

// cookies: the request's, for the filter cells.
void writeLibraryTable(KvoHtmlFormat& format, const LibraryTable& table, std::string_view cookies);

}  // namespace kivo
