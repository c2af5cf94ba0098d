/*
 * Reads kivo.conf line by line and interprets the parts its readers share: key prefixes, ports and
 * folders. settleTempFolder tries its candidates in turn through usableFolder, which may create a
 * folder or widen its mode, so asking can change the disk.
 */
#include "base/web/confsyntax.h"

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "platform/folders.h"

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

// The length test comes first, so the view never reaches past the key's end: "Use" fails against
// "UseHelp".
bool confKeyMatches(const char* key, const char* name) {
  size_t n = std::strlen(name);
  return std::strlen(key) >= n && equalNoCase(std::string_view(key, n), name);
}

bool readConfLines(const std::string& path, const std::function<void(std::string& line)>& each) {
  std::FILE* in = std::fopen(path.c_str(), "rbe");
  if (!in) return false;
  // Read a byte at a time: a line's length is not to be trusted, its bytes
  // past the limit are passed over, not kept.
  std::string line;
  // Tells a last line without LF from the end after one: "a\nb" gives two lines, "a\n" only one.
  bool any = false;
  for (int c = std::getc(in);; c = std::getc(in)) {
    if (c == EOF || c == '\n') {
      if (c == EOF && !any) break;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      each(line);
      line.clear();
      any = false;
      if (c == EOF) break;
      continue;
    }
    any = true;
    if (line.size() < kConfLineLimit) line += static_cast<char>(c);
  }
  std::fclose(in);
  return true;
}

uint16_t portAfterColon(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return 0;
  unsigned long port = 0;
  size_t i = colon + 1;
  // Stopping once the value passes 65535 keeps a long digit run from overflowing: ":70000" ends at
  // 70000 and gives 0, while ":9040/x" gives 9040.
  for (; i < text.size() && isDigit(text[i]) && port <= 65535; ++i)
    port = port * 10 + static_cast<unsigned long>(text[i] - '0');
  return port > 65535 ? 0 : static_cast<uint16_t>(port);
}

bool usableFolder(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return platform::makeFolders(folder, 0700);
  if (!S_ISDIR(st.st_mode)) return false;
  if (::access(folder.c_str(), R_OK | W_OK | X_OK) == 0) return true;
  // Only the owner's bits are added, the others stay: 0550 becomes 0750.
  return ::chmod(folder.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR | S_IXUSR) == 0;
}

// An empty setting or "-" counts as none. The folder is overwritten with the last candidate even
// when the result is false.
bool settleTempFolder(std::string& folder) {
  if (!folder.empty() && folder != "-") {
    std::string configured = folder;
    if (configured.size() > 1 && (configured.back() == '/' || configured.back() == '\\')) configured.pop_back();
    if (usableFolder(configured)) {
      folder = configured;
      return true;
    }
  }
  if (const char* tmp = std::getenv("TMP"); tmp && *tmp && usableFolder(tmp)) {
    folder = tmp;
    return true;
  }
  folder = platform::tempFolder();
  return usableFolder(folder);
}

}  // namespace kivo
