/*
 * Collects the helpers for regional formats, path handling, dates, command lines and per-user file
 * types. Time and date formatting look up the user's settings afresh on each call through one
 * lookup that tries key files before the locale, and fall back to built-in defaults when it
 * returns nothing. The path builders measure their result before copying and return null when it
 * does not fit, whereas path shortening and the settings query let the copy cut the text.
 * Registering a file type writes two marked files, and the marks decide whether a later
 * registration may replace them.
 */
#include "ruvo/util.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/folders.h"
#include "ruvo/dc.h"

namespace {

// Cuts the text to size - 1 bytes and always terminates it; a null out or a size below 1 writes
// nothing. The returned string is the uncut one, so callers that need the stored length must
// measure out.
std::string copyOut(const std::string& s, char* out, int size) {
  if (out && size > 0) {
    size_t n = std::min(s.size(), size_t(size - 1));
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
  }
  return s;
}

// --- Shortening ------------------------------------------------------------

struct Shortener {
  // The text being shortened. The walks edit it in place, so positions found earlier hold only for
  // the part before the edit.
  std::string s;
  TDC& dc;
  int maxWidth;
  char sep;
  // Where the "..." goes on the first removal; everything before it is kept at that point.
  size_t dots;
  // Set once the "..." is in place, so later removals only delete and never add a second one.
  bool dotted = false;

  int width() const {
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc.hDC, s.c_str(), int(s.size()), &size);
    return size.cx;
  }
  // Strictly less: a text exactly maxWidth wide still loses folders, though the final cut in
  // ShortenPath leaves it alone.
  bool fits() const { return width() < maxWidth; }

  // One walk from the separator at i; true when the text fits.
  bool walk(size_t i, bool secondPending) {
    // With secondPending the walk goes on dropping folders until the text fits or no separator is
    // left; without it, it stops after one removal.
    for (;;) {
      size_t j = s.find(sep, i + 1);
      if (j == std::string::npos) return false;
      // A part is dropped only if it has at least three characters and its closing separator lies
      // beyond index 5; others are stepped over. The last part has no closing separator, so the
      // file name survives.
      if (j > 5 && j - i > 3) {
        if (!dotted) {
          // Takes out everything from dots up to the separator at j, then puts i on that same
          // separator in its new place, three characters after dots.
          s = s.substr(0, dots) + "..." + s.substr(j);
          dotted = true;
          i = dots + 3;
        } else {
          // Removes the separator at i together with its folder, so the next separator slides to i
          // and the walk can go on from there.
          s.erase(i, j - i);
        }
        if (fits()) return true;
        if (!secondPending) return false;
        continue;
      }
      i = j;
    }
  }
};

// --- Regional settings -----------------------------------------------------

