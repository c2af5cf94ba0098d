/*
 * Recognises the document type from a DOCTYPE and answers which elements exist and what each may
 * contain. A load copies the built-in records into the table and then settles the root; after
 * that, names are turned into record indexes, which the flag, name and child queries take.
 */
#include "sgml/doctypetable.h"

#include <cstring>
#include <string_view>

#include "base/util/latin1.h"

namespace kivo::sgml {

// The public identifier outranks the name and is matched case-sensitively as a prefix; the name is
// compared without regard to case.
int docTypeFromDoctype(const char* name, const char* identifier) {
  std::string_view id = identifier ? identifier : "";
  if (id.starts_with("-//QUILLMET//DTD XSEIF ")) return DOCTYPE_XSEIF;
  if (id.starts_with("-//QUILLMET//DTD GEM ")) return DOCTYPE_GEM;
  if (!name) return DOCTYPE_NONE;
  if (equalNoCase(name, "XSEIF")) return DOCTYPE_XSEIF;
  if (equalNoCase(name, "GEM")) return DOCTYPE_GEM;
  if (equalNoCase(name, "SEIF")) return DOCTYPE_SEIF;
  return DOCTYPE_NONE;
}

std::unique_ptr<DocTypeTable> newDocTypeTable(int type, uint32_t flags) {
  // The constructor is private and open to this friend function, which make_unique is not.
  std::unique_ptr<DocTypeTable> table(new DocTypeTable(flags));
  if (type != DOCTYPE_NONE) table->loadBuiltin(type, type == DOCTYPE_SEIF ? "SEIF" : "DOC");
  return table;
}

int loadBuiltinDtd(DocTypeTable& table, const char* rootName) {
  // The third letter tells the usual roots apart: DOC, SEIF, SET.
  table.root_ = -1;
  if (rootName && std::strlen(rootName) >= 3) {
    switch (latin1Lower(rootName[2])) {
      case 'c': table.root_ = 136; break;
      case 'i': table.root_ = 55; break;
      case 't': table.root_ = 147; break;
      default: break;
    }
  }
  // The records must be in place before setRoot, which checks the guessed index against them and
  // searches by name if the guess is wrong.
  table.records_.assign(BuiltinDtdTable, BuiltinDtdTable + kBuiltinDtdCount);
  return table.setRoot(rootName);
}

int DocTypeTable::loadBuiltin(int type, const char* rootName) {
  flags_ &= ~kWide;
  root_ = -1;
  // An unsupported type stops before the copy, so records from an earlier load stay.
  if ((type == DOCTYPE_SEIF || type == DOCTYPE_XSEIF || type == DOCTYPE_GEM) && loadBuiltinDtd(*this, rootName)) {
    type_ = type;
    return 1;
  }
  type_ = DOCTYPE_NONE;
  return 0;
}

const DtdRecord* DocTypeTable::findRecord(const char* name) const {
  int index = indexOf(name);
  // Points into the table's own records, so another load may invalidate it.
  return index < 0 ? nullptr : &records_[index];
}

const DtdRecord* DocTypeTable::findWideRecord(const char*) const { return nullptr; }

int DocTypeTable::indexOf(const char* name) const {
  if (!name || !*name) return -1;
  // Comparing one letter first spares most full comparisons, but relies on record names starting
  // in upper case.
  const char first = latin1Upper(name[0]);
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i].name[0] == first && equalNoCase(records_[i].name, name)) return static_cast<int>(i);
  return -1;
}

const char* DocTypeTable::nameOf(int index) const {
  return index >= 0 && index < count() ? records_[index].name : nullptr;
}

int DocTypeTable::flagsOf(int index) const { return index >= 0 && index < count() ? records_[index].flags : 0; }

// Children are record indexes held in a byte, so 187 records fit. A parent with DTD_ANY accepts
// even an unknown child of -1.
int DocTypeTable::isChildAllowed(int parent, int child) const {
  if (parent < 0 || parent >= count()) return 0;
  const DtdRecord& r = records_[parent];
  if (r.flags & DTD_ANY) return 1;
  for (int i = 0; i < r.childCount; ++i)
    if (r.children[i] == child) return 1;
  return 0;
}

// A null name succeeds and an unknown one fails; both leave the root as it was.
int DocTypeTable::setRoot(const char* name) {
  if (!name) return 1;
  if (root_ >= 0 && root_ < count() && equalNoCase(records_[root_].name, name)) return 1;
  int index = indexOf(name);
  if (index < 0) return 0;
  root_ = index;
  return 1;
}

}  // namespace kivo::sgml
