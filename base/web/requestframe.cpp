/*
 * Carries one request from its header block to the single reply written on out. setSelfUrl builds
 * on the host and SCRIPT_NAME that takeRequestBlock stores, so the block has to be taken first.
 * The flags word links the steps: splitIntoParams marks an image-map click in it, sendReply reads
 * the HEAD bit and sets the written bit.
 */
#include "base/web/requestframe.h"

#include "base/texts/uitexts.h"
#include "base/web/serverflags.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kivo {

// ---- the request ----

RequestFrame::RequestFrame(const CgiSettings& settings, uint32_t flags_, std::FILE* out_)
    : flags(flags_),
      out(out_),
      selfHost(settings.configuredSelfHost),
      settings_(&settings),
      params_(std::make_unique<ParamList>(true)) {}

void RequestFrame::takeRequestBlock(std::string_view block) {
  request_ = PageRequest::fromBlock(block);
  selfHost = request_.selfHost(settings_->configuredSelfHost);
}

const char* RequestFrame::cgiVariable(const char* name) const {
  if (PageRequest::isBlockName(name)) return request_.variable(name);
  return std::getenv(name);
}

int RequestFrame::splitIntoParams(std::string_view text, char separator, UzField uz,
                                  const std::function<bool(QueryField& field)>& store) {
  QuerySplit split = splitQuery(text, separator, uz);
  if (split.imageMap) {
    imageMapX = split.imageX;
    imageMapY = split.imageY;
    flags |= kFlagImageMap;
  }
  // Fields ahead of a refused one have already been handed over, and the image-map point stays
  // set.
  for (QueryField& field : split.params)
    if (!store(field)) return 0;
  return 1;
}

std::string RequestFrame::setSelfUrl(const std::string& defaultScript, const std::string& sibling) {
  const char* script = cgiVariable("SCRIPT_NAME");
  // Only a null SCRIPT_NAME selects the default; an empty one is kept.
  std::string scriptName = script ? script : defaultScript;
  selfUrl = selfHost + settings_->portText + scriptName;
  size_t lastSlash = scriptName.rfind('/');
  // The slash stays, so sibling can follow directly: /cgi/kivo gives /cgi/.
  scriptFolder = lastSlash == std::string::npos ? std::string() : scriptName.substr(0, lastSlash + 1);
  return selfHost + settings_->portText + scriptFolder + sibling;
}

// ---- the reply ----

int RequestFrame::sendReply(PageReply reply) {
  if (!out || (flags & kFlagOutputWritten)) return 0;
  // Set before the write, so a failed write also uses up the one reply.
  flags |= kFlagOutputWritten;
  if (reply.charset.empty()) reply.charset = settings_->textCharset();
  reply.headOnly = (flags & kFlagHead) != 0;
  return reply.writeTo(out) ? 1 : 0;
}

ErrorPage RequestFrame::basicErrorPage(std::string message) const {
  ErrorPage page;
  page.title = lookupUiText(2);
  page.message = std::move(message);
  page.bodyAttributes = settings_->bodyAttributes;
  page.euc = settings_->eucText();
  return page;
}

}  // namespace kivo