// A value of "Control Panel\International": the key file of ours
// ("International.<name>=") first, else the user's locale.
std::string international(const char* name) {
  // An empty value counts as missing at each stage, so an empty key in the user's file falls
  // through to the system file and then to the locale.
  const char* home = std::getenv("HOME");
  std::string key = std::string("International.") + name;
  std::string v;
  if (home && *home) v = kivo::platform::registryValue(std::string(home) + "/.config/kivo/registry", key);
  if (v.empty()) v = kivo::platform::registryValue("/etc/kivo/registry", key);
  if (!v.empty()) return v;
  // Builds a separate locale object from the environment, so the locale of the process stays as it
  // is.
  locale_t loc = newlocale(LC_ALL_MASK, "", locale_t(0));
  if (!loc) return "";
  // Copied into strings because the pointers from nl_langinfo_l are not valid after freelocale.
  std::string tfmt = nl_langinfo_l(T_FMT, loc), dfmt = nl_langinfo_l(D_FMT, loc);
  std::string am = nl_langinfo_l(AM_STR, loc), pm = nl_langinfo_l(PM_STR, loc);
  freelocale(loc);
  std::string n = name;
  bool twelve = tfmt.find("%I") != std::string::npos || tfmt.find("%l") != std::string::npos ||
                tfmt.find("%r") != std::string::npos;
  if (n == "iTime") return twelve ? "0" : "1";
  if (n == "iTLZero") return tfmt.find("%H") != std::string::npos || tfmt.find("%I") != std::string::npos ? "1" : "0";
  if (n == "sTime") {
    // The character right after the hour field: "%H:%M:%S" gives ":". A format with no separate
    // hour field, such as "%T" or "%r", gives an empty string, and FormatTime then keeps its
    // colon.
    for (size_t i = 0; i + 2 < tfmt.size(); ++i)
      if (tfmt[i] == '%' && std::strchr("HIkl", tfmt[i + 1]) && tfmt[i + 2] != '%') return tfmt.substr(i + 2, 1);
    return "";
  }
  if (n == "sDecimal") {
    locale_t numeric = newlocale(LC_NUMERIC_MASK, "", locale_t(0));
    if (!numeric) return "";
    std::string radix = nl_langinfo_l(RADIXCHAR, numeric);
    freelocale(numeric);
    return radix;
  }
  if (n == "s1159") return am;
  if (n == "s2359") return pm;
  if (n == "sShortDate") {
    // Turns a strftime pattern into a picture: "%d.%m.%Y" becomes "dd.MM.yyyy". Literal characters
    // are kept, and conversions not listed here vanish.
    std::string out;
    for (size_t i = 0; i < dfmt.size(); ++i) {
      if (dfmt[i] != '%' || i + 1 >= dfmt.size()) {
        out += dfmt[i];
        continue;
      }
      switch (dfmt[++i]) {
        case 'd': case 'e': out += "dd"; break;
        case 'm': out += "MM"; break;
        case 'Y': out += "yyyy"; break;
        case 'y': out += "yy"; break;
        case 'D': out += "MM/dd/yy"; break;
        default: break;
      }
    }
    return out;
  }
  return "";
}

// --- File types ------------------------------------------------------------

const char kMark[] = "X-Kivo-FileType=";

std::string dataHome() {
  const char* x = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the base directory specification asks.
  if (x && *x == '/') return x;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share";
}

// Accepts 1 to 30 letters, digits, "_" or "-". The extension becomes part of file names, a MIME
// type and XML, so slashes, dots and quotes must not get through.
bool plainExtension(const char* ext) {
  if (!ext || !*ext || std::strlen(ext) > 30) return false;
  for (const char* p = ext; *p; ++p)
    if (!std::isalnum((unsigned char)*p) && *p != '_' && *p != '-') return false;
  return true;
}

// Refuses control characters, above all a line break, which would begin a new key in the desktop
// entry. Null passes as "not given", and bytes above 127 pass thanks to the unsigned cast.
bool plainText(const char* t) {
  if (!t) return true;
  for (const char* p = t; *p; ++p)
    if ((unsigned char)*p < 32) return false;
  return true;
}

// An unreadable file gives the same empty string as an empty one; ours() finds no mark in either
// and so leaves such a file alone.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file we may replace: absent, or written by us for this type.
bool ours(const std::string& path, const std::string& ext) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return true;
  // The mark is a line of its own in the desktop entry and a comment in the XML. The newline or "
  // -->" after the extension is part of the search, so "ab" does not match a file written for
  // "abc".
  return readAll(path).find(std::string(kMark) + ext + "\n") != std::string::npos ||
         readAll(path).find(std::string("<!-- ") + kMark + ext + " -->") != std::string::npos;
}

