/*
 * Pins the exact sentences of the cut builders against small graphs built in memory. Each graph
 * test declares components with their facts on a cutWorld, then asks it for the resolver, which is
 * assembled on the first request and reused after that. The table-driven tests run one row per
 * branch or tie-break and print the row's label on failure. Cycle cuts need no graph, so their
 * rows pass edges directly.
 */
#include "internal/explainers/constraints/cuts.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using testing::CodeFact;

// Spelled out here instead of being taken from noVisibleCut(), so a change of wording there makes
// these tests fail.
constexpr std::string_view kCutFallback =
    "No cut the graph can see: the far part declares no public surface and the offender's other edges name no "
    "part to move it to";

// Declared components with their member facts, in the order given, and a
// resolver over them.
class cutWorld {
 public:
  // Call this before the first res(): facts declared later stay in pending_ and never reach the
  // member maps. Declaring a name twice before then replaces both its patterns and its facts.
  void declare(std::string name, std::vector<std::string> public_patterns, std::vector<facts::Fact> members) {
    component c;
    c.name = name;
    c.public_ = std::move(public_patterns);
    comps_[name] = c;
    pending_[name] = std::move(members);
  }

  const resolver& res() {
    // Built once. The loop below moves the facts out of pending_, so a second pass would register
    // emptied ones.
    if (res_) return *res_;
    for (auto& [name, list] : pending_) {
      // Indexing creates the entry even when the list is empty, so each declared component has a
      // fact list and a name set.
      FactRefs& refs = member_facts_[name];
      NameSet& names = names_[name];
      for (auto& f : list) {
        // Each fact gets its own heap allocation, so the raw pointers in refs stay valid while
        // owned_ grows and reallocates.
        owned_.push_back(std::make_unique<facts::Fact>(std::move(f)));
        refs.push_back(owned_.back().get());
        // The name is read from the stored fact because f has just been moved from.
        names.insert(owned_.back()->name);
      }
    }
    // Each object is built from the one before it, so this order is fixed. No facts are put in
    // store_; the members reach the resolver through the maps filled above.
    index_ = std::make_unique<factIndex>(store_);
    methods_ = std::make_unique<methodIndex>(*index_);
    res_ = std::make_unique<resolver>(comps_, names_, member_facts_, sources_, ground_, *methods_);
    return *res_;
  }

 private:
  ByComponent<component> comps_;
  ByComponent<std::vector<facts::Fact>> pending_;
  std::vector<std::unique_ptr<facts::Fact>> owned_;
  ByComponent<NameSet> names_;
  ByComponent<FactRefs> member_facts_;
  ByComponent<FactRefs> sources_;
  grounding ground_;
  facts::Store store_;
  std::unique_ptr<factIndex> index_;
  std::unique_ptr<methodIndex> methods_;
  // Declared last and therefore destroyed first, before the indexes, maps and facts it was built
  // from.
  std::unique_ptr<resolver> res_;
};

// Targets starting with "X" become imports and the others calls, so rows that weigh x against y
// also show that the relation kind doesn't affect the count.
facts::Fact cutOffender(std::vector<std::string> targets) {
  facts::Fact f = CodeFact("symbol", "Orders.Checkout#run", "src/orders/checkout.ts");
  for (const auto& t : targets) f.AddRelation(t.starts_with("X") ? "imports" : "calls", t);
  return f;
}

