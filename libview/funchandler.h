// The action of one kivo request: the pages that need no library daemon are
// answered here or by the tool bar and configuration objects; every other
// action runs in a daemon session.
#pragma once
#include "base/util/record.h"
#include "base/web/cgihandler.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kivo {

class CgiData;
class kvoConfig;
class UzClient;
class UzSession;
class TreeBuilder;

class FuncHandler : public ErrorRecord {
 public:
  FuncHandler(uint16_t flags, CgiData* cgi, const kvoConfig& config);
  ~FuncHandler();
  FuncHandler(const FuncHandler&) = delete;
  FuncHandler& operator=(const FuncHandler&) = delete;

  const char* getError() const { return errorText(); }
  // Forgets the request; the daemon session stays for the next one.
  void reset();

  // 1 when the action produced its output; 0 with the error text set.
  int dispatch();
  int dispatchSession(const std::string& action);
  int showVersion();
  int showSplash();
  int showBookmark();
  int loadTree();
  int connect();
  int openSession(const std::string& action, const char* product);
  int showProduct(const char* product);

  CgiData* cgi;  // set by the runner before every dispatch
  const kvoConfig& config;
  std::unique_ptr<UzClient> client;  // made by the first request that needs the daemon
  UzSession* session = nullptr;      // the request's session, once connected
  uint16_t flags;
  std::string address;  // of the daemon, as text
  // The daemon's identity from the VER of the kept connection.
  std::string daemonName, daemonProduct, daemonRelease;
  std::string daemonComment;
  std::string serverComment;  // the daemon's own comment, " " when it gave none

  // A daemon client with the configuration's proxy settings; 0 (error set)
  // when none can be made.
  int makeClient();

 private:
  int checkLib();
  int toolbarAction(const std::string& action);
  int freshBuffer(size_t size, const char* key);
  // VER and the release check on a connection not checked yet.
  int checkDaemon();

  CheckedConnection checked_;
  // Runs one page of the tree builder; the key names a failed creation.
  int treePage(int (TreeBuilder::*page)(), const char* key);
};

// 1 when the daemon's multilevel list has a library for the value (mode
// "2" a product, "1" a path).
int checkProductPath(FuncHandler& handler, const char* value, const char* mode);

// Null when memory is short.
std::unique_ptr<FuncHandler> newFuncHandler(uint16_t flags, CgiData* cgi, const kvoConfig& config);

}  // namespace kivo
