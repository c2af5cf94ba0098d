#include "daemon/search/vxixkept.h"

#include <algorithm>

#include "daemon/archive/unzip.h"

namespace kivo::daemon {

namespace {

// The record keeps plain bytes; the prepared index rides along in the
// deleter of the pointer it keeps, so that both go when the record lets go.
struct Holder {
  std::shared_ptr<KeptVxix> index;
  void operator()(const std::string*) { index.reset(); }
};

std::shared_ptr<KeptVxix> heldBy(const std::shared_ptr<const std::string>& kept) {
  const Holder* holder = kept ? std::get_deleter<Holder>(kept) : nullptr;
  return holder ? holder->index : nullptr;
}

}  // namespace

std::shared_ptr<KeptVxix> KeptVxix::Of(const ZipStructure& library, const CentralHeader* member) {
  if (std::shared_ptr<KeptVxix> kept = heldBy(library.keptMember(member))) return kept;
  std::unique_ptr<Unzip> unzip = NewUnzip();
  if (!unzip || !unzip->extract(&library, member, -1, -1)) return nullptr;
  auto index = std::make_shared<KeptVxix>(
      library, member, std::string(reinterpret_cast<const char*>(unzip->data()), unzip->dataSize()));
  std::shared_ptr<const std::string> handle(&index->bytes_, Holder{index});
  // Another thread may have kept its own first: that one serves.
  if (std::shared_ptr<KeptVxix> kept = heldBy(library.keepMember(member, std::move(handle)))) return kept;
  return index;
}

KeptVxix::KeptVxix(const ZipStructure& library, const CentralHeader* member, std::string bytes)
    : library_(library),
      bytes_(std::move(bytes)),
      first_(Vxix::NewVxix(bytes_.data(), bytes_.size(), library.path + " " + member->name)),
      // Documents beyond the table's room (a damaged index) are looked up
      // each time they come.
      members_(first_ ? std::min<size_t>(first_->documentRoom(), size_t{1} << 22) : 0) {}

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

const CentralHeader* KeptVxix::memberOf(uint32_t docNumber, const std::string& name) const {
  if (docNumber >= members_.size()) return library_.findMember(name);
  std::atomic<uint32_t>& slot = members_[docNumber];
  uint32_t known = slot.load(std::memory_order_relaxed);
  if (known == 0) {
    // Threads that race here find the same member.
    const CentralHeader* m = library_.findMember(name);
    known = m ? static_cast<uint32_t>(m->index) + 2 : 1;
    slot.store(known, std::memory_order_relaxed);
  }
  return known == 1 ? nullptr : &library_.members[known - 2];
}

}  // namespace kivo::daemon
