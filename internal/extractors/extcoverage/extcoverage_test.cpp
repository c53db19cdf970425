/*
 * Checks the arithmetic and the properties of single coverage facts, then the per-repository
 * counters built on top of them. The helpers dig the one edge map out of a fact and read its
 * integers. The ByRepo tests count first and call Facts afterwards, since the facts are built from
 * the counters as they stand at that call.
 */
#include "internal/extractors/extcoverage/extcoverage.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::extcoverage {
namespace {

const base::ValueMap& Edge(const facts::Fact& f) {
  const base::ValueList* list = f.PropAny("edge_coverage").as_list();
  EXPECT_NE(list, nullptr);
  EXPECT_EQ(list->size(), 1u);
  return *(*list)[0].as_map();
}

// A missing key or a value that is no integer gives -1, which none of the expected counts equals.
int64_t Int(const base::ValueMap& m, std::string_view key) {
  const base::Value* v = m.find(key);
  return v && v->as_int() ? *v->as_int() : -1;
}

TEST(CoverageFact, CountsAndSortedCauses) {
  // The causes are written b before a to show that the map's order reaches the text. Detected is 5
  // + (1 + 2) = 8.
  auto f = Fact("/work/repos/shop/", "ruby:routes", "rails_route_macro", 5, {{"b", 1}, {"a", 2}});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, "extraction");
  EXPECT_EQ(f->name, "ruby:routes");
  EXPECT_EQ(f->file, "shop");
  EXPECT_EQ(f->repo, "");
  EXPECT_EQ(f->line, 0);
  EXPECT_TRUE(f->Rels().empty());
  EXPECT_EQ(f->PropString("extractor"), "ruby");
  EXPECT_EQ(f->PropString("language"), "ruby");
  EXPECT_EQ(f->PropString("unresolved_macros"), "a=2,b=1");
  const auto& edge = Edge(*f);
  EXPECT_EQ(edge.find("edge_type")->as_string()->view(), "rails_route_macro");
  EXPECT_EQ(Int(edge, "detected"), 8);
  EXPECT_EQ(Int(edge, "resolved"), 5);
  EXPECT_EQ(Int(edge, "unresolved"), 3);
  EXPECT_EQ(f->PropCount(), 4u);
}

TEST(CoverageFact, NothingDetectedNoFact) {
  EXPECT_FALSE(Fact("r", "ruby:calls", "x", 0, {}));
  // Causes exist here but sum to 0, so Fact returns before it would write them out.
  EXPECT_FALSE(Fact("r", "ruby:calls", "x", 0, {{"a", 0}, {"b", 0}}));
  auto only_resolved = Fact("", "mdintent", "file_ref", 5, {});
  ASSERT_TRUE(only_resolved);
  EXPECT_EQ(only_resolved->Prop("unresolved_macros"), nullptr);
  EXPECT_EQ(only_resolved->PropString("extractor"), "mdintent");
  EXPECT_EQ(only_resolved->file, ".");
}

TEST(ByRepo, OneFactPerLabelThatDetectedAnything) {
  ByRepo by;
  Counts& web = by.For("web");
  web.resolved = 2;
  web.unresolved = 1;
  web.with_misses = 1;
  by.For("api").resolved = 4;
  by.For("idle");
  by.For("web").resolved += 1;  // the same counters again
  // web holds 2 + 1 = 3 resolved and 1 unresolved edge; idle stays at zero and yields nothing. api
  // comes first although web was counted first.
  auto got = by.Facts("stimulus:actions", "stimulus_handler", "unresolved_handler", "bindings_with_misses");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].repo, "api");
  EXPECT_EQ(got[0].file, "api");
  EXPECT_EQ(got[0].PropString("unresolved_macros"), "unresolved_handler=0");
  EXPECT_EQ(got[0].Prop("bindings_with_misses"), nullptr);
  EXPECT_EQ(got[1].repo, "web");
  EXPECT_EQ(Int(Edge(got[1]), "detected"), 4);
  EXPECT_EQ(got[1].PropString("unresolved_macros"), "unresolved_handler=1");
  EXPECT_EQ(*got[1].PropAny("bindings_with_misses").as_int(), 1);

  // web still has with_misses at 1; the empty key alone keeps the property out.
  auto no_key = by.Facts("stimulus:actions", "stimulus_handler", "unresolved_handler", "");
  EXPECT_EQ(no_key[1].Prop("bindings_with_misses"), nullptr);
}

TEST(ByRepo, EmptyLabelIsTheUnlabelledRepository) {
  ByRepo by;
  by.For("").unresolved = 3;
  auto got = by.Facts("ember:templates", "ember_component", "unresolved", "templates_with_misses");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].file, ".");
  EXPECT_EQ(got[0].repo, "");
}

}  // namespace
}  // namespace tarvo::extcoverage
