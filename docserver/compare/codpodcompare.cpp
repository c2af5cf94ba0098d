/*
 * Compares two documents section by section and keeps the HTML of what differs for a result page
 * to pick up later. compareDocuments fetches both texts, cuts each with sections, pairs the
 * sections by position and compares them without tags and blanks. Differing sections are joined
 * per side and stored under that side's key, where storedDifference finds them. One object serves
 * many pairs: the stored texts and the size total grow from call to call, while the error text is
 * cleared at the start of each.
 */
#include "docserver/compare/codpodcompare.h"

#include <cctype>
#include <cstring>

#include "base/doc/docnum.h"
#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/latin1.h"
#include "base/web/cgihandler.h"
#include "docserver/compare/sdicompare.h"
#include "docserver/core/kvohtmlformat.h"

namespace kivo {

namespace {

// Each marker begins with a blank and ends with the tag's '>', so it matches only where the class
// is the last attribute and its sole value. The bare and the quoted spelling are separate entries.
constexpr const char* kCodMarkers[] = {" class=comform>",     " class=prmlist>",     " class=prmitem>",
                                       " class=\"comform\">", " class=\"prmlist\">", " class=\"prmitem\">"};
constexpr const char* kPodMarkers[] = {" class=format>",     " class=pprmlist>",     " class=pprmitem>",
                                       " class=\"format\">", " class=\"pprmlist\">", " class=\"pprmitem\">"};

// Cuts at the last blank: "A B C" gives "A B" and "C". Without a blank it returns false and leaves
// both outputs as they were.
bool splitLast(std::string_view number, std::string& rest, std::string& token) {
  const size_t blank = number.rfind(' ');
  if (blank == std::string_view::npos) return false;
  rest = number.substr(0, blank);
  token = number.substr(blank + 1);
  return true;
}

// The class is not read from the number directly: the number is turned into its file pattern, and
// that is parsed back into parts. A bad number, or one without a blank, belongs to no class.
bool hasClass(std::string_view number, const char* docClass) {
  std::string rest, token;
  if (badDocNumber(number) || !splitLast(number, rest, token)) return false;
  auto file = docNumberToFilePattern(rest, token, std::string_view("html"));
  DocNumberParts parts;
  return file && parseDocNumber(*file, &parts) && parts.docClass == docClass;
}

}  // namespace

// Gives null when memory runs out instead of throwing, so the caller has to test the pointer.
std::unique_ptr<CodPodCompare> newCodPodCompare() { return std::unique_ptr<CodPodCompare>(new (std::nothrow) CodPodCompare); }

bool CodPodCompare::isCod(std::string_view number) { return hasClass(number, "19082"); }
bool CodPodCompare::isPod(std::string_view number) { return hasClass(number, "19083"); }

// The pointer leads into the map: storing under other keys leaves it valid, storing under the same
// key changes the text behind it.
const std::string* CodPodCompare::storedDifference(const std::string& key) const {
  auto it = stored_.find(key);
  return it == stored_.end() ? nullptr : &it->second;
}

std::optional<std::string> CodPodCompare::fetchDocument(Compare& compare, const std::string& library,
                                                        const std::string& number) {
  CgiHandler* cgi = compare.handler();
  std::string rest, token;
  if (!cgi) return std::nullopt;
  // A number without a blank is looked up whole, with an empty token.
  if (!splitLast(number, rest, token)) rest = number;
  auto member = docNumberToFilePattern(rest, token, std::string_view("html"));
  if (!member || !cgi->fetchLibraryFile(library.c_str(), member->c_str())) {
    cgi->state().setError(nullptr);
    return std::nullopt;
  }
  // Copied out because both documents of a pair are fetched through the same handler state.
  std::string text(cgi->state().doc.text());
  // The 7 is the length of "</html>": the closing tag stays and whatever follows it is left out of
  // the compare.
  if (size_t end = findNoCase(text, "</html>", 0); end != std::string::npos) text.resize(end + 7);
  return text;
}

std::optional<size_t> CodPodCompare::findSectionStart(std::string_view document, size_t from, bool cod) {
  // The marker that comes first in the document, so that a document
  // mixing quoted and bare class values loses no section.
  std::optional<size_t> first;
  for (const char* marker : cod ? kCodMarkers : kPodMarkers) {
    const size_t at = findNoCase(document, marker, from);
    if (at == std::string_view::npos || (first && at > *first)) continue;
    // Back to the '<' of the tag that holds the marker.
    for (size_t i = at; i-- > from;) {
      // A '>' met before any '<' means that the marker stands in running text and not inside a
      // tag, so it starts no section.
      if (document[i] == '>') break;
      if (document[i] == '<') {
        first = i;
        break;
      }
    }
  }
  return first;
}

// A section ends at the next heading tag, "<h" and a digit, so "<hr>" and "<html>" do not end it.
std::optional<size_t> CodPodCompare::findSectionEnd(std::string_view document, size_t from) {
  for (size_t at = findNoCase(document, "<h", from); at != std::string_view::npos; at = findNoCase(document, "<h", at + 1))
    if (at + 2 < document.size() && std::isdigit(static_cast<unsigned char>(document[at + 2]))) return at;
  return std::nullopt;
}

// Appends to out without clearing it, so sections found before a failure remain there when this
// returns false.
bool CodPodCompare::sections(std::string_view document, bool cod, std::vector<std::string>& out) {
  size_t position = 0;
  while (auto start = findSectionStart(document, position, cod)) {
    // Past the section's own tag, so that a heading tag holding the marker
    // does not end its section at once.
    auto end = findSectionEnd(document, *start + 1);
    if (!end) {
      error_ = cod ? lookupMessage(184, "cpodcmp/5") : lookupMessage(186, "cpodcmp/7");
      return false;
    }
    out.emplace_back(document.substr(*start, *end - *start));
    // The search goes on at the heading itself and not behind it, because that heading's tag may
    // hold the next marker.
    position = *end;
  }
  return true;
}

void CodPodCompare::boxCharsToAscii(std::string& text) {
  static const char kAscii[] = {'|', '+', '\\', '\\', '-', '-', '+', '-', '+', '/', '/'};
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The range must match the table's eleven entries: 0x80 takes entry 0 and 0x8A entry 10.
    if (u >= 0x80 && u <= 0x8A) c = kAscii[u - 0x80];
  }
}

