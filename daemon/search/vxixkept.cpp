#include "daemon/search/vxixkept.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/util/text.h"
#include "base/vez/vezprotocol.h"
#include "daemon/archive/unzip.h"
#include "platform/mappedreads.h"

namespace kivo::daemon {

namespace {

void describe(const ZipStructure& library, const std::string& name, VxHitDocument& d) {
  d.member = library.findMember(name);
  d.quotedName = vez::quotedField(name);
  d.commentColumn.clear();
  if (!d.member || d.member->comment.empty()) return;
  std::optional<std::string> quoted = quoteArgument(std::string_view(d.member->comment).substr(0, 1022));
  if (quoted) d.commentColumn = " " + *quoted;
}

// What a looked-up document takes of the heap, about.
size_t documentBytes(const VxHitDocument& d) {
  return sizeof d + d.quotedName.capacity() + d.commentColumn.capacity();
}

}  // namespace

std::shared_ptr<KeptVxix> KeptVxix::Of(const ZipStructure& library, const CentralHeader* member) {
  if (auto kept = std::dynamic_pointer_cast<KeptVxix>(library.keptMember(member))) return kept;
  std::unique_ptr<Unzip> unzip = NewUnzip();
  if (!unzip) return nullptr;
  // An index is inflated only within the budget of all that searches keep.
  unzip->setMemoryLimit(keptMembers().budget());
  // Nested in the search's guard: a fault here marks that guard too.
  platform::GuardedReads reads;
  std::shared_ptr<KeptVxix> index;
  if (unzip->extract(&library, member, -1, -1)) {
    std::unique_ptr<MemberBytes> bytes = unzip->takeData();
    if (!bytes) return nullptr;
    index = std::make_shared<KeptVxix>(library, member, std::move(bytes));
    // Bytes that are no index are given back; that it is none is kept.
    if (!index->first_) index = std::make_shared<KeptVxix>(library, member, nullptr);
  } else if (unzip->overLimit()) {
    // Kept as no index, so the refusal is logged once, not at each search.
    index = std::make_shared<KeptVxix>(library, member, nullptr);
  } else {
    return nullptr;
  }
  // What was read of a file cut or rewritten meanwhile is no finding about
  // the record's index: it serves this search (which sees the change) and
  // is not kept, else a momentary "no index" would outlive the change.
  if (reads.faulted() || !library.unchanged()) return index;
  // Another thread may have kept its own first: that one serves.
  if (auto kept = std::dynamic_pointer_cast<KeptVxix>(library.keepMember(member, index))) return kept;
  return index;
}

KeptVxix::KeptVxix(const ZipStructure& library, const CentralHeader* member, std::unique_ptr<MemberBytes> bytes)
    : library_(library),
      bytes_(std::move(bytes)),
      first_(bytes_ ? Vxix::NewVxix(bytes_->data(), bytes_->size(), library.path + " " + member->name) : nullptr),
      // Documents beyond the table's room (a damaged index) are looked up
      // each time they come.
      documents_(first_ ? std::min<size_t>(first_->documentRoom(), size_t{1} << 22) : 0) {}

KeptVxix::~KeptVxix() {
  for (std::atomic<VxHitDocument*>& d : documents_) delete d.load();
}

void KeptVxix::Return::operator()(Vxix* reader) const {
  std::lock_guard<std::mutex> lock(owner->idleMutex_);
  owner->idle_.emplace_back(reader);
}

KeptVxix::Reader KeptVxix::reader() {
  if (!first_) return Reader(nullptr, Return{this});
  {
    std::lock_guard<std::mutex> lock(idleMutex_);
    if (!idle_.empty()) {
      Reader r(idle_.back().release(), Return{this});
      idle_.pop_back();
      return r;
    }
  }
  return Reader(first_->twin().release(), Return{this});
}

const VxHitDocument& KeptVxix::document(uint32_t docNumber, const std::string& name, VxHitDocument& scratch) const {
  if (docNumber >= documents_.size()) {
    describe(library_, name, scratch);
    return scratch;
  }
  std::atomic<VxHitDocument*>& slot = documents_[docNumber];
  if (VxHitDocument* known = slot.load(std::memory_order_acquire)) return *known;
  auto made = std::make_unique<VxHitDocument>();
  describe(library_, name, *made);
  // Of threads that race here, the first to set the slot wins; the texts are alike.
  VxHitDocument* expected = nullptr;
  if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
    documentBytes_ += documentBytes(*made);
    return *made.release();
  }
  return *expected;
}

size_t KeptVxix::heldBytes() const {
  // A reader of its own: its parser and results, about.
  constexpr size_t kReaderBytes = 4096;
  size_t readers = 1;
  {
    std::lock_guard<std::mutex> lock(idleMutex_);
    readers += idle_.size();
  }
  return sizeof *this + (!bytes_ || bytes_->mapped() ? 0 : bytes_->size()) + (first_ ? first_->tableBytes() : 0) +
         readers * kReaderBytes + documents_.size() * sizeof(documents_[0]) + documentBytes_;
}

}  // namespace kivo::daemon