TEST(CutForEdge, SentencesByWhatTheFarComponentOffers) {
  cutWorld w;
  // Three members share the short name "post". Billing.Ledger#post lies outside both patterns, and
  // Billing.Api#post is listed before Billing.Index#post, so list order decides between the two
  // public ones.
  w.declare("billing", {"src/billing/api/**", "src/billing/index.ts"},
            {CodeFact("symbol", "Billing.Ledger#post", "src/billing/ledger.ts"),
             CodeFact("symbol", "Billing.Ledger#void", "src/billing/ledger.ts"),
             CodeFact("symbol", "Billing.Api#post", "src/billing/api/api.ts"),
             CodeFact("symbol", "Billing.Index#post", "src/billing/index.ts"),
             CodeFact("symbol", "Billing.Api#refund", "src/billing/api/api.ts")});
  // With no public patterns, this component sends cutForEdge on to the search for a better home
  // for the offender.
  w.declare("storage", {}, {CodeFact("symbol", "Db.query", "src/db/query.ts")});
  w.declare("x", {}, {CodeFact("symbol", "X1", "src/x/1.ts"), CodeFact("symbol", "X2", "src/x/2.ts"),
                      CodeFact("symbol", "X3", "src/x/3.ts")});
  // One member more than x, so y can win 4 to 3 as well as tie at 3 each.
  w.declare("y", {}, {CodeFact("symbol", "Y1", "src/y/1.ts"), CodeFact("symbol", "Y2", "src/y/2.ts"),
                      CodeFact("symbol", "Y3", "src/y/3.ts"), CodeFact("symbol", "Y4", "src/y/4.ts")});
  const resolver& res = w.res();

  struct Case {
    std::string label;
    std::string far;
    std::string target;
    std::vector<std::string> offender_targets;
    std::string want;
  };
  // The billing rows exercise the public-surface branch and the storage rows the move branch. In
  // the row with two Db.query targets, storage is skipped as the far component, so the single X1
  // edge is enough to pick x. The last two rows do have an edge to X1, yet the far name fails to
  // resolve first and the fallback is returned before any counting.
  for (const Case& c : std::vector<Case>{
           {"public member of the same short name, first in list order", "billing", "Billing.Ledger#post", {},
            "Reach post through Billing.Api#post, the public member of billing with the same name"},
           {"the target itself is the only public member of its name", "billing", "Billing.Api#refund", {},
            "Route the call through the public surface of billing (src/billing/api/**, src/billing/index.ts) "
            "instead of Billing.Api#refund"},
           {"a same-named member outside the public files does not count", "billing", "Other#void", {},
            "Route the call through the public surface of billing (src/billing/api/**, src/billing/index.ts) "
            "instead of Other#void"},
           {"tie between x and y goes to the name first in byte order", "storage", "Db.query",
            {"X1", "X2", "X3", "Y1", "Y2", "Y3"},
            "Move Orders.Checkout#run into x, where the rest of its edges already go"},
           {"strictly more edges win", "storage", "Db.query", {"X1", "X2", "X3", "Y1", "Y2", "Y3", "Y4"},
            "Move Orders.Checkout#run into y, where the rest of its edges already go"},
           {"edges into the far component are not counted", "storage", "Db.query",
            {"Db.query", "Db.query", "X1"},
            "Move Orders.Checkout#run into x, where the rest of its edges already go"},
           {"no relation names a member", "storage", "Db.query", {"Nowhere"}, std::string(kCutFallback)},
           {"offender without relations", "storage", "Db.query", {}, std::string(kCutFallback)},
           {"empty far component", "", "Db.query", {"X1"}, std::string(kCutFallback)},
           {"undeclared far component", "ghost", "Db.query", {"X1"}, std::string(kCutFallback)},
       }) {
    EXPECT_EQ(cutForEdge(res, c.far, c.target, cutOffender(c.offender_targets)), c.want) << c.label;
  }
}

TEST(MostReachedComponent, CountsEveryRelationKindAndTheOwnComponent) {
  cutWorld w;
  w.declare("far", {}, {CodeFact("symbol", "F", "f.ts")});
  // home also holds the offender itself, which shows that a fact's own component is a valid
  // answer.
  w.declare("home", {}, {CodeFact("symbol", "H", "h.ts"), CodeFact("symbol", "Orders.Checkout#run", "o.ts")});
  w.declare("other", {}, {CodeFact("symbol", "O", "o.ts")});
  const resolver& res = w.res();
  facts::Fact f = CodeFact("symbol", "Orders.Checkout#run", "o.ts");
  f.AddRelation("calls", "H");
  f.AddRelation("has_method", "H");
  f.AddRelation("imports", "O");
  // Three edges make far the most reached of all, so the first check passes only if the excluded
  // component is really left out: home then wins with 2 against 1 for other.
  f.AddRelation("calls", "F");
  f.AddRelation("calls", "F");
  f.AddRelation("calls", "F");
  EXPECT_EQ(mostReachedComponent(res, "far", f), "home");
  // Left out as the far part, home yields to the component the edges reach next most.
  EXPECT_EQ(mostReachedComponent(res, "home", f), "far");
  // Without relations each count stays 0 and the result is the empty string.
  EXPECT_EQ(mostReachedComponent(res, "far", CodeFact("symbol", "lonely")), "");
}

