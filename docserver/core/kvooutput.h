// The page writer of the annotation pages and other page builders: the same
// calls write into the document buffer (a page that post-processing still
// rewrites), into the output buffer (final text) or to the reply stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kivo {

class CgiHandler;
class ParamList;

class KvoOutput {
 public:
  enum Mode : int {
    kDocument = 0,  // links written as the placeholder "voz:/kivo?"
    kOutput = 1,    // links carry the real self URL
    kStream = 2,    // the handler's output stream
  };

  explicit KvoOutput(uint16_t value) : value_(value) {}

  // Sets the handler and the mode; 0. The page reads its parameters from
  // params when given (an action's own list), else from the request.
  int bind(CgiHandler* handler, int mode, const ParamList* params = nullptr);
  // A fresh buffer of the size for the mode: 0 on success, 1 on failure.
  int begin(size_t size);
  // Nothing to do; kept for the callers that end a page with it.
  int reserved() { return 0; }
  // Formats the text (measured first, never cut) and writes it as puts
  // does; 1, or 0 when it could not be written.
  int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // 1, or 0 when the text could not be written (nothing is then written).
  // The buffers grow to take the text (base/web/pagebuffer.h).
  int puts(std::string_view text);
  // The beginning of a link to this server; its parameters follow.
  int urlPrefix();

  int mode() const { return mode_; }
  uint16_t value() const { return value_; }
  CgiHandler* handler() const { return handler_; }
  // The list the page reads; null when bound to no handler.
  const ParamList* params() const;

 private:
  int mode_ = kDocument;
  uint16_t value_ = 0;
  CgiHandler* handler_ = nullptr;
  const ParamList* params_ = nullptr;
};

// Null when memory is short.
std::unique_ptr<KvoOutput> newKvoOutput(uint16_t value);

}  // namespace kivo
