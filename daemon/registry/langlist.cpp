/*
 * Keeps a count for each language code, so that a code stays listed until it has been removed as
 * often as it was added. add and remove normalise the code alike and so find the same entry. The
 * mutex is not recursive: a thread holding lock() must not call the methods that take it
 * themselves, such as add or snapshot.
 */
#include "daemon/registry/langlist.h"

#include "base/util/ascii.h"
#include "base/util/latin1.h"

#include <algorithm>

namespace kivo::daemon {

bool isLanguageCode(std::string_view text) {
  return text.size() >= 2 && isAsciiLetter(text[0]) && isAsciiLetter(text[1]);
}

// "de/x" gives "DE", while "deu/x" gives "EN" because its third character is no slash.
std::string languageOfPath(std::string_view path) {
  if (path.size() >= 3 && isAsciiLetter(path[0]) && isAsciiLetter(path[1]) && path[2] == '/') {
    std::string code(path.substr(0, 2));
    return upperCase(code);
  }
  return "EN";
}

std::string LangList::normalise(std::string_view code) {
  std::string c(code);
  lowerCase(c);
  // Only the first two characters are checked and the rest is kept: "De-AT" becomes "de-at", an
  // entry apart from "de".
  return isLanguageCode(c) ? c : std::string("EN");
}

void LangList::clear() {
  std::lock_guard<std::timed_mutex> lock(mutex_);
  entries_.clear();
}

void LangList::add(std::string_view code) {
  std::string c = normalise(code);
  std::lock_guard<std::timed_mutex> lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.code == c; });
  if (it != entries_.end()) ++it->count;
  else entries_.push_back({1, c});
}

void LangList::remove(std::string_view code) {
  std::string c = normalise(code);
  std::lock_guard<std::timed_mutex> lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.code == c; });
  if (it == entries_.end()) return;
  if (--it->count == 0) entries_.erase(it);
}

int LangList::hasNonEnglish() {
  std::lock_guard<std::timed_mutex> lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const Entry& e) {
                       // Both cases occur, as codes are stored in lower case but the fallback is
                       // "EN".
                       return e.code.size() < 2 || latin1Upper(e.code[0]) != 'E' || latin1Upper(e.code[1]) != 'N';
                     })
             ? 1
             : 0;
}

bool LangList::lock(std::chrono::milliseconds timeout) { return mutex_.try_lock_for(timeout); }

void LangList::unlock() { mutex_.unlock(); }

std::vector<LangList::Entry> LangList::snapshot() {
  std::lock_guard<std::timed_mutex> lock(mutex_);
  return entries_;
}

}  // namespace kivo::daemon