TEST(CutForCycle, LightestEdgeTiesToTheSmallerJoinedText) {
  struct Case {
    std::string label;
    std::vector<weightedEdge> edges;
    std::string want;
  };
  // In the first row two edges weigh 1, and "ac" sorts before "cb". In the second both edges join
  // to "abc", so the one listed first stays. In the third "billingorders" is the smaller text, but
  // weight 1 beats weight 4 before text is looked at.
  for (const Case& c : std::vector<Case>{
           {"two light edges, ac before cb", {{"b", "a", 2}, {"a", "c", 1}, {"c", "b", 1}},
            "Cut the circle at a -> c, its lightest edge (1 symbol edges)"},
           {"the first edge kept on an equal joined text", {{"ab", "c", 3}, {"a", "bc", 3}},
            "Cut the circle at ab -> c, its lightest edge (3 symbol edges)"},
           {"a later lighter edge replaces a smaller text", {{"billing", "orders", 4}, {"orders", "billing", 1}},
            "Cut the circle at orders -> billing, its lightest edge (1 symbol edges)"},
           {"empty circle", {}, std::string(kCutFallback)},
       }) {
    EXPECT_EQ(cutForCycle(c.edges), c.want) << c.label;
  }
}

TEST(CutForStorage, SentencesByWhatTheOwnerOffers) {
  struct Case {
    std::string label;
    std::vector<std::string> owner_public;
    std::vector<std::string> public_targets;  // relations of the owner's public member
    bool second_owner = false;
    std::string home = "orders";
    std::string want;
  };
  // The second row's targets begin with a separator, so they are compared whole, don't equal
  // "Invoice", and the advice drops to the public patterns. In the fourth row billing and ledger
  // both hold Invoice and billing sorts first; the fifth makes billing the rule's home, which
  // leaves ledger.
  for (const Case& c : std::vector<Case>{
           {"public member already uses the model", {"src/billing/api/**"}, {"Invoice", "Invoice#save"}, false,
            "orders",
            "Reach table invoices through Billing.Api#charge, the public member of billing that already uses "
            "Invoice"},
           {"a target with the separator first stays whole", {"src/billing/api/**"}, {".Invoice", "#Invoice"},
            false, "orders", "Route the access to table invoices through the public surface of billing "
                             "(src/billing/api/**)"},
           {"owner without public patterns", {}, {}, false, "orders",
            "Ask billing, which owns table invoices, for an operation on its public surface instead of reaching "
            "Invoice"},
           {"several owners: the first in byte order", {}, {}, true, "orders",
            "Ask billing, which owns table invoices, for an operation on its public surface instead of reaching "
            "Invoice"},
           {"the rule's own component is never the owner", {}, {}, true, "billing",
            "Ask ledger, which owns table invoices, for an operation on its public surface instead of reaching "
            "Invoice"},
       }) {
    cutWorld w;
    facts::Fact api = CodeFact("symbol", "Billing.Api#charge", "src/billing/api/api.ts");
    for (const auto& t : c.public_targets) api.AddRelation("calls", t);
    facts::Fact inner = CodeFact("symbol", "Billing.Jobs#sweep", "src/billing/jobs.ts");
    inner.AddRelation("calls", "Invoice#save");
    // The storage fact puts "Invoice" among billing's member names, and that is what makes billing
    // an owner.
    w.declare("billing", c.owner_public,
              {inner, api, CodeFact("storage", "Invoice", "src/billing/invoice.rb")});
    if (c.second_owner) w.declare("ledger", {}, {CodeFact("storage", "Invoice", "src/ledger/invoice.rb")});
    w.declare("orders", {}, {CodeFact("symbol", "Orders.Checkout#run", "src/orders/checkout.rb")});
    rule r;
    r.id = "storage-home";
    r.storage_stays_home = c.home;
    EXPECT_EQ(cutForStorage(w.res(), "Invoice", "invoices", r), c.want) << c.label;
  }
}

TEST(CutForStorage, NoOwnerBesideTheRuleOwnComponent) {
  cutWorld w;
  // Order is held only by the component the rule names as home. That component is skipped, so its
  // public patterns are not consulted and the fallback is returned.
  w.declare("orders", {"src/orders/**"}, {CodeFact("storage", "Order", "src/orders/order.rb")});
  w.declare("billing", {}, {CodeFact("symbol", "Billing.Api", "src/billing/api.rb")});
  rule r;
  r.storage_stays_home = "orders";
  EXPECT_EQ(cutForStorage(w.res(), "Order", "orders", r), kCutFallback);
  EXPECT_EQ(noVisibleCut(), kCutFallback);
}

}  // namespace
}  // namespace tarvo::explainers::constraints
