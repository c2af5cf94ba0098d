/*
 * Turns the included entry lists into catalogues and fetches texts from them with the reporting
 * key appended. The texts are printf formats, so cutting and appending must not create a stray
 * '%'. lookup does the work: it settles the number, makes room for the key and joins the two. The
 * free functions choose a catalogue and give lookup a buffer of the calling thread. The bound
 * catalogue is held by pointer only, so it must outlive its use.
 */
#include "base/texts/messages.h"

#include <atomic>
#include <cstring>

namespace kivo {

namespace {

constexpr MessageEntry kDocumentServerTexts[] = {
#include "base/texts/messages_docserver.inc"
};

constexpr MessageEntry kSuggestTexts[] = {
#include "base/texts/messages_suggest.inc"
};

std::atomic<const MessageCatalogue*> boundCatalogue{nullptr};

// A '%' in data appended to a format must print as itself.
void appendLiteral(std::string& out, const char* text) {
  for (const char* p = text; *p; ++p) {
    if (*p == '%') out += '%';
    out += *p;
  }
}

// Cuts a format to n bytes without leaving a lone '%' at its end.
void cutFormat(std::string& text, size_t n) {
  if (text.size() <= n) return;
  text.resize(n);
  size_t percents = 0;
  while (percents < text.size() && text[text.size() - 1 - percents] == '%') ++percents;
  // Pairs of '%' print as one sign, so only an odd run ends in a lone one: "a%%%" loses a byte,
  // "a%%" stays.
  if (percents % 2) text.pop_back();
}

}  // namespace

MessageCatalogue::MessageCatalogue(std::span<const MessageEntry> entries, int size,
                                   size_t maxLength, KeyStyle style, bool renumbered)
    : entries_(entries),
      texts_(static_cast<size_t>(size), nullptr),
      maxLength_(maxLength),
      style_(style),
      renumbered_(renumbered) {
  // Gaps in the numbering stay null, and for a number listed twice the later entry wins.
  for (const MessageEntry& e : entries_) {
    if (e.number >= 0 && e.number < size) texts_[static_cast<size_t>(e.number)] = e.text;
  }
}

const char* MessageCatalogue::text(int number) const {
  if (number < 0 || number >= size()) return nullptr;
  return texts_[static_cast<size_t>(number)];
}

int MessageCatalogue::numberOfKey(const char* key) const {
  if (!key) return -1;
  for (const MessageEntry& e : entries_) {
    if (e.key && std::strcmp(e.key, key) == 0) return e.number;
  }
  return -1;
}

std::string MessageCatalogue::decoration(const char* key) const {
  std::string d = style_ == KeyStyle::GreySpan ? "<span style='color:#D8D8D8'> [" : " [";
  appendLiteral(d, key);
  d += style_ == KeyStyle::GreySpan ? "]</span>" : "]";
  return d;
}

bool MessageCatalogue::lookup(int number, const char* key, std::string& out) const {
  // An unknown key turns the number into -1, for which text returns null, so the lookup fails
  // whatever number was passed.
  if (renumbered_ && key) number = numberOfKey(key);
  const char* t = text(number);
  if (!t) return false;
  std::string result = t;
  if (!key) {
    cutFormat(result, maxLength_);
  } else {
    std::string d = decoration(key);
    // The text gives way, not the key. With a limit of 639 and the key "mod/1" the grey decoration
    // takes 43 bytes, which leaves 596 for the text.
    cutFormat(result, maxLength_ > d.size() ? maxLength_ - d.size() : 0);
    result += d;
  }
  // Swapped in last, so out keeps its content on failure and key may even point into it.
  out.swap(result);
  return true;
}

const MessageCatalogue& documentServerCatalogue() {
  static const MessageCatalogue catalogue(kDocumentServerTexts, 480, 639,
                                          MessageCatalogue::KeyStyle::GreySpan, false);
  return catalogue;
}

const MessageCatalogue& suggestCatalogue() {
  static const MessageCatalogue catalogue(kSuggestTexts, 474, 527,
                                          MessageCatalogue::KeyStyle::Plain, true);
  return catalogue;
}

void initMessageTable(const char*) { boundCatalogue.store(&documentServerCatalogue()); }

void initMessageTable(const MessageCatalogue& catalogue) { boundCatalogue.store(&catalogue); }

const MessageCatalogue& messageTable() {
  // Read once, so that the test and the use see the same catalogue while another thread binds one.
  const MessageCatalogue* c = boundCatalogue.load();
  return c ? *c : documentServerCatalogue();
}

namespace {
const char* lookupIn(const MessageCatalogue& catalogue, int number, const char* key) {
  // One buffer per thread serves both public lookups, so a successful call to either replaces the
  // text the other returned.
  thread_local std::string buffer;
  if (!catalogue.lookup(number, key, buffer)) return nullptr;
  return buffer.c_str();
}
}  // namespace

const char* lookupMessage(int number, const char* key) {
  return lookupIn(messageTable(), number, key);
}

const char* lookupSuggestMessage(int number, const char* key) {
  return lookupIn(suggestCatalogue(), number, key);
}

}  // namespace kivo
