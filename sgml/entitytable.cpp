/*
 * Converts SGML text into HTML or plain text by way of a table of named entities kept in a tree,
 * and escapes 8-bit text back into references. newEntityTable makes a table, reset fills it, add
 * changes it, and the conversions find names through lookup. expand and decodeBasic rest on
 * expandPass, which asks fits before it writes a piece; a shortage is reported through setFailure.
 * The kPristine flag ties these together: while it stands, reset has nothing to reload, and
 * changes and failures take it away.
 */
#include "sgml/entitytable.h"

#include <cctype>
#include <cstring>

#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/text.h"

namespace kivo::sgml {

namespace {

// Entity names of the documents with plain ASCII replacements.
const char* const kBuiltins[][2] = {
    {"ast", "*"},      {"boxdl", "\\"},   {"boxdr", "/"},   {"boxh", "-"},      {"boxhd", "-"},   {"boxhu", "-"},
    {"boxul", "/"},    {"boxur", "\\"},   {"boxv", "|"},    {"boxvh", "+"},     {"boxvl", "+"},   {"boxvr", "+"},
    {"bsol", "\\"},    {"colon", ":"},    {"commat", "@"},  {"dollar", "$"},    {"emsp", " "},    {"ensp", " "},
    {"equals", "="},   {"ge", "&gt;="},   {"gml", ":"},     {"grave", "`"},     {"harr", "->"},   {"hellip", "..."},
    {"inches", "\""},  {"larr", "<-"},    {"lcub", "{"},    {"ldquo", "\""},    {"le", "&lt;="},  {"lowbar", "_"},
    {"lpar", "("},     {"lsqb", "["},     {"lsquo", "`"},   {"mdash", "-"},     {"minus", "-"},   {"ndash", "-"},
    {"num", "#"},      {"numsp", " "},    {"ohm", "ohm"},   {"percnt", "%"},    {"period", "."},  {"plus", "+"},
    {"rarr", "->"},    {"rcub", "}"},     {"rdquo", "\""},  {"rpar", ")"},      {"rsqb", "]"},    {"rsquo", "'"},
    {"semi", ";"},     {"shy", "-"},      {"sol", "/"},     {"thinsp", ""},     {"tilde", "~"},   {"trade", "(TM)"},
    {"verbar", "|"},   {"uarr", "|"},
};
// An entry added or dropped above needs this count changed too, or the build stops.
static_assert(std::size(kBuiltins) == 56);

// The same eleven names as the box entries of kBuiltins, each with a single byte from 0x80 up.
// reset adds them second, so they take over names that are already in the tree, which is opened
// with kReplace.
const char* const kBoxBytes[][2] = {
    {"boxdl", "\x82"}, {"boxdr", "\x8A"}, {"boxh", "\x87"},  {"boxhd", "\x85"}, {"boxhu", "\x84"}, {"boxul", "\x89"},
    {"boxur", "\x83"}, {"boxv", "\x80"},  {"boxvh", "\x88"}, {"boxvl", "\x81"}, {"boxvr", "\x86"},
};


}  // namespace

std::unique_ptr<EntityTable> newEntityTable(uint32_t mode) {
  std::unique_ptr<EntityTable> table(new EntityTable);
  // The tree stores plain integers that are really EntityRecord pointers, so it must be told how
  // to free one before reset puts the first records in.
  table->tree_.setValueRelease([](uintptr_t, BTree::Node* node) { delete reinterpret_cast<EntityRecord*>(node->value); });
  // The mode has to stand before reset, which reads kBoxDrawing to choose what it loads.
  table->setMode(mode);
  table->reset();
  return table;
}

// Clears kPristine although the records are unchanged: with the flag still set, the next reset
// would return early and leave the old error text standing.
void EntityTable::setFailure(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsetError(format, args);
  va_end(args);
  flags_ &= ~kPristine;
}

void EntityTable::reset() {
  if (flags_ & kPristine) return;
  clear();
  setError(nullptr);
  for (const auto& b : kBuiltins) add(b[0], b[1], nullptr, kBuiltin);
  if (flags_ & kBoxDrawing)
    for (const auto& b : kBoxBytes) add(b[0], b[1], nullptr, kBuiltin);
  // Set last, because each successful add above clears it.
  flags_ |= kPristine;
}

void EntityTable::clear() {
  tree_.clear();
  flags_ &= ~kPristine;
}

// Returns null for an empty name or when the tree refuses the record. After a successful insert
// the tree owns the record, so callers must not delete the pointer they get back.
const EntityRecord* EntityTable::add(const char* name, const char* text, const char* systemId, uint32_t flags) {
  if (!name || !*name) return nullptr;
  auto* record = new EntityRecord{text ? text : "", systemId ? systemId : "", name, flags};
  BTree::Node* node = tree_.insert(name, reinterpret_cast<uintptr_t>(record));
  if (!node) {
    delete record;
    return nullptr;
  }
  flags_ &= ~kPristine;
  return record;
}

const EntityRecord* EntityTable::lookup(const char* name) const {
  if (!name) return nullptr;
  BTree::Node* node = tree_.find(name);
  // A name with wildcard characters must not match a pattern.
  if (!node || node->key != name) return nullptr;
  return reinterpret_cast<const EntityRecord*>(node->value);
}

// The strict comparison keeps the output below size: with size 10, nine characters are the most
// that get through, and with size 0 not even an empty piece fits.
bool EntityTable::fits(const std::string& out, size_t adding, size_t size, int number, const char* key) {
  if (out.size() + adding < size) return true;
  setFailure(lookupMessage(number, key), static_cast<unsigned long>(size));
  return false;
}

// Works through the text once, from left to right, and returns -1 at the first piece that does not
// fit, with the output so far left in out. It sets *again but does not clear it, so the caller has
// to start it at false.
int EntityTable::expandPass(std::string& out, const char* s, size_t size, bool* again) {
  int count = 0;
  const bool strict = flags_ & kStrictNames;
  while (*s) {
    const char c = *s;
    if (c == '<' || c == '>') {
      if (!fits(out, 5, size, c == '<' ? 247 : 248, c == '<' ? "entity/1" : "entity/2")) return -1;
      out += c == '<' ? "&lt;" : "&gt;";
      ++count;
      ++s;
      continue;
    }
    if (c == '&' && s[1] == '#' && isDigit(s[2])) {
      const char* d = s + 2;
      // Four digits at most keep value at 9999 or below. "&#65;" gives 65 and becomes "A", while
      // "&#300;" is written back as a reference.
      int value = 0, digits = 0;
      while (digits < 4 && isDigit(d[digits])) value = value * 10 + (d[digits++] - '0');
      const char* after = d + digits;
      if (value > 0 && value < 256) {
        if (!fits(out, 1, size, 251, "entity/5")) return -1;
        out += static_cast<char>(value);
        ++count;
      } else {
        // Beyond Latin-1 (and &#0;, which must not put a NUL into a text):
        // the reference stays whole.
        if (!fits(out, digits + 3, size, 249, "entity/3")) return -1;
        out.append("&#").append(d, digits) += ';';
      }
      s = *after == ';' ? after + 1 : after;
      continue;
    }
    if (c == '&' && s[1] == '#') {
      // Not a decimal reference ("&#x41;" among them): the "&" stays and
      // the rest follows as text, in either naming mode.
      if (!fits(out, 1, size, 251, "entity/5")) return -1;
      out += '&';
      ++s;
      continue;
    }
    if (c == '&' && isAsciiLetter(s[1])) {
      const char* n = s + 1;
      size_t length = 0;
      // The test of n[length] must come first: strchr also finds the terminating NUL, and the loop
      // would then run past the end of the text.
      while (n[length] && (isAsciiLetter(n[length]) || isDigit(n[length]) ||
                           (!strict && std::strchr("#%-._", n[length]))))
        ++length;
      // The lookup uses at most 31 characters, but length still covers the whole name, so that
      // after points behind it.
      const std::string name(n, std::min<size_t>(length, 31));
      const char* after = n + length;
      const EntityRecord* r = lookup(name.c_str());
      if (r && !(r->flags & kUndeclared)) {
        if (!fits(out, r->text.size(), size, 251, "entity/5")) return -1;
        out += r->text;
        ++count;
        // The built-in "ge" is such a case: its text "&gt;=" holds an "&" and asks for the second
        // pass.
        if (r->text.find('&') != std::string::npos && !(r->flags & kNoSecondPass)) *again = true;
        // The character that ends the name goes with the reference unless it is blank: "&num;5"
        // becomes "#5", and "&num 5" becomes "# 5".
        s = (*after && !isBlank(*after)) ? after + 1 : after;
        continue;
      }
      // Names may hold points: an undeclared name that ends in them stops
      // before its first trailing point, which then ends the reference.
      size_t bare = std::min<size_t>(length, 31);
      while (bare > 0 && name[bare - 1] == '.') --bare;
      // For "&abc. x" the name read is "abc.", bare is 3 and after moves back to the point, which
      // gives "&abc; x". Under kStrictNames the name is already "abc" and after stands on the
      // point.
      if (bare < name.size() && bare > 0) after = n + bare;
      if (*after == '.') {
        const std::string shortName = name.substr(0, bare);
        if (!fits(out, shortName.size() + 2, size, 250, "entity/4")) return -1;
        out.append("&").append(shortName) += ';';
        ++count;
        s = after + 1;
        continue;
      }
      // The "&" is kept unescaped and uncounted, so a reference the table does not know, such as
      // "&nbsp;", reaches the HTML as it was.
      if (!fits(out, 1, size, 251, "entity/5")) return -1;
      out += '&';
      ++s;
      continue;
    }
    if (c == '&') {
      ++s;
      // A lone "&" is dropped under kStrictNames and becomes "&amp;" otherwise.
      if (strict) continue;
      if (!fits(out, 5, size, 251, "entity/5")) return -1;
      out += "&amp;";
      ++count;
      continue;
    }
    if (!fits(out, 1, size, 251, "entity/5")) return -1;
    out += c;
    ++s;
  }
  return count;
}

// Two passes are the limit, so entities that refer to each other cannot loop. The "&lt;" and
// "&gt;" written by the first pass survive the second because the built-in set has no "lt" or
// "gt", and undeclared names keep their "&".
int EntityTable::expand(std::string& destination, const char* source, size_t size) {
  destination.clear();
  if (!source) return 0;
  bool again = false;
  int count = expandPass(destination, source, size, &again);
  if (count < 0 || !again) return count;
  const std::string first = destination;
  destination.clear();
  bool ignored = false;
  int more = expandPass(destination, first.c_str(), size, &ignored);
  return more < 0 ? -1 : count + more;
}

// Null source is an error here, while expand takes it as empty text. Decoding only shortens the
// text, so it needs no size check of its own.
int EntityTable::decodeBasic(std::string& destination, const char* source, size_t size) {
  if (!source) return -1;
  int count = expand(destination, source, size);
  if (count < 0) return count;
  std::string out;
  out.reserve(destination.size());
  for (size_t i = 0; i < destination.size();) {
    const std::string_view rest(destination.data() + i, destination.size() - i);
    // One sweep decodes one level: "&amp;lt;" ends as "&lt;" and not as "<".
    if (rest.starts_with("&amp;")) out += '&', i += 5, ++count;
    else if (rest.starts_with("&lt;")) out += '<', i += 4, ++count;
    else if (rest.starts_with("&gt;")) out += '>', i += 4, ++count;
    else out += destination[i++];
  }
  destination.swap(out);
  return count;
}

int EntityTable::escape8bit(std::string* destination, const char* source, size_t size) {
  if (!destination) {
    setFailure("%s", lookupMessage(255, "entity/9"));
    return 0;
  }
  destination->clear();
  if (!source) return 1;
  // The first entity in name order for each byte value.
  std::string names[256];
  tree_.walk(nullptr, [&](uintptr_t, BTree::Node* node) {
    const auto* r = reinterpret_cast<const EntityRecord*>(node->value);
    if (!r->text.empty()) {
      auto& slot = names[static_cast<unsigned char>(r->text[0])];
      // Seven characters is also the longest name that the test for an existing reference below
      // accepts.
      if (slot.empty()) slot = r->name.substr(0, 7);
    }
    return 1;
  });
  std::string piece;
  for (const char* s = source; *s; ++s) {
    const unsigned char b = static_cast<unsigned char>(*s);
    piece.clear();
    if (b >= 0x80) {
      if (!names[b].empty()) piece = "&" + names[b] + ";";
      else piece = b == 0xA0 ? ' ' : static_cast<char>(b);
    } else if (b == '&') {
      // An "&" followed by "#", or by a letter with a ";" at most eight places after the "&", is
      // taken for a reference and not escaped again.
      bool reference = s[1] == '#';
      if (!reference && isAsciiLetter(s[1])) {
        for (int k = 2; k <= 8 && s[k]; ++k)
          if (s[k] == ';') {
            reference = true;
            break;
          }
      }
      piece = reference ? "&" : "&amp;";
    } else if (b == '<') {
      piece = "&lt;";
    } else {
      piece = static_cast<char>(b);
    }
    // Here the output may reach size exactly, unlike in fits. Running out of room still returns 1.
    if (destination->size() + piece.size() > size) break;
    *destination += piece;
  }
  return 1;
}

// column counts source characters and not output bytes, so "&amp;" moves it by one and tab stops
// fall where they would in the plain text.
std::string EntityTable::textToHtml(const char* source, size_t length) const {
  std::string out;
  out.reserve(length + length / 16 + 64);
  size_t column = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = source[i];
    switch (c) {
      case '\t':
        // Writes at least one space, up to the next multiple of 8: five from column 3, eight from
        // column 8.
        do out += ' ';
        while (++column % 8);
        break;
      case '\n':
        out += '\n';
        column = 0;
        break;
      case '\r':
        break;
      case '&':
        out += "&amp;";
        ++column;
        break;
      case '<':
        out += "&lt;";
        ++column;
        break;
      default:
        out += c;
        ++column;
    }
  }
  return out;
}

// Has no size limit and does not scan replacements again. Unlike expandPass it removes numeric
// references outside 1 to 255 and unknown names closed by a ";" within 31 characters.
void EntityTable::expandInPlace(std::string& text) const {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '#') {
      size_t j = i + 2;
      int value = 0;
      while (j < text.size() && j < i + 6 && isDigit(text[j])) value = value * 10 + (text[j++] - '0');
      if (j == i + 2) {
        out += text[i++];
        continue;
      }
      if (value > 0 && value < 256) out += static_cast<char>(value);
      i = j < text.size() && text[j] == ';' ? j + 1 : j;
      continue;
    }
    if (text[i] == '&') {
      size_t semi = text.find(';', i + 1);
      if (semi != std::string::npos && semi - i - 1 <= 31 && semi > i + 1) {
        if (const EntityRecord* r = lookup(text.substr(i + 1, semi - i - 1).c_str())) out += r->text;
        i = semi + 1;
        continue;
      }
    }
    out += text[i++];
  }
  text.swap(out);
}

int EntityTable::expandImages(std::string&, const char*, size_t) {
  clearImages();
  setFailure("%s", lookupMessage(260, "entity/14"));
  return 0;
}

}  // namespace kivo::sgml
