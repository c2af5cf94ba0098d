// The document-list compare: two SDI lists (old first, new second) become
// the "Compare Results" table of new, changed and removed documents,
// grouped by document class, written through a KvoHtmlFormat.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/util/btree.h"
#include "docserver/compare/codpodcompare.h"
#include "sgml/sdi.h"

namespace kivo {

class CgiHandler;
class KvoHtmlFormat;

// The parts of an SDI entry's document number that decide what it matches.
struct CompareKey {
  std::string title;
  std::string keyText;        // class and command name (classes 15518, 19082)
  std::string numberPattern;  // the number with any last token
  std::string prefix, docClass = "00000", number, suffix, language, revision;
};
CompareKey makeCompareKey(const sgml::SdiEntry& entry);

// Matching rule of a class: 1 by class and name, 2 by title, 3 by number.
int classGroup(const std::string& docClass);
// The digit that orders the class groups on the page.
char classOrder(const std::string& docClass);

class Compare {
 public:
  ~Compare();
  Compare(const Compare&) = delete;
  Compare& operator=(const Compare&) = delete;

  // 0 on success, else the failing stage (1 to 19) with errorText set.
  // `unused` is the logo link, which the page does not show.
  int run(const std::string& firstFile, const std::string& secondFile, const std::string& firstLibrary,
          const std::string& secondLibrary, const std::string& firstTitle, const std::string& secondTitle,
          const std::string& unused, int compareContents);
  // Why run failed; a compare is made for one request, and so is its text.
  const char* errorText() const { return error_.c_str(); }

  int classFilter = 0;

  const std::string& firstLibrary() const { return firstLibrary_; }
  const std::string& secondLibrary() const { return secondLibrary_; }
  // The request's handler, through the formatter's output.
  CgiHandler* handler() const;

 private:
  friend std::unique_ptr<Compare> newCompare(KvoHtmlFormat& formatter);
  explicit Compare(KvoHtmlFormat& formatter) : formatter_(formatter) {}

  struct Row {
    sgml::SdiEntry* entry;
    std::string key;
    char status;  // '1', '2' (new side of a pair), '6' (old side), '3'
  };

  std::unique_ptr<sgml::Sdi> loadSdi(const std::string& file);
  int collectDocument(sgml::Sdi& sdi, BTree& tree);
  int markCommon();
  int collectKeyed();
  int collectTitle(BTree& numbers, BTree& titles);
  int matchNew(sgml::SdiEntry* entry);
  int listRemoved(sgml::SdiEntry* entry);
  bool wanted(const CompareKey& key) const;
  int addRow(sgml::SdiEntry* entry, const std::string& key, char status);
  void noteLanguage(const CompareKey& key);
  std::string rowKey(char order, const std::string& docClass, char status, int sequence) const;
  int writeRows(const Row& row);
  int writePage();
  void fail(int number, const char* key, ...);

  KvoHtmlFormat& formatter_;
  std::string error_;
  std::unique_ptr<CodPodCompare> contents_;
  std::unique_ptr<sgml::Sdi> sdiFirst_, sdiSecond_;
  std::unique_ptr<BTree> firstByNumber_, secondByNumber_, firstByKey_, firstByTitle_, secondByTitle_, results_;
  std::vector<Row> rows_;
  int rowCount_ = 0;
  int compareContents_ = 0;
  std::string firstLibrary_, secondLibrary_, firstTitle_, secondTitle_;
  std::string language_;
  // Row-writer state.
  std::string lastGroup_;
  char lastStatus_ = 0;
  bool firstRow_ = false;
  int parity_ = '0';
  bool anyGroup_ = false;
};

// Null when memory is short (message 149).
std::unique_ptr<Compare> newCompare(KvoHtmlFormat& formatter);

}  // namespace kivo
