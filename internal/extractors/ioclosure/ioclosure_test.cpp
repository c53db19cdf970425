/*
 * Checks how IO marks spread over a graph of symbols: from those doing IO to their callers, and
 * from implementing members to the abstract ones they implement. Propagation cases are written as
 * Sym rows, which Build turns into facts; Propagate or PropagateWith then marks these in place.
 * Marked reads the marks back as a set of names, so tests on several facts of one name look at
 * single facts or count them. ReachCallers takes bare node numbers and is tested on its own.
 */
#include "internal/extractors/ioclosure/ioclosure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace tarvo::ioclosure {
namespace {

using facts::Fact;

// One symbol of a test graph. Rows are filled by position, so the order of the fields is part of
// every table below; the defaults let a row stop early, as {"pure"} does.
struct Sym {
  std::string name;
  std::vector<std::string> calls = {};
  bool io = false;
  std::vector<std::string> implements = {};
  std::string symbol_kind = "";
  // Only has an effect on names that are also in calls, because propagation uses it to take
  // callees away, not to add them.
  std::vector<std::string> calls_once = {};
};

std::vector<Fact> Build(const std::vector<Sym>& syms) {
  std::vector<Fact> out;
  for (const Sym& s : syms) {
    Fact f;
    f.kind = "symbol";
    f.name = s.name;
    // Properties are written only when the row asks for them, so a plain symbol has none and
    // propagation meets the absent case too.
    if (s.io) f.SetProp("io_direct", true);
    if (!s.symbol_kind.empty()) f.SetProp("symbol_kind", s.symbol_kind);
    if (!s.calls_once.empty()) f.SetProp("calls_once", base::StringList(s.calls_once.begin(), s.calls_once.end()));
    for (const auto& c : s.calls) f.AddRelation("calls", c);
    for (const auto& i : s.implements) f.AddRelation("implements", i);
    out.push_back(std::move(f));
  }
  return out;
}

std::set<std::string> Marked(const std::vector<Fact>& facts) {
  std::set<std::string> out;
  for (const Fact& f : facts) {
    // Looks for the property first and its value second, so a performs_io of false fails the test
    // instead of passing for unmarked.
    if (f.Prop("performs_io")) {
      EXPECT_TRUE(f.PropBool("performs_io")) << f.name.view();
      out.insert(f.name.str());
    }
  }
  return out;
}

TEST(Propagate, IOFlowsUpThroughCallers) {
  struct Case {
    std::string what;
    std::vector<Sym> syms;
    std::set<std::string> want;
  };
  const std::vector<Case> cases = {
      {"direct io, no callers", {{"lone", {}, true}, {"pure"}}, {"lone"}},
      {"any depth", {{"a", {"b"}}, {"b", {"c"}}, {"c", {}, true}, {"d", {"a"}}, {"e"}}, {"a", "b", "c", "d"}},
      {"recursion and unknown callees",
       {{"r", {"r", "nowhere"}}, {"s", {"nowhere"}}, {"t", {}, true, {}}},
       {"t"}},
      {"called once does not pass io to that caller",
       {{"w", {}, true}, {"once", {"w"}, false, {}, "", {"w"}}, {"every", {"w"}}},
       {"w", "every"}},
      {"interface member through implementation",
       {{"I", {}, false, {}, "interface"},
        {"I.Read"},
        {"C", {}, false, {"I"}},
        {"C.Read", {}, true},
        {"user", {"I.Read"}}},
       {"I.Read", "C.Read", "user"}},
      {"chain of implementations and ::",
       {{"I", {}, false, {}, "interface"},
        {"I::Read"},
        {"C", {}, false, {"I"}},
        {"D", {}, false, {"C"}},
        {"D::Read", {}, true},
        {"user", {"I::Read"}}},
       {"I::Read", "D::Read", "user"}},
      {"no interface or abstract owner: no link",
       {{"B"}, {"B.Read"}, {"C", {}, false, {"B"}}, {"C.Read", {}, true}},
       {"C.Read"}},
      {"implementing member that is no symbol",
       {{"I", {}, false, {}, "interface"}, {"I.Read"}, {"C", {}, false, {"I"}}, {"C.Write", {}, true}},
       {"C.Write"}},
  };
  for (const Case& c : cases) {
    auto facts = Build(c.syms);
    Propagate(facts);
    EXPECT_EQ(Marked(facts), c.want) << c.what;
    // Marks from the first call are no seeds for the second, which starts from io_direct again and
    // must end at the same set.
    Propagate(facts);
    EXPECT_EQ(Marked(facts), c.want) << c.what << " (second call)";
  }
}

TEST(Propagate, AbstractMemberAndExtraImplementations) {
  auto facts = Build({{"Base"}, {"Base.Run"}, {"Impl"}, {"Impl.Run", {}, true}, {"caller", {"Base.Run"}}});
  // Here the member is abstract while its owner Base is not; either one is enough for the link to
  // Impl.Run.
  facts[1].SetProp("abstract", true);
  // Ghost is no symbol in the facts, so it must be ignored both as an implementer and as a key
  // with implementers of its own.
  Implementations extra = {{"Base", {"Impl", "Ghost"}}, {"Ghost", {"Impl"}}};
  PropagateWith(facts, &extra, {});
  EXPECT_EQ(Marked(facts), (std::set<std::string>{"Base.Run", "Impl.Run", "caller"}));
}

TEST(Propagate, StopPredicateHaltsTheSpread) {
  auto facts = Build({{"log.Info", {}, true}, {"handler", {"log.Info"}}, {"logwrap", {"db"}}, {"db", {}, true},
                      {"top", {"logwrap"}}});
  // log.Info keeps its mark because it does IO itself, but handler gets nothing from it. logwrap
  // is stopped as well, so the IO of db reaches neither it nor top.
  StopFn stop = [](std::string_view n) { return n.starts_with("log"); };
  PropagateWith(facts, nullptr, stop);
  EXPECT_EQ(Marked(facts), (std::set<std::string>{"log.Info", "db"}));
}

TEST(Propagate, SameNameFactsMarkedTogetherOthersUntouched) {
  auto facts = Build({{"dup", {}, true}, {"dup"}, {"quiet"}});
  Fact route;
  route.kind = "route";
  route.name = "dup";
  route.SetProp("io_direct", true);
  facts.push_back(route);
  facts[2].SetProp("io_direct", "true");  // not a boolean: seeds nothing
  Propagate(facts);
  EXPECT_TRUE(facts[0].PropBool("performs_io"));
  EXPECT_TRUE(facts[1].PropBool("performs_io"));
  EXPECT_EQ(facts[2].Prop("performs_io"), nullptr);
  EXPECT_EQ(facts[3].Prop("performs_io"), nullptr);
  EXPECT_EQ(facts[3].PropCount(), 1u);
}

// A repository large enough to be read on the workers gives the answer of
// the rules above, whatever the order of its facts: a long call chain, a
// caller of it that calls it once, an interface with many implementers of
// which one does IO, symbols that reach nothing, and names whose facts lie
// far apart with the call or the implementation on the later fact only.
TEST(Propagate, ManySymbolsInAnyOrderGiveTheSameAnswer) {
  // Five symbols for each step give 30000 facts, enough to be split into ranges for several
  // workers.
  constexpr int kN = 6000;
  std::vector<Sym> syms;
  std::set<std::string> want;
  for (int i = 0; i < kN; ++i) {
    const std::string c = "c" + std::to_string(i);
    // Only the last link does IO, so the mark has to travel the whole chain back to c0.
    syms.push_back({c, i + 1 < kN ? std::vector<std::string>{"c" + std::to_string(i + 1)} : std::vector<std::string>{},
                    i + 1 == kN});
    want.insert(c);
    syms.push_back({"once" + std::to_string(i), {"c0"}, false, {}, "", {"c0"}});
    syms.push_back({"pure" + std::to_string(i), {"nowhere", "pure" + std::to_string(i)}});
    syms.push_back({"K" + std::to_string(i), {}, false, {"I"}});
    syms.push_back({"K" + std::to_string(i) + ".Read", {}, i == kN / 2});
  }
  syms.push_back({"I", {}, false, {}, "interface"});
  syms.push_back({"I.Read"});
  syms.push_back({"user", {"I.Read"}});
  want.insert({"K" + std::to_string(kN / 2) + ".Read", "I.Read", "user"});
  // These bare facts come first and so give their names the node numbers, while the relations and
  // flags stand on the later facts at the end. The two must be merged for the expected marks to
  // appear.
  syms.insert(syms.begin(), {{"late"}, {"J"}, {"L"}, {"J.Write"}, {"L.Write"}});
  syms.push_back({"late", {"c0"}});
  syms.push_back({"J", {}, false, {}, "interface"});
  syms.push_back({"L", {}, false, {"J"}});
  syms.push_back({"L.Write", {}, true});
  syms.push_back({"writer", {"J.Write"}});
  want.insert({"late", "J.Write", "L.Write", "writer"});

  // Every fact of a marked name is marked, the first as well as the last.
  const auto markedFacts = [](const std::vector<Fact>& facts) {
    size_t n = 0;
    for (const Fact& f : facts) n += f.PropBool("performs_io") ? 1 : 0;
    return n;
  };
  auto forward = Build(syms);
  Propagate(forward);
  EXPECT_EQ(Marked(forward), want);
  const size_t wantFacts = markedFacts(forward);
  EXPECT_EQ(wantFacts, want.size() + 2) << "late and L.Write twice each";
  // Now the facts with the relations come first, and the nodes are numbered differently.
  std::reverse(syms.begin(), syms.end());
  auto backward = Build(syms);
  Propagate(backward);
  EXPECT_EQ(Marked(backward), want);
  EXPECT_EQ(markedFacts(backward), wantFacts);
}

// Reached nodes spread to their callers through chains and cycles, in
// whatever order the pairs come and with repeats; nothing reaches a callee.
TEST(ReachCallers, ReachedNodesSpreadToEveryCallerInAnyOrder) {
  // 0 does IO; 1 calls 0, 2 calls 1, 3 and 4 call each other and 3 calls 2;
  // 5 is called by 0 only; 6 stands apart.
  std::vector<std::pair<uint32_t, uint32_t>> calls = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 3}, {5, 0}, {1, 2}};
  for (int order = 0; order < 3; ++order) {
    if (order == 1) std::reverse(calls.begin(), calls.end());
    // Rotates the list already reversed, so (3, 4) leads and the pair (0, 1) that starts the
    // spread sits in the middle.
    if (order == 2) std::rotate(calls.begin(), calls.begin() + 3, calls.end());
    std::vector<char> reached = {1, 0, 0, 0, 0, 0, 0};
    ReachCallers(reached, calls);
    EXPECT_EQ(reached, (std::vector<char>{1, 1, 1, 1, 1, 0, 0})) << "order " << order;
  }
  std::vector<char> none(7, 0);
  ReachCallers(none, calls);
  EXPECT_EQ(none, std::vector<char>(7, 0)) << "nothing reached, nothing spreads";
}

}  // namespace
}  // namespace tarvo::ioclosure
