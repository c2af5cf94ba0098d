// The flat node list of a scanned SGML, SGML-like XML or HTML document: one
// node per token, in document order. Nodes live in a Pool; a list that grows
// moves all its nodes into a larger pool, so a node pointer is only good
// until the next growth of its list (the grow hook tells where they went).
#pragma once
#include <cstdint>
#include <memory>

#include "base/util/pool.h"

namespace kivo::sgml {

// Token kinds of the scanner, also the kinds of the nodes.
enum SgmlKind : uint8_t {
  SCANFAILED = 0,  // no token: the scanner's error text is set
  ENDOFINPUT = 1,
  FREETEXT = 2,
  TAGNAME = 3,          // "/" in front for an end tag, "!" declaration, "!--" comment, "?" PI
  TAGATTRSCANNAME = 4,  // a step inside a tag; no text
  ATTRNAME = 5,
  ATTRVALUE = 6,
  COMMENT = 7,
  DECLNAME = 8,      // first parameter of a declaration
  DECLTYPENAME = 9,  // second
  DECLIDNAME = 10,   // third and later
  EMPTYTAG = 11,     // name directly followed by "/>"; becomes a TAGNAME node
};

// Node flags.
enum SgmlNodeFlag : uint16_t {
  QUOTED = 1,        // value or parameter was quoted (double quotes unless SINGLEQUOTED)
  EQUALS = 2,        // the attribute had "="; in built attributes: the value is empty
  SINGLEQUOTED = 4,
  TAGEND = 8,        // ">" follows this node
  DEPTHCHANGE = 16,  // the marked-section depth differs from the node before
  EMPTYEND = 32,     // an end tag that "/>" implied: the writer leaves it out
  SLASHEND = 64,     // the tag ended with "/>"
};

struct SgmlListNode {
  SgmlListNode* next;
  char* text;  // owned (malloc); null for ENDOFINPUT and TAGATTRSCANNAME
  uint16_t flags;
  uint8_t kind;
  uint8_t depth;  // marked-section depth when the node was made
};

struct SgmlNodeList {
  SgmlListNode* first = nullptr;
  SgmlListNode* last = nullptr;
  std::unique_ptr<Pool> pool;
};

// A cursor is the variable that holds the current node.
using SgmlCursor = SgmlListNode**;

}  // namespace kivo::sgml
