/*
 * Keeps name/value pairs in a singly linked list that owns its nodes, and reads short command-line
 * options one character per call. Lookups, updates and copies go through find(), so the list's
 * case rule decides which names are the same. getopt() keeps its place between calls in one shared
 * state without a lock.
 */
#include "base/util/options.h"

#include <cstdio>
#include <cstring>

#include "base/util/latin1.h"

namespace kivo {

bool ParamList::sameName(std::string_view a, std::string_view b) const {
  return caseInsensitive_ ? equalNoCase(a, b) : a == b;
}

ParamPair* ParamList::set(std::string_view name, std::optional<std::string_view> value) {
  ParamPair* pair = find(name);
  if (!pair) {
    pair = new ParamPair;
    pair->name = name;
    if (last_) last_->next_ = pair;
    else first_ = pair;
    last_ = pair;
    ++count_;
  }
  if (value) pair->value = std::string(*value);
  else pair->value.reset();
  return pair;
}

ParamPair* ParamList::find(std::string_view name) const {
  // Asked dozens of times a page: names of another length or first letter
  // are passed over before any case-blind compare.
  for (ParamPair* p = first_; p; p = p->next_) {
    const std::string& n = p->name;
    // Only a filter: mayEqualNoCase() may let unequal letters through, and sameName() decides.
    if (n.size() != name.size() || (!n.empty() && !mayEqualNoCase(n[0], name[0]))) continue;
    if (sameName(n, name)) return p;
  }
  return nullptr;
}

void ParamList::remove(ParamPair* pair) {
  if (!pair) return;
  ParamPair* before = nullptr;
  ParamPair* p = first_;
  // The search is by address, so a pair of another list is neither unlinked nor freed.
  while (p && p != pair) {
    before = p;
    p = p->next_;
  }
  if (!p) return;
  if (before) before->next_ = p->next_;
  else first_ = p->next_;
  if (last_ == p) last_ = before;
  --count_;
  delete p;
}

void ParamList::assign(const ParamList& other) {
  if (&other == this) return;
  removeAll();
  // set() applies this list's own case rule: "A" and "a" from a case-sensitive list merge here
  // into one pair "A" with the later value when this list ignores case.
  for (const ParamPair& p : other) set(p.name, p.value ? std::optional<std::string_view>(*p.value) : std::nullopt);
}

void ParamList::removeAll() {
  while (first_) {
    ParamPair* p = first_;
    first_ = p->next_;
    delete p;
  }
  last_ = nullptr;
  count_ = 0;
}

GetoptState& getoptState() {
  static GetoptState state;
  return state;
}

void resetGetopt() { getoptState() = GetoptState{}; }

namespace {

void optionError(const GetoptState& s, const char* message, int c) {
  if (!s.errors) return;
  std::fputs(message, stderr);
  std::fputc(c, stderr);
  std::fputc('\n', stderr);
}

}  // namespace

// With letters "ab:", the argument "-abfoo" gives 'a' and moves position to 2, then gives 'b' with
// argument "foo" and moves on to the next index.
int getopt(int argc, char* const argv[], const char* letters) {
  GetoptState& s = getoptState();
  if (s.index >= argc) return -1;
  if (s.position == 1) {
    // index stays on the argument that ended the options, while "--" is stepped over.
    if (s.index >= argc || !argv[s.index] || argv[s.index][0] != '-' || argv[s.index][1] == 0) return -1;
    if (std::strcmp(argv[s.index], "--") == 0) {
      ++s.index;
      return -1;
    }
  }
  const char* arg = argv[s.index];
  const int c = static_cast<unsigned char>(arg[s.position]);
  s.option = c;
  // A ':' in letters only marks an option that takes an argument, so it cannot be an option
  // itself.
  const char* spec = c == ':' ? nullptr : std::strchr(letters ? letters : "", c);
  if (!spec) {
    optionError(s, ": illegal option -- ", c);
    if (arg[++s.position] == 0) {
      ++s.index;
      s.position = 1;
    }
    return '?';
  }
  if (spec[1] == ':') {
    if (arg[s.position + 1] != 0) {
      s.argument = const_cast<char*>(arg + s.position + 1);
      ++s.index;
    } else if (++s.index >= argc) {
      optionError(s, ": option requires an argument -- ", c);
      s.argument = nullptr;
      s.position = 1;
      return '?';
    } else {
      s.argument = argv[s.index++];
    }
    s.position = 1;
    return c;
  }
  s.argument = nullptr;
  if (arg[++s.position] == 0) {
    s.position = 1;
    ++s.index;
  }
  return c;
}

}  // namespace kivo
