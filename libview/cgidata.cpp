#include "libview/cgidata.h"

#include "base/texts/messages.h"
#include "base/texts/uitexts.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/wordchars.h"
#include "base/web/cgienvblock.h"
#include "base/web/cgihandler.h"
#include "base/web/cgipages.h"
#include "base/web/daemonaway.h"
#include "libview/kvoconfig.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kivo {

namespace {

constexpr size_t kPrintfStep = 85536;
constexpr size_t kPutsStep = 65536;

}  // namespace

std::function<bool(const PageRequest&)>& CgiData::allocationFault() {
  static std::function<bool(const PageRequest&)> fault;
  return fault;
}

CgiData::CgiData(uint32_t flags_, const kvoConfig& config_) : config(config_), flags(flags_) {}

CgiData::~CgiData() = default;

std::unique_ptr<CgiData> newCgiData(uint32_t flags, const kvoConfig& config) {
  try {
    return std::make_unique<CgiData>(flags, config);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CgiData::takeRequestBlock(std::string_view block) {
  request_ = PageRequest::fromBlock(block);
  selfHost_ = request_.selfHost(config.configuredSelfHost);
}

const std::string& CgiData::selfHost() const { return selfHost_ ? *selfHost_ : config.configuredSelfHost; }

const char* CgiData::cgiVariable(const char* name) const {
  if (PageRequest::isBlockName(name)) return request_.variable(name);
  return std::getenv(name);
}

const char* CgiData::param(const char* name) const { return params_.value(name); }

std::string CgiData::fullSelfUrl() const { return config.protocol + selfUrl; }

// ---- parsing ----

int CgiData::splitQuery(std::string_view text, char separator) {
  // The daemon is always the configured one: UZ ends the query.
  QuerySplit split = kivo::splitQuery(text, separator, UzField::kEnds);
  if (split.imageMap) {
    imageX = split.imageX;
    imageY = split.imageY;
    flags |= kFlagImageMap;
  }
  // What a user typed may come as UTF-8 (a form of a UTF-8 page, an
  // address typed into the browser): read as the library texts are.
  const bool euc = config.eucText();
  for (const QueryField& field : split.params) {
    if (allocationFault() && allocationFault()(request_)) return 0;
    try {
      params_.set(field.name, euc ? field.value : latin1FromBrowser(field.value));
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  return 1;
}

int CgiData::parse() {
  pathInfo.clear();
  std::optional<RequestInput> input =
      readRequestInput([this](const char* name) { return cgiVariable(name); }, *this, "cgidata");
  if (!input) return 0;
  if (!splitQuery(input->text, '&')) {
    setError(lookupMessage(217, "cgidata/19"), static_cast<unsigned>(input->text.size() + 1));
    return 0;
  }
  if (input->head) flags |= kFlagHead;
  if (const char* info = cgiVariable("PATH_INFO")) {
    if (flags & kFlagImageMap) {
      while (*info == '/') ++info;
      splitQuery(info, '/');
    } else {
      pathInfo = info;
    }
  }
  const char* script = cgiVariable("SCRIPT_NAME");
  std::string scriptName = script ? script : "/kivo";
  selfUrl = selfHost() + config.portText + scriptName;
  size_t slash = scriptName.rfind('/');
  scriptDir = slash == std::string::npos ? std::string() : scriptName.substr(0, slash + 1);
  kivoservUrl = selfHost() + config.portText + scriptDir + config.kivoservProgName;
  const char* op = param("OP");
  opBits = op ? static_cast<uint32_t>(std::strtoul(op, nullptr, 16)) : 0;
  return 1;
}

// ---- the collected page ----

void CgiData::freeBuffer() {
  std::vector<char>().swap(buffer_);
  used_ = 0;
}

int CgiData::allocBuffer(size_t size) {
  try {
    buffer_.assign(size, '\0');
  } catch (const std::bad_alloc&) {
    setError(lookupMessage(230, "cgidata/28"), static_cast<unsigned long>(size));
    return 0;
  }
  used_ = 0;
  return 1;
}

int CgiData::growBuffer(size_t size) {
  if (size <= buffer_.size()) return 1;
  try {
    buffer_.resize(size, '\0');
  } catch (const std::bad_alloc&) {
    setError(lookupMessage(231, "cgidata/29"), static_cast<unsigned long>(size));
    return 0;
  }
  return 1;
}

// Room for the text and its terminating zero, grown in steps.
bool CgiData::reserve(size_t room, size_t step) {
  if (!buffer_.empty() && used_ + room < buffer_.size()) return true;
  size_t size = buffer_.size() + step;
  while (used_ + room >= size) size += step;
  return growBuffer(size) != 0;
}

int CgiData::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::optional<std::string> text = vformatText(format, args);
  va_end(args);
  if (!text) return 0;
  if (!reserve(std::max<size_t>(text->size(), 1024), kPrintfStep)) return 0;
  std::memcpy(buffer_.data() + used_, text->data(), text->size());
  used_ += text->size();
  buffer_[used_] = '\0';
  return 1;
}

int CgiData::puts(std::string_view text) {
  if (!reserve(text.size(), kPutsStep)) return 0;
  std::memcpy(buffer_.data() + used_, text.data(), text.size());
  used_ += text.size();
  buffer_[used_] = '\0';
  return 1;
}

int CgiData::pageHead(const char* format, ...) {
  if (buffer_.empty()) {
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
  if (buffer_.empty()) {
    setError("%s", lookupMessage(236, "cgidata/33"));
    return 0;
  }
  return puts("</body></html>\n");
}

int CgiData::rewriteLinks() {
  if (buffer_.empty()) return 0;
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
  if (!reserve(result.size() > used_ ? result.size() - used_ : 0, 32768)) return 0;
  std::memcpy(buffer_.data(), result.data(), result.size());
  used_ = result.size();
  buffer_[used_] = '\0';
  return 1;
}

// ---- writing ----

PageReply CgiData::pageReply() const {
  PageReply reply;
  reply.contentType = contentType;
  reply.charset = textCharset(config.eucText());
  reply.noCache = (flags & kFlagNoCache) != 0;
  reply.expiry = expiry;
  reply.headOnly = (flags & kFlagHead) != 0;
  reply.referBody(page());
  return reply;
}

int CgiData::finish() {
  if (buffer_.empty()) {
    setError("%s", lookupMessage(209, "cgidata/11"));
    return 0;
  }
  PageReply reply = pageReply();
  return reply.writeTo(out) ? 1 : 0;
}

int CgiData::sendReply(PageReply reply) {
  if (!out || (flags & kFlagOutputWritten)) return 0;
  flags |= kFlagOutputWritten;
  if (reply.charset.empty()) reply.charset = textCharset(config.eucText());
  reply.headOnly = (flags & kFlagHead) != 0;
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
  std::string message = vformatText(format, args).value_or(std::string());
  va_end(args);
  std::fprintf(stderr, "KIVO: %s\n", message.c_str());
  std::fflush(stderr);
  ErrorPage page;
  page.title = lookupUiText(2);
  page.message = std::move(message);
  page.bodyAttributes = config.bodyAttributes;
  page.euc = config.eucText();
  sendReply(errorPageReply(page));
}

void CgiData::daemonAwayPage(const std::string& message) {
  std::fprintf(stderr, "KIVO: %s\n", message.c_str());
  std::fflush(stderr);
  if (!out || (flags & kFlagOutputWritten)) return;
  flags |= kFlagOutputWritten;
  ErrorPage page;
  page.title = lookupUiText(2);
  page.message = message;
  page.bodyAttributes = config.bodyAttributes;
  PageReply reply = daemonAwayReply(page);
  reply.headOnly = (flags & kFlagHead) != 0;
  reply.writeTo(out);
}

}  // namespace kivo
