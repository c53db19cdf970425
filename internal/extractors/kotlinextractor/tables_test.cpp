// The name tables are copied from long lists: their sizes catch a dropped or
// doubled entry.
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "internal/extractors/kotlinextractor/walker.h"

namespace tarvo::kotlinextractor {
namespace {

TEST(KotlinTables, EveryTableHasItsEntries) {
  EXPECT_EQ(kotlinCollectionOps().size(), 36u);
  EXPECT_EQ(kotlinReactiveOps().size(), 8u);
  EXPECT_EQ(kotlinTrivialMethods().size(), 34u);
  EXPECT_EQ(kotlinBuiltinFunctions().size(), 61u);
  EXPECT_EQ(kotlinCollectionBuilders().size(), 25u);
  EXPECT_EQ(kotlinOrderPreservingViews().size(), 13u);
  EXPECT_EQ(kotlinElementLookups().size(), 4u);
  EXPECT_EQ(kotlinElementOrderings().size(), 3u);
  EXPECT_EQ(kotlinReactivePrefixes().size(), 8u);
  EXPECT_EQ(kotlinReactiveBodyMarkers().size(), 26u);
  EXPECT_EQ(kotlinIOAnnotations().size(), 14u);
  // The two ordered lists are searched in turn: a duplicate would hide.
  for (const auto* list : {&kotlinReactivePrefixes(), &kotlinReactiveBodyMarkers()}) {
    EXPECT_EQ(std::set<std::string_view>(list->begin(), list->end()).size(), list->size());
  }
}

}  // namespace
}  // namespace tarvo::kotlinextractor
