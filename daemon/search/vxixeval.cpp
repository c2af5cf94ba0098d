// Evaluating a search expression: its parse tree walked operands first,
// each node's hits combined into its parent's.
#include "daemon/search/vxix.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/util/euctext.h"
#include "daemon/core/log.h"

namespace kivo::daemon {

namespace {

void releaseNodeHits(ExprTree* node) {
  delete static_cast<VxixHits*>(node->hits);
  node->hits = nullptr;
}

VxixHits takeHits(ExprTree* node) {
  if (!node || !node->hits) return {};
  VxixHits hits = std::move(*static_cast<VxixHits*>(node->hits));
  releaseNodeHits(node);
  return hits;
}

void setHits(ExprTree* node, VxixHits hits) {
  if (node->hits) releaseNodeHits(node);
  if (!hits.empty()) node->hits = new VxixHits(std::move(hits));
}

// Visits the nodes of an expression depth first, left before right, each
// after its operands, without recursion: a long chain of words builds a deep
// tree. Stops when visit answers false; false then.
template <class Visit>
bool visitOperandsFirst(ExprTree* root, Visit visit) {
  std::vector<std::pair<ExprTree*, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [node, ready] = stack.back();
    stack.pop_back();
    if (!ready) {
      stack.push_back({node, true});
      if ((node->kind == kExprAnd || node->kind == kExprOr) && node->right) stack.push_back({node->right, false});
      if (node->left) stack.push_back({node->left, false});
      continue;
    }
    if (!visit(node)) return false;
  }
  return true;
}

size_t countWords(ExprTree* root) {
  size_t words = 0;
  visitOperandsFirst(root, [&](ExprTree* node) {
    if (node->kind == kExprWord) ++words;
    return true;
  });
  return words;
}

// A hit of a document and token text, for kinds that join texts.
struct TokenHit {
  uint32_t doc;
  std::string_view tokens;
  bool operator==(const TokenHit& o) const { return doc == o.doc && tokens == o.tokens; }
};
struct TokenHitHash {
  size_t operator()(const TokenHit& h) const {
    return std::hash<std::string_view>()(h.tokens) ^ (size_t{h.doc} * 0x9E3779B97F4A7C15ull);
  }
};

}  // namespace

Vxix::Keep Vxix::keepFor(const char* expression) const {
  if (keepEveryHit_) return Keep::kAll;
  if (kind_ == kVxixNoCase || kind_ == kVxixTopic) return Keep::kFirstPerToken;
  // The AND of the full-text index compares the token texts of EUC-JP
  // words (a NOT word's among them), so each hit may matter.
  if (kind_ == kVxixFulltext && euc_ && hasEucText(expression)) return Keep::kAll;
  return Keep::kFirstPerDocument;
}

void Vxix::keepNeeded(VxixHits& hits) const {
  switch (keep_) {
    case Keep::kAll:
      return;
    case Keep::kFirstPerDocument: {
      std::vector<bool> seen;
      std::erase_if(hits, [&](const VxixSearchResult& h) {
        if (h.docNumber >= seen.size()) seen.resize(std::max<size_t>(h.docNumber + 1, seen.size() * 2));
        if (seen[h.docNumber]) return true;
        seen[h.docNumber] = true;
        return false;
      });
      return;
    }
    case Keep::kFirstPerToken: {
      // Keys view the texts of hits already placed, which no longer move.
      std::unordered_set<TokenHit, TokenHitHash> seen(hits.size());
      size_t kept = 0;
      for (size_t i = 0; i < hits.size(); ++i) {
        if (seen.count(TokenHit{hits[i].docNumber, hits[i].tokens})) continue;
        if (kept != i) hits[kept] = std::move(hits[i]);
        seen.insert(TokenHit{hits[kept].docNumber, hits[kept].tokens});
        ++kept;
      }
      hits.resize(kept);
      return;
    }
  }
}

bool Vxix::charge(size_t& bytes, const VxixSearchResult& hit) {
  const size_t cost = sizeof(VxixSearchResult) + hit.tokens.capacity();
  bytes += cost;
  // Lists of a hit per document at most stay within the documents.
  if (keep_ != Keep::kFirstPerDocument) searchBytes_ += cost;
  if (bytes <= kMaxListBytes && searchBytes_ <= kMaxSearchBytes) return true;
  if (!tooMany_) {
    tooMany_ = true;
    setError("%s", kTooManyText);
  }
  return false;
}

bool Vxix::stepChecked() {
  if (walked_ > walkBudget_) {
    if (!tooMany_) {
      tooMany_ = true;
      setError("%s", kTooManyText);
    }
    return false;
  }
  if (stop_ && stop_()) {
    stopped_ = true;
    setError("The search was ended");
    return false;
  }
  return true;
}

void Vxix::countWordUses(ExprTree* root) {
  wordUses_.clear();
  if (!share_) return;
  visitOperandsFirst(root, [&](ExprTree* node) {
    if (node->kind == kExprWord && !isPhrase(node->word)) ++wordUses_[prepareWord(node->word)];
    return true;
  });
}

