/*
 * Sends one set of write calls to the document buffer, the output buffer or a stream, as chosen by
 * the mode that bind stores. bind must come first: without a handler begin reports failure with 1,
 * while the writers fail with 0. begin then replaces the buffer, and the text calls append to it
 * in call order.
 */
#include "docserver/core/kvooutput.h"

#include "base/util/text.h"
#include "base/web/cgihandler.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

namespace kivo {

namespace {

constexpr const char* kLinkPlaceholder = "voz:/kivo?";

}  // namespace

std::unique_ptr<KvoOutput> newKvoOutput(uint16_t value) {
  return std::unique_ptr<KvoOutput>(new (std::nothrow) KvoOutput(value));
}

// Both pointers are kept as they are, so handler and list must outlive the writes. Binding again
// without params drops the earlier list.
int KvoOutput::bind(CgiHandler* handler, int mode, const ParamList* params) {
  handler_ = handler;
  params_ = params;
  mode_ = mode;
  return 0;
}

const ParamList* KvoOutput::params() const {
  if (params_) return params_;
  return handler_ ? &handler_->state().params() : nullptr;
}

int KvoOutput::begin(size_t size) {
  if (!handler_) return 1;
  if (mode_ == kDocument) {
    handler_->freeDocBuffer();
    if (!handler_->allocDocBuffer(size)) return 1;
    handler_->state().doc.length = 0;
    return 0;
  }
  // Stream mode gets an output buffer too; urlPrefix uses it as scratch space.
  handler_->freeOutBuffer();
  return handler_->allocOutBuffer(size) ? 0 : 1;
}

int KvoOutput::printf(const char* format, ...) {
  if (!handler_) return 0;
  va_list args;
  va_start(args, format);
  int r = 0;
  switch (mode_) {
    case kDocument:
      r = handler_->docWriter().vformat(format, args);
      break;
    case kOutput:
      r = handler_->outWriter().vformat(format, args);
      break;
    case kStream:
      // Text that cannot be formatted leaves r at 0, the failure value.
      if (std::optional<std::string> formatted = vformatText(format, args)) r = puts(*formatted);
      break;
  }
  va_end(args);
  return r;
}

int KvoOutput::puts(std::string_view text) {
  if (!handler_) return 0;
  switch (mode_) {
    case kDocument:
      return handler_->docWriter().append(text);
    case kOutput:
      return handler_->outWriter().append(text);
    case kStream:
      return std::fwrite(text.data(), 1, text.size(), handler_->state().out ? handler_->state().out : stdout) ==
                     text.size()
                 ? 1
                 : 0;
  }
  return 0;
}

int KvoOutput::urlPrefix() {
  if (!handler_) return 0;
  if (mode_ == kDocument) return printf("%s", kLinkPlaceholder);
  // The self URL with its standard parameters is made in the output
  // buffer; on the stream it moves from there to the stream.
  if (mode_ == kStream && !handler_->state().output.exists() && !handler_->allocOutBuffer(4096)) return 0;
  // The buffer may already hold text. With a length of 120, the URL is taken from byte 120 on and
  // the length then goes back to 120.
  const size_t start = handler_->state().output.length;
  if (!handler_->appendSelfUrl()) return 0;
  if (mode_ == kOutput) return 1;
  // A copy is needed, since the terminator set below overwrites the URL's first byte in the
  // buffer.
  std::string url(handler_->state().output.text().substr(start));
  handler_->state().output.length = start;
  handler_->state().output.bytes[start] = '\0';
  return puts(url);
}

}  // namespace kivo
