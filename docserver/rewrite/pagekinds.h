// What a page is, for the page pass (postprocess): the kinds its request's
// file name gives before the pass, and which rules the pass applies to it.
#pragma once
#include "base/web/pageblocks.h"
#include "docserver/rewrite/postprocess.h"

namespace kivo {

// The kinds that FN (may be null) names.
PageKinds requestKinds(const char* fn);
// A document page (its table of contents built in the pass, MOM from the
// document's attributes), a result page or a document menu page, and
// whether it may show notes: from FN, AC and ST.
void classifyPage(PagePass& pass, PageFlags& page);

}  // namespace kivo
