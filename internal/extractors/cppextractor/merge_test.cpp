/*
 * Checks how facts that describe one C or C++ symbol fold together and how their relation targets
 * become full names. The tests build facts by hand, so nothing is parsed. dedupeSymbols returns a
 * new vector, while resolveFuncPtrRefs and canonicalizeTargets rewrite the one they are given, the
 * latter with a type index, a function index and include edges built beforehand. Targets are
 * compared in order, so the order of relations is checked too.
 */
#include "internal/extractors/cppextractor/merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/extractors/cppextractor/cpp.h"
#include "internal/facts/testing.h"

namespace tarvo::cppextractor {
namespace {

using facts::testing::Targets;

// The line is fixed at 1, so a test that cares whose position survives a merge must set its own.
facts::Fact sym(std::string name, std::string file, std::string kind, std::vector<facts::Relation> rels = {}) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = file;
  f.line = 1;
  f.SetProp("symbol_kind", kind);
  for (const facts::Relation& r : rels) f.AddRelation(r.kind, r.target);
  return f;
}

// Three of the four facts share a full name and fold into one; include.util_init differs in its
// prefix and stays apart. The merged fact stands in the prototype's place but takes file and line
// from the fact with a body.
TEST(CppMerge, PrototypeAndDefinitionBecomeOneSymbol) {
  facts::Fact proto = sym("src.util_init", "src/util.h", "function", {{"declares", "src"}});
  // An empty receiver on the first fact must not block the value a later one brings.
  proto.SetProp("receiver", "");
  facts::Fact def = sym("src.util_init", "src/util.c", "function", {{"declares", "src"}, {"calls", "src.g"}});
  def.line = 7;
  def.SetProp("has_body", true);
  def.SetProp("receiver", "Util");
  def.SetProp("static", true);
  // A duplicate without a body still contributes: its kind turns function into method, and of its
  // two calls only src.h is new.
  facts::Fact decl = sym("src.util_init", "src/util.h", "method", {{"calls", "src.g"}, {"calls", "src.h"}});
  const FactVec out = dedupeSymbols({proto, sym("include.util_init", "include/util.h", "function"), def, decl});
  ASSERT_EQ(out.size(), 2u);
  const facts::Fact& m = out[0];
  EXPECT_EQ(m.file, "src/util.c");
  EXPECT_EQ(m.line, 7);
  EXPECT_TRUE(m.PropBool("has_body"));
  EXPECT_TRUE(m.PropBool("static"));
  EXPECT_EQ(m.PropString("receiver"), "Util");
  EXPECT_EQ(m.PropString("symbol_kind"), "method");
  EXPECT_THAT(Targets(m, "calls"), ::testing::ElementsAre("src.g", "src.h"));
}

TEST(CppMerge, ManyDeclarationsMergeWithoutDuplicates) {
  FactVec in;
  for (int i = 0; i < 3000; ++i) {
    in.push_back(sym("inc.shared", "h" + std::to_string(i) + ".h", "function",
                     {{"declares", "inc"}, {"calls", "inc.c" + std::to_string(i % 100)}}));
  }
  const FactVec out = dedupeSymbols(std::move(in));
  ASSERT_EQ(out.size(), 1u);
  // i % 100 gives 100 different callees, and the declares relation repeated by all 3000 facts
  // counts once: 100 + 1 = 101.
  EXPECT_EQ(out[0].Rels().size(), 101u);
}

// Many names over facts of other kinds: each name's facts fold into its
// first, which keeps its place, whichever names are merged beside it.
TEST(CppMerge, ManyNamesEachFoldIntoTheirFirstFactInPlace) {
  FactVec in;
  std::vector<std::string> wantOrder;
  std::map<std::string, std::vector<std::string>> wantCalls;
  std::map<std::string, std::string> wantFile;
  std::set<std::string> methods;
  for (int i = 0; i < 6000; ++i) {
    if (i % 9 == 0) {
      facts::Fact m;
      m.kind = "module";
      m.name = "m" + std::to_string(i);
      in.push_back(m);
      wantOrder.push_back(m.name.str());
      continue;
    }
    // 7 and 613 share no factor, so a name returns every 613 steps: i = 1, 614 and 1227 all give
    // d.f7, with callees d.c1, d.c9 and d.c6.
    const std::string name = "d.f" + std::to_string((i * 7) % 613);
    const std::string callee = "d.c" + std::to_string(i % 11);
    in.push_back(sym(name, "d/" + std::to_string(i) + ".c", i % 5 == 0 ? "method" : "function", {{"calls", callee}}));
    // Keeps the first file seen for a name; no fact here has a body, so the merge has no reason to
    // move the symbol elsewhere.
    wantFile.try_emplace(name, in.back().file.str());
    if (i % 5 == 0) methods.insert(name);
    auto [calls, fresh] = wantCalls.try_emplace(name);
    if (fresh) wantOrder.push_back(name);
    if (std::find(calls->second.begin(), calls->second.end(), callee) == calls->second.end()) {
      calls->second.push_back(callee);
    }
  }
  const FactVec out = dedupeSymbols(std::move(in));
  ASSERT_EQ(out.size(), wantOrder.size());
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i].name, wantOrder[i]);
    if (out[i].kind != "symbol") continue;
    EXPECT_EQ(Targets(out[i], "calls"), wantCalls[wantOrder[i]]) << wantOrder[i];
    EXPECT_EQ(out[i].file, wantFile[wantOrder[i]]);
    EXPECT_EQ(out[i].PropString("symbol_kind"), methods.contains(wantOrder[i]) ? "method" : "function");
  }
}

