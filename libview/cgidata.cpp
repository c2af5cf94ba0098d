/*
 * Carries one request from its input to its reply: parse() turns the query into parameters, the
 * page functions append HTML to one buffer, and finish() writes that buffer out. puts and printf
 * make the buffer when there is none, while pageHead, pageFoot, rewriteLinks and finish give up
 * with 0 without one. Images, error pages and daemon-away pages leave the buffer alone and go
 * straight to sendReply.
 */
#include "libview/cgidata.h"

#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/wordchars.h"
#include "base/web/cgienvblock.h"
#include "base/web/cgipages.h"
#include "base/web/daemonaway.h"
#include "libview/kvoconfig.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kivo {

namespace {

// The buffer of a page written to before it was given one.
constexpr size_t kFirstBuffer = 65536;

}  // namespace

// The function-local static gives callers one shared hook to assign through the reference. It
// starts empty, so splitQuery tests it before calling.
std::function<bool(const PageRequest&)>& CgiData::allocationFault() {
  static std::function<bool(const PageRequest&)> fault;
  return fault;
}

CgiData::CgiData(uint32_t flags_, const kvoConfig& config_, std::FILE* out_)
    : RequestFrame(config_, flags_, out_), config(config_) {}

// Turns a failed allocation into null; callers must test the result, as no bad_alloc leaves here.
std::unique_ptr<CgiData> newCgiData(uint32_t flags, const kvoConfig& config, std::FILE* out) {
  try {
    return std::make_unique<CgiData>(flags, config, out);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::string CgiData::fullSelfUrl() const { return config.protocol + selfUrl; }

// ---- parsing ----

int CgiData::splitQuery(std::string_view text, char separator) {
  // What a user typed may come as UTF-8 (a form of a UTF-8 page, an
  // address typed into the browser): read as the library texts are.
  const bool euc = config.eucText();
  // The daemon is always the configured one: UZ ends the query.
  return splitIntoParams(text, separator, UzField::kEnds, [this, euc](QueryField& field) {
    if (allocationFault() && allocationFault()(request_)) return false;
    // A store that runs out of memory becomes false here, so the exception does not pass through
    // splitIntoParams.
    try {
      params_->set(field.name, euc ? field.value : latin1FromBrowser(field.value));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  });
}

// Returns 0 with no usable input or when the query cannot be split. Parameters must be stored
// before OP is looked up at the end.
int CgiData::parse() {
  std::optional<RequestInput> input =
      readRequestInput([this](const char* name) { return cgiVariable(name); }, *this, "cgidata");
  if (!input) return 0;
  if (!splitQuery(input->text, '&')) {
    setError(lookupMessage(217, "cgidata/19"), static_cast<unsigned>(input->text.size() + 1));
    return 0;
  }
  if (input->head) flags |= kFlagHead;
  if (const char* info = cgiVariable("PATH_INFO")) {
    // For an image map the path holds parameters: "//a/b" loses its leading slashes and "a/b" is
    // split at the slash. Otherwise the path is kept whole.
    if (flags & kFlagImageMap) {
      while (*info == '/') ++info;
      splitQuery(info, '/');
    } else {
      pathInfo = info;
    }
  }
  kivoservUrl = setSelfUrl("/kivo", config.kivoservProgName);
  const char* op = param("OP");
  // OP is read as hexadecimal: "1F" gives 31, while a missing OP or one without leading hex digits
  // gives 0.
  opBits = op ? static_cast<uint32_t>(std::strtoul(op, nullptr, 16)) : 0;
  return 1;
}

// ---- the collected page ----

void CgiData::freeBuffer() { page_.release(); }

int CgiData::allocBuffer(size_t size) {
  if (!page_.allocate(size)) {
    setError(lookupMessage(230, "cgidata/28"), static_cast<unsigned long>(size));
    return 0;
  }
  return 1;
}

// Makes the 65536-byte first buffer on demand, so puts and printf work without allocBuffer. When
// that fails the error is set and a writer is returned all the same; callers see the outcome from
// the writer's own result.
PageWriter CgiData::pageWriter() {
  if (!page_.exists() && !page_.allocate(kFirstBuffer))
    setError(lookupMessage(231, "cgidata/29"), static_cast<unsigned long>(kFirstBuffer));
  return PageWriter(page_, *this, 231, "cgidata/29");
}

int CgiData::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = pageWriter().vformat(format, args);
  va_end(args);
  return r;
}

int CgiData::puts(std::string_view text) { return pageWriter().append(text); }

// Needs a buffer made beforehand, though the puts below could make one. The formatted title is
// used twice, in the title element and in the table head.
int CgiData::pageHead(const char* format, ...) {
  if (!page_.exists()) {
    setError("%s", lookupMessage(235, "cgidata/32"));
    return 0;
  }
  va_list args;
  va_start(args, format);
  std::string title = vformatLimited(format, args, kCgiEnvBlockSize - 1);
  va_end(args);
  puts(pages::doctype());
  puts(pages::htmlElement());
  printf("<head>\n<title>%s - [KIVOwin]</title>\n", title.c_str());
  puts("<style type=\"text/css\">\n<!--\n"
       "a:link, a:visited, a:active, a:hover { color: #004499; text-decoration: none; }\n"
       "body, td, th, p { font-family: helvetica, arial, sans-serif; }\n-->\n</style>\n");
  printf("</head>\n<body %s>\n", config.bodyAttributes.c_str());
  // The table head is a format without conversions ("100%%").
  return printf(tableHeadHtml(title).c_str());
}

int CgiData::pageFoot() {
  if (!page_.exists()) {
    setError("%s", lookupMessage(236, "cgidata/33"));
    return 0;
  }
  return puts("</body></html>\n");
}

// Replaces each "voz:/kivo" with the full self URL, so "voz:/kivo?AC=X" keeps its "?AC=X" behind
// the new address. The result is built in a separate string because page is a view into the buffer
// that replace() changes at the end.
int CgiData::rewriteLinks() {
  if (!page_.exists()) return 0;
  static constexpr std::string_view kPlaceholder = "voz:/kivo";
  std::string self = fullSelfUrl();
  std::string result;
  std::string_view page = this->page();
  size_t from = 0;
  for (size_t at; (at = page.find(kPlaceholder, from)) != std::string_view::npos; from = at + kPlaceholder.size()) {
    result.append(page.substr(from, at - from));
    result += self;
  }
  result.append(page.substr(from));
  return pageWriter().replace(result);
}

// ---- writing ----

PageReply CgiData::pageReply() const {
  PageReply reply;
  reply.contentType = contentType;
  reply.charset = config.textCharset();
  reply.noCache = (flags & kFlagNoCache) != 0;
  reply.expiry = expiry;
  reply.headOnly = (flags & kFlagHead) != 0;
  reply.referBody(page());
  return reply;
}

int CgiData::finish() {
  if (!page_.exists()) {
    setError("%s", lookupMessage(209, "cgidata/11"));
    return 0;
  }
  // The reply refers to the page's text instead of holding it, so the buffer must stay untouched
  // until writeTo is done.
  PageReply reply = pageReply();
  return reply.writeTo(out) ? 1 : 0;
}

int CgiData::writeImage(std::string_view image) {
  PageReply reply;
  reply.contentType = "image/gif";
  reply.expiry = kLongExpiry;
  reply.lastModified = std::time(nullptr);
  reply.referBody(image);
  return sendReply(std::move(reply));
}

void CgiData::errorPage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A message that cannot be formatted becomes empty text, and the error page is still sent.
  std::string message = vformatText(format, args).value_or(std::string());
  va_end(args);
  // Logged before the reply is built, because the message is moved into the page below.
  std::fprintf(stderr, "KIVO: %s\n", message.c_str());
  std::fflush(stderr);
  sendReply(errorPageReply(basicErrorPage(std::move(message))));
}

void CgiData::daemonAwayPage(const std::string& message) {
  std::fprintf(stderr, "KIVO: %s\n", message.c_str());
  std::fflush(stderr);
  sendReply(daemonAwayReply(basicErrorPage(message)));
}

}  // namespace kivo