// Blanks go entirely, so texts that differ only in spacing compare as equal: "<b>A  B</b>", two
// line ends and " C" become "AB", one line end and "C". A tag that is never closed drops the rest.
std::string CodPodCompare::stripTags(std::string_view html) {
  std::string plain;
  for (size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<') {
      const size_t close = html.find('>', i);
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      // One line end between lines stays; blank lines and blanks do not.
      const bool lineEnd = c == '\n' && !plain.empty() && plain.back() != '\n';
      if (lineEnd) plain += '\n';
      continue;
    }
    plain += c;
  }
  while (!plain.empty() && plain.back() == '\n') plain.pop_back();
  return plain;
}

// Takes out just the tags that begin with the prefix, in either case, and keeps the text around
// them. An unclosed one cuts off the rest.
std::string CodPodCompare::removeTags(std::string_view html, std::string_view prefix) {
  std::string out;
  for (size_t i = 0; i < html.size();) {
    if (equalNoCase(html.substr(i, prefix.size()), prefix)) {
      const size_t close = html.find('>', i);
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    out += html[i++];
  }
  return out;
}

bool CodPodCompare::textsDiffer(const std::string& first, const std::string& second) { return first != second; }

void CodPodCompare::appendText(std::string& side, const std::string& html) {
  const size_t before = side.size();
  if (!side.empty()) side += "<hr size=\"1\" />";
  side += html;
  // The separating rule counts too: sections of 100 and 50 characters add 100 and then 65, as the
  // rule has 15.
  differenceSize_ += side.size() - before;
}

void CodPodCompare::storeDifference(const std::string& key, std::string text) {
  stored_[key] = std::move(text);
}

int CodPodCompare::compareDocuments(Compare& compare, const std::string& firstNumber,
                                    const std::string& secondNumber, const std::string& firstKey,
                                    const std::string& secondKey) {
  error_.clear();
  const bool firstKnown = isCod(firstNumber) || isPod(firstNumber);
  const bool secondKnown = isCod(secondNumber) || isPod(secondNumber);
  if (!firstKnown && !secondKnown) {
    error_ = lookupMessage(180, "cpodcmp/1");
    return -1;
  }
  auto first = fetchDocument(compare, compare.firstLibrary(), firstNumber);
  auto second = fetchDocument(compare, compare.secondLibrary(), secondNumber);
  // A missing document counts as a difference, not a failure. The notice goes under the key of the
  // side that lacks it, and its length is counted once per missing side.
  if (!first || !second) {
    const std::string missing = lookupUiText(5);
    if (!second) storeDifference(secondKey, missing);
    if (!first) storeDifference(firstKey, missing);
    differenceSize_ += missing.size() * ((!first) + (!second));
    return 1;
  }

  // One set of markers cuts both documents, so that sections at the same position can be paired.
  const bool cod = isCod(secondNumber);
  std::vector<std::string> firstSections, secondSections;
  if (!sections(*first, cod, firstSections) || !sections(*second, cod, secondSections)) return -1;

  std::string firstText, secondText;
  bool differs = false;
  // Runs to the longer list: with three sections against two, the third has no partner and is kept
  // as a difference for the first side alone.
  for (size_t i = 0; i < std::max(firstSections.size(), secondSections.size()); ++i) {
    std::string* a = i < firstSections.size() ? &firstSections[i] : nullptr;
    std::string* b = i < secondSections.size() ? &secondSections[i] : nullptr;
    if (a) boxCharsToAscii(*a);
    if (b) boxCharsToAscii(*b);
    if (a && b && !textsDiffer(stripTags(*a), stripTags(*b))) continue;
    differs = true;
    // The section's own rules are removed so that those left in the kept text are the separators
    // appendText puts in.
    if (a) appendText(firstText, removeTags(*a, "<hr"));
    if (b) appendText(secondText, removeTags(*b, "<hr"));
  }
  // A side with nothing to show gets no entry, and storedDifference then returns null for its key.
  if (!firstText.empty()) storeDifference(firstKey, std::move(firstText));
  if (!secondText.empty()) storeDifference(secondKey, std::move(secondText));
  return differs ? 1 : 0;
}

}  // namespace kivo