void Vxix::clearShared() {
  sharedHits_.clear();
  sharedDocs_.clear();
}

VxixHits Vxix::sharedLookupWord(const std::string& word) {
  const std::string key = prepareWord(word);
  auto it = sharedHits_.find(key);
  if (it == sharedHits_.end()) {
    VxixHits hits = lookupWord(word);
    auto uses = wordUses_.find(key);
    if (uses == wordUses_.end() || uses->second < 2) return hits;
    it = sharedHits_.emplace(key, Shared<VxixHits>{std::move(hits), false, uses->second}).first;
  }
  if (--it->second.uses == 0) {
    VxixHits last = std::move(it->second.list);
    sharedHits_.erase(it);
    return last;
  }
  // A copy takes the memory a lookup of its own would.
  VxixHits copy = it->second.list;
  size_t bytes = 0;
  for (const VxixSearchResult& hit : copy)
    if (!charge(bytes, hit)) return {};
  return copy;
}

std::vector<uint32_t> Vxix::sharedLookupDocuments(const std::string& word, bool& eucToken) {
  const std::string key = prepareWord(word);
  auto it = sharedDocs_.find(key);
  if (it == sharedDocs_.end()) {
    bool euc = false;
    std::vector<uint32_t> docs = lookupDocuments(word, euc);
    eucToken = eucToken || euc;
    auto uses = wordUses_.find(key);
    if (uses == wordUses_.end() || uses->second < 2) return docs;
    it = sharedDocs_.emplace(key, Shared<std::vector<uint32_t>>{std::move(docs), euc, uses->second}).first;
  } else {
    eucToken = eucToken || it->second.eucToken;
  }
  if (--it->second.uses == 0) {
    std::vector<uint32_t> last = std::move(it->second.list);
    sharedDocs_.erase(it);
    return last;
  }
  return it->second.list;
}

bool Vxix::makeParser() {
  parser_.reset(ExprParser::create());
  if (!parser_) return false;
  parser_->setHitsHook(releaseNodeHits);
  return true;
}

void Vxix::evalNode(ExprTree* root) {
  if (!root) return;
  visitOperandsFirst(root, [&](ExprTree* node) {
    switch (node->kind) {
      case kExprWord:
        setHits(node, isPhrase(node->word) ? lookupPhrase(node->word) : sharedLookupWord(node->word));
        break;
      case kExprOr:
        setHits(node, orHits(takeHits(node->left), takeHits(node->right)));
        break;
      case kExprAnd:
        if (node->right && node->right->kind == kExprNot) {
          VxixHits excluded = takeHits(node->right);
          setHits(node, andNotHits(takeHits(node->left), excluded, node->right->word));
        } else {
          VxixHits right = takeHits(node->right);
          setHits(node, andHits(takeHits(node->left), right));
        }
        break;
      case kExprNot:
        setHits(node, takeHits(node->left));
        if (node->left) node->word = std::move(node->left->word);
        break;
      case kExprNull:
        setError("OP_NULL, should not occur");
        break;
      default:
        setError("[%d?], invalid operator, should not occur", node->kind);
        break;
    }
    if (node->hits) keepNeeded(*static_cast<VxixHits*>(node->hits));
    if (node->kind == kExprAnd || node->kind == kExprOr) {
      parser_->freeNode(node->right);
      node->right = nullptr;
    }
    parser_->freeNode(node->left);
    node->left = nullptr;
    return !tooMany_ && !stopped_;
  });
}

bool Vxix::namesUnique() {
  std::call_once(names_->once, [this] {
    std::unordered_set<std::string_view> seen;
    const size_t room = documentRoom();
    for (uint32_t n = 0; n < room; ++n) {
      uint32_t position = 0;
      if (!readU32(size_t{offsets_[1]} + size_t{n} * 4, position)) return;
      if (position == kVxixNone) continue;
      std::optional<size_t> entry = docEntry(n);
      std::string_view name;
      if (!entry || *entry + 2 > size_ || !readText(*entry + 2, name) || name.empty()) return;
      if (!seen.insert(name).second) return;
    }
    names_->unique = true;
  });
  return names_->unique;
}

