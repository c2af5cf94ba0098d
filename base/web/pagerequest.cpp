/*
 * Turns a request block into a PageRequest and query text into decoded fields. fromBlock feeds
 * each pair to set(), where the name's index picks both the string and its bit in present_, and a
 * new user agent is classified at once; the accessors only read that state. decodeQueryFields is
 * the common base of splitQuery and of the AC and DB lookups. readRequestInput stands apart: it
 * asks a callback for the method and reads a POST body from standard input.
 */
#include "base/web/pagerequest.h"

#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/record.h"
#include "base/util/urltext.h"
#include "base/web/cgienvblock.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <poll.h>
#include <unistd.h>

namespace kivo {

namespace {

constexpr size_t kMaxPostBody = 1 << 20;
// Covers one poll, so the wait starts anew after each chunk that arrives.
constexpr int kPostWaitMillis = 3000;

// The body grows with what arrives; a silent input ends the wait.
std::string readBody(size_t wanted) {
  std::string body;
  char chunk[4096];
  while (body.size() < wanted) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int n = ::poll(&p, 1, kPostWaitMillis);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Never asks for more than is still missing, so the body cannot grow past wanted and later
    // input stays unread.
    ssize_t got = ::read(STDIN_FILENO, chunk, std::min(sizeof chunk, wanted - body.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    body.append(chunk, static_cast<size_t>(got));
  }
  // May be shorter than wanted after a timeout, an error or the end of input; the caller compares
  // the sizes.
  return body;
}

// The index is the name's place in CgiEnvBlock::names(). It serves as the case number in
// PageRequest::field and as the bit number in present_, so a change in that order must be followed
// there.
int blockNameIndex(std::string_view name) {
  // Asked for every variable a request sets or reads: the names' lengths
  // are known once, and a name of another length is passed over.
  static const auto kNames = [] {
    std::array<std::string_view, std::tuple_size_v<std::decay_t<decltype(CgiEnvBlock::names())>>> views;
    for (size_t i = 0; i < views.size(); ++i) views[i] = CgiEnvBlock::names()[i];
    return views;
  }();
  for (size_t i = 0; i < kNames.size(); ++i)
    if (name == kNames[i]) return static_cast<int>(i);
  return -1;
}

// The decoded value of the first query parameter of this name (any case).
std::optional<std::string> queryParam(std::string_view query, std::string_view name) {
  // A field without '=' is passed over: "AC&AC=x" gives "x".
  for (QueryField& field : decodeQueryFields(query, '&'))
    if (field.hasEquals && equalNoCase(field.name, name)) return std::move(field.value);
  return std::nullopt;
}

}  // namespace

std::vector<QueryField> decodeQueryFields(std::string_view text, char separator) {
  std::vector<QueryField> fields;
  if (text.empty()) return fields;
  fields.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), separator)) + 1);
  // The bound includes text.size() so that a separator at the end still yields its empty field:
  // "a=1&" gives two fields.
  for (size_t at = 0; at <= text.size();) {
    size_t end = std::min(text.find(separator, at), text.size());
    // Split first and decoded after, so an encoded separator ("%26") stays inside its value. The
    // '=' is looked for in the decoded text, so "a%3D1" gives the name "a" and the value "1".
    std::string decoded = urlEncodeDecode(kUrlDecode, text.substr(at, end - at), kCgiEnvBlockSize - 1);
    decoded.resize(std::min(decoded.size(), decoded.find('\0')));
    QueryField& field = fields.emplace_back();
    size_t eq = decoded.find('=');
    field.hasEquals = eq != std::string::npos;
    if (field.hasEquals) {
      field.value.assign(decoded, eq + 1);
      decoded.resize(eq);
    }
    field.name = std::move(decoded);
    if (end == text.size()) break;
    at = end + 1;
  }
  return fields;
}

