// The document server's values of a request go with the request.
#include "docserver/core/docrequest.h"

#include "base/web/tests/pagehandler.h"
#include "docserver/core/identity.h"

#include <gtest/gtest.h>

namespace kivo::test {
namespace {

// Fills the state with values unlike the defaults, ends the request and begins another on the same
// handler. A value that survived would show one user's search or collection in the next request's
// page.
TEST(DocRequestState, DroppedWithItsRequest) {
  PageHandler h(kKivoservIdentity, newDocRequestState);
  ASSERT_TRUE(h);
  h->beginRequest();
  DocRequestState& doc = docRequest(*h);
  doc.helpCount = 2;
  doc.searchFilterSelected = true;
  doc.collectionMembers = {"ABC1|R1A|Pumps"};
  doc.collectionTitle = "Pumps";
  doc.collectionLabel = "KVO1";
  doc.collectionFlag = true;
  doc.collectionNumber = 3;
  doc.labelLibraryNumber = 42;
  doc.linkLabels = {42, "KVO", {"//kvo/other"}};
  doc.collectionMark = doc.libraryListMark = doc.categoryMark = true;
  doc.keptTitle = "Pumps [KVO1]";
  doc.actionError.setError("Library KVO1 is not available");
  doc.search = SearchQuery();
  doc.search->body = "pump";
  h->endRequest();
  h->beginRequest();
  // The state is fetched anew, because doc refers to the state of the request that has ended.
  const DocRequestState& next = docRequest(*h);
  EXPECT_EQ(next.helpCount, 0);
  EXPECT_FALSE(next.searchFilterSelected);
  EXPECT_TRUE(next.collectionMembers.empty());
  // Joined, the two strings are empty only if both are.
  EXPECT_EQ(next.collectionTitle + next.collectionLabel, "");
  EXPECT_FALSE(next.collectionFlag);
  EXPECT_EQ(next.collectionNumber, 0);
  EXPECT_EQ(next.labelLibraryNumber, 0);
  // No library is -1 here, whereas labelLibraryNumber above starts at 0.
  EXPECT_EQ(next.linkLabels.library, -1);
  EXPECT_TRUE(next.linkLabels.label.empty() && next.linkLabels.references.empty());
  EXPECT_FALSE(next.collectionMark || next.libraryListMark || next.categoryMark);
  EXPECT_EQ(next.keptTitle, "");
  EXPECT_STREQ(next.actionError.errorText(), "");
  EXPECT_FALSE(next.search.has_value());
}

}  // namespace
}  // namespace kivo::test
