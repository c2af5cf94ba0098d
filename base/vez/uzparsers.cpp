/*
 * Turns the daemon's reply lines into the records of a UzReply. Most parsers split a line into
 * words with vez::splitWords and pick them by position through wordAt, so a missing word becomes
 * an empty string or a zero instead of an error. Hit and section lines are instead walked with a
 * cursor over a private copy, because part of the line must be kept unsplit. Nothing is remembered
 * between calls; what a line means depends only on the arguments, above all on the reply's type or
 * the index member.
 */
#include "base/vez/uzparsers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/doc/filetype.h"
#include "base/doc/searchtext.h"
#include "base/util/text.h"
#include "base/vez/vezprotocol.h"

namespace kivo::uzparse {

namespace {

// strtol yields 0 for text without leading digits, so a missing column reads as 0, and it stops at
// the first other character: "12k" gives 12.
long toLong(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }
int64_t toInt64(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }

}  // namespace

// "200 VEZ" gives "VEZ"; a line of four characters or fewer has no text.
std::string afterCode(std::string_view line) { return line.size() > 4 ? std::string(line.substr(4)) : std::string(); }

int firstWordStatus(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return static_cast<int>(vez::leadingNumber(line.substr(i)));
}

bool hasWord(std::string_view line) { return !vez::splitWords(line).empty(); }

// The result refers either into w or to the static empty string, so w must outlive it.
const std::string& wordAt(const std::vector<std::string>& w, size_t i) {
  static const std::string empty;
  return i < w.size() ? w[i] : empty;
}

// Word 0 is skipped: UzSession::connect has already checked that it is "VEZ". Only one word is
// taken for each field.
UzIdentity identityOf(const std::vector<std::string>& w) {
  UzIdentity identity;
  identity.program = wordAt(w, 1);
  identity.product = wordAt(w, 2);
  identity.release = wordAt(w, 3);
  identity.comment = wordAt(w, 4);
  return identity;
}

// Appends at most one entry, to the list that belongs to r.type. Columns are fixed by position, so
// a change in their order must be followed here.
bool parseListingLine(UzReply& r, std::string_view rest) {
  std::vector<std::string> w = vez::splitWords(rest);
  switch (r.type) {
    case kUzList: {
      UzLibrary e;
      e.name = wordAt(w, 0);
      e.size = toLong(wordAt(w, 1));
      e.entries = toLong(wordAt(w, 2));
      e.time = toInt64(wordAt(w, 3));
      e.comment = wordAt(w, 4);
      r.libraries.push_back(std::move(e));
      return true;
    }
    case kUzMlList:
    case kUzMlsList: {
      UzNode e;
      // compare looks at up to four characters, so only the exact word "SUB" marks a node that is
      // no database; "SUBX" or an empty word counts as a database.
      e.isDatabase = wordAt(w, 0).compare(0, 4, "SUB") != 0;
      e.level = static_cast<int>(toLong(wordAt(w, 1)));
      e.name = wordAt(w, 2);
      e.pathText = wordAt(w, 3);
      e.size = toLong(wordAt(w, 4));
      e.entries = toLong(wordAt(w, 5));
      e.time = toInt64(wordAt(w, 6));
      e.comment = wordAt(w, 7);
      e.published = wordAt(w, 8);
      r.nodes.push_back(std::move(e));
      return true;
    }
    case kUzSlist:
      r.servers.push_back({wordAt(w, 0), wordAt(w, 1), 0});
      return true;
    case kUzSrch:
      r.textHits.push_back({wordAt(w, 0), wordAt(w, 1), wordAt(w, 2), wordAt(w, 3), wordAt(w, 4)});
      return true;
    case kUzVxsrchsgs:
      r.suggestions.push_back({wordAt(w, 0), wordAt(w, 1)});
      return true;
    case kUzPusrch: {
      UzPuHit e;
      e.database = wordAt(w, 0);
      e.member = wordAt(w, 1);
      e.extension = wordAt(w, 2);
      // Words 3 to 12 at most become fields, which keeps the limit of ten noted at UzPuHit.
      for (size_t i = 3; i < w.size() && e.fields.size() < 10; ++i) e.fields.push_back(w[i]);
      r.puHits.push_back(std::move(e));
      return true;
    }
    case kUzSystems: {
      UzSystem e;
      e.fileName = wordAt(w, 0);
      e.idText = wordAt(w, 1);
      e.comment = wordAt(w, 2);
      e.time = toInt64(wordAt(w, 3));
      e.path = wordAt(w, 4);
      e.size = toLong(wordAt(w, 5));
      e.published = wordAt(w, 6);
      r.systems.push_back(std::move(e));
      return true;
    }
    case kUzVxdt: {
      UzVxdtEntry e;
      const std::string& kind = wordAt(w, 0);
      // Only the first letter of the kind word decides the layout. Any other kind returns false
      // before anything is appended.
      if (!kind.empty() && kind[0] == 'N') {
        e.kind = 'N';
        for (size_t i = 0; i < 4; ++i) e.numbers[i] = toLong(wordAt(w, 1 + i));
        e.number = toLong(wordAt(w, 5));
        e.text = wordAt(w, 6);
      } else if (!kind.empty() && kind[0] == 'D') {
        e.kind = 'D';
        e.text = wordAt(w, 1);
        e.text2 = wordAt(w, 2);
      } else {
        return false;
      }
      r.vxdtEntries.push_back(std::move(e));
      return true;
    }
    default:
      return true;
  }
}

// Works from the end: "300 Contents of 'LIB1':" loses the colon and closing quote, then the last
// blank marks the start of 'LIB1, and the opening quote goes last. Stopping at 4 keeps the code
// itself from being taken for a name.
std::optional<std::string> contentsDatabase(std::string_view line) {
  size_t end = line.size();
  while (end > 4 && !std::isalnum(static_cast<unsigned char>(line[end - 1]))) --end;
  size_t start = line.find_last_of(' ', end == 0 ? 0 : end - 1);
  if (end <= 4 || start == std::string_view::npos || start + 1 >= end) return std::nullopt;
  std::string database(line.substr(start + 1, end - start - 1));
  if (!database.empty() && (database[0] == '"' || database[0] == '\'')) database.erase(0, 1);
  return database;
}

UzMember parseMemberLine(std::string_view text, const std::string& database, bool verbose) {
  std::vector<std::string> w = vez::splitWords(text);
  UzMember m;
  m.database = database;
  size_t i = 0;
  // The verbose form puts five columns before the name: length, method, compressed size, one that
  // is not kept, and the CRC in hex. The name is therefore word 5 instead of word 0.
  if (verbose) {
    m.length = static_cast<uint64_t>(std::strtoull(wordAt(w, 0).c_str(), nullptr, 10));
    m.method = zipMethodNumber(wordAt(w, 1));
    m.compressedSize = static_cast<uint64_t>(std::strtoull(wordAt(w, 2).c_str(), nullptr, 10));
    m.crc32 = parseHex(wordAt(w, 4));
    i = 5;
  }
  m.member = wordAt(w, i);
  m.extra = wordAt(w, i + 1);
  return m;
}

// The line must have at least three characters, since substr(3) throws on a shorter one.
SearchHit parseHit(std::string_view line, std::string_view indexMember) {
  SearchHit hit;
  int code = static_cast<int>(vez::leadingNumber(line));
  std::string copy(line.substr(3));
  char* cursor = copy.data();
  auto next = [&cursor]() -> std::string {
    char* w = nextArgument(&cursor);
    return w ? std::string(w) : std::string();
  };
  // Summaries carry a count only with code 348; for 349 it stays 0.
  if (code == 348 || code == 349) {
    hit.isHitLine = false;
    next();  // node name
    hit.database = next();
    hit.databaseId = next();
    hit.count = code == 348 ? toLong(next()) : 0;
    return hit;
  }
  hit.isHitLine = true;
  hit.database = next();
  hit.databaseId = next();
  hit.fileName = next();
  parseDocTypeName(next(), hit.fileType, hit.fileSubtype);
  hit.score = toLong(next());
  std::string_view rest(cursor);
  size_t at = rest.find_first_not_of(" \t");
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at);
  if (!rest.empty() && rest[0] == '[') {
    // This text is cut from the original line, not the copy: from two characters after the first
    // '[' up to the last two characters, so "[ link ]" at the line's end gives "link". The size
    // checks keep the unsigned subtractions from wrapping.
    if (!hit.fileName.empty() && hit.fileName[0] == 'h' && line.size() >= 2) {
      size_t open = line.find('[');
      if (open != std::string_view::npos && open + 2 <= line.size() - 2)
        hit.extraText = std::string(line.substr(open + 2, line.size() - 2 - (open + 2)));
    }
    // A title may itself contain ']', so for topic titles the last bracket closes the list;
    // elsewhere the first does. Without a closing bracket the whole remainder is the list and no
    // comment is left.
    size_t close = indexMember == "topictitle.vxx" ? rest.rfind(']') : rest.find(']');
    std::string inner(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    if (indexMember == "ctw.vxx") {
      hit.keywordList.push_back(inner);
    } else if (indexMember == "topictitle.vxx") {
      // The daemon quotes each "title|number|" and joins several with " | ":
      // the list is the bare title and number fields.
      std::string fields;
      // For example, "Intro|1|" | "Setup|2|" becomes Intro|1|Setup|2: quotes go, outer blanks are
      // trimmed, and the blank pieces between entries are skipped.
      for (std::string field : splitFields(inner, '|')) {
        field.erase(std::remove(field.begin(), field.end(), '"'), field.end());
        size_t b = field.find_first_not_of(' '), e = field.find_last_not_of(' ');
        if (b == std::string::npos) continue;
        fields += (fields.empty() ? "" : "|") + field.substr(b, e - b + 1);
      }
      inner = fields;
      sortByChapterNumber(inner);
      hit.topicList.push_back(inner);
    } else {
      // Any other index member does not tell keywords from topics, so each word goes into both
      // lists.
      for (const std::string& w : vez::splitWords(inner)) {
        hit.keywordList.push_back(w);
        hit.topicList.push_back(w);
      }
    }
    rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
  }
  std::vector<std::string> tail = vez::splitWords(rest);
  // A bracket standing alone after the list is not the comment; the word after it is.
  if (!tail.empty() && tail[0] == "]") tail.erase(tail.begin());
  hit.comment = tail.empty() ? std::string() : tail[0];
  return hit;
}

// A line without arguments yields empty fields. The section text is whatever remains at the
// cursor, with its inner blanks kept.
UzSection parseSectionLine(std::string_view line) {
  std::string copy(line.size() > 3 ? line.substr(3) : std::string_view());
  char* cursor = copy.data();
  UzSection s;
  char* w = nextArgument(&cursor);
  s.lengthText = w ? w : "";
  w = nextArgument(&cursor);
  s.database = w ? w : "";
  w = nextArgument(&cursor);
  s.member = w ? w : "";
  // Up to two blanks part the member name from the section text.
  for (int i = 0; i < 2 && (*cursor == ' ' || *cursor == '\t'); ++i) ++cursor;
  s.text = cursor;
  return s;
}

bool parseInfoLine(std::string_view line, UzReply& r) {
  static const struct {
    const char* key;
    int slot;
  } keys[] = {{"time:", 0},          {"sessions:", 2},         {"databases:", 3},     {"Sub-systems:", 4},
              {"files:", 5},         {"Database pool", 6},     {"CentralHeader pool", 7}, {"Name pool", 8},
              {"Estimated cache", 9}, {"Change", 10},          {"New", 11},           {"Next", 12}};
  // The first key in table order wins, wherever it stands in the line: "New files: 3" would go to
  // slot 5, not 11.
  for (const auto& k : keys) {
    if (line.find(k.key) == std::string_view::npos) continue;
    size_t end = line.size();
    while (end > 0 && !std::isalnum(static_cast<unsigned char>(line[end - 1]))) --end;
    // The value is the last word once trailing punctuation is dropped: "sessions: 12." puts 12
    // into slot 2. A matched key contains letters, so end cannot reach 0 here.
    size_t start = line.find_last_of(" \t", end == 0 ? 0 : end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    r.info[static_cast<size_t>(k.slot)] = toLong(std::string(line.substr(start, end - start)));
    return true;
  }
  return false;
}

}  // namespace kivo::uzparse