QuerySplit splitQuery(std::string_view text, char separator, UzField uz) {
  QuerySplit split;
  for (QueryField& field : decodeQueryFields(text, separator)) {
    // Ends the whole split, not just this field: "a=1&&b=2" yields only a. It also makes name[0]
    // below a real character.
    if (field.name.empty()) break;
    // However the name was encoded: the decoded name is compared.
    if (equalNoCase(field.name, "UZ")) {
      if (uz == UzField::kEnds) break;
      if (uz == UzField::kSkipped) continue;
    }
    const std::string& name = field.name;
    // For "12,34" atoi stops at the comma and gives 12, and the second call starts behind it and
    // gives 34. A later click field replaces an earlier one.
    if (!field.hasEquals && isDigit(static_cast<unsigned char>(name[0])) && name.find(',') != std::string::npos) {
      split.imageMap = true;
      split.imageX = std::atoi(name.c_str());
      split.imageY = std::atoi(name.c_str() + name.find(',') + 1);
      continue;
    }
    split.params.push_back(std::move(field));
  }
  return split;
}

std::optional<RequestInput> readRequestInput(const std::function<const char*(const char*)>& variable,
                                             ErrorRecord& error, const char* keys) {
  auto key = [keys](int n) { return std::string(keys) + "/" + std::to_string(n); };
  const char* method = variable("REQUEST_METHOD");
  // An empty method counts as none.
  if (!method || !*method) method = "GET";
  RequestInput input;
  if (std::strcmp(method, "POST") == 0) {
    const char* type = variable("CONTENT_TYPE");
    const char* length = variable("CONTENT_LENGTH");
    if (!type || !length) {
      error.setError("%s", lookupMessage(215, key(17).c_str()));
      return std::nullopt;
    }
    // An exact comparison: a type with parameters behind it is refused too.
    if (std::strcmp(type, "application/x-www-form-urlencoded") != 0) {
      error.setError(lookupMessage(216, key(18).c_str()), escapeHtml(type).c_str());
      return std::nullopt;
    }
    // A number too big for the type comes back as the largest unsigned long, so it fails the limit
    // below.
    unsigned long wanted = std::strtoul(length, nullptr, 10);
    if (wanted > kMaxPostBody) {
      // Capped before the cast, so that a huge length does not wrap to a small number in the
      // message.
      error.setError(lookupMessage(217, key(19).c_str()), static_cast<unsigned>(std::min<unsigned long>(wanted, ~0u)));
      return std::nullopt;
    }
    input.text = readBody(wanted);
    if (input.text.size() < wanted) {
      error.setError(lookupMessage(218, key(20).c_str()), static_cast<unsigned>(wanted),
                     static_cast<unsigned>(input.text.size()));
      return std::nullopt;
    }
  } else if (std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0) {
    if (const char* query = variable("QUERY_STRING")) input.text = query;
    input.head = method[0] == 'H';
  } else {
    error.setError(lookupMessage(219, key(21).c_str()), escapeHtml(method).c_str());
    return std::nullopt;
  }
  return input;
}

// The tests run from general to specific and later ones overwrite earlier ones, so their order
// matters. "Mozilla/5.0 (Windows NT 10.0; Trident/7.0; rv:11.0)" first gets viewKind kNetscape6
// for its major 5, then the Trident test sets both kinds to kMsie6.
BrowserInfo BrowserInfo::detect(std::string_view a) {
  BrowserInfo b;
  if (a.empty()) return b;
  b.windows = a.find("Win") != std::string_view::npos;
  size_t slash = a.find('/');
  b.name = cut(a.substr(0, slash), 31);
  if (slash != std::string_view::npos) {
    std::string_view rest = a.substr(slash + 1);
    b.version = cut(rest.substr(0, rest.find_first_of(" /(")), 15);
  }
  // Any other agent keeps kUnknown in both kinds.
  if (!equalNoCase(b.name, "MOZILLA")) return b;
  auto has = [&](const char* word) { return a.find(word) != std::string_view::npos; };
  char major = b.version.empty() ? '\0' : b.version[0];
  if (major == '1') b.kind = kMozilla1;
  else if (major == '2') b.kind = has("compatible") ? kCompatible2 : kMozilla2;
  else if (major == '3') b.kind = kMozilla3;
  else if (major == '4') b.kind = kMozilla4;
  b.viewKind = b.kind;
  if (major > '4') {
    b.viewKind = kNetscape6;
    // The comparison above is by character and lets letters through as well; kind takes digits
    // only.
    if (major <= '9' && has("Netscape")) b.kind = kNetscape6;
  }
  if (size_t m = a.find("MSIE"); m != std::string_view::npos) {
    b.kind = kMsie;
    std::string_view number = a.substr(m + 4);
    if (!number.empty() && number[0] == ' ') number.remove_prefix(1);
    // "MSIE 5.5" gives kMsie5, "MSIE 7.0" kMsie6, and "MSIE 10.0" kMsie6 with msie10 through the
    // two-digit branch. "MSIE 4.0" stays kMsie.
    if (!number.empty() && isDigit(number[0])) {
      if (number.size() > 1 && isDigit(number[1])) {
        b.kind = kMsie6;
        if (number.substr(0, 2) == "10") b.msie10 = true;
      } else if (number[0] == '5') {
        b.kind = kMsie5;
      } else if (number[0] > '5') {
        b.kind = kMsie6;
      }
    }
    b.viewKind = b.kind;
  }
  if (size_t t = a.find("Trident"); t != std::string_view::npos) {
    size_t rv = a.find("rv:", t);
    // Needs two digits after "rv:", with the size checked before either is read.
    if (rv != std::string_view::npos && rv + 4 < a.size() && isDigit(a[rv + 3]) && isDigit(a[rv + 4])) {
      b.kind = b.viewKind = kMsie6;
      b.trident = true;
    }
  }
  if (size_t f = a.find("Firefox"); f != std::string_view::npos)
    b.kind = (f + 8 < a.size() && a[f + 8] == '1') ? kFirefox1 : kUnknown;
  // Comes after the kNetscape6 test so that "Netscape/7.1" replaces that class. Like the Firefox
  // test it changes kind alone and leaves viewKind.
  if (size_t n = a.find("Netscape"); n != std::string_view::npos && n + 9 < a.size() && a[n + 9] == '7')
    b.kind = kNetscape7;
  return b;
}

