// Search hits made by hand for the tests of ordering and result pages.
#pragma once
#include "base/vez/uzreply.h"

#include <cstdio>
#include <string>

namespace kivo::test {

inline constexpr const char* kDesc = "1_1551-KVO1234567_1Uen.A.html";  // class 1551

// A hit line of the daemon, its title in the comment.
inline SearchHit makeHit(const std::string& library, const std::string& member, int hitType, const std::string& title,
                         const std::string& catchwordRank = "2") {
  SearchHit h;
  h.server = "127.0.0.1:9239";
  h.databaseId = library;
  h.fileName = member;
  h.comment = "TITLE: \"" + title + "\"";
  h.isHitLine = true;
  h.hitType = hitType;
  h.catchwordRank = catchwordRank;
  h.topicRank = "2";
  return h;
}

// A member of a document of the class, numbered.
inline std::string member(int number, const char* docClass = "1551") {
  char name[64];
  std::snprintf(name, sizeof name, "1_%s-KVO%07d_1Uen.A.html", docClass, number);
  return name;
}

}  // namespace kivo::test
