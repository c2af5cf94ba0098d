// Making a reader over an index in memory, and a twin of it for another
// thread.
#include "daemon/search/vxix.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "daemon/core/helpers.h"

namespace kivo::daemon {

Vxix::~Vxix() {
  // A reader that NewVxix or twin gives up on before makeParser is destroyed with no parser.
  if (parser_) parser_->clearTree();
}

std::unique_ptr<Vxix> Vxix::NewVxix(const void* memory, size_t size, const std::string& fileName) {
  std::unique_ptr<Vxix> v(new (std::nothrow) Vxix());
  if (!v) return nullptr;
  v->name_ = fileName;
  v->euc_ = eucSystem();
  if (memory) {
    v->data_ = static_cast<const unsigned char*>(memory);
    v->size_ = size;
  } else {
    // The size argument counts only with memory; here the mapping gives both the bytes and their
    // length.
    if (!v->mapped_.open(fileName)) return nullptr;
    v->data_ = reinterpret_cast<const unsigned char*>(v->mapped_.data());
    v->size_ = v->mapped_.size();
  }
  // The word list, places and walk budget below need the offsets and flags, so the header comes
  // first.
  if (!v->readHeader()) return nullptr;
  v->words_ = std::make_shared<const VxixWordList>(v->data_, v->size_, v->offsets_[3], v->shortNumbers());
  // Blocks are found by a word's number in the list.
  if (v->version_ == 3) v->readPlaces();
  v->names_ = std::make_shared<DocNames>();
  v->setWalkBudget();
  if (!v->makeParser()) return nullptr;
  return v;
}

// The mapping itself stays with this reader: the twin copies only pointers into it, while the word
// list and the name check are shared by reference count. Word table, parser and results are the
// twin's own.
std::unique_ptr<Vxix> Vxix::twin() const {
  std::unique_ptr<Vxix> v(new (std::nothrow) Vxix());
  if (!v) return nullptr;
  v->data_ = data_;
  v->size_ = size_;
  v->name_ = name_;
  v->version_ = version_;
  v->third_ = third_;
  v->kind_ = kind_;
  v->keyLength_ = keyLength_;
  v->flags_ = flags_;
  std::copy(std::begin(offsets_), std::end(offsets_), std::begin(v->offsets_));
  v->orderStarts_ = orderStarts_;
  v->orderAmbiguous_ = orderAmbiguous_;
  v->orderKeys_ = orderKeys_;
  v->orderDocs_ = orderDocs_;
  v->orderAmbiguousCount_ = orderAmbiguousCount_;
  v->orderBytes_ = orderBytes_;
  v->placeStarts_ = placeStarts_;
  v->placeBlocks_ = placeBlocks_;
  v->placeWords_ = placeWords_;
  v->placeBytes_ = placeBytes_;
  // Told once per index is enough.
  v->damaged_ = damaged_;
  v->attachWordTable();
  v->words_ = words_;
  v->names_ = names_;
  v->walkBudget_ = walkBudget_;
  v->euc_ = euc_;
  if (!v->makeParser()) return nullptr;
  return v;
}

void Vxix::setWalkBudget() {
  // The list's bytes hold at least one posting's width per entry and per
  // posting.
  const size_t start = std::min<size_t>(offsets_[3], size_);
  // Neither branch can fall below start, so the subtraction cannot wrap.
  const size_t end = words_ && words_->size() ? std::max<size_t>((*words_)[words_->size() - 1].next, start) : size_;
  const size_t entries = (end - start) / (shortNumbers() ? 3 : 5);
  // With short numbers, a list of 3,000,000 bytes counts as 1,000,000 entries and allows 8,000,000
  // steps; one of 300 bytes gives 800 and gets the minimum of 1,048,576.
  walkBudget_ = std::max(kMinWalkSteps, kWalkRounds * entries);
}

void Vxix::attachWordTable() {
  table_ = NewVxixWordTable(keyLength_);
  size_t o1 = offsets_[0];
  // An offset at or past the end attaches no table, as size_ - o1 would wrap beyond it.
  table_->attach(o1 < size_ ? data_ + o1 : nullptr, o1 < size_ ? size_ - o1 : 0);
}

}  // namespace kivo::daemon
