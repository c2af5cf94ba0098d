// kivo.conf as the page servers read it: one table of its keys, each read in
// one place. An entry names the programs that take the key; where a program
// reads a key its own way, the entry says so.
#pragma once
#include "base/web/cgisettings.h"
#include "base/web/pageserver.h"

#include <functional>
#include <vector>

namespace kivo {

class HttpdServer;

// One line after its key: the value token (null when none), the text after
// the value, and the text right after the key. A value refused for its
// length sets *tooLong (when given), so that the reader says so.
struct ConfLine {
  char* value;
  char* rest;
  const char* tail;
  bool* tooLong = nullptr;
};

// A key that one program reads besides the table's, into settings of its own.
struct OwnConfKey {
  const char* key;
  bool needsValue;  // a line without a value leaves the setting alone
  std::function<void(const ConfLine&)> apply;
};

// Reads kivo.conf (path or null: the defaults stand) into the settings as the
// identity's program reads it: the table's keys it takes, its port key (kept
// as text in servicePortText) and its own keys. A program that takes TempPath
// settles its temp folder; false when not even the fallback is usable.
bool readKivoConf(CgiSettings& settings, const char* path, const PageServerIdentity& identity,
                  const std::vector<OwnConfKey>& ownKeys = {});

// The server's listening port (its port key's, else its default) and log folder.
void configureServer(HttpdServer& server, const CgiSettings& settings);

}  // namespace kivo