PageRequest PageRequest::fromBlock(std::string_view block) {
  PageRequest request;
  // set() ignores names that are not block names; for a name that comes twice the later value
  // stays.
  for (auto& [name, value] : CgiEnvBlock::parse(block)) request.set(name, std::move(value));
  return request;
}

std::string* PageRequest::field(std::string_view name) {
  switch (blockNameIndex(name)) {
    case 0: return &query_;
    case 1: return &userAgent_;
    case 2: return &connection_;
    case 3: return &host_;
    case 4: return &cookie_;
    default: return nullptr;
  }
}

const std::string* PageRequest::field(std::string_view name) const {
  // The cast is sound because the other overload only picks a member and changes nothing.
  return const_cast<PageRequest*>(this)->field(name);
}

bool PageRequest::set(std::string_view name, std::string value) {
  std::string* target = field(name);
  if (!target) return false;
  *target = std::move(value);
  // Set for an empty value too, so variable() can tell "carried but empty" from "not carried".
  present_ |= 1u << blockNameIndex(name);
  if (target == &userAgent_) browser_ = BrowserInfo::detect(userAgent_);
  return true;
}

const char* PageRequest::variable(std::string_view name) const {
  int index = blockNameIndex(name);
  // The index is tested before the shift, which a negative count would make undefined. The pointer
  // returned below belongs to the request and holds until that field is set again or the request
  // goes.
  if (index < 0 || name == "HTTP_HOST" || !(present_ & (1u << index))) return nullptr;
  return field(name)->c_str();
}

std::vector<std::string> PageRequest::variableLines() const {
  std::vector<std::string> lines;
  for (const char* name : CgiEnvBlock::names())
    if (const char* value = variable(name)) lines.push_back(std::string(name) + "=" + value);
  return lines;
}

bool PageRequest::isBlockName(std::string_view name) { return blockNameIndex(name) >= 0; }

std::optional<std::string> PageRequest::cookie(std::string_view name) const { return cookieValueFrom(cookie_, name); }

std::string PageRequest::selfHost(const std::string& configured) const {
  if (!(present_ & (1u << blockNameIndex("HTTP_HOST")))) return configured;
  return host_.find("127.0.0.1") != std::string::npos ? "/127.0.0.1" : "/localhost";
}

std::string PageRequest::action() const {
  std::string value = queryParam(query_, "AC").value_or(std::string());
  // Without a '#' find gives npos, which erase would reject by throwing; the minimum makes it
  // erase nothing. "AC=page%23top" ends as "PAGE".
  value.erase(std::min(value.size(), value.find('#')));
  return upperCase(value);
}

// Unlike the action it keeps its case and any '#'.
std::string PageRequest::librarySelector() const { return queryParam(query_, "DB").value_or(std::string()); }

}  // namespace kivo
