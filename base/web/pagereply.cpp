/*
 * Builds a reply's text and sends it. head() turns the public fields into header lines, with
 * namedContentType for the type and httpDate for the dates; writeTo() puts that block and then
 * body() on the stream. Fields and body must therefore be set before writeTo, which works once per
 * reply.
 */
#include "base/web/pagereply.h"

#include "base/texts/uitexts.h"
#include "base/util/latin1.h"
#include "base/util/urltext.h"

namespace kivo {

std::optional<std::string> httpDate(std::time_t time) {
  std::tm t{};
  if (!gmtime_r(&time, &t)) return std::nullopt;
  // tm_wday runs from 0 (Sunday) to 6 and tm_mon from 0 to 11, so the names are texts 107 to 113
  // and 114 to 125, in that order.
  const char* day = lookupUiText(107 + t.tm_wday);
  const char* month = lookupUiText(114 + t.tm_mon);
  if (!day || !month) return std::nullopt;
  const unsigned year = static_cast<unsigned>(t.tm_year + 1900);
  // The code below writes a year as two pairs of digits, which holds no more than 9999.
  if (year > 9999) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04u %02u:%02u:%02u GMT", day, t.tm_mday, month, year,
                  static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec));
    return std::string(buffer);
  }
  // Two of these go into most replies: written by hand, not through printf.
  auto two = [](std::string& text, int n) {
    // Right only for 0 to 99: 7 gives "07".
    text += static_cast<char>('0' + n / 10);
    text += static_cast<char>('0' + n % 10);
  };
  std::string text;
  text.reserve(32);
  text += day;
  text += ", ";
  two(text, t.tm_mday);
  text += ' ';
  text += month;
  text += ' ';
  two(text, static_cast<int>(year / 100));
  two(text, static_cast<int>(year % 100));
  text += ' ';
  two(text, t.tm_hour);
  text += ':';
  two(text, t.tm_min);
  text += ':';
  two(text, t.tm_sec);
  text += " GMT";
  return text;
}

std::string namedContentType(std::string_view type, std::string_view charset) {
  std::string named(type.empty() ? std::string_view("text/html") : type);
  // Only the part before ';' decides whether this is text. The view points into named, so it must
  // not be used once named grows below.
  const std::string_view media = std::string_view(named).substr(0, named.find(';'));
  const bool text = startsWithNoCase(media, "text/") || equalNoCase(media, "application/javascript") ||
                    equalNoCase(media, "application/xml");
  // With an empty charset "text/css" becomes "text/css; charset=ISO-8859-1", while "image/png"
  // stays as it is.
  if (!text || containsNoCase(named, "charset=")) return named;
  named += "; charset=";
  named += charset.empty() ? std::string_view("ISO-8859-1") : charset;
  return named;
}

void PageReply::setBody(std::string text) {
  owned_ = std::move(text);
  bodyView_ = {};
  owns_ = true;
}

void PageReply::referBody(std::string_view text) {
  owned_.clear();
  bodyView_ = text;
  owns_ = false;
}

std::string PageReply::head() const {
  std::string text;
  text.reserve(256);
  // Line ends in a value are dropped: each stays one line.
  auto line = [&text](std::string_view name, std::string_view value) {
    // The name goes in unchanged and without a separator, so it must bring its own colon and
    // blank. A ready header line is passed as the value, to have its line ends dropped too.
    text.append(name);
    appendWithoutLineEnds(text, value);
    text += '\n';
  };
  if (!status.empty()) line("Status: ", status);
  if (noContent) {
    for (const std::string& header : headers) line("", header);
    return text + '\n';
  }
  line("Content-type: ", namedContentType(contentType, charset));
  // A bodyLength of 0 still counts as set. With headOnly the line tells the length of the body
  // that is held back.
  if (withLength) line("Content-length: ", std::to_string(bodyLength ? *bodyLength : body().size()));
  for (const std::string& header : headers) line("", header);
  const std::time_t now = std::time(nullptr);
  // noCache goes before noStore, and either one suppresses the expiry and lastModified lines.
  if (noCache) {
    text += "Pragma: no-cache\n";
    if (auto date = httpDate(now)) line(lookupUiText(105), *date);
  } else if (noStore) {
    text += "Cache-Control: no-store\n";
  } else {
    if (expiry)
      if (auto date = httpDate(now + static_cast<std::time_t>(expiry))) line(lookupUiText(105), *date);
    if (lastModified)
      if (auto date = httpDate(lastModified)) line(lookupUiText(106), *date);
  }
  text += '\n';
  return text;
}

bool PageReply::writeTo(std::FILE* out) {
  if (written_ || !out) return false;
  // Set before the first byte goes out: a second try after a failure would put another header
  // behind a partial reply.
  written_ = true;
  const std::string header = head();
  bool whole = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  const std::string_view text = body();
  if (whole && !headOnly && !text.empty())
    whole = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // The flush comes first in the expression so that it runs even after a short write; an error on
  // buffered bytes may show only here.
  return std::fflush(out) == 0 && whole;
}

}  // namespace kivo
