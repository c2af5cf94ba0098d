/*
 * Takes a page request from its raw variables to parsed parameters, answers the few actions that
 * need no further page work, and manages the document and output buffers. CgiEntry fills the
 * parameters that specialAction then reads, so it must run first. Both work on the request's
 * state, which endRequest drops, while the daemon client stays with the handler so that later
 * requests can use its sessions again.
 */
#include "base/web/cgihandler.h"

#include "base/texts/messages.h"
#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/util/text.h"
#include "base/util/urltext.h"
#include "base/util/version.h"
#include "base/vez/uzclient.h"
#include "base/vez/uzsession.h"
#include "base/web/cgienvblock.h"
#include "base/web/cgipages.h"
#include "base/web/pageblocks.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <poll.h>
#include <unistd.h>

namespace kivo {

CgiHandler::CgiHandler(const PageServerIdentity& identity, const CgiSettings& settings,
                       const char* const* environmentBlock, StateMaker makeState)
    : identity_(identity),
      settings_(settings),
      makeState_(makeState),
      environmentBlock_(environmentBlock),
      client_(newUzClient(identity.program, identity.productNumber, kReleaseCode, 0)) {}

// Sessions the daemon runs as a user end with QUIT.
CgiHandler::~CgiHandler() {
  if (client_) keepDaemonSessions(*client_);
}

std::unique_ptr<CgiHandler> newCgiHandler(const PageServerIdentity& identity, const CgiSettings& settings,
                                          const char* const* environmentBlock, CgiHandler::StateMaker makeState) {
  try {
    auto handler = std::make_unique<CgiHandler>(identity, settings, environmentBlock, makeState);
    if (!handler->daemonClient()) return nullptr;
    return handler;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ParamList& CgiHandler::ownPageParams() {
  // Filled from the request's parameters on the first call only, so a parameter that is parsed
  // later does not appear in this list.
  if (!state().pageParams_) {
    state().pageParams_ = std::make_unique<ParamList>(state().params_->caseInsensitive());
    state().pageParams_->assign(*state().params_);
  }
  return *state().pageParams_;
}

const char* CgiHandler::pageParam(const char* name) const { return pageParams().value(name); }

// ---- the request's variables ----

void CgiHandler::newState(std::FILE* out) const {
  state_ = makeState_(settings_, out);
  // The exchange empties setupError_, so a setup failure is reported by one request and not again.
  // The temporary string lives until setError returns.
  if (!setupError_.empty()) state_->setError("%s", std::exchange(setupError_, {}).c_str());
}

void CgiHandler::dropState() {
  if (!state_) return;
  lastOut_ = state_->out;
  state_.reset();
}

void CgiHandler::beginRequest() {
  CgiRequestState& s = current();
  s.request_ = PageRequest();
  s.selfHost = settings_.configuredSelfHost;
}

void CgiHandler::beginRequest(std::string_view block, std::FILE* out) {
  newState(out);
  state_->takeRequestBlock(block);
}

void CgiHandler::setForwardedVariable(const std::string& name, const std::string& value) {
  // Call this after beginRequest, which starts with fresh variables and would lose a value set
  // earlier.
  state().request_.set(name, value);
}

// ---- the end of a request ----

void CgiHandler::endRequest() {
  // This may remove the session that the state still points to, so nothing may use that session
  // before dropState.
  if (client_) keepDaemonSessions(*client_);
  dropState();
}

// ---- parsing ----

int CgiHandler::parseParams(std::string_view text, char separator) {
  // UZ names another daemon: taken only when the configuration allows it.
  const UzField uz = (state().flags & kFlagAllowUzOnUrl) ? UzField::kTaken : UzField::kSkipped;
  // The callback sees each field before it is stored. AC is cut at '#', so show#top is kept as
  // show. A DB or LI value with '*' is stored a second time under DB_Original or LI_Original; LI
  // loses its blanks before that, DB keeps them.
  return state().splitIntoParams(text, separator, uz, [this](QueryField& field) {
    const std::string& name = field.name;
    std::string& value = field.value;
    if (equalNoCase(name, "AC")) {
      value = value.substr(0, value.find('#'));
    } else if (equalNoCase(name, "DB") && value.find('*') != std::string::npos) {
      if (!state().params_->set("DB_Original", value)) return false;
    } else if (equalNoCase(name, "LI") && value.find('*') != std::string::npos) {
      value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
      if (!state().params_->set("LI_Original", value)) return false;
    }
    return state().params_->set(name, value) != 0;
  });
}

int CgiHandler::CgiEntry() {
  std::optional<RequestInput> input =
      readRequestInput([this](const char* name) { return state().cgiVariable(name); }, state(), "cgihandler");
  if (!input || !parseParams(input->text, '&')) return 0;
  if (input->head) state().flags |= kFlagHead;
  if (const char* info = state().cgiVariable("PATH_INFO")) {
    // For an image map the path holds further parameters: /DB=x/ID=5 loses its leading slash and
    // is split at each '/'. Otherwise it is kept whole.
    if (state().flags & kFlagImageMap) {
      while (*info == '/') ++info;
      if (!parseParams(info, '/')) return 0;
    } else {
      state().pathInfo = info;
    }
  }
  state().libraryViewUrl = state().setSelfUrl(std::string("/") + identity_.program, state().programName);
  const char* op = state().param("OP");
  state().optionBits = op ? parseHex(op) : 0;
  if (const char* gateway = state().cgiVariable("GATEWAY_INTERFACE"); gateway && *gateway)
    state().gatewayInterface = cut(gateway, 15);
  return 1;
}

int CgiHandler::specialAction() {
  // The result is 1 when the request has been answered here and 0 when the caller must go on.
  // Library, number and chapter are set before AC is looked at, so they are ready even without an
  // action.
  state().libraryFile.clear();
  if (const char* db = state().param("DB"); db && db[0] != '-') state().libraryFile = removeBlanks(db, 256);
  const char* id = state().param("ID");
  state().libraryNumber = id ? std::atol(id) : 0;
  const char* ch = state().param("CH");
  state().chapter = ch ? cut(ch, 15) : std::string();

  ParamPair* ac = state().params_->find("AC");
  if (!ac || !ac->value || ac->value->empty()) return 0;
  // Changed in the list itself, so later readers of AC there see the upper-case form too.
  upperCase(*ac->value);
  const std::string action = *ac->value;
  if (action == "EMPTY") {
    PageReply reply;
    reply.withLength = false;
    reply.setBody(fillTemplate(pages::emptyWhitePage(), {{"COLOUR", "FFFFFF"}}));
    state().sendReply(std::move(reply));
    return 1;
  }
  if (action == "ENV") {
    if (!(state().flags & kFlagTestMode)) return 0;
    if (!environmentPage()) writeErrorPage("%s", lookupMessage(199, "cgihandler/1"));
    return 1;
  }
  if (action == "LINKEXT") {
    // Without FN the action is taken out of the list, so later steps find no AC.
    if (!state().param("FN")) state().params_->remove(ac);
    return 0;
  }
  if (action == "NORESP") {
    if (!noResponse()) writeRedirect(state().selfUrl);
    return 1;
  }
  if (action == "TBIMG") {
    // Cleared before the image is written, so a 0x40 that came in with OP has no effect on it.
    state().optionBits &= ~0x40u;
    if (!writeToolbarImage()) writeErrorPage(lookupMessage(200, "cgihandler/2"), state().errorText());
    state().flags |= kFlagOutputWritten;
    return 1;
  }
  return 0;
}

// ---- template tags ----

size_t CgiHandler::commentOutTag(size_t cursor) {
  // Takes back the last six output bytes, the length of the comment opening appended below. The
  // min keeps the length from wrapping when the output holds fewer.
  state().output.length -= std::min<size_t>(6, state().output.length);
  if (state().output.exists()) state().output.bytes[state().output.length] = '\0';
  std::string_view docText = state().doc.text();
  if (cursor > docText.size()) cursor = docText.size();
  size_t close = docText.find('>', cursor);
  size_t tagEnd = close == std::string_view::npos ? docText.size() : close;
  std::string tag(docText.substr(cursor, tagEnd - cursor));
  size_t next = close == std::string_view::npos ? docText.size() : close + 1;
  // With no filter, or when the filter returns true, the tag leaves no trace in the output.
  // Otherwise it is written back as a comment, with the '>' that the search cut off.
  if (!tagFilter_ || tagFilter_(tag)) return next;
  outWriter().append("<!--@@");
  outWriter().append(tag);
  outWriter().append(">");
  return next;
}

// ---- buffers ----

int CgiHandler::allocDocBuffer(size_t length) {
  // The old document goes first, so a failed allocation leaves none. The slack past length has
  // room for the final zero and lets retrieveMember accept a member that grew a little.
  freeDocBuffer();
  size_t capacity = length + kDocSlack;
  if (!state().doc.allocate(capacity)) {
    state().setError(lookupMessage(234, "cgihandler/31"), static_cast<unsigned long>(capacity));
    return 0;
  }
  state().doc.length = length;
  state().doc.bytes[length] = '\0';
  state().flags |= kFlagDocAllocated;
  return 1;
}

void CgiHandler::freeDocBuffer() {
  state().doc.release();
  state().flags &= ~kFlagDocAllocated;
}

int CgiHandler::allocOutBuffer(size_t capacity) {
  // Written before it is read: its bytes are not cleared.
  if (!state().output.allocate(capacity)) {
    state().setError(lookupMessage(230, "cgihandler/28"), static_cast<unsigned long>(capacity));
    return 0;
  }
  return 1;
}

void CgiHandler::freeOutBuffer() { state().output.release(); }

}  // namespace kivo
