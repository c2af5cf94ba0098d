// The typed reply of one VEZ command: status, text and, by type, a record
// or a list of records made from the data lines.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/doc/filetype.h"

namespace kivo {

enum UzReplyType {
  kUzGreeting = 0,   // connect, ver: identity
  kUzContents = 1,   // cont, contv: members
  kUzGet = 2,        // get: files
  kUzHelp = 3,       // help: helpText
  kUzInfo = 4,       // info: info numbers
  kUzList = 5,       // list: libraries
  kUzMlList = 6,     // mllist, mlnlist: nodes
  kUzVxsrch = 7,     // vxsrch: hits
  kUzVxsrchsgs = 8,  // vxsrchsgs: suggestions
  kUzQuit = 9,
  kUzRetr = 10,      // retr: retrieved
  kUzUser = 11,
  kUzSlist = 12,     // slist: servers
  kUzSrch = 13,      // srch: textHits
  kUzWalk = 14,      // walkServers: servers with marks
  kUzPusrch = 15,    // pusrch: puHits
  kUzVxdt = 16,      // vxdt: vxdtEntries
  kUzUpdate = 17,    // rmfile, updfile
  kUzLanglist = 18,
  kUzBlobtypes = 19,
  kUzSystems = 20,   // msrch, mpsrch: systems
  kUzMlsList = 21,   // mlslist: nodes
  kUzIdretr = 22,    // idretr: sections
};

struct UzIdentity {
  std::string program, product, release, comment;
};

struct UzMember {  // CONT, CONTV
  std::string database, member;
  uint64_t length = 0;
  uint64_t compressedSize = 0;
  uint32_t crc32 = 0;
  int method = 0;      // zip method number
  std::string extra;   // the word after the member name
};

struct UzFile {  // GET
  std::string database, localPath;
  uint64_t length = 0;
  bool complete = false;
};

struct UzLibrary {  // LIST
  std::string name, comment;
  long size = 0, entries = 0;
  int64_t time = 0;
};

struct UzNode {  // MLLIST, MLNLIST, MLSLIST
  bool isDatabase = false;
  int level = 0;
  std::string name;
  std::string pathText;  // type|number|name|
  long size = 0, entries = 0;
  int64_t time = 0;
  std::string comment;   // title, "[label]", "CAT:" items, trailing '+'
  std::string published;
};

struct SearchHit {  // VXSRCH
  std::string server;      // the daemon's address text
  std::string database;
  std::string databaseId;
  std::string fileName;
  std::string comment;
  std::vector<std::string> keywordList;  // ctw.vxx
  std::vector<std::string> topicList;    // topictitle.vxx
  std::string context;     // filled by the search
  FileType fileType{};
  FileSubtype fileSubtype{};
  long score = 0;
  bool isHitLine = false;  // 300 lines; 348/349 are summaries
  std::string catchwordRank, topicRank;  // filled by the search
  int hitType = 0;                       // filled by the search
  long count = 0;          // 348 lines
  std::string extraText;   // the link text
};

struct UzSuggestion {  // VXSRCHSGS
  std::string database, suggestion;
};

struct UzRetrieved {  // RETR
  std::string database, member, localPath;
  uint64_t length = 0;
  uint32_t crc32 = 0;
  bool complete = false;
};

struct UzServer {  // SLIST, walkServers
  std::string address, comment;
  int marks = 0;  // 1 walked, 2 known from a session
};

struct UzTextHit {  // SRCH
  std::string database, member, offset, context, fifth;
};

struct UzPuHit {  // PUSRCH
  std::string database, member, extension;
  std::vector<std::string> fields;  // at most 10
};

struct UzVxdtEntry {  // VXDT
  char kind = 0;  // 'N' or 'D'
  std::array<long, 4> numbers{};
  long number = 0;
  std::string text, text2;
};

struct UzSystem {  // MSRCH, MPSRCH
  std::string fileName, idText, comment;
  int64_t time = 0;
  std::string path;
  long size = 0;
  std::string published;
};

struct UzSection {  // IDRETR
  std::string lengthText, database, member, text;
};

struct UzReply {
  explicit UzReply(int t) : type(t) {}

  int status = 0;        // code of the last line read; 500 for client failures
  int firstNumber = 0;   // RETR: folder ID of the last member head
  int secondNumber = 0;  // VXSRCH: 1 when the daemon did not answer in time
  std::string text;      // after the code and separator, or the failure message
  int type;

  UzIdentity identity;
  std::string helpText;
  std::array<long, 14> info{};
  std::vector<UzMember> members;
  std::vector<UzFile> files;
  std::vector<UzLibrary> libraries;
  std::vector<UzNode> nodes;
  std::vector<SearchHit> hits;
  std::vector<UzSuggestion> suggestions;
  std::vector<UzRetrieved> retrieved;
  std::vector<UzServer> servers;
  std::vector<UzTextHit> textHits;
  std::vector<UzPuHit> puHits;
  std::vector<UzVxdtEntry> vxdtEntries;
  std::vector<UzSystem> systems;
  std::vector<UzSection> sections;
};

using UzReplyPtr = std::unique_ptr<UzReply>;

}  // namespace kivo
