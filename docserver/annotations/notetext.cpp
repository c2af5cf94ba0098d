#include "docserver/annotations/notetext.h"

#include "base/util/urltext.h"

namespace kivo {

namespace {

// windows-1252's characters at 0x80 to 0x9F; its five unused places are
// the C1 controls, as browsers read them.
constexpr unsigned kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The reference of a byte 0x80 to 0x9F, else "".
std::string windows1252Reference(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x80 || u > 0x9F) return {};
  return "&#" + std::to_string(kWindows1252[u - 0x80]) + ";";
}

// The length of a strict numeric character reference at the start of the
// text ("&#8594;" or "&#x2192;") that names a character a page may show,
// else 0.
size_t characterReference(std::string_view text) {
  if (text.size() < 4 || text[0] != '&' || text[1] != '#') return 0;
  const bool hex = text[2] == 'x' || text[2] == 'X';
  size_t i = hex ? 3 : 2;
  const size_t digitsFrom = i;
  unsigned long code = 0;
  for (; i < text.size() && i - digitsFrom < (hex ? 6u : 7u); ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9' ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                : -1;
    if (digit < 0) break;
    code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
  }
  if (i == digitsFrom || i >= text.size() || text[i] != ';') return 0;
  const bool shown = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code < 0x7F) ||
                     (code >= 0xA0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF));
  return shown ? i + 1 : 0;
}

}  // namespace

std::string storedNoteText(std::string_view sent, bool eucJp) {
  if (eucJp) return std::string(sent);
  std::string out;
  out.reserve(sent.size());
  for (char c : sent) {
    std::string reference = windows1252Reference(c);
    if (reference.empty()) out += c;
    else out += reference;
  }
  return out;
}

std::string shownNoteText(std::string_view text, bool eucJp) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size();) {
    if (size_t n = characterReference(text.substr(i))) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    }
    char c = text[i++];
    std::string reference = eucJp ? std::string() : windows1252Reference(c);
    if (!reference.empty()) out += reference;
    else if (c == ':') out += "&#58;";
    else if (c == '@') out += "&#64;";
    else out += escapeHtml(std::string_view(&c, 1));
  }
  return out;
}

}  // namespace kivo
