// Ordered name/value lists (request parameters, language codes) and the
// short-option reader of the programs' command lines.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// One name and its value; a value may be absent (null).
class ParamPair {
 public:
  std::string name;
  std::optional<std::string> value;
  // The value, or "" when it is absent.
  const char* text() const { return value ? value->c_str() : ""; }

 private:
  friend class ParamList;
  ParamPair* next_ = nullptr;
};

// Pairs keep the order in which their names were first set; setting a name
// again replaces its value in place. Pairs stay where they are until removed.
class ParamList {
 public:
  explicit ParamList(bool caseInsensitive = false) : caseInsensitive_(caseInsensitive) {}
  ~ParamList() { removeAll(); }
  ParamList(const ParamList&) = delete;
  ParamList& operator=(const ParamList&) = delete;

  // The updated or appended pair.
  ParamPair* set(std::string_view name, std::optional<std::string_view> value);
  // The first pair with that name, or null.
  ParamPair* find(std::string_view name) const;
  // The value of that name: null when absent, "" when given without one.
  const char* value(std::string_view name) const {
    const ParamPair* p = find(name);
    return p ? p->text() : nullptr;
  }
  // Unlinks and frees the pair; nothing when it is not in this list.
  void remove(ParamPair* pair);
  void removeAll();
  void clear() { removeAll(); }
  // Makes this list hold the other's pairs, in their order.
  void assign(const ParamList& other);
  ParamPair* first() const { return first_; }
  // The pair after this one; null after the last or for null.
  ParamPair* next(const ParamPair* pair) const { return pair ? pair->next_ : nullptr; }
  bool caseInsensitive() const { return caseInsensitive_; }
  size_t size() const { return count_; }

  class Iterator {
   public:
    explicit Iterator(ParamPair* p) : p_(p) {}
    ParamPair& operator*() const { return *p_; }
    ParamPair* operator->() const { return p_; }
    Iterator& operator++() { p_ = p_->next_; return *this; }
    bool operator==(const Iterator& o) const { return p_ == o.p_; }
   private:
    ParamPair* p_;
  };
  Iterator begin() const { return Iterator(first_); }
  Iterator end() const { return Iterator(nullptr); }

 private:
  bool sameName(std::string_view a, std::string_view b) const;
  ParamPair* first_ = nullptr;
  ParamPair* last_ = nullptr;
  size_t count_ = 0;
  bool caseInsensitive_;
};

// Process-wide state of kivo::getopt (the C library's getopt is not used).
struct GetoptState {
  int index = 1;             // next argument to read
  int position = 1;          // character within the current argument
  char* argument = nullptr;  // the last option's argument, null when none
  int option = 0;            // the last option character
  bool errors = true;        // print messages to standard error
};
GetoptState& getoptState();
// Starts over (a second command line, tests).
void resetGetopt();

// The traditional short-option reader: the next option character, '?' for
// an unknown option or a missing option argument (with a message on
// standard error), -1 at the end of the options ("--", "-", a non-option).
int getopt(int argc, char* const argv[], const char* letters);

}  // namespace kivo
