// The user's library view preferences, kept in browser cookies: the library
// types shown, the identity and size columns, the top-level folders shown.
#pragma once
#include "base/util/record.h"

#include <memory>
#include <optional>
#include <string>

namespace kivo {

class CgiData;
class kvoConfig;
class UzSession;
struct UzNode;

// A top-level folder that the folder filters offer: a folder of level 1,
// not the help archive's node that the daemon lists beside them.
bool isFilterFolder(const UzNode& node);

class UserPref : public ErrorRecord {
 public:
  // The eight flag cookies, in the order of the flags.
  enum Flag { LTA, LTD, LHL, LTP, LTS, LTG, CID, CSZ, kFlagCount };
  static const char* cookieName(Flag flag);

  void reset();
  const char* getError() const { return errorText(); }
  // 1 when the structure has no top-level folder; 0 when it has some or
  // the listing failed (error text set).
  int countFolders(CgiData& cgi, UzSession& session);
  int folderOptions(CgiData& cgi, UzSession& session);
  bool hasCookies(const CgiData& cgi) const;
  int save(CgiData& cgi, UzSession* session, const kvoConfig& config);
  int readCookies(const CgiData& cgi);
  int show(CgiData& cgi, UzSession& session);
  int typeMask() const;
  const std::optional<std::string>& getFolders() const { return folders_; }
  int setCookie(CgiData& cgi, const char* name);
  int setFolderCookie(CgiData& cgi);
  int parseCookie(const char* cookies, const char* name, int& flag);
  int parseFolderCookie(const char* cookies);

  int flags[kFlagCount] = {1, 1, 1, 0, 1, 1, 1, 1};

 private:
  std::optional<std::string> folders_;
  std::string helpFolder_;  // the help archive's node, kept by every folder filter
};

// Null when memory is short.
std::unique_ptr<UserPref> newUserPref();

// The library types of a BLOBTYPES answer: offered[n] for each number n
// from 0 to 15 in it (others are ignored). The count of its words.
int offeredTypes(const std::string& text, bool offered[16]);

}  // namespace kivo
