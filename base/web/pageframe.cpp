#include "base/web/pageframe.h"

#include <utility>

namespace kivo {

RequestRunner pageRequestRunner(PageRequestSteps steps) {
  return [steps = std::move(steps)](std::string_view block, std::FILE* reply) {
    std::FILE* console = *steps.replyStream;
    *steps.replyStream = reply;
    steps.begin(block);
    steps.run();
    steps.end();
    *steps.replyStream = console;
  };
}

}  // namespace kivo
