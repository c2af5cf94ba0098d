// The contents compare of command (COD) and printout (POD) descriptions:
// both revisions are cut into their form, parameter-list and parameter-item
// sections, compared as plain text, and the HTML of every differing section
// is kept per side under the result-row key of that side.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class Compare;

class CodPodCompare {
 public:
  static bool isCod(std::string_view number);
  static bool isPod(std::string_view number);

  // -1 on failure (errorTextOf set); 1 when a document is missing or a pair
  // of sections differs; 0 when the two revisions read the same. The first
  // document comes from the compare's first library, the second from its
  // second.
  int compareDocuments(Compare& compare, const std::string& firstNumber, const std::string& secondNumber,
                       const std::string& firstKey, const std::string& secondKey);
  size_t differenceSize() const { return differenceSize_; }
  const char* errorTextOf() const { return error_.c_str(); }
  // The kept sections of a result row, or null.
  const std::string* storedDifference(const std::string& key) const;

  // The document text, or nullopt when the library does not have it.
  std::optional<std::string> fetchDocument(Compare& compare, const std::string& library, const std::string& number);

  // The sections of a document with the markers of its class, in document
  // order; false (error text set) when a section has no end.
  bool sections(std::string_view document, bool cod, std::vector<std::string>& out);

  // Text helpers of the comparison (public for their tests).
  static std::optional<size_t> findSectionStart(std::string_view document, size_t from, bool cod);
  static std::optional<size_t> findSectionEnd(std::string_view document, size_t from);
  static void boxCharsToAscii(std::string& text);
  static std::string stripTags(std::string_view html);  // tags out, blanks squeezed
  static std::string removeTags(std::string_view html, std::string_view prefix);
  static bool textsDiffer(const std::string& first, const std::string& second);

 private:
  void appendText(std::string& side, const std::string& html);
  void storeDifference(const std::string& key, std::string text);

  std::string error_;
  size_t differenceSize_ = 0;
  std::map<std::string, std::string> stored_;
};

std::unique_ptr<CodPodCompare> newCodPodCompare();

}  // namespace kivo
