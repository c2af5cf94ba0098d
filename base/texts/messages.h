// Message catalogues: the numbered texts a page server shows to the user.
// A message is fetched by number together with the key of the place that
// reports it ("cgihandler/21"); the key is shown behind the text, so that a
// screenshot tells which place failed.
//
// Texts are printf formats with a fixed list of conversions; the caller
// passes exactly those arguments and never data as the format:
//   setError(lookupMessage(202, "cgihandler/4"), address);
//
// Each program binds its own catalogue. The document server and the library
// view server share one; the suggestion server has a smaller one with other
// numbers. Code shared by both passes the document server's number and its
// key: a renumbered catalogue finds its own entry by the key.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kivo {

struct MessageEntry {
  int number;
  const char* text;
  const char* key = nullptr;  // renumbered catalogues: the reporting place
};

class MessageCatalogue {
 public:
  enum class KeyStyle {
    GreySpan,  // "<span style='color:#D8D8D8'> [key]</span>"
    Plain,     // " [key]"
  };

  // size: numbers from 0 to size-1; maxLength: the longest result in bytes.
  // With renumbered set, a key names the entry and the number is ignored.
  // The entries must outlive the catalogue.
  MessageCatalogue(std::span<const MessageEntry> entries, int size, size_t maxLength,
                   KeyStyle style, bool renumbered);

  int size() const { return static_cast<int>(texts_.size()); }

  // The bare text of a number; null when out of range or empty.
  const char* text(int number) const;

  // The entry number a key names in a renumbered catalogue; -1 when none.
  int numberOfKey(const char* key) const;

  // The text with the key appended, cut so that both fit maxLength; a '%'
  // in the key is doubled, so the result keeps the text's conversions only.
  // False (out untouched) for a bad number, an empty entry, or a key that a
  // renumbered catalogue does not know.
  bool lookup(int number, const char* key, std::string& out) const;

  // What lookup appends for a key ('%' doubled as there), for a text of
  // the caller's own that names where it was reported.
  std::string decoration(const char* key) const;

 private:

  std::span<const MessageEntry> entries_;
  std::vector<const char*> texts_;
  size_t maxLength_;
  KeyStyle style_;
  bool renumbered_;
};

// The catalogue of the document server and the library view server:
// 480 numbers, results of at most 639 bytes, keys in a grey span.
const MessageCatalogue& documentServerCatalogue();

// The suggestion server's catalogue: 474 numbers, results of at most 527
// bytes, plain keys, entries found by key.
const MessageCatalogue& suggestCatalogue();

// Binds the document server's catalogue (the language selects nothing).
void initMessageTable(const char* language = nullptr);
// Binds the program's own catalogue.
void initMessageTable(const MessageCatalogue& catalogue);
// The bound catalogue; the document server's when nothing was bound.
const MessageCatalogue& messageTable();

// The bound catalogue's text with the key appended, or null. The result
// lives in a buffer of the calling thread until its next lookup.
const char* lookupMessage(int number, const char* key);

// The same from the suggestion server's catalogue, whatever is bound.
const char* lookupSuggestMessage(int number, const char* key);

// The bound catalogue's message with its key, formatted with the arguments
// its conversions take; "" when there is no such message.
std::string formatMessage(int number, const char* key, ...);

}  // namespace kivo