std::optional<size_t> Vxix::countDocuments(ExprTree* root) {
  // Hits are told apart by member name: when each document has a name of
  // its own, the hits are the set of documents.
  if (!root || !namesUnique()) return std::nullopt;
  std::unordered_map<const ExprTree*, std::vector<uint32_t>> docs;
  // The lists waiting to be joined, held to the search's memory as hit
  // lists are: a nested expression holds one for each of its words.
  size_t held = 0;
  auto take = [&](const ExprTree* node) {
    std::vector<uint32_t> d;
    if (auto it = docs.find(node); it != docs.end()) {
      d = std::move(it->second);
      docs.erase(it);
      held -= d.capacity() * sizeof(uint32_t);
    }
    return d;
  };
  bool eucToken = false;
  const bool counted = visitOperandsFirst(root, [&](ExprTree* node) {
    std::vector<uint32_t> out;
    switch (node->kind) {
      case kExprWord:
        out = isPhrase(node->word) ? phraseDocuments(node->word, eucToken)
                                   : sharedLookupDocuments(node->word, eucToken);
        break;
      case kExprNot:
        out = take(node->left);
        break;
      case kExprOr: {
        std::vector<uint32_t> a = take(node->left), b = take(node->right);
        std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
        break;
      }
      case kExprAnd: {
        std::vector<uint32_t> a = take(node->left), b = take(node->right);
        if (node->right && node->right->kind == kExprNot)
          std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
        else
          std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
        break;
      }
      default:
        return false;
    }
    if (tooMany_ || stopped_) return false;
    // An AND of EUC-JP words checks their texts, which only the hit list has.
    if (eucToken && euc_ && kind_ == kVxixFulltext) return false;
    held += out.capacity() * sizeof(uint32_t);
    if (held > kMaxSearchBytes) {
      tooMany_ = true;
      setError("%s", kTooManyText);
      return false;
    }
    docs[node] = std::move(out);
    return true;
  });
  if (!counted) return std::nullopt;
  return take(root).size();
}

const VxixHits* Vxix::evaluate(const char* expression, int maximum) {
  if (!expression || !parser_) return nullptr;
  result_.clear();
  count_ = 0;
  phrases_.clear();
  tooMany_ = false;
  stopped_ = false;
  eucMet_ = false;
  searchBytes_ = 0;
  walked_ = 0;
  clearShared();
  auto parse = [&] {
    if (!parser_->setExpression(expression)) {
      setError("No memory");
      return false;
    }
    if (!parser_->buildTree()) {
      setError("Expression error, %s", parser_->errorText().c_str());
      logMessage(kWarn, "VXIX search of %s: %s", name_.c_str(), errorText().c_str());
      return false;
    }
    return true;
  };
  auto giveUp = [&]() -> const VxixHits* {
    parser_->clearTree();
    phrases_.clear();
    clearShared();
    return nullptr;
  };
  auto tooManyOrStopped = [&] {
    if (tooMany_) logMessage(kWarn, "VXIX search of %s: %s", name_.c_str(), kTooManyText);
    return tooMany_ || stopped_;
  };
  if (!parse()) return nullptr;
  ExprTree* root = parser_->root();
  // Each word walks the word list, and an AND of many words that each
  // match many is what takes memory: past a bound, no answer but that.
  if (countWords(root) > kMaxTerms) {
    tooMany_ = true;
    setError("%s", kTooManyText);
    return giveUp();
  }
  countWordUses(root);
  if (maximum >= 1) {
    // Beyond the maximum only the count is answered.
    std::optional<size_t> n = countDocuments(root);
    if (tooManyOrStopped()) return giveUp();
    if (n && (*n == 0 || *n > static_cast<size_t>(maximum))) {
      count_ = *n;
      return giveUp();
    }
  }
  clearShared();
  keep_ = keepFor(expression);
  evalNode(root);
  if (eucMet_ && !tooMany_ && !stopped_) {
    // A pattern matched EUC-JP words, whose AND compares every hit's
    // tokens: evaluated again keeping them all.
    parser_->clearTree();
    clearShared();
    if (!parse()) return nullptr;
    root = parser_->root();
    countWordUses(root);
    keep_ = Keep::kAll;
    searchBytes_ = 0;
    evalNode(root);
  }
  keep_ = Keep::kAll;
  if (tooManyOrStopped()) return giveUp();
  clearShared();
  VxixHits raw = takeHits(root);
  VxixHits kept;
  // Keys view the names of the kept hits, which stay put: room for all is
  // made first.
  kept.reserve(raw.size());
  std::unordered_map<std::string_view, size_t> byName(raw.size());
  const bool joinTokens = kind_ == kVxixNoCase || kind_ == kVxixTopic;
  for (VxixSearchResult& hit : raw) {
    if (hit.name.empty()) docInfo(hit.docNumber, &hit.name, nullptr, nullptr);
    auto found = byName.find(hit.name);
    if (found == byName.end()) {
      kept.push_back(std::move(hit));
      byName.emplace(kept.back().name, kept.size() - 1);
    } else if (joinTokens) {
      VxixSearchResult& k = kept[found->second];
      if (k.tokens.find(hit.tokens) == std::string::npos) {
        k.tokens += " | " + hit.tokens;
        if (k.score[0] < 255) ++k.score[0];
      }
    }
  }
  parser_->clearTree();
  phrases_.clear();
  count_ = kept.size();
  if (kept.empty() || (maximum >= 1 && count_ > static_cast<size_t>(maximum))) return nullptr;
  result_ = std::move(kept);
  return &result_;
}

}  // namespace kivo::daemon
