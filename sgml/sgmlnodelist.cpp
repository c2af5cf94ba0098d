// Node lists: filling from the scanner, cleaning, growth, editing and
// building, text extraction and look-ups. A list that grows moves its nodes;
// every operation here that may grow a list finds its nodes again by their
// place in the list afterwards, never by a pointer kept across the growth.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/util/ascii.h"
#include "base/util/latin1.h"
#include "base/texts/messages.h"
#include "base/util/text.h"
#include "sgml/sgmlscanner.h"

namespace kivo::sgml {

// Stands for the place behind the last node. Null can't serve for that, since a null position
// means the front. It is only compared, so it must never be followed.
SgmlListNode* const SgmlScanner::kAtEnd = reinterpret_cast<SgmlListNode*>(~uintptr_t{0});

namespace {

char* copyText(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

// A place survives a growth, an address doesn't. A null node, or one that isn't in the list, gives
// the list's length, for which nodeAt returns null.
size_t indexOf(const SgmlNodeList* list, const SgmlListNode* node) {
  size_t i = 0;
  for (const SgmlListNode* p = list->first; p && p != node; p = p->next) ++i;
  return i;
}

SgmlListNode* nodeAt(const SgmlNodeList* list, size_t index) {
  SgmlListNode* p = list->first;
  while (p && index-- > 0) p = p->next;
  return p;
}

SgmlListNode* predecessor(const SgmlNodeList* list, const SgmlListNode* node) {
  SgmlListNode* prev = nullptr;
  for (SgmlListNode* p = list->first; p && p != node; p = p->next) prev = p;
  return prev;
}

bool hasText(const SgmlListNode* node) { return node->text && node->text[0]; }

}  // namespace

SgmlListNode* NodeRelocation::find(const SgmlListNode* old) const {
  auto it = std::lower_bound(moved.begin(), moved.end(), old,
                             [](const auto& entry, const SgmlListNode* key) { return entry.first < key; });
  return it != moved.end() && it->first == old ? it->second : nullptr;
}

SgmlNodeList* SgmlScanner::newNodeList(uint32_t n) {
  auto pool = newPool(sizeof(SgmlListNode), n ? n : kChunkNodes, 3);
  if (!pool) return nullptr;
  auto* list = new SgmlNodeList;
  list->pool = std::move(pool);
  return list;
}

// Texts are separate malloc blocks; the nodes go with the pool. Only linked nodes are reached, so
// a chain that was never inserted must go through freeNode.
void SgmlScanner::freeNodeList(SgmlNodeList* list) {
  if (!list) return;
  for (SgmlListNode* p = list->first; p; p = p->next) std::free(p->text);
  delete list;
}

bool SgmlScanner::poolFull(SgmlNodeList* list) const {
  return list->pool->itemsInUse() >= list->pool->totalItems();
}

// Here n is the new total capacity, not the number of extra nodes. Only nodes linked from
// list->first are copied into the new pool; a chain still being built would be lost with the old
// one, which is why the builders below reserve their nodes before making the first.
int SgmlScanner::growNodeList(SgmlNodeList* list, uint32_t n) {
  if (!list || !list->pool) {
    setError("%s", lookupMessage(329, "sgmlscanner/15"));
    return 0;
  }
  const uint32_t capacity = list->pool->totalItems();
  if (n <= capacity) {
    setError(lookupMessage(330, "sgmlscanner/16"), static_cast<unsigned long>(capacity), static_cast<unsigned long>(n));
    return 0;
  }
  auto pool = newPool(sizeof(SgmlListNode), n, 3);
  if (!pool) {
    setError(lookupMessage(331, "sgmlscanner/17"), static_cast<unsigned long>(n));
    return 0;
  }
  NodeRelocation relocation;
  if (growHook_) relocation.moved.reserve(list->pool->itemsInUse());
  SgmlListNode* first = nullptr;
  SgmlListNode* last = nullptr;
  for (SgmlListNode* p = list->first; p; p = p->next) {
    auto* moved = static_cast<SgmlListNode*>(pool->alloc());
    // The list still has its old nodes, pool and texts here, so a failure leaves it whole.
    if (!moved) {
      setError("%s", lookupMessage(332, "sgmlscanner/18"));
      return 0;
    }
    *moved = *p;  // the text is handed over
    moved->next = nullptr;
    if (last) last->next = moved;
    else first = moved;
    last = moved;
    if (growHook_) relocation.moved.emplace_back(p, moved);
  }
  list->first = first;
  list->last = last;
  // The hook runs before the old pool is replaced, so the old nodes still exist while it maps old
  // addresses to new ones. The pairs are sorted because NodeRelocation::find does a binary search.
  if (growHook_) {
    std::sort(relocation.moved.begin(), relocation.moved.end());
    growHook_(*list, relocation);
  }
  list->pool = std::move(pool);
  return 1;
}

// Makes room for n more nodes. A result of 1 can still mean that the nodes have moved, so callers
// take indexOf before and nodeAt after.
int SgmlScanner::reserveNodes(SgmlNodeList* list, uint32_t n) {
  const uint32_t total = list->pool->totalItems();
  const uint32_t used = list->pool->itemsInUse();
  if (total - used >= n) return 1;
  if (flags_ & kFixedSize) {
    setError(lookupMessage(333, "sgmlscanner/19"), static_cast<unsigned long>(used));
    return 0;
  }
  // With total 20000, used 19990 and n 50 the shortfall is 40 and 552 more would do, but total is
  // larger, so the capacity becomes at least 40000.
  const uint32_t shortfall = n - (total - used);
  return growNodeList(list, total + std::max({kChunkNodes, shortfall + 512, total}));
}

// Makes an unlinked node; the caller links it or returns it with freeNode. A full pool makes the
// list grow, which loses other unlinked nodes, so a chain needs its whole length reserved first.
SgmlListNode* SgmlScanner::newNode(SgmlNodeList* list, int kind, const char* text) {
  if (poolFull(list)) {
    const uint32_t total = list->pool->totalItems();
    if (flags_ & kFixedSize) {
      setError(lookupMessage(343, "sgmlscanner/29"), static_cast<unsigned long>(total));
      return nullptr;
    }
    // Every growth moves all nodes: the capacity at least doubles, so a
    // large document costs a few moves, not one per 8192 nodes.
    if (!growNodeList(list, total + std::max(kChunkNodes, total))) {
      setError("%s", lookupMessage(344, "sgmlscanner/30"));
      return nullptr;
    }
  }
  auto* node = static_cast<SgmlListNode*>(list->pool->alloc());
  if (!node) {
    setError("%s", lookupMessage(344, "sgmlscanner/30"));
    return nullptr;
  }
  node->next = nullptr;
  node->text = nullptr;
  if (text && !(node->text = copyText(text))) {
    setError("%s", std::strerror(errno));
    list->pool->free(node);
    return nullptr;
  }
  node->flags = 0;
  node->kind = static_cast<uint8_t>(kind);
  node->depth = insertDepth_;
  return node;
}

// Doesn't unlink: the caller reads node->next first and mends the neighbours, list->first and
// list->last. Null is accepted.
void SgmlScanner::freeNode(SgmlNodeList* list, SgmlListNode* node) {
  if (!node) return;
  std::free(node->text);
  node->text = nullptr;
  list->pool->free(node);
}

// A null node empties the list. The predecessor is looked up before anything is freed, because the
// walk needs the links.
void SgmlScanner::truncate(SgmlNodeList* list, SgmlListNode* node) {
  SgmlListNode* prev = node ? predecessor(list, node) : nullptr;
  SgmlListNode* p = node ? node : list->first;
  while (p) {
    SgmlListNode* next = p->next;
    freeNode(list, p);
    p = next;
  }
  if (prev) prev->next = nullptr;
  else list->first = nullptr;
  list->last = prev;
}

// Links a null-ended chain behind position, or at the front if position is null. The walk to the
// chain's end also takes the depth of its last DEPTHCHANGE node into insertDepth_, where newNode
// picks it up.
void SgmlScanner::insertNodes(SgmlNodeList* list, SgmlListNode* position, SgmlListNode* chain) {
  if (!chain) return;
  SgmlListNode* end = chain;
  for (SgmlListNode* p = chain;; p = p->next) {
    if (p->flags & DEPTHCHANGE) insertDepth_ = p->depth;
    if (!p->next) {
      end = p;
      break;
    }
  }
  // On an empty list position becomes null here and falls into the front case, which sets
  // list->last too.
  if (position == kAtEnd) position = list->last;
  if (!position) {
    end->next = list->first;
    list->first = chain;
    if (!list->last) list->last = end;
    return;
  }
  end->next = position->next;
  position->next = chain;
  if (list->last == position) list->last = end;
}

SgmlListNode* SgmlScanner::appendNewNode(SgmlNodeList* list, int kind, const char* text) {
  SgmlListNode* node = newNode(list, kind, text);
  if (node) insertNodes(list, kAtEnd, node);
  return node;
}

SgmlListNode* SgmlScanner::tagEndNode(SgmlListNode* tag) const {
  for (SgmlListNode* p = tag; p; p = p->next)
    if (p->flags & TAGEND) return p;
  return nullptr;
}

// The reserved node keeps newNode from moving anything after tag was found again. A null tag, or
// no end flag from tag on, puts the new node at the end.
SgmlListNode* SgmlScanner::appendAfterTag(SgmlNodeList* list, SgmlListNode* tag, int kind, const char* text) {
  const size_t place = indexOf(list, tag);
  if (!reserveNodes(list, 1)) return nullptr;
  tag = nodeAt(list, place);
  SgmlListNode* node = newNode(list, kind, text);
  if (!node) return nullptr;
  SgmlListNode* end = tag ? tagEndNode(tag) : nullptr;
  insertNodes(list, end ? end : kAtEnd, node);
  return node;
}

// Returns two nodes joined to each other but not in the list; the caller inserts them. Both are
// reserved at once, as a growth at the second would leave the first behind.
SgmlListNode* SgmlScanner::newComment(SgmlNodeList* list, const char* format, ...) {
  if (!reserveNodes(list, 2)) return nullptr;
  va_list args;
  va_start(args, format);
  std::string text = vformatLimited(format, args, kMaxComment);
  va_end(args);
  SgmlListNode* tag = newNode(list, TAGNAME, "!--");
  SgmlListNode* comment = tag ? newNode(list, COMMENT, text.c_str()) : nullptr;
  if (!comment) {
    freeNode(list, tag);
    return nullptr;
  }
  comment->flags = TAGEND;
  tag->next = comment;
  return tag;
}

// Builds an unlinked chain of the name and up to two nodes per attribute: 10 attributes reserve 21
// nodes, 3 need 7 but reserve 16. A failure frees the whole chain.
SgmlListNode* SgmlScanner::newTag(SgmlNodeList* list, const char* name, Attributes attributes) {
  if (!reserveNodes(list, static_cast<uint32_t>(std::max<size_t>(16, 1 + 2 * attributes.size())))) return nullptr;
  SgmlListNode* tag = newNode(list, TAGNAME, name);
  if (!tag) return nullptr;
  SgmlListNode* last = tag;
  bool failed = false;
  for (const auto& [attribute, value] : attributes) {
    SgmlListNode* n = newNode(list, ATTRNAME, attribute);
    if (!n) {
      failed = true;
      break;
    }
    last->next = n;
    last = n;
    if (!value) break;  // a bare name ends the list
    if (!*value) n->flags |= EQUALS;
    SgmlListNode* v = newNode(list, ATTRVALUE, value);
    if (!v) {
      failed = true;
      break;
    }
    // A value that holds a double quote is marked for single quotes, so that its own quote doesn't
    // end it.
    v->flags = std::strchr(value, '"') ? QUOTED | SINGLEQUOTED : QUOTED;
    last->next = v;
    last = v;
  }
  if (failed) {
    for (SgmlListNode* p = tag; p;) {
      SgmlListNode* next = p->next;
      freeNode(list, p);
      p = next;
    }
    return nullptr;
  }
  last->flags |= TAGEND;
  return tag;
}

SgmlListNode* SgmlScanner::addTag(SgmlNodeList* list, const char* name, Attributes attributes) {
  SgmlListNode* tag = newTag(list, name, attributes);
  if (tag) insertNodes(list, kAtEnd, tag);
  return tag;
}

// Copies source from "from", or its first node, up to ENDOFINPUT. The same list is refused, as its
// nodes could move while being read. The whole count is reserved before the first copy, so no
// growth can strand the unlinked chain. Nothing to copy counts as success.
int SgmlScanner::copyNodes(SgmlNodeList* list, SgmlNodeList* source, SgmlListNode* position, SgmlListNode* from) {
  if (!source || source == list) return 0;
  if (!from) from = source->first;
  uint32_t count = 0;
  SgmlListNode* stopper = nullptr;
  for (SgmlListNode* p = from; p; p = p->next) {
    if (p->kind == ENDOFINPUT) {
      stopper = p;
      break;
    }
    ++count;
  }
  if (count == 0) return 1;
  const bool atEnd = position == kAtEnd;
  const size_t place = position && !atEnd ? indexOf(list, position) : 0;
  if (!reserveNodes(list, count)) return 0;
  if (position && !atEnd) position = nodeAt(list, place);
  SgmlListNode* chain = nullptr;
  SgmlListNode* last = nullptr;
  for (SgmlListNode* p = from; p && p != stopper; p = p->next) {
    SgmlListNode* n = newNode(list, p->kind, p->text);
    if (!n) {
      for (SgmlListNode* q = chain; q;) {
        SgmlListNode* next = q->next;
        freeNode(list, q);
        q = next;
      }
      return 0;
    }
    n->flags = p->flags;
    n->depth = p->depth;
    if (last) last->next = n;
    else chain = n;
    last = n;
  }
  // The stopping node isn't copied, but its end flag passes to the last copy. last isn't null
  // here, because a count of 0 returned earlier.
  if (stopper && (stopper->flags & TAGEND)) last->flags |= TAGEND;
  insertNodes(list, position, chain);
  return 1;
}

int SgmlScanner::insertList(SgmlNodeList* list, SgmlNodeList* source) {
  return copyNodes(list, source, kAtEnd, nullptr);
}

// Takes out the name node and its attributes, through the node with TAGEND; the element's text and
// end tag stay. The cursor moves to the node that followed.
int SgmlScanner::removeTag(SgmlNodeList* list, SgmlCursor cursor) {
  SgmlListNode* tag = cursor ? *cursor : nullptr;
  if (!tag || tag->kind != TAGNAME) return 0;
  SgmlListNode* prev = predecessor(list, tag);
  SgmlListNode* p = tag;
  while (p && p->kind != ENDOFINPUT) {
    SgmlListNode* next = p->next;
    const bool end = p->flags & TAGEND;
    freeNode(list, p);
    p = next;
    if (end) break;
  }
  if (prev) prev->next = p;
  else list->first = p;
  if (!p) list->last = prev;
  *cursor = p;
  return 1;
}

// The cursor's own node stays; the search begins behind it. Without a limit only the first match
// goes; with one, each match up to and including the limit. In a X b X c with limit c both X go
// and the cursor ends on b.
int SgmlScanner::removeKind(SgmlNodeList* list, int kind, SgmlCursor cursor, SgmlListNode* limit) {
  SgmlListNode* prev = cursor ? *cursor : nullptr;
  if (!prev) return 0;
  int removed = 0;
  SgmlListNode* p = prev->next;
  while (p) {
    const bool atLimit = p == limit;
    if (p->kind == kind) {
      prev->next = p->next;
      if (list->last == p) list->last = prev;
      freeNode(list, p);
      removed = 1;
      *cursor = prev;
      if (!limit || atLimit) break;
      p = prev->next;
      continue;
    }
    if (atLimit) break;
    prev = p;
    p = p->next;
  }
  return removed;
}

// Returns 1 once the ENDOFINPUT node is added. On failure the list is emptied, the message kept
// and 0 returned. Each scan() leaves its result in the scanner's members, and the switch copies
// the one that fits the token.
int SgmlScanner::scanToList(SgmlNodeList* list) {
  // Room for the usual density of markup at once: every growth moves all
  // nodes, so a large document should not grow step by step.
  const size_t expected = (length_ - pos_) / 8;
  if (!(flags_ & kFixedSize) && expected > list->pool->totalItems() &&
      !reserveNodes(list, static_cast<uint32_t>(std::min<size_t>(expected, 0x4000000)))) {
    truncate(list, nullptr);
    return 0;
  }
  uint8_t remembered = depth_;
  // Parameter-entity declarations: ENTITY, then "%", then the name.
  int entityStep = 0;
  std::string entityName;
  // The message is copied before the list is emptied and set again through "%s", since it may
  // quote input with percent signs.
  auto fail = [&]() {
    std::string error = errorString();
    truncate(list, nullptr);
    setError("%s", error.c_str());
    return 0;
  };
  auto add = [&](int kind, const char* text, uint16_t flags) -> bool {
    SgmlListNode* node = newNode(list, kind, nullptr);
    if (!node) {
      setError(lookupMessage(334, "sgmlscanner/20"), static_cast<unsigned long>(list->pool->itemsInUse()),
               static_cast<unsigned long>(list->pool->totalItems()));
      return false;
    }
    node->flags = flags;
    node->depth = depth_;
    if (depth_ != remembered) {
      node->flags |= DEPTHCHANGE;
      remembered = depth_;
    }
    if (text) {
      bool replaced = false;
      std::string expanded;
      // scanParameter reads lastExpansion_ at the opening bracket of a marked section: if the
      // keyword was %kw; and kw stands for CDATA, it switches to raw text. A text without a
      // replacement clears it, so an old keyword doesn't linger.
      if (!entities_.empty() && *text) expanded = expandParameterEntities(text, &replaced);
      if (replaced) {
        lastExpansion_ = expanded.substr(0, kMaxName);
        text = expanded.c_str();
      } else {
        lastExpansion_.clear();
      }
      if (!(node->text = copyText(text))) {
        setError("%s", std::strerror(errno));
        freeNode(list, node);
        return false;
      }
    }
    insertNodes(list, kAtEnd, node);
    return true;
  };
  // The end tag that a NET "/" or a "/>" right after the name implies.
  auto endTag = [&](uint16_t flags, bool empty) {
    std::string name = "/" + netName_;
    if (!add(TAGNAME, name.c_str(), flags | TAGEND | (empty ? EMPTYEND : 0))) return false;
    if (!empty) flags_ &= ~(kNet | kNetEnd);
    state_ = FREETEXT;
    return true;
  };
  for (;;) {
    const int kind = scan();
    // Quote and equals flags come from savedFlags_, taken when the scan began: by the end of a
    // token flags_ may already describe the quote that opens the next. The end flags are known
    // only after the token.
    const uint16_t flags = (savedFlags_ & (QUOTED | EQUALS | SINGLEQUOTED)) | (flags_ & (TAGEND | SLASHEND));
    flags_ &= ~(kTagEnded | kSlashEnded);
    switch (kind) {
      case SCANFAILED: return fail();
      case ENDOFINPUT:
        if (!add(ENDOFINPUT, nullptr, 0)) return fail();
        return 1;
      case TAGATTRSCANNAME:
        // No node for a step inside a tag, unless it carries a change of
        // depth (the brackets of a declaration) that the writer must print.
        if (depth_ != remembered) {
          if (!add(TAGATTRSCANNAME, nullptr, flags & (TAGEND | SLASHEND))) return fail();
        } else if (list->last) {
          // A quoted value ends at its quote and the closing ">" is a step of its own, so the end
          // flag reaches the value node only here.
          list->last->flags |= flags & (TAGEND | SLASHEND);
        }
        break;
      case FREETEXT:
        entityStep = 0;
        // With kNet set even an empty text goes on, since the implied end tag still has to follow
        // it.
        if (text_.empty() && depth_ == remembered && !(flags_ & kNet)) break;
        if (!add(FREETEXT, text_.c_str(), flags)) return fail();
        if ((flags_ & kNetEnd) && !endTag(0, false)) return fail();
        break;
      case TAGNAME:
        // For a declaration of % kw "CDATA" the step is 1 at the tag name, 2 at "%", 3 at kw, and
        // the third parameter registers the entity. Without the "%" it falls back to 0.
        entityStep = equalNoCase(tagName_, "!ENTITY") ? 1 : 0;
        if (!add(TAGNAME, tagName_.c_str(), flags)) return fail();
        break;
      case EMPTYTAG:
        entityStep = 0;
        if (!add(TAGNAME, tagName_.c_str(), flags | TAGEND | SLASHEND) || !endTag(0, true)) return fail();
        break;
      case ATTRNAME:
      case ATTRVALUE:
        if (attrIndex_ == 0) {
          if (kind == ATTRNAME) setError(lookupMessage(335, "sgmlscanner/21"), tagName_.c_str());
          else setError(lookupMessage(336, "sgmlscanner/22"), tagName_.c_str());
          return fail();
        }
        if (!add(kind, kind == ATTRNAME ? attrNames_[attrIndex_].c_str() : attrValues_[attrIndex_].c_str(), flags))
          return fail();
        break;
      case COMMENT:
        if (!add(COMMENT, comment_.c_str(), flags)) return fail();
        break;
      case DECLNAME:
        entityStep = entityStep == 1 && params_[0] == "%" ? 2 : 0;
        if (!add(DECLNAME, params_[0].c_str(), flags)) return fail();
        break;
      case DECLTYPENAME:
        if (entityStep == 2) {
          entityStep = 3;
          entityName = params_[1];
        } else {
          entityStep = 0;
        }
        if (!add(DECLTYPENAME, params_[1].c_str(), flags)) return fail();
        break;
      case DECLIDNAME:
        if (entityStep == 3 && !addParameterEntity(entityName.c_str(), params_[2].c_str(), 0)) return fail();
        entityStep = 0;
        if (!add(DECLIDNAME, params_[2].c_str(), flags)) return fail();
        break;
      default:
        truncate(list, nullptr);
        setError(lookupMessage(337, "sgmlscanner/23"), kind);
        return 0;
    }
  }
}

// Looks at the node behind p, so the first node is neither dropped nor joined. A change of depth
// keeps nodes apart, because the mark of that change must not get lost.
int SgmlScanner::optimize(SgmlNodeList* list) {
  std::string joined;
  for (SgmlListNode* p = list->first; p && p->kind != ENDOFINPUT; p = p->next) {
    SgmlListNode* n = p->next;
    if (n && n->kind == FREETEXT && !hasText(n) && n->depth == p->depth) {
      p->next = n->next;
      if (list->last == n) list->last = p;
      freeNode(list, n);
      n = p->next;
    }
    if (n && n->kind == TAGATTRSCANNAME && n->depth == p->depth) {
      p->flags |= n->flags & TAGEND;
      p->next = n->next;
      if (list->last == n) list->last = p;
      freeNode(list, n);
      n = p->next;
    }
    // Neighbouring texts become one; the joined text is new, the two go.
    while (n && n->kind == FREETEXT && n->next && n->next->kind == FREETEXT && n->next->depth == n->depth &&
           !(n->flags & TAGEND)) {
      SgmlListNode* second = n->next;
      joined.assign(n->text ? n->text : "");
      joined.append(second->text ? second->text : "");
      char* text = copyText(joined.c_str());
      if (!text) {
        setError("%s", lookupMessage(340, "sgmlscanner/26"));
        return 0;
      }
      std::free(n->text);
      n->text = text;
      // n is tried again with its new neighbour, so "a", "b", "c" become "ab", then "abc". It
      // keeps the depth mark of the first part and takes the end flag of the second.
      n->flags = (n->flags & DEPTHCHANGE) | (second->flags & TAGEND);
      n->next = second->next;
      if (list->last == second) list->last = n;
      freeNode(list, second);
    }
  }
  return 1;
}

// With a stop node the text up to it is gathered; without one the first text that isn't empty is
// enough. The cursor ends on the last text node used and stays put if there was none.
std::string SgmlScanner::collectText(SgmlNodeList*, SgmlCursor cursor, SgmlListNode* stop) {
  std::string result;
  SgmlListNode* n = cursor ? *cursor : nullptr;
  if (!n || n->kind == ENDOFINPUT) return result;
  bool previousEndedBlank = false;
  while (n && n != stop && n->kind != ENDOFINPUT && result.size() < kMaxCollected) {
    if (n->kind == DECLNAME && n->text && equalNoCase(n->text, "IGNORE") && n->next && n->next->depth > n->depth) {
      const uint8_t depth = n->depth;
      n = n->next;
      while (n && n->depth > depth) n = n->next;
      continue;
    }
    if (n->kind == FREETEXT && hasText(n)) {
      const size_t length = std::strlen(n->text);
      // A blank goes between two pieces only if either had one at the seam, so "bo" and "ld" side
      // by side make one word. A tag between them adds a blank below.
      if (!result.empty() && result.back() != ' ' && (isBlank(n->text[0]) || previousEndedBlank)) result += ' ';
      result += flattenText(n->text, kMaxCollected - result.size() + 1);
      previousEndedBlank = isBlank(n->text[length - 1]);
      *cursor = n;
      if (!stop && !result.empty()) break;
    } else if (n->kind == TAGNAME && n->text && n->text[0] != '?' && !result.empty() && result.back() != ' ') {
      result += ' ';
    }
    n = n->next;
  }
  while (!result.empty() && result.back() == ' ') result.pop_back();
  if (result.size() > kMaxCollected) result.resize(kMaxCollected);
  return result;
}

// The first end tag of that name counts, whatever is nested before it. If there is none, stop
// stays null and only the first text comes back.
std::string SgmlScanner::elementText(SgmlNodeList* list, SgmlCursor cursor, const char* name) {
  SgmlListNode* stop = nullptr;
  if (name && *name && cursor && *cursor) {
    for (SgmlListNode* p = *cursor; p; p = p->next) {
      if (p->kind == TAGNAME && p->text && p->text[0] == '/' && equalNoCase(p->text + 1, name)) {
        stop = p;
        break;
      }
    }
  }
  return collectText(list, cursor, stop);
}

// Positions run from 0 to length - 1: "Hello" at 2 becomes "He" and "llo". The cursor is set
// again, because the growth may have moved the node.
SgmlListNode* SgmlScanner::splitText(SgmlNodeList* list, SgmlCursor cursor, int position) {
  SgmlListNode* node = cursor ? *cursor : nullptr;
  if (!node || node->kind != FREETEXT || !node->text) {
    setError("%s", lookupMessage(346, "sgmlscanner/32"));
    return nullptr;
  }
  if (position < 0 || static_cast<size_t>(position) >= std::strlen(node->text)) {
    setError(lookupMessage(347, "sgmlscanner/33"), position);
    return nullptr;
  }
  const size_t place = indexOf(list, node);
  if (!reserveNodes(list, 1)) return nullptr;
  node = nodeAt(list, place);
  SgmlListNode* rest = newNode(list, FREETEXT, node->text + position);
  if (!rest) {
    setError("%s", lookupMessage(348, "sgmlscanner/34"));
    return nullptr;
  }
  rest->depth = node->depth;
  node->text[position] = '\0';
  rest->next = node->next;
  node->next = rest;
  if (list->last == node) list->last = rest;
  *cursor = node;
  return node;
}

// "see this page" from 4 to 8 becomes "see ", the a tag with href and value, "this", /a and "
// page". The cursor ends on "this". The result is the node before the new ones, which is null if
// the text was first in the list.
SgmlListNode* SgmlScanner::wrapLink(SgmlNodeList* list, SgmlCursor cursor, const char* address, int from, int to) {
  SgmlListNode* node = cursor ? *cursor : nullptr;
  if (!node || node->kind != FREETEXT) {
    setError("%s", lookupMessage(349, "sgmlscanner/35"));
    return nullptr;
  }
  const size_t place = indexOf(list, node);
  // Five nodes come before the second newTag, which itself asks for 16: 21 in all. With fewer,
  // that call could grow the list and strand the chain.
  if (!reserveNodes(list, 21)) return nullptr;
  node = nodeAt(list, place);
  const std::string text = node->text ? node->text : "";
  const int length = static_cast<int>(text.size());
  from = std::clamp(from, 0, length);
  to = std::clamp(to, from, length);
  SgmlListNode* prev = predecessor(list, node);
  // The wrapped pieces are made first, so a failure leaves the list as it was.
  SgmlListNode* chain = nullptr;
  SgmlListNode* last = nullptr;
  auto append = [&](SgmlListNode* n) {
    if (!n) return false;
    SgmlListNode* end = n;
    while (end->next) end = end->next;
    if (last) last->next = n;
    else chain = n;
    last = end;
    return true;
  };
  // The new nodes take the depth of the text they replace; the old insert depth comes back on both
  // outcomes.
  const uint8_t saved = insertDepth_;
  insertDepth_ = node->depth;
  bool ok = (from <= 0 || append(newNode(list, FREETEXT, text.substr(0, from).c_str()))) &&
            append(newTag(list, "a", {{"href", address ? address : ""}})) &&
            append(newNode(list, FREETEXT, text.substr(from, to - from).c_str()));
  SgmlListNode* middle = last;
  ok = ok && append(newTag(list, "/a")) &&
       (to >= length || append(newNode(list, FREETEXT, text.substr(to).c_str())));
  insertDepth_ = saved;
  if (!ok) {
    for (SgmlListNode* q = chain; q;) {
      SgmlListNode* next = q->next;
      freeNode(list, q);
      q = next;
    }
    return nullptr;
  }
  if (prev) prev->next = node->next;
  else list->first = node->next;
  if (list->last == node) list->last = prev;
  freeNode(list, node);
  last->next = prev ? prev->next : list->first;
  if (prev) prev->next = chain;
  else list->first = chain;
  if (!last->next) list->last = last;
  *cursor = middle;
  return prev;
}

// Stops at the end flag, so the search doesn't run into the next tag. A name without a value
// counts as not found. Only a hit moves the cursor, to the value node, which owns the returned
// text.
const char* SgmlScanner::attributeValue(SgmlCursor cursor, const char* name) {
  SgmlListNode* tag = cursor ? *cursor : nullptr;
  if (!tag || (tag->flags & TAGEND) || !name) return nullptr;
  for (SgmlListNode* p = tag->next; p; p = p->next) {
    if (p->kind == ATTRNAME && p->text && equalNoCase(p->text, name) && p->next && p->next->kind == ATTRVALUE) {
      *cursor = p->next;
      return p->next->text;
    }
    if (p->flags & TAGEND) break;
  }
  return nullptr;
}

const char* SgmlScanner::findAttribute(SgmlNodeList* list, SgmlCursor cursor, const char* tag) {
  return findTagAttribute(list, cursor, tag, nullptr);
}

// Starts at the cursor's own node, or at the front if that is null. A matching tag without the
// attribute is passed by. After a hit on an attribute a repeated call goes on to later tags; after
// a hit on the tag alone it finds the same tag again. Without a hit the cursor ends on the last
// node.
const char* SgmlScanner::findTagAttribute(SgmlNodeList* list, SgmlCursor cursor, const char* tag,
                                          const char* attribute) {
  if (!cursor || !tag) return nullptr;
  SgmlListNode* p = *cursor ? *cursor : list->first;
  SgmlListNode* reached = p;
  for (; p; p = p->next) {
    reached = p;
    if (p->kind != TAGNAME || !p->text || !equalNoCase(p->text, tag)) continue;
    if (!attribute) {
      *cursor = p;
      return p->text;
    }
    SgmlListNode* at = p;
    if (const char* value = attributeValue(&at, attribute)) {
      *cursor = at;
      return value;
    }
  }
  *cursor = reached;
  return nullptr;
}

// A DOCTYPE gives the name; without one the first start tag stands in. The strings may be null.
// The search ends at the first end tag or identifier.
int SgmlScanner::doctypeName(SgmlListNode* first, std::string* name, std::string* identifier, std::string* version) {
  std::string ownName, ownIdentifier, ownVersion;
  if (!name) name = &ownName;
  if (!identifier) identifier = &ownIdentifier;
  if (!version) version = &ownVersion;
  name->clear();
  identifier->clear();
  version->clear();
  if (!first) {
    setError("%s", lookupMessage(350, "sgmlscanner/36"));
    return 0;
  }
  for (SgmlListNode* p = first; p; p = p->next) {
    if (p->kind == TAGNAME && p->text) {
      const char* t = p->text;
      if (t[0] == '?' || (t[0] == '!' && t[1] == '-')) continue;
      if (t[0] == '/') break;
      if (equalNoCase(t, "!DOCTYPE")) {
        if (!p->next || p->next->kind != DECLNAME || !hasText(p->next)) {
          setError("%s", lookupMessage(351, "sgmlscanner/37"));
          return 0;
        }
        *name = std::string(p->next->text).substr(0, kMaxName);
        upperCase(*name);
      } else if (name->empty() && isAsciiLetter(t[0])) {
        *name = std::string(t).substr(0, kMaxName);
        upperCase(*name);
      }
    } else if (p->kind == DECLIDNAME && hasText(p) && !name->empty()) {
      *identifier = std::string(p->text).substr(0, 79);
      // The last word is cut at the first character that isn't a letter, digit or dot: "-//EX//DTD
      // BOOK V2.1//EN" gives "V2.1//EN", then "V2.1", which counts because it begins with V.
      size_t blank = identifier->rfind(' ');
      std::string word = blank == std::string::npos ? *identifier : identifier->substr(blank + 1);
      size_t keep = 0;
      while (keep < word.size() && keep < kMaxName &&
             (isAsciiAlnum(word[keep]) || word[keep] == '.'))
        ++keep;
      word.resize(keep);
      // An empty word must be ruled out first, because strchr also finds the closing zero.
      if (!word.empty() && std::strchr("RPVrpv", word[0])) *version = word;
      break;
    }
  }
  if (name->empty()) {
    setError("%s", lookupMessage(352, "sgmlscanner/38"));
    return 0;
  }
  return 1;
}

// Only the first token of the value is kept. A second entity of the same name is added behind the
// first, and look-ups from the front find the first.
int SgmlScanner::addParameterEntity(const char* name, const char* value, uint32_t flags) {
  if (!name) return 0;
  std::string buffer = value ? value : "";
  char* cursor = buffer.data();
  const char* token = nextToken(&cursor);
  entities_.push_back(ParameterEntity{name, token ? token : "", flags});
  return 1;
}

const SgmlScanner::ParameterEntity* SgmlScanner::findParameterEntity(const char* name) const {
  if (!name) return nullptr;
  for (const auto& e : entities_)
    if (e.name == name) return &e;
  return nullptr;
}

// One pass over the text: an inserted value isn't searched again, so entities can't expand each
// other without end. Unknown names stay as written. If nothing was replaced the result is empty
// and the caller uses its own text.
std::string SgmlScanner::expandParameterEntities(const char* text, bool* replaced) const {
  *replaced = false;
  std::string out;
  if (!text) return out;
  const size_t length = std::strlen(text);
  out.reserve(length * 2 + 128);
  for (size_t i = 0; i < length;) {
    if (text[i] == '%') {
      size_t j = i + 1;
      while (j < length && text[j] != ';' && !isBlank(text[j]) && text[j] != '%') ++j;
      if (j < length && text[j] == ';' && j > i + 1) {
        // Names are compared by their first 32 characters.
        std::string_view name(text + i + 1, std::min<size_t>(j - i - 1, 32));
        for (const auto& e : entities_) {
          if (std::string_view(e.name).substr(0, 32) == name) {
            out += e.value;
            *replaced = true;
            i = j + 1;
            goto next;
          }
        }
      }
    }
    out += text[i++];
  next:;
  }
  if (!*replaced) out.clear();
  return out;
}

// With 0, entities flagged kKeepEntity stay, so they outlast a change of input.
void SgmlScanner::clearParameterEntities(int all) {
  if (all) {
    entities_.clear();
    return;
  }
  std::erase_if(entities_, [](const ParameterEntity& e) { return !(e.flags & kKeepEntity); });
}

}  // namespace kivo::sgml
