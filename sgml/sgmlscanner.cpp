// The token state machine. Every state reads at least one byte per token or
// moves to a state that does, so hostile input cannot make it spin; nesting
// only changes a counter, so depth costs no stack.
#include "sgml/sgmlscanner.h"

#include <cerrno>
#include <cstring>

#include "base/util/ascii.h"
#include "base/util/files.h"
#include "base/util/latin1.h"
#include "base/texts/messages.h"
#include "base/util/text.h"

namespace kivo::sgml {

namespace {

bool beginsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Inner tags that PREFORM content of the XML-like document types keeps as
// markup; a longer name with the same start counts too.
const char* const kPreformTags[] = {"default", "emph", "graphics", "literal", "preform",
                                    "quote",   "subs", "sups",     "xref"};

}  // namespace

// Of the flags only kFixedSize is taken over; the rest belong to the running scan.
std::unique_ptr<SgmlScanner> newSgmlScanner(uint16_t flags) {
  std::unique_ptr<SgmlScanner> scanner(new SgmlScanner(flags & SgmlScanner::kFixedSize));
  scanner->text_.reserve(2048);
  return scanner;
}

SgmlScanner::~SgmlScanner() { releaseInput(); }

// Only a mapped file is given back; registered memory stays with its owner. Entities flagged
// kKeepEntity survive, the others go with the input. Afterwards scan() yields just ENDOFINPUT.
int SgmlScanner::releaseInput() {
  if (mapped_) unmapFile(&mapped_, &mappedSize_);
  input_ = nullptr;
  length_ = pos_ = 0;
  flags_ &= ~kBorrowed;
  state_ = ENDOFINPUT;
  setError(nullptr);
  // A huge text token must not stay with the scanner.
  std::string().swap(text_);
  text_.reserve(2048);
  clearParameterEntities(0);
  return 1;
}

// The bytes aren't copied, so they must stay in place until the input is released. releaseInput
// comes first because it also resets the error that the next lines may set.
int SgmlScanner::registerInput(const char* data, size_t length) {
  releaseInput();
  if (!data || length == 0) {
    setError("%s", lookupMessage(315, "sgmlscanner/1"));
    return 0;
  }
  input_ = reinterpret_cast<const unsigned char*>(data);
  length_ = length;
  flags_ |= kBorrowed;
  return rewind();
}

int SgmlScanner::mapInput(const std::string& path) {
  releaseInput();
  const char* view = nullptr;
  size_t size = 0;
  if (!mapFile(path, &view, &size)) {
    setError(lookupMessage(316, "sgmlscanner/2"), std::strerror(errno), path.c_str());
    return 0;
  }
  mapped_ = view;
  mappedSize_ = size;
  input_ = reinterpret_cast<const unsigned char*>(view);
  length_ = size;
  return rewind();
}

// Goes back to the first byte of the same input. Only kBorrowed and kFixedSize survive in flags_,
// so raw, marked and net modes end; parameter entities found earlier are kept.
int SgmlScanner::rewind() {
  pos_ = 0;
  state_ = input_ ? FREETEXT : ENDOFINPUT;
  text_.clear();
  attrIndex_ = 0;
  depth_ = 0;
  insertDepth_ = 0;
  flags_ &= (kBorrowed | kFixedSize);
  savedFlags_ = flags_;
  rawEndLength_ = 0;
  rawEnd_.clear();
  tagName_.clear();
  previousTagName_.clear();
  previousTagLetter_ = 0;
  doctypeName_.clear();
  doctypeId_.clear();
  lastExpansion_.clear();
  filterStack_.clear();
  setError(nullptr);
  return 1;
}

void SgmlScanner::skipBlanks() {
  while (pos_ < length_ && isBlank(static_cast<char>(input_[pos_]))) ++pos_;
}

// Reads the opening quote of the token that comes next, so the call must follow skipBlanks. With
// no quote both flags are cleared, and the next token is read as unquoted.
void SgmlScanner::takeQuote() {
  flags_ &= ~(kInQuote | kSingle);
  int c = peek();
  if (c == '"') {
    flags_ |= kInQuote;
    ++pos_;
  } else if (c == '\'') {
    flags_ |= kInQuote | kSingle;
    ++pos_;
  }
}

// A new tag begins: "<>" will stand for this one when it began with a letter.
void SgmlScanner::setPreviousTagLetter() {
  // Runs before scanTagName clears tagName_, which still holds the tag before. After "/b" the
  // letter is 0, so a following "<>" gets no name, though previousTagName_ is still filled.
  previousTagLetter_ = !tagName_.empty() && isAsciiLetter(tagName_[0]) ? tagName_[0] : 0;
  if (previousTagLetter_) previousTagName_ = tagName_;
}

// Called once the name is complete. Raw content then runs up to rawEnd_, which lacks the ">" so
// that a blank before it doesn't matter. doctypeName_ was put in upper case by scanParameter, so
// it can be compared exactly.
void SgmlScanner::rawContentTest() {
  const char* end = nullptr;
  if (equalNoCase(tagName_, "CODE") && doctypeName_ == "EDML") {
    end = "</CODE";
  } else if (equalNoCase(tagName_, "ASIS")) {
    end = "</ASIS";
  } else if (equalNoCase(tagName_, "PREFORM") &&
             (beginsWith(doctypeId_, "-//QUILLMET//DTD XSEIF ") || beginsWith(doctypeId_, "-//QUILLMET//DTD GEM ") ||
              beginsWith(doctypeId_, "-//QUILLMET//DTD SEIF Uja"))) {
    end = "</PREFORM";
  }
  if (!end) return;
  flags_ |= kRaw;
  rawEnd_ = end;
  rawEndLength_ = rawEnd_.size();
}

// Looks ahead without moving pos_, which stands on the byte after "<". An end tag counts like its
// start tag. In any other raw content the answer is 0.
int SgmlScanner::isPreformTag(int c) const {
  if (!(flags_ & kRaw) || rawEnd_ != "</PREFORM") return 0;
  if (c == '?') return 1;
  size_t p = pos_;
  if (p < length_ && input_[p] == '/') ++p;
  for (const char* name : kPreformTags) {
    size_t n = std::strlen(name);
    if (p + n <= length_ && equalNoCase(std::string_view(reinterpret_cast<const char*>(input_ + p), n), name))
      return 1;
  }
  return 0;
}

// One token per call; state_ says which kind comes next. savedFlags_ keeps the quote and equals
// flags of this token, because reading it may already set those of the next. A state without a
// case turns into ENDOFINPUT and stays there.
int SgmlScanner::scan() {
  flags_ &= ~(kTagEnded | kSlashEnded);
  savedFlags_ = flags_;
  switch (state_) {
    case FREETEXT: return scanFreeText();
    case TAGNAME: return scanTagName();
    case TAGATTRSCANNAME: return scanBetweenAttributes();
    case ATTRNAME: return scanAttributeName();
    case ATTRVALUE: return scanAttributeValue();
    case COMMENT: return scanComment();
    case DECLNAME:
    case DECLTYPENAME:
    case DECLIDNAME: return scanParameter(state_);
    default: state_ = ENDOFINPUT; return ENDOFINPUT;
  }
}

int SgmlScanner::scanFreeText() {
  text_.clear();
  for (;;) {
    // With none of these modes on, only "<", "]" and "\r" can matter, so the rest is copied in one
    // run. In the other modes each byte has to pass the tests below, because "/" or a raw end tag
    // may count.
    if (!(flags_ & (kNet | kRaw | kMarked))) {
      // Plain character data: copy the run up to the next byte that matters.
      size_t start = pos_;
      while (pos_ < length_) {
        unsigned char c = input_[pos_];
        if (c == '<' || c == ']' || c == '\r') break;
        ++pos_;
      }
      text_.append(reinterpret_cast<const char*>(input_ + start), pos_ - start);
    }
    int c = next();
    if (c < 0) return finish(FREETEXT, ENDOFINPUT);
    if (c == '<') {
      int n = peek();
      // "a < b" stays text: a tag needs one of these characters or a letter right after "<".
      bool tag = n == '!' || n == '/' || n == '?' || n == '>' || isAsciiLetter(n);
      if (tag && (flags_ & kRaw)) {
        tag = n != '>' && isPreformTag(n);
        // "/PREFORM" takes 8 bytes from pos_ on, and its 7 letters begin one byte later. This end
        // tag also ends raw mode; the inner tags leave it on.
        if (tag && n == '/' && pos_ + 8 <= length_ &&
            equalNoCase(std::string_view(reinterpret_cast<const char*>(input_ + pos_ + 1), 7), "PREFORM")) {
          flags_ &= ~kRaw;
          rawEndLength_ = 0;
        }
      }
      if (tag) {
        setPreviousTagLetter();
        return finish(FREETEXT, TAGNAME);
      }
    } else if (c == '/' && (flags_ & kNet)) {
      flags_ |= kNetEnd;
      return finish(FREETEXT, TAGNAME);
    } else if (c == ']' && depth_ > 0) {
      if (!(flags_ & kMarked)) {
        lowerDepth();
        return finish(FREETEXT, TAGATTRSCANNAME);
      }
      // A marked section counts as two levels. The first "]" is taken off here; the second is left
      // for scanBetweenAttributes, which takes off the other level and then reads ">".
      if (peek() == ']' && peek(1) == '>') {
        flags_ &= ~(kMarked | kRaw);
        lowerDepth();
        return finish(FREETEXT, TAGATTRSCANNAME);
      }
    } else if (c == '\r') {
      continue;
    }
    text_ += static_cast<char>(c);
    if (rawEndLength_ > 0 && pos_ >= rawEndLength_ && text_.size() >= rawEndLength_ &&
        equalNoCase(std::string_view(reinterpret_cast<const char*>(input_ + pos_ - rawEndLength_), rawEndLength_),
                    rawEnd_)) {
      // The end tag is read again as a tag, from its "/".
      text_.resize(text_.size() - rawEndLength_);
      // For the 6 bytes of the CODE end tag, text_ loses 6 and pos_ goes back only 5, so it lands
      // on the "/" and scanTagName reads "/CODE".
      pos_ -= rawEndLength_ - 1;
      flags_ &= ~kRaw;
      rawEndLength_ = 0;
      setPreviousTagLetter();
      return finish(FREETEXT, TAGNAME);
    }
  }
}

int SgmlScanner::scanTagName() {
  tagName_.clear();
  for (;;) {
    int c = next();
    if (c < 0) return finish(TAGNAME, ENDOFINPUT);
    // A comment needs no blank behind its opening, so it is recognised at the third character,
    // before the tests for the end of a name.
    if (c == '-' && tagName_ == "!-") {
      tagName_ = "!--";
      comment_.clear();
      commentOverflow_ = false;
      return finish(TAGNAME, COMMENT);
    }
    if (c <= ' ' || c == '<' || c == '=' || c == '>') {
      if (c == '>') {
        flags_ |= kTagEnded;
        // After a p tag and some text, "<>" becomes a second p.
        if (tagName_.empty() && previousTagLetter_) tagName_ = previousTagName_;
        rawContentTest();
        return finish(TAGNAME, FREETEXT);
      }
      // A "<" ends a tag left open and begins the next, so the open tag still gets its end flag.
      if (c == '<') {
        flags_ |= kTagEnded;
        setPreviousTagLetter();
        return finish(TAGNAME, TAGNAME);
      }
      rawContentTest();
      attrIndex_ = 0;
      if (!tagName_.empty() && tagName_[0] == '!') {
        params_[0].clear();
        skipBlanks();
        takeQuote();
        return finish(TAGNAME, DECLNAME);
      }
      return finish(TAGNAME, TAGATTRSCANNAME);
    }
    // A slash as first character belongs to an end tag. After a name it either closes the tag as
    // empty or, as in "b/text/", opens text that the next slash ends; netName_ keeps the name for
    // the end tag that scanToList adds.
    if (c == '/' && !tagName_.empty()) {
      netName_ = tagName_;
      if (peek() == '>') {
        ++pos_;
        return finish(EMPTYTAG, FREETEXT);
      }
      flags_ |= kTagEnded | kNet;
      return finish(TAGNAME, FREETEXT);
    }
    if (tagName_.size() >= kMaxName) {
      setError(lookupMessage(318, "sgmlscanner/4"), tagName_.c_str(), static_cast<int>(kMaxName));
      return SCANFAILED;
    }
    tagName_ += static_cast<char>(c);
    if (tagName_ == "![") {
      // A marked section written without blanks ("<![CDATA["): the keyword
      // is its first parameter.
      attrIndex_ = 0;
      params_[0].clear();
      skipBlanks();
      takeQuote();
      return finish(TAGNAME, DECLNAME);
    }
  }
}

// Covers what lies between names and values, and what follows a comment or a closing bracket. It
// yields TAGATTRSCANNAME, a step without text of its own, unless a new attribute name begins or
// the attribute limit is passed.
int SgmlScanner::scanBetweenAttributes() {
  for (;;) {
    int c = next();
    if (c < 0) return finish(TAGATTRSCANNAME, ENDOFINPUT);
    const char first = tagName_.empty() ? 0 : tagName_[0];
    if (c == '?' && first == '?' && peek() == '>') {
      ++pos_;
      flags_ |= kTagEnded;
      return finish(TAGATTRSCANNAME, FREETEXT);
    }
    if (c == '/' && peek() == '>') {
      ++pos_;
      flags_ |= kSlashEnded | kTagEnded;
      return finish(TAGATTRSCANNAME, FREETEXT);
    }
    if (c == '>') {
      flags_ |= kTagEnded;
      return finish(TAGATTRSCANNAME, FREETEXT);
    }
    if (c == '<') {
      flags_ |= kTagEnded;
      setPreviousTagLetter();
      return finish(TAGATTRSCANNAME, TAGNAME);
    }
    if (c == '=') {
      // Index 0 holds no attribute, so an "=" before the first name is passed over.
      if (attrIndex_ == 0) continue;
      // Reached when a blank stood between the name and "="; scanAttributeName had cleared the
      // flag.
      flags_ |= kHasEquals;
      attrValues_[attrIndex_].clear();
      skipBlanks();
      takeQuote();
      return finish(TAGATTRSCANNAME, ATTRVALUE);
    }
    if (c <= ' ') continue;
    if (c == ']' && depth_ > 0) {
      lowerDepth();
      return finish(TAGATTRSCANNAME, TAGATTRSCANNAME);
    }
    // What is inside the bracket is read as free text, one level deeper, until "]" brings the scan
    // back here.
    if (c == '[' && first != '?') {
      raiseDepth(1);
      return finish(TAGATTRSCANNAME, FREETEXT);
    }
    if (c == '-' && first == '!' && peek() == '-') {
      ++pos_;
      comment_.clear();
      commentOverflow_ = false;
      return finish(TAGATTRSCANNAME, COMMENT);
    }
    if (attrIndex_ >= kMaxAttributes) {
      if (first != '?') {
        setError(lookupMessage(319, "sgmlscanner/5"), tagName_.c_str(), offset(), kMaxAttributes);
        return SCANFAILED;
      }
      // An extra attribute of a processing instruction is skipped whole:
      // its name, and a value after "=".
      while (pos_ < length_ && input_[pos_] > ' ' && input_[pos_] != '<' && input_[pos_] != '=' &&
             input_[pos_] != '>')
        ++pos_;
      skipBlanks();
      if (peek() == '=') {
        ++pos_;
        skipBlanks();
        int q = peek();
        if (q == '"' || q == '\'') {
          ++pos_;
          while (pos_ < length_ && input_[pos_] != q) ++pos_;
          if (pos_ < length_) ++pos_;
        } else {
          while (pos_ < length_ && input_[pos_] > ' ' && input_[pos_] != '<' && input_[pos_] != '>') ++pos_;
        }
      }
      continue;
    }
    // The first character of the name is already read, so scanAttributeName goes on with it at
    // once. Numbers run from 1 to kMaxAttributes.
    ++attrIndex_;
    attrNames_[attrIndex_].assign(1, static_cast<char>(c));
    attrValues_[attrIndex_].clear();
    state_ = ATTRNAME;
    return scanAttributeName();
  }
}

int SgmlScanner::scanAttributeName() {
  std::string& name = attrNames_[attrIndex_];
  const bool pi = !tagName_.empty() && tagName_[0] == '?';
  for (;;) {
    int c = next();
    if (c < 0) return finish(ATTRNAME, ENDOFINPUT);
    if (pi && c == '?' && peek() == '>') {
      ++pos_;
      flags_ = (flags_ & ~kHasEquals) | kTagEnded;
      return finish(ATTRNAME, FREETEXT);
    }
    if (c <= ' ' || c == '<' || c == '=' || c == '>') {
      attrValues_[attrIndex_].clear();
      if (c == '>') {
        flags_ = (flags_ & ~kHasEquals) | kTagEnded;
        return finish(ATTRNAME, FREETEXT);
      }
      if (c == '=') {
        flags_ |= kHasEquals;
        skipBlanks();
        takeQuote();
        return finish(ATTRNAME, ATTRVALUE);
      }
      if (c == '<') {
        flags_ = (flags_ & ~kHasEquals) | kTagEnded;
        setPreviousTagLetter();
        return finish(ATTRNAME, TAGNAME);
      }
      flags_ &= ~kHasEquals;
      return finish(ATTRNAME, TAGATTRSCANNAME);
    }
    if (name.size() >= kMaxName) {
      // In a processing instruction the excess of a long name is dropped; elsewhere it ends the
      // scan.
      if (pi) continue;
      setError(lookupMessage(320, "sgmlscanner/6"), name.c_str(), offset(), static_cast<int>(kMaxName));
      return SCANFAILED;
    }
    name += static_cast<char>(c);
  }
}

int SgmlScanner::scanAttributeValue() {
  std::string& value = attrValues_[attrIndex_];
  value.clear();
  const char* name = attrNames_[attrIndex_].c_str();
  if (flags_ & kInQuote) {
    // Only the opening kind of quote ends the value, so "<", ">" and the other quote are content.
    // Newlines become blanks and other control characters, tabs included, are dropped.
    const int quote = (flags_ & kSingle) ? '\'' : '"';
    for (;;) {
      int c = next();
      if (c < 0) return finish(ATTRVALUE, ENDOFINPUT);
      if (c == quote) return finish(ATTRVALUE, TAGATTRSCANNAME);
      if (c == '\n') c = ' ';
      else if (c < ' ') continue;
      if (value.size() >= kMaxValue) {
        setError(lookupMessage(321, "sgmlscanner/7"), name, offset(), static_cast<int>(kMaxValue));
        return SCANFAILED;
      }
      value += static_cast<char>(c);
    }
  }
  // Without quotes a slash is part of the value: href=x/ before ">" gives "x/".
  const bool pi = !tagName_.empty() && tagName_[0] == '?';
  for (;;) {
    int c = next();
    if (c < 0) return finish(ATTRVALUE, ENDOFINPUT);
    if (pi && c == '?' && peek() == '>') {
      ++pos_;
      flags_ |= kTagEnded;
      return finish(ATTRVALUE, FREETEXT);
    }
    if (c == '>') {
      flags_ |= kTagEnded;
      return finish(ATTRVALUE, FREETEXT);
    }
    if (c == '<') {
      flags_ |= kTagEnded;
      setPreviousTagLetter();
      return finish(ATTRVALUE, TAGNAME);
    }
    if (c <= ' ') return finish(ATTRVALUE, TAGATTRSCANNAME);
    if (value.size() >= kMaxValue) {
      setError(lookupMessage(322, "sgmlscanner/8"), name, offset(), static_cast<int>(kMaxValue));
      return SCANFAILED;
    }
    value += static_cast<char>(c);
  }
}

// Stops at the two dashes; the ">" behind them is left to scanBetweenAttributes, so a declaration
// may go on after its comment.
int SgmlScanner::scanComment() {
  comment_.clear();
  for (;;) {
    int c = next();
    if (c < 0) return finish(COMMENT, ENDOFINPUT);
    if (c == '-' && peek() == '-') {
      ++pos_;
      return finish(COMMENT, TAGATTRSCANNAME);
    }
    if (comment_.size() >= kMaxComment) {
      // Too long: the rest up to "--" is skipped, scanning goes on.
      if (!commentOverflow_) {
        // The flag keeps it to one message per comment; it is cleared where a comment begins.
        setError(lookupMessage(317, "sgmlscanner/3"), offset(), static_cast<int>(kMaxComment));
        commentOverflow_ = true;
      }
      continue;
    }
    comment_ += static_cast<char>(c);
  }
}

// The parameters of a declaration: DECLNAME, DECLTYPENAME, then DECLIDNAME
// for the third and every later one.
int SgmlScanner::scanParameter(int kind) {
  std::string& p = params_[kind == DECLNAME ? 0 : kind == DECLTYPENAME ? 1 : 2];
  p.clear();
  const bool doctype = equalNoCase(tagName_, "!DOCTYPE");
  // Fetched now, because takeQuote at the end of this parameter sets the flag for the next.
  const bool quoted = flags_ & kInQuote;
  static const struct {
    int quoted, plain;
    const char *quotedKey, *plainKey;
  } kTooLong[] = {{323, 324, "sgmlscanner/9", "sgmlscanner/10"},
                  {325, 326, "sgmlscanner/11", "sgmlscanner/12"},
                  {327, 328, "sgmlscanner/13", "sgmlscanner/14"}};
  // Needs DECLNAME, DECLTYPENAME and DECLIDNAME to be consecutive numbers in this order.
  const auto& tooLong = kTooLong[kind - DECLNAME];
  const int quote = (flags_ & kSingle) ? '\'' : '"';
  for (;;) {
    int c = next();
    if (c < 0) return finish(kind, ENDOFINPUT);
    bool ended = false;
    if (quoted) {
      if (c == quote) ended = true;
      else if (c == '\n') continue;
    } else if (c == '>') {
      flags_ |= kTagEnded;
      return finish(kind, FREETEXT);
    } else if (c <= ' ' || c == '=') {
      ended = true;
    } else if (c == '<') {
      if (kind == DECLNAME) {
        --pos_;  // read again by the next parameter, which ends the declaration
        ended = true;
      } else if (kind == DECLTYPENAME && p.empty()) {
        flags_ |= kTagEnded;
        setPreviousTagLetter();
        return finish(kind, TAGNAME);
      } else {
        ended = true;
      }
    } else if (c == '[' && kind == DECLNAME && tagName_ == "![") {
      --pos_;  // "<![CDATA[": the bracket opens the section
      ended = true;
    } else if (c == '[' && kind == DECLTYPENAME && p.empty()) {
      // In "<![CDATA[" the keyword ends at the second bracket, which is put back and read here
      // with an empty p. Two levels go up because "]]" takes off two. The keyword may also have
      // come from an entity, hence lastExpansion_; with rawEndLength_ 0 no end tag stops the raw
      // text.
      raiseDepth(2);
      flags_ |= kMarked;
      if (equalNoCase(params_[0], "CDATA") || equalNoCase(lastExpansion_, "CDATA")) {
        flags_ |= kRaw;
        rawEndLength_ = 0;
      }
      return finish(kind, FREETEXT);
    }
    if (!ended) {
      if (p.size() >= kMaxValue) {
        setError(lookupMessage(quoted ? tooLong.quoted : tooLong.plain, quoted ? tooLong.quotedKey : tooLong.plainKey),
                 tagName_.c_str(), offset(), static_cast<int>(kMaxValue));
        return SCANFAILED;
      }
      p += static_cast<char>(c);
      continue;
    }
    // The parameter has ended.
    if (kind == DECLNAME) {
      if (doctype) {
        doctypeName_ = p.substr(0, kMaxName);
        upperCase(doctypeName_);
      }
      params_[1].clear();
      skipBlanks();
      takeQuote();
      return finish(kind, DECLTYPENAME);
    }
    if (kind == DECLTYPENAME) {
      params_[2].clear();
      skipBlanks();
      takeQuote();
      return finish(kind, DECLIDNAME);
    }
    // Only a quoted parameter from the third on counts as the identifier; rawContentTest later
    // looks at its start.
    if (quoted && doctype) doctypeId_ = p.substr(0, kMaxName);
    while (pos_ < length_) {
      unsigned char b = input_[pos_];
      if (b <= ' ' || b >= 0x80 || b == '<' || b == '=') ++pos_;
      else break;
    }
    int n = peek();
    // These characters don't start a parameter: a dash can open a comment, a bracket a deeper
    // level. They stay unread for scanBetweenAttributes. Otherwise the state stays DECLIDNAME, and
    // the next parameter overwrites params_[2].
    if (n == '-' || n == '>' || n == '[' || n == ']') return finish(kind, TAGATTRSCANNAME);
    takeQuote();
    return finish(kind, DECLIDNAME);
  }
}

}  // namespace kivo::sgml
