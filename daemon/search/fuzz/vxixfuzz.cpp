#include "daemon/search/fuzz/vxixfuzz.h"

#include <string>

#include "daemon/search/exprparser.h"
#include "daemon/core/log.h"
#include "daemon/search/vxix.h"

namespace kivo::daemon {

namespace {

void runOne(const uint8_t* data, size_t size) {
  if (size == 0) return;
  size_t n = data[size - 1];
  size_t body = size - 1;
  if (n > body) n = body;
  const std::string expression(reinterpret_cast<const char*>(data) + body - n, n);
  const size_t indexSize = body - n;

  ExprParser parser;
  parser.setExpression(expression.c_str());
  parser.buildTree();
  parser.clearTree();

  // A copy of exactly the index bytes, so a read past them is caught.
  std::string index(reinterpret_cast<const char*>(data), indexSize);
  auto vxix = Vxix::NewVxix(index.data(), index.size(), "fuzz.vxx");
  if (!vxix) return;
  vxix->evaluate(expression.c_str(), 0);
  vxix->evaluate("a* | *e* !b", 3);
  vxix->suggest(expression, 5);
  vxix->suggest("", 2);
  vxix->listDocuments();
}

}  // namespace

int fuzzVxixOne(const uint8_t* data, size_t size) {
  // Damaged inputs are the rule here: their Warn lines would drown the output.
  setLogTarget(nullptr, -1);
  runOne(data, size);
  clearLogTarget();
  return 0;
}

}  // namespace kivo::daemon