// The src.on_event candidate becomes a call in its own place, ahead of the existing src.again;
// src.nothing matches no given name and goes, and the src.again candidate adds no second call.
TEST(CppMerge, FuncPtrCandidatesBecomeCallsOrAreDropped) {
  FactVec facts = {sym("src.table", "src/t.c", "variable",
                       {{"func_ptr_candidate", "src.on_event"}, {"func_ptr_candidate", "src.nothing"},
                        {"calls", "src.again"}, {"func_ptr_candidate", "src.again"}})};
  resolveFuncPtrRefs(facts, {"on_event", "again"});
  EXPECT_THAT(Targets(facts[0], "calls"), ::testing::ElementsAre("src.on_event", "src.again"));
  EXPECT_THAT(Targets(facts[0], "func_ptr_candidate"), ::testing::IsEmpty());
}

// Targets as the walker writes them, rewritten through the type index,
// the function indexes and the include graph.
TEST(CppMerge, TargetsAreCanonicalised) {
  FactVec facts = {
      sym("lib.parse_args", "lib/args.c", "function"),
      sym("gui.Widget", "gui/widget.h", "class"),
      sym("gui.Widget::draw", "gui/widget.cpp", "method"),
      sym("a.Dup", "a/dup.h", "class"),
      sym("b.Dup", "b/dup.h", "class"),
      sym("b.Dup::only_b", "b/dup.cpp", "method"),
      sym("lib.Base", "lib/base.h", "class"),
      sym("model.Foo", "model/foo.h", "class"),
      sym("src.local", "src/main.c", "function"),
      sym("src.main", "src/main.c", "function",
          {{"calls", "src.parse_args"},
           {"calls", "src.local"},
           {"receiver_call_candidate", "Widget::draw"},
           {"receiver_call_candidate", "Nowhere::draw"},
           {"receiver_call_candidate", "Dup::only_b"},
           {"implements", "Base"},
           {"implements", "Unknown"},
           {"instantiates", "Foo"},
           {"instantiates", "Undeclared"}}),
      sym("other.main", "other/main.c", "function", {{"calls", "other.parse_args"}}),
  };
  typeIndex types;
  for (const facts::Fact& f : facts) {
    const std::string kind(f.PropString("symbol_kind"));
    if (kind == "class") types.add(lastScopeComponent(f.name), sourceDir(f), std::string(f.name));
  }
  includeVisibility visibility;
  // The only include edge: it lets src.parse_args resolve to lib.parse_args, while the same call
  // from other stays as written. The receiver calls and model.Foo resolve without an edge to their
  // directories.
  visibility.addEdge("src", "lib");
  const resolutionStats st = canonicalizeTargets(facts, types, indexFunctionNames(facts), visibility);
  const facts::Fact& main = facts[9];
  EXPECT_THAT(Targets(main, "calls"),
              ::testing::ElementsAre("lib.parse_args", "src.local", "gui.Widget::draw", "b.Dup::only_b"));
  EXPECT_THAT(Targets(main, "receiver_call_candidate"), ::testing::IsEmpty());
  // An unknown base keeps its written name, whereas an unknown instantiated type is dropped.
  EXPECT_THAT(Targets(main, "implements"), ::testing::ElementsAre("lib.Base", "Unknown"));
  EXPECT_THAT(Targets(main, "instantiates"), ::testing::ElementsAre("model.Foo"));
  EXPECT_THAT(Targets(facts[10], "calls"), ::testing::ElementsAre("other.parse_args"))
      << "no include path from other to lib";
  // The total covers three plain calls and three receiver candidates, not implements or
  // instantiates. The outcomes add up to seven, so one target is counted under two of them.
  EXPECT_EQ(resolutionStatsLine(st),
            "[cpp-extractor] call resolution: total=6 exact=1 type_scoped=0 unique_short=1 qualified_suffix=0 "
            "receiver_resolved=2 receiver_rejected=1 rejected_no_include_path=1 unresolved=1");
}

}  // namespace
}  // namespace tarvo::cppextractor