// Writes a sibling file and renames it over the target, so a reader sees the old content or the
// new, never half of it. The inner block closes the stream before the rename.
bool writeReplacing(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out || !(out << data) || !out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// One program in an Exec line: quoted when it holds anything reserved, with
// the quote's own specials escaped; a per-cent sign doubled. The value is
// then written as a desktop-entry string, which escapes backslashes again.
std::string execArgument(const std::string& arg) {
  // The whole string is taken as one program name: a blank in it leads to quoting, not to separate
  // arguments. For a$b the first loop and the quotes give "a\$b", and doubling the backslash gives
  // "a\\$b".
  bool quote = arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
  std::string out;
  for (char c : arg) {
    if (c == '%') out += "%%";
    else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += std::string("\\") + c;
    else out += c;
  }
  if (quote) out = "\"" + out + "\"";
  std::string escaped;
  for (char c : out) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return escaped;
}

std::string xmlText(const std::string& s) {
  std::string out;
  // Works character by character, so the ampersands it adds are not escaped again, while an entity
  // already in the input is: "&lt;" becomes "&amp;lt;".
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// Returns the length stored in out, after any cut; 0 means a bad argument or a setting without a
// value.
int RegionalSetting(const char* name, char* out, int size) {
  if (!name || !out || size <= 0) return 0;
  copyOut(international(name), out, size);
  return int(std::strlen(out));
}

// Shortens in stages until the text fits: folders in the middle, then the first folder, then a
// drive's separator, then characters from the end. With enough pressure
// "/projects/alpha/beta/file.txt" goes to "/projects/.../beta/file.txt", "/projects/.../file.txt"
// and "/.../file.txt".
char* ShortenPath(char* out, int size, const char* path, TDC& dc, int maxWidth, char sep) {
  if (!out || size <= 0) return out;
  Shortener sh{path ? path : "", dc, maxWidth, sep, 0};
  std::string& s = sh.s;
  auto done = [&]() {
    copyOut(s, out, size);
    return out;
  };
  if (s.size() <= 3 || sh.fits()) return done();
  size_t p, second = std::string::npos;
  if (s.size() > 1 && s[0] == sep && s[1] == sep) {
    // For "\\server\share\dir" the walk starts at the separator after the share, so server and
    // share stay.
    size_t server = s.find(sep, 2);
    p = server == std::string::npos ? server : s.find(sep, server + 1);
    if (p == std::string::npos) return done();  // a share root stays whole
  } else if (s[0] == sep && sep == '\\') {
    p = 0;  // the root of the current drive
  } else {
    // A drive, or on Linux the root: its first folder survives the first pass.
    p = (sep == '\\' && s[1] == ':') ? 2 : s.find(sep);
    if (p == std::string::npos) p = s.size();
    if (p < s.size() && s[p] == sep) {
      size_t k = s.find(sep, p + 1);
      // Keeps the first folder for now only if another folder follows it. For
      // "/projects/alpha/file.txt", p moves from 0 to 9 and second remembers 0 for the later walk.
      if (k != std::string::npos && k > p + 1 && s.find(sep, k + 1) != std::string::npos) {
        second = p;
        p = k;
      }
    }
  }
  sh.dots = p < s.size() && s[p] == sep ? p + 1 : p;
  if (p < s.size() && sh.walk(p, second != std::string::npos)) return done();
  if (second != std::string::npos && sh.walk(second, false)) return done();
  int w = sh.width();
  if (w > maxWidth && s.size() > 2 && s[2] == sep) {
    // Takes out five characters when dots follow the separator, so "C:\...\file" becomes "C:file";
    // otherwise only the separator goes.
    s.erase(2, s.size() > 3 && s[3] == '.' ? 5 : 1);
    w = sh.width();
  }
  // The strict comparison also keeps the divisor below from being zero.
  if (w > maxWidth) {
    size_t n = std::min<size_t>(size_t(s.size()) * size_t(maxWidth) / size_t(w - maxWidth), 30);
    if (n < s.size()) s = s.substr(0, n) + "...";
    else if (n == s.size()) s += "...";
  }
  return done();
}

char* ShortenPath(char* out, int size, const char* path, TWin* win, int maxWidth, char sep) {
  TWinDC dc(win);
  return ShortenPath(out, size, path, dc, maxWidth, sep);
}

// Null equals nothing, not even another null; the same goes for FileEqual, which also ignores
// case.
int StrEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
int FileEqual(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Copies at most n bytes and then adds the terminator, so dst needs n + 1 bytes. src may lack a
// terminator within those n bytes, but the two buffers must not overlap.
const char* SaveStrnCpy(char* dst, const char* src, int n) {
  if (!dst || !src || n <= 0) return nullptr;
  size_t len = strnlen(src, size_t(n));
  std::memcpy(dst, src, len);
  dst[len] = '\0';
  return dst;
}

int HasWriteAccess(const char* path) { return path && access(path, W_OK) == 0; }

// stat follows symbolic links, so a link to a folder counts as a folder here, and a dangling link
// fails both this test and FileExists.
int DirExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Anything that exists and is not a folder counts, devices and pipes included.
int FileExists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// The full path, made absolute from the working folder and with "." and
// ".." resolved by name (the file need not exist).
char* FileExpand(char* out, int size, const char* name, const char* dir, char sep) {
  if (!out || size <= 0 || !name) return nullptr;
  std::string joined = name;
  // With a backslash separator, a drive prefix or a backslash anywhere in the name counts as
  // absolute, and dir is then not put in front.
  bool absolute = sep == '/' ? name[0] == '/' : (name[0] && name[1] == ':') || std::strchr(name, '\\');
  if (dir && *dir && !absolute) {
    std::string d = dir;
    bool add = sep == '/' ? d.back() != '/' : d.size() > 2 && d.back() != '\\';
    joined = d + (add ? std::string(1, sep) : "") + name;
    if (joined.size() >= size_t(size) || joined.size() > 4095) return nullptr;
  }
  if (sep != '/') {
    // Paths of the other platform are expanded by name only.
    if (joined.size() >= size_t(size)) return nullptr;
    copyOut(joined, out, size);
    return out;
  }
  if (joined[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return nullptr;
    joined = std::string(cwd) + "/" + joined;
  }
  std::string result;
  size_t i = 0;
  while (i < joined.size()) {
    size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    std::string part = joined.substr(i, j - i);
    // Drops the last part built so far: "/a/b/../c" becomes "/a/c". Above the root there is
    // nothing to drop, so "/.." stays "/". Symbolic links are not looked up, so the result can
    // differ from what the kernel would resolve.
    if (part == "..") {
      size_t cut = result.rfind('/');
      result.erase(cut == std::string::npos ? 0 : cut);
    } else if (!part.empty() && part != ".") {
      result += "/" + part;
    }
    i = j + 1;
  }
  if (result.empty()) result = "/";
  if (result.size() >= size_t(size)) return nullptr;
  copyOut(result, out, size);
  return out;
}

// A null file leaves dir with its separator added. With a backslash separator a bare "C:" gets
// none, giving "C:file", while "." and ".." do get one. Null is returned, and out left as it was,
// when the result does not fit.
char* DirPlusFile(char* out, int size, const char* dir, const char* file, char sep) {
  if (!out || size <= 0 || !dir) return nullptr;
  std::string d = dir;
  bool add;
  if (sep == '\\')
    add = (d.size() > 2 && d.back() != '\\') || d == "." || d == "..";
  else
    add = !d.empty() && d.back() != '/';
  std::string result = d + (add ? std::string(1, sep) : "") + (file ? file : "");
  if (result.size() >= size_t(size)) return nullptr;
  copyOut(result, out, size);
  return out;
}

// Points into path instead of copying. Without a separator the result is null, not the whole name;
// after a trailing separator it is an empty string.
char* GetFilePart(char* path, char sep) {
  if (!path) return nullptr;
  char* last = std::strrchr(path, sep);
  return last ? last + 1 : nullptr;
}

// 100-nanosecond steps since 1601, as the file time counts.
int GetFileTime(const char* name, FILETIME* lastWrite) {
  struct stat st;
  if (!name || stat(name, &st) != 0 || S_ISDIR(st.st_mode) || access(name, R_OK) != 0) return 0;
  if (lastWrite) {
    // Shifts the 1970-based seconds to 1601 before scaling. A time before 1970 is negative, but
    // the unsigned addition wraps round to the right value.
    uint64_t t = (uint64_t(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(st.st_mtim.tv_nsec) / 100;
    lastWrite->dwLowDateTime = DWORD(t);
    lastWrite->dwHighDateTime = DWORD(t >> 32);
  }
  return 1;
}

// out must hold 32 bytes. A setting that comes back empty leaves its default: 24-hour clock, no
// leading zero, a colon.
int FormatTime(char* out, UINT hour, UINT minute, UINT second) {
  if (!out) return 0;
  bool twelve = false, leadingZero = false;
  char sepChar = ':';
  std::string am = " am", pm = " pm";
  std::string v = international("iTime");
  if (!v.empty()) twelve = std::atoi(v.c_str()) == 0;
  v = international("iTLZero");
  if (!v.empty()) leadingZero = std::atoi(v.c_str()) != 0;
  v = international("sTime");
  if (!v.empty()) sepChar = v[0];
  v = international("s1159");
  // The cut to 14 characters bounds the result: with two-digit fields and separators it is at most
  // 23 characters long.
  if (!v.empty()) am = " " + v.substr(0, 14);
  v = international("s2359");
  if (!v.empty()) pm = " " + v.substr(0, 14);
  std::string designator;
  if (twelve) {
    if (hour >= 13) {
      designator = pm;
      hour -= 12;
    } else {
      designator = am;
    }
  }
  // This value of second asks for hours and minutes only.
  if (second == 0xFFFFFFFFu)
    std::snprintf(out, 32, leadingZero ? "%02u%c%02u%s" : "%u%c%02u%s", hour % 100, sepChar, minute % 100,
                  designator.c_str());
  else
    std::snprintf(out, 32, leadingZero ? "%02u%c%02u%c%02u%s" : "%u%c%02u%c%02u%s", hour % 100, sepChar,
                  minute % 100, sepChar, second % 100, designator.c_str());
  return 1;
}

// out must hold 128 bytes. The month is printed as given, so January is 1 here, while DaysInMonth
// and GetDayOfWeek count it as 0.
int FormatDate(char* out, UINT year, UINT month, UINT day, UINT) {
  if (!out) return 0;
  std::string pattern = international("sShortDate").substr(0, 31);
  if (pattern.empty()) pattern = "yyyymmdd";
  for (auto& c : pattern) c = char(std::toupper((unsigned char)c));
  // Two-digit years split at 50: 50 becomes 2050, 51 becomes 1951.
  if (year < 100) year += year > 50 ? 1900 : 2000;
  std::string result;
  char buf[16];
  // Reads the pattern in runs of equal letters. For 7 March 2024, "D.M.YY" gives "7.3.24" and
  // "MM/DD/YYYY" gives "03/07/2024"; other characters are copied.
  for (size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == 'D' || c == 'M') {
      std::snprintf(buf, sizeof buf, run == 1 ? "%u" : "%02u", (c == 'D' ? day : month) % 100);
      result += buf;
    } else if (c == 'Y') {
      std::snprintf(buf, sizeof buf, run <= 2 ? "%02u" : "%04u", run <= 2 ? year % 100 : year % 10000);
      result += buf;
    } else {
      result.append(run, c);
    }
    i += run;
  }
  copyOut(result, out, 128);
  return 1;
}

int IsLeapYear(UINT year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month runs from 0 to 11, so 1 is February; anything above gives 0.
UINT DaysInMonth(UINT month, UINT year) {
  static const UINT days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month > 11) return 0;
  return month == 1 && IsLeapYear(year) ? 29 : days[month];
}

// month counts from 0 and day from 1. For 1 January 2000, e is 100 and the sum is 36500 + 25 + 0 +
// 1 = 36526, a multiple of 7, so that Saturday gives 0. Out-of-range input also gives 0.
UINT GetDayOfWeek(UINT year, UINT month, UINT day) {
  static const UINT before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (year < 1900 || month > 11) return 0;
  UINT e = year - 1900;
  UINT days = 365 * e + (e + 3) / 4;
  if (e > 1 && (e - 1) % 100 == 0) days -= 1;
  if ((year - 1) % 400 == 0) days += 1;
  days += before[month];
  // The table is for common years, so the year's own leap day is added from March on.
  if (month >= 2 && IsLeapYear(year)) days += 1;
  days += day;
  return days % 7;
}

// Without an option it fetches the first word that is not an option; with one, that option's
// value. The return value tells whether it was found, so an option with an empty value still gives
// 1.
int GetCmdLinePrm(const char* cmdLine, const char* option, char* out, int size) {
  if (!cmdLine) return 0;
  // An unquoted value ends at a blank or a slash, so one that contains either must be in quotes. A
  // missing closing quote extends the value to the end of the line.
  auto valueEnd = [](const char* p, bool quoted) {
    if (quoted) {
      const char* q = std::strchr(p, '"');
      return q ? q : p + std::strlen(p);
    }
    while (*p && *p != ' ' && *p != '/') ++p;
    return p;
  };
  if (!option || !*option) {
    const char* p = cmdLine;
    while (*p) {
      while (*p == ' ') ++p;
      if (!*p) break;
      if (*p != '/') {
        bool quoted = *p == '"';
        const char* start = quoted ? p + 1 : p;
        std::string word(start, valueEnd(start, quoted));
        while (!word.empty() && word.back() == ' ') word.pop_back();
        copyOut(word, out, size);
        return 1;
      }
      // An option: skipped up to the next blank outside quotes.
      for (++p; *p && *p != ' ';) {
        if (*p == '"') {
          const char* q = std::strchr(p + 1, '"');
          p = q ? q + 1 : p + std::strlen(p);
        } else {
          ++p;
        }
      }
    }
    return 0;
  }
  if (*option == '/') ++option;
  size_t n = std::strlen(option);
  // Only the command line's letters are raised to upper case, so option must be passed in upper
  // case. The value may follow directly or after "=": with option P, both /Pabc and /P=abc give
  // abc.
  for (const char* p = std::strchr(cmdLine, '/'); p; p = std::strchr(p + 1, '/')) {
    size_t k = 0;
    while (k < n && p[1 + k] && std::toupper((unsigned char)p[1 + k]) == option[k]) ++k;
    if (k < n) continue;
    // A null out asks only whether the option is present.
    if (!out) return 1;
    const char* v = p + 1 + n;
    if (*v == '=') ++v;
    bool quoted = *v == '"';
    if (quoted) ++v;
    copyOut(std::string(v, valueEnd(v, quoted)), out, size);
    return 1;
  }
  return 0;
}

// The type goes to the user's XDG data folder: a desktop entry that opens
// it and a shared-mime-info entry that names it. Only files this function
// wrote for the type are ever replaced.
int RegisterFileType(const char* ext, const char* description, const char* iconFile, int iconId, const char* command) {
  // All checks on the arguments come before the first folder is made, so a refusal leaves the disk
  // untouched.
  if (!plainExtension(ext) || !plainText(description) || !plainText(iconFile) || !plainText(command) ||
      (iconFile && std::strlen(iconFile) > 300) || (command && std::strlen(command) > 300))
    return 0;
  std::string e = ext, base = dataHome();
  std::string apps = base + "/applications", mime = base + "/mime/packages";
  if (!kivo::platform::makeFolders(apps, 0700) || !kivo::platform::makeFolders(mime, 0700)) return 0;
  std::string desktop = apps + "/kivo-" + e + "file.desktop", xml = mime + "/kivo-" + e + ".xml";
  // Both files are checked before either is written, so a foreign file in one place also keeps the
  // other from changing.
  if (!ours(desktop, e) || !ours(xml, e)) return 0;
  std::string type = "application/x-kivo-" + e;
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + std::string(description ? description : "") +
                      "\nMimeType=" + type + ";\nNoDisplay=true\n";
  if (iconFile && *iconFile) entry += "Icon=" + std::string(iconFile) + "\n";
  (void)iconId;  // icons are files here, not resources inside one
  // The %f is added after escaping because it must stay a field code; per-cent signs inside the
  // command have been doubled.
  if (command) entry += "Exec=" + execArgument(command) + " %f\n";
  entry += std::string(kMark) + e + "\n";
  std::string info = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- " + std::string(kMark) + e +
                     " -->\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                     "  <mime-type type=\"" + type + "\">\n    <comment>" + xmlText(description ? description : "") +
                     "</comment>\n    <glob pattern=\"*." + e + "\"/>\n  </mime-type>\n</mime-info>\n";
  return writeReplacing(xml, info) && writeReplacing(desktop, entry);
}

// Needs both the XML file and a Name line in the desktop entry. The name is cut to 39 bytes, then
// to the caller's buffer; description may be null.
int FileTypeRegistered(const char* ext, char* description, int size) {
  if (!plainExtension(ext)) return 0;
  std::string e = ext, base = dataHome();
  std::string desktop = base + "/applications/kivo-" + e + "file.desktop";
  std::string xml = base + "/mime/packages/kivo-" + e + ".xml";
  struct stat st;
  if (stat(xml.c_str(), &st) != 0) return 0;
  std::string entry = readAll(desktop);
  // The leading newline ties the match to the start of a line, so a key that merely ends in
  // "Name=" is not taken.
  size_t at = entry.find("\nName=");
  if (at == std::string::npos) return 0;
  size_t end = entry.find('\n', at + 6);
  std::string name = entry.substr(at + 6, end - at - 6).substr(0, 39);
  if (description) copyOut(name, description, size);
  return 1;
}
