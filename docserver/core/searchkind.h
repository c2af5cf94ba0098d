// Search type bits: each kind of pass, the index member it searches, and
// the kind of hit it gives (the result pages group and label rows by them).
#pragma once

namespace kivo {

enum SearchKind : int {
  kSearchOpi = 0x4,
  kSearchCod = 0x8,
  kSearchPod = 0x10,
  kSearchAdi = 0x20,
  kSearchAi = 0x40,
  kSearchFulltext = 0x80,
  kSearchDocno = 0x100,
  kSearchTopic = 0x200,
  kSearchOtherCatchword = 0x400,  // hit kind only: the catchword does not match
  kSearchTitle = 0x800,
  kSearchCatchword = 0x1000,
  kSearchMan = 0x2000,
  kSearchFolder = 0x4000,
};

}  // namespace kivo
