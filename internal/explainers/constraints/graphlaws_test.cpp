/*
 * Pins the verdicts of the graph laws, including exact titles, descriptions, evidence and actions.
 * The storage tests and the dated consumer test pass component and rule facts to ExplainBothWays
 * and pick insights out by title. The others place facts and one component in a lawWorld and call
 * a function with its index and member maps. Small builders give facts and rules fixed fields,
 * such as the source and the line, and the expected strings depend on those values.
 */
#include "internal/explainers/constraints/graphlaws.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::CodeFact;
using testing::ComponentFact;
using testing::ExplainBothWays;
using testing::IntentFact;
using testing::RuleFact;
using testing::Text;

// A store and one component whose members are the store's facts that a
// test picks, in store order.
struct lawWorld {
  // Declared first so that it is destroyed last, after the index built over it and the pointers
  // taken through that index.
  facts::Store store;
  std::unique_ptr<factIndex> idx;
  ByComponent<FactRefs> member_facts;
  ByComponent<NameSet> members;

  lawWorld(std::vector<Fact> facts, const std::string& component, const std::function<bool(const Fact&)>& member) {
    store.Add(std::move(facts));
    // The facts have to be in the store before the index is built over it.
    idx = std::make_unique<factIndex>(store);
    // The subscript creates the entry even when the predicate accepts nothing, so a test can have
    // a component that exists but is empty.
    FactRefs& refs = member_facts[component];
    NameSet& names = members[component];
    for (const Fact& f : idx->all()) {
      if (!member(f)) continue;
      // The address of the indexed fact is kept, not a copy, so these pointers hold no longer than
      // the index and its store.
      refs.push_back(&f);
      names.insert(f.name);
    }
  }
};

facts::Evidence LawEv(std::string file, std::string symbol, std::string fact, std::string detail, int32_t line = 0) {
  facts::Evidence e;
  e.file = file;
  e.symbol = symbol;
  e.fact = fact;
  e.detail = detail;
  e.line = line;
  return e;
}

// The mode is left at its default; tests of advisory rules set it themselves. The source text
// reappears in the evidence of unevaluable rules.
rule LawRule(std::string id, std::string because = "decided") {
  rule r;
  r.id = std::move(id);
  r.because = std::move(because);
  r.source = "tarvo-intent.yaml";
  return r;
}

TEST(UnevaluableRule, TitleEvidenceAndFullConfidenceWhateverTheMode) {
  rule r = LawRule("consumers", "clients exist");
  // An advisory breach carries confidence 0.9 in the uniqueness test further down, so 1.0 here
  // shows that the mode is ignored.
  r.mode = "advisory";
  const Insight in = unevaluableRule("no_counterparty", "no counterparty in this snapshot", "Nothing to compare.",
                                     "Load the clients", r);
  EXPECT_EQ(in.title, "Constraint rule consumers cannot be evaluated: no counterparty in this snapshot");
  EXPECT_EQ(in.description, "Nothing to compare. Because: clients exist");
  EXPECT_EQ(in.confidence, 1.0);
  EXPECT_EQ(*in.evidence,
            std::vector<facts::Evidence>{
                LawEv("", "", "rule: consumers", "declared in tarvo-intent.yaml; cause no_counterparty")});
  EXPECT_THAT(in.actions, ElementsAre("Load the clients"));
  // Breach titles contain this text, so its absence keeps an unevaluable rule from being taken for
  // a violated one.
  EXPECT_THAT(in.title, ::testing::Not(HasSubstr(" violated: ")));
}

// ---- storage_stays_home ----

std::vector<Fact> LawStorageRepo(std::vector<Fact> extra) {
  // The source of the expected breaches. Its file lies under "src/orders", which the orders
  // component matches.
  Fact checkout = CodeFact("symbol", "Orders.Checkout", "src/orders/checkout.rb");
  // Relations in the order a written store reads them back.
  checkout.AddRelation("calls", ".Ledger");     // a leading "." is looked up whole
  checkout.AddRelation("calls", "Invoice#find");
  // Cut at the dot this is the same model as "Invoice#find", so the two must end up in one
  // verdict.
  checkout.AddRelation("calls", "Invoice.save");
  checkout.AddRelation("calls", "Order#save");  // the part's own model
  checkout.AddRelation("depends_on", "Cache");  // a storage fact without a table
  checkout.AddRelation("imports", "Ledger");    // not a storage edge kind
  // A second fact with the same name in another file. Titles carry the name and not the file, so
  // its call joins the Invoice verdict as further evidence.
  Fact again = CodeFact("symbol", "Orders.Checkout", "src/orders/checkout_again.rb");
  again.AddRelation("calls", "Invoice");
  Fact invoice = CodeFact("storage", "Invoice", "app/billing/invoice.rb");
  invoice.SetProp("table", Text("invoices"));
  // The model name itself has the leading dot. The plain "Ledger" below is a different storage
  // fact, reached by the import alone, and must not appear.
  Fact ledger = CodeFact("storage", ".Ledger", "app/billing/ledger.rb");
  ledger.SetProp("table", Text("ledgers"));
  Fact order = CodeFact("storage", "Order", "src/orders/order.rb");
  order.SetProp("table", Text("orders"));
  std::vector<Fact> facts{checkout,
                          again,
                          invoice,
                          ledger,
                          order,
                          CodeFact("storage", "Cache", "app/cache.rb"),
                          CodeFact("storage", "Ledger", "app/ledger.rb"),
                          ComponentFact("orders", {{"match", Text("src/orders/**")}}),
                          ComponentFact("billing", {{"match", Text("app/billing/**")}})};
  facts.insert(facts.end(), extra.begin(), extra.end());
  return facts;
}

TEST(StorageStaysHome, ReachesIntoForeignTablesMergedPerModel) {
  const auto out = ExplainBothWays(
      LawStorageRepo({RuleFact("orders-home",
                               {{"storage_stays_home", Text("orders")}, {"because", Text("own data")}})}));
  std::vector<std::string> titles;
  // The explainer may return insights that do not stem from this rule, so the titles are filtered
  // by the rule's id.
  for (const auto& t : linktest::Titles(out)) {
    if (t.find("orders-home") != std::string::npos) titles.push_back(t);
  }
  // The titles arrive in text order, not relation order: ".Ledger" is the first relation and the
  // last title. The two blanks in the Cache title surround its empty table name.
  ASSERT_THAT(titles, ElementsAre("Constraint orders-home violated: Orders.Checkout reaches table  through Cache",
                                  "Constraint orders-home violated: Orders.Checkout reaches table invoices through "
                                  "Invoice",
                                  "Constraint orders-home violated: Orders.Checkout reaches table ledgers through "
                                  ".Ledger"));
  const Insight* invoices =
      testing::FindTitle(out,
                         "Constraint orders-home violated: Orders.Checkout reaches table invoices through Invoice");
  ASSERT_NE(invoices, nullptr);
  // After merging, the description is that of the first call, "Invoice#find"; the other targets
  // survive in the evidence.
  EXPECT_EQ(invoices->description,
            "orders keeps to the storage it owns, and Orders.Checkout calls Invoice#find, whose model Invoice owns "
            "table invoices outside the part. The rule is declared, the storage fact is measured, and membership is "
            "exact, so this is a decided-rule breach, not a heuristic. Because: own data");
  EXPECT_EQ(invoices->confidence, 1.0);
  const std::string detail = "reaches storage Invoice (table invoices) declared in app/billing/invoice.rb";
  // Three relations reach Invoice, two from one file and one from the other, and each leaves an
  // item with the same detail.
  EXPECT_EQ(*invoices->evidence,
            (std::vector<facts::Evidence>{LawEv("src/orders/checkout.rb", "Orders.Checkout", "Invoice#find", detail),
                                          LawEv("src/orders/checkout.rb", "Orders.Checkout", "Invoice.save", detail),
                                          LawEv("src/orders/checkout_again.rb", "Orders.Checkout", "Invoice",
                                                detail)}));
  // The first action can name billing because that component's pattern covers the file in which
  // Invoice is declared.
  ASSERT_EQ(invoices->actions.size(), 2u);
  EXPECT_EQ(invoices->actions[0],
            "Ask billing, which owns table invoices, for an operation on its public surface instead of reaching "
            "Invoice");
  EXPECT_EQ(invoices->actions[1], "Amend the rule on its declaring page if the decision behind it changed");
}

TEST(StorageStaysHome, NoStorageFactsNoVerdictsAndNoAdvisory) {
  // The called Invoice exists below as a symbol but not as a storage fact, so the storage map is
  // empty and the law returns early.
  Fact checkout = CodeFact("symbol", "Orders.Checkout", "src/orders/checkout.rb");
  checkout.AddRelation("calls", "Invoice.save");
  const auto out = ExplainBothWays({checkout, CodeFact("symbol", "Invoice", "app/invoice.rb"),
                                    ComponentFact("orders", {{"match", Text("src/orders/**")}}),
                                    RuleFact("orders-home", {{"storage_stays_home", Text("orders")}})});
  // Searching for the bare rule id rules out a "cannot be evaluated" insight as well as a breach.
  for (const auto& t : linktest::Titles(out)) EXPECT_THAT(t, ::testing::Not(HasSubstr("orders-home"))) << t;
}

// ---- cap_runtime ----

Fact LawCapture(std::string_view kind, std::string_view frame, std::string_view file,
             std::optional<base::Value> queries) {
  // The name carries the prefix that runtimeCaptures looks for, while the frame label holds the
  // frame without it. Without a value the queries property is left off altogether.
  Fact f = CodeFact(kind, std::string("runtime-queries: ") + std::string(frame), file);
  f.SetProp("frame_label", Text(frame));
  f.SetProp("observed_via", Text("rspec"));
  if (queries) f.SetProp("queries", *queries);
  return f;
}

// The metric is the name of the property read from a capture. With a maximum of 5, the smallest
// count that breaches is 6.
rule LawCapRule() {
  rule r = LawRule("query-budget", "keep pages fast");
  r.cap_runtime = "orders";
  r.metric = "queries";
  r.max = 5;
  return r;
}

TEST(CapRuntime, BreachesInCaptureOrderOverEveryFileOfTheMembersNames) {
  // The symbol capture comes first in the store, the route capture first in
  // the verdicts; the helper file holds a fact of a member's name only.
  lawWorld w({LawCapture("symbol", "OrdersController#show", "src/orders.rb", base::Value(int64_t{7})),
              LawCapture("route", "GET /orders", "src/orders.rb", base::Value(int64_t{8})),
              LawCapture("file_ref", "helper", "app/helpers/orders.rb", base::Value(int64_t{9})),
              LawCapture("dependency", "elsewhere", "app/other.rb", base::Value(int64_t{50})),
              LawCapture("module", "not a capture kind", "src/orders.rb", base::Value(int64_t{50})),
              CodeFact("symbol", "Orders", "src/orders.rb"), CodeFact("module", "Orders", "app/helpers/orders.rb")},
             "orders", [](const Fact& f) { return f.name.view() == "Orders" && f.kind.view() == "symbol"; });
  // Two captures of 50 stay out for different reasons: "elsewhere" lies in a file with no fact
  // named Orders, and the module capture is of a kind that is not collected.
  const auto out = verdictCapRuntime(LawCapRule(), runtimeCaptures(*w.idx), *w.idx, w.members);
  // Sorting by kind gives route, symbol, file_ref, so the counts read 8, 7, 9 although the symbol
  // capture was stored first.
  ASSERT_THAT(linktest::Titles(out),
              ElementsAre("Constraint query-budget violated: GET /orders issues 8 queries against a budget of 5",
                          "Constraint query-budget violated: OrdersController#show issues 7 queries against a budget "
                          "of 5",
                          "Constraint query-budget violated: helper issues 9 queries against a budget of 5"));
  EXPECT_EQ(out[0].description,
            "A runtime capture measured 8 queries in the frame GET /orders, and orders keeps each frame within 5. The "
            "count is observed, not estimated, so this is a decided-rule breach. Because: keep pages fast");
  // The evidence names the frame as its symbol and keeps the full prefixed name of the capture as
  // its fact.
  EXPECT_EQ(*out[0].evidence, std::vector<facts::Evidence>{LawEv("src/orders.rb", "GET /orders",
                                                              "runtime-queries: GET /orders",
                                                              "8 queries observed via rspec")});
  EXPECT_THAT(out[0].actions, ElementsAre("Batch or preload what the frame queries so it fits the budget",
                                          "Raise max on the declaring page if the decision behind it changed"));
}

TEST(CapRuntime, MetricValuesTruncateAndOnlyNumbersCount) {
  struct Case {
    std::string name;
    std::optional<base::Value> queries;
    std::string want;  // the witness, or "" for no verdict
  };
  // Truncation decides the fractional cases: 5.9 counts as 5 and fits, 6.7 counts as 6 and does
  // not. Text is read as a number even with blanks around it, while a boolean, words and
  // non-finite values give no verdict and no insight of any other sort.
  const std::vector<Case> cases{
      {"integer over", base::Value(int64_t{6}), "f issues 6 queries against a budget of 5"},
      {"integer at the budget", base::Value(int64_t{5}), ""},
      {"5.9 truncates to the budget", base::Value(5.9), ""},
      {"6.0", base::Value(6.0), "f issues 6 queries against a budget of 5"},
      {"text with blanks", Text(" 12 "), "f issues 12 queries against a budget of 5"},
      {"decimal text", Text("6.7"), "f issues 6 queries against a budget of 5"},
      {"wordy text", Text("many"), ""},
      {"boolean", base::Value(true), ""},
      {"missing", std::nullopt, ""},
      {"not a number", Text("nan"), ""},
      {"no count", Text("inf"), ""},
  };
  for (const Case& c : cases) {
    // The symbol and the capture share one file, so the capture belongs to the component in each
    // case and the value alone decides the outcome.
    lawWorld w({CodeFact("symbol", "Orders", "src/orders.rb"), LawCapture("symbol", "f", "src/orders.rb", c.queries)},
               "orders", [](const Fact& f) { return f.name.view() == "Orders"; });
    const auto out = verdictCapRuntime(LawCapRule(), runtimeCaptures(*w.idx), *w.idx, w.members);
    if (c.want.empty()) {
      EXPECT_THAT(out, IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(linktest::Titles(out), ElementsAre("Constraint query-budget violated: " + c.want)) << c.name;
    }
  }
}

TEST(CapRuntime, NoCaptureIsUnevaluableEvenForAnAdvisoryRule) {
  // The second name begins with "runtime-query: ", not "runtime-queries: ", so it is no capture
  // and the list stays empty.
  lawWorld w({CodeFact("symbol", "Orders", "src/orders.rb"),
              CodeFact("symbol", "runtime-query: near", "src/orders.rb")},
             "orders", [](const Fact& f) { return f.name.view() == "Orders"; });
  rule r = LawCapRule();
  // An advisory rule is no reason to lower the confidence or to drop the insight when nothing was
  // measured.
  r.mode = "advisory";
  const auto out = verdictCapRuntime(r, runtimeCaptures(*w.idx), *w.idx, w.members);
  ASSERT_THAT(linktest::Titles(out),
              ElementsAre("Constraint rule query-budget cannot be evaluated: no runtime capture in this snapshot"));
  EXPECT_EQ(out[0].description,
            "cap_runtime reads the frames a runtime capture measured, and no runtime provider contributed any to this "
            "snapshot. The rule emitted no verdict: a budget nobody measured must not read as kept. Produce a capture "
            "with the runtime provider's spec-suite runner, configure the provider, then regenerate. Because: keep "
            "pages fast");
  EXPECT_EQ(out[0].confidence, 1.0);
  EXPECT_EQ((*out[0].evidence)[0].detail, "declared in tarvo-intent.yaml; cause no_runtime_capture");
  EXPECT_THAT(out[0].actions, ElementsAre("Run the capture and configure the runtime provider, then regenerate the "
                                          "snapshot"));
}

// ---- require_consumer ----

Fact LawRoute(std::string_view name, std::string_view repo, std::optional<base::Value> unmatched,
           std::string_view method = "GET") {
  // The flag is passed as a value rather than a bool so that a test can set text or leave the
  // property off.
  Fact f = CodeFact("route", name, "src/routes.ts", repo);
  // A line other than the default, so the evidence check can tell that the law passes the route's
  // line on.
  f.line = 12;
  if (!method.empty()) f.SetProp("method", Text(method));
  if (unmatched) f.SetProp("unmatched_by_clients", *unmatched);
  return f;
}

TEST(RequireConsumer, UnmatchedRoutesOfTheComponentInMemberOrder) {
  // Carries the flag but is a symbol, so it shows that the kind is tested too.
  Fact symbol = CodeFact("symbol", "/orders/unused", "src/routes.ts", "api");
  symbol.SetProp("unmatched_by_clients", base::Value(true));
  // Of the api routes, "/health" is matched, "/text" has the flag as text and "/plain" has none,
  // so two remain. "/client" is unmatched but belongs to web and is no member; its label also
  // makes this a snapshot of two repositories.
  lawWorld w({LawRoute("/orders", "api", base::Value(true)), LawRoute("/health", "api", base::Value(false)),
              LawRoute("/text", "api", Text("true")), LawRoute("/plain", "api", std::nullopt),
              LawRoute("/any", "api", base::Value(true), ""), symbol, LawRoute("/client", "web", base::Value(true))},
             "api", [](const Fact& f) { return f.repo.view() == "api"; });
  rule r = LawRule("consumers", "no dead routes");
  r.require_consumer = "api";
  const auto out = verdictRequireConsumer(r, *w.idx, w.member_facts);
  // The second title has two blanks before "/any" because that route has no method and the empty
  // text is still put in its place.
  ASSERT_THAT(linktest::Titles(out), ElementsAre("Constraint consumers violated: GET /orders has no consumer in the "
                                                 "cluster",
                                                 "Constraint consumers violated:  /any has no consumer in the "
                                                 "cluster"));
  EXPECT_EQ(out[0].description,
            "Every route in api must have a client, and the cross-repository match found none for GET /orders across "
            "the loaded repositories. The rule is declared and the match is measured, so this is a decided-rule "
            "breach. Because: no dead routes");
  EXPECT_EQ(*out[0].evidence,
            std::vector<facts::Evidence>{
                LawEv("src/routes.ts", "/orders", "", "unmatched by every loaded client", 12)});
  EXPECT_THAT(out[0].actions,
              ElementsAre("Retire the route if nothing calls it, or load the repository that does into the snapshot",
                          "Amend the rule on its declaring page if the decision behind it changed"));
}

TEST(RequireConsumer, OneRepositoryIsUnevaluableBeforeMembersAreLookedAt) {
  // The predicate accepts nothing, so judging the members first would give an empty list. The
  // insight expected below proves that the repository count is checked earlier.
  lawWorld w({LawRoute("/orders", "api", base::Value(true)), CodeFact("symbol", "x", "x.ts")}, "api",
             [](const Fact&) { return false; });
  rule r = LawRule("consumers", "no dead routes");
  r.require_consumer = "api";
  const auto out = verdictRequireConsumer(r, *w.idx, w.member_facts);
  ASSERT_THAT(linktest::Titles(out),
              ElementsAre("Constraint rule consumers cannot be evaluated: no counterparty in this snapshot"));
  EXPECT_EQ(out[0].description,
            "require_consumer asks whether a client elsewhere in the cluster calls each route, and this snapshot holds "
            "one repository. The rule emitted no verdict: a route with no client in a snapshot that loaded no clients "
            "must not read as unconsumed. Because: no dead routes");
  EXPECT_THAT(out[0].actions, ElementsAre("Generate the snapshot over the cluster that holds the route's clients"));
}

TEST(RequireConsumer, DatedRuleInOneRepositoryIsStampedAndKeepsItsExemptionsQuiet) {
  // The route is flagged as unmatched, so with a second repository loaded it would be a breach
  // with the exempted witness.
  Fact route = LawRoute("/orders", "", base::Value(true));
  // Runs the whole explainer because the since stamp and the exemptions are applied outside the
  // verdict function.
  const auto out = ExplainBothWays(
      {route, ComponentFact("api", {{"match", Text("src/**")}}),
       RuleFact("consumers", {{"require_consumer", Text("api")},
                              {"because", Text("no dead routes")},
                              {"since", Text("2025-01-01")},
                              {"exempt", Text(R"([{"witness":"GET /orders has no consumer in the cluster"}])")}})});
  std::vector<const Insight*> mine;
  for (const Insight& in : out) {
    if (in.title.find("consumers") != std::string::npos) mine.push_back(&in);
  }
  // Exactly one insight mentions the rule: the exemption that matched no breach raises nothing of
  // its own.
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]->title, "Constraint rule consumers cannot be evaluated: no counterparty in this snapshot");
  // unevaluableRule leaves the source field unset, so this checks that the explainer fills it in
  // for such insights too.
  EXPECT_EQ(mine[0]->source, "constraints");
  // The stamp is appended after the reason with one blank and no added punctuation.
  EXPECT_THAT(mine[0]->description,
              ::testing::EndsWith("Because: no dead routes The rule holds since 2025-01-01; check grades a breach "
                                  "introduced after that date and reports one present before it."));
  // The declaration comes first and the stamp second, since stamping appends to the evidence
  // already there.
  EXPECT_EQ(*mine[0]->evidence,
            (std::vector<facts::Evidence>{LawEv("", "", "rule: consumers", "declared in tarvo-intent.yaml; cause "
                                                                        "no_counterparty"),
                                          LawEv("", "", "since: 2025-01-01", "rule consumers dated")}));
}

// ---- unique_across ----

Fact LawTable(std::string_view name, std::string_view repo, std::optional<base::Value> table, int32_t line = 1) {
  // The file is derived from the name, so expected evidence such as "a/Order.rb" follows from the
  // name given.
  Fact f = CodeFact("storage", name, std::string(name) + ".rb", repo);
  f.line = line;
  if (table) f.SetProp("table", *table);
  return f;
}

rule LawUniqueRule(std::string by) {
  rule r = LawRule("one-owner", "one writer per table");
  r.unique_across = "models";
  r.by = std::move(by);
  return r;
}

TEST(UniqueAcross, SharedValuesAcrossRepositoriesInValueOrder) {
  // The orders members are stored as b, a, c, a so that member order and label order differ.
  // "accounts" is held twice but in one repository, and the two Bare facts have no table or a
  // number for it, so none of these give a verdict.
  lawWorld w({LawTable("b/Order", "b", Text("orders"), 3), LawTable("a/Order", "a", Text("orders"), 4),
              LawTable("c/Order", "c", Text("orders"), 5), LawTable("a/OrderCopy", "a", Text("orders"), 6),
              LawTable("a/Account", "a", Text("accounts")), LawTable("a/Account2", "a", Text("accounts")),
              LawTable("b/Bare", "b", std::nullopt), LawTable("c/Bare", "c", base::Value(int64_t{1})),
              LawTable("Invoice", "", Text("invoices")), LawTable("b/Invoice", "b", Text("invoices"))},
             "models", [](const Fact&) { return true; });
  const auto out = verdictUniqueAcross(LawUniqueRule("table"), w.member_facts);
  // invoices comes before orders by value. One of its owners has an empty label, which leaves two
  // blanks before "and b".
  ASSERT_THAT(linktest::Titles(out),
              ElementsAre("Constraint one-owner violated: table invoices is owned by  and b",
                          "Constraint one-owner violated: table orders is owned by a and b and c"));
  EXPECT_EQ(out[1].description,
            "No two repositories may share a table among models, and orders is declared in a and b and c. The rule is "
            "declared and every owner is measured, so this is a decided-rule breach. Because: one writer per table");
  EXPECT_EQ(*out[1].evidence,
            (std::vector<facts::Evidence>{LawEv("a/Order.rb", "a/Order", "", "table orders in a", 4),
                                          LawEv("a/OrderCopy.rb", "a/OrderCopy", "", "table orders in a", 6),
                                          LawEv("b/Order.rb", "b/Order", "", "table orders in b", 3),
                                          LawEv("c/Order.rb", "c/Order", "", "table orders in c", 5)}));
  EXPECT_THAT(out[1].actions,
              ElementsAre("Give the table one owner and have the others read it through that owner's interface",
                          "Amend the rule on its declaring page if the decision behind it changed"));
  EXPECT_EQ((*out[0].evidence)[0].detail, "table invoices in ");

  rule advisory = LawUniqueRule("name");
  advisory.mode = "advisory";
  // No fact here has a table, so the result can come from the name alone. "Solo" occurs in one
  // repository and is left out.
  lawWorld names({LawTable("Order", "a", std::nullopt), LawTable("Order", "b", std::nullopt),
                  LawTable("Solo", "a", std::nullopt)},
                 "models", [](const Fact&) { return true; });
  const auto by_name = verdictUniqueAcross(advisory, names.member_facts);
  // Unlike an unevaluable rule, a breach of an advisory rule changes both the title's opening and
  // the confidence.
  ASSERT_THAT(linktest::Titles(by_name),
              ElementsAre("Advisory constraint one-owner violated: name Order is owned by a and b"));
  EXPECT_EQ(by_name[0].confidence, 0.9);
}

TEST(UniqueAcross, FewerThanTwoRepositoriesIsUnevaluable) {
  const std::string title = "Constraint rule one-owner cannot be evaluated: no counterparty in this snapshot";
  // No member at all, and members of one repository only (another
  // repository in the store does not count).
  lawWorld none({LawTable("Order", "a", Text("orders"))}, "models", [](const Fact&) { return false; });
  // The snapshot does hold a second repository with the same table, but its fact is no member, so
  // the members still come from one label.
  lawWorld one({LawTable("Order", "a", Text("orders")), LawTable("Order2", "a", Text("orders")),
                LawTable("Other", "b", Text("orders"))},
               "models", [](const Fact& f) { return f.repo.view() == "a"; });
  // The two worlds see zero labels and one label; both fall under the limit of two and produce the
  // same text.
  for (const lawWorld* w : {&none, &one}) {
    const auto out = verdictUniqueAcross(LawUniqueRule("table"), w->member_facts);
    ASSERT_THAT(linktest::Titles(out), ElementsAre(title));
    EXPECT_EQ(out[0].description,
              "unique_across compares the members of different repositories, and the members of models come from "
              "one. The rule emitted no verdict: a property nobody else could share must not read as unique. "
              "Because: one writer per table");
    EXPECT_THAT(out[0].actions, ElementsAre("Generate the snapshot over the cluster that holds the other "
                                            "repositories"));
  }
  // Two repositories whose members share nothing hold.
  lawWorld apart({LawTable("Order", "a", Text("orders")), LawTable("Bill", "b", Text("bills"))}, "models",
                 [](const Fact&) { return true; });
  EXPECT_THAT(verdictUniqueAcross(LawUniqueRule("table"), apart.member_facts), IsEmpty());
}

// ---- require_governed ----

Fact LawPage(std::string_view path) {
  return IntentFact("page", std::string("page: ") + std::string(path), {{"source", Text(path)}});
}

Fact LawAnchor(std::string_view page, std::string_view target, std::string_view repo = "") {
  // The page is stored under "source", which anchoredFiles does not read; the depends_on target
  // added below is what makes keys.
  Fact f = IntentFact("anchor", std::string("anchor: ") + std::string(target), {{"source", Text(page)}}, repo);
  f.AddRelation("depends_on", target);
  return f;
}

// The component name "core" has to match the one the tests give to lawWorld, or the lookup finds
// no members.
rule LawGovernedRule() {
  rule r = LawRule("documented", "decisions are written down");
  r.require_governed = "core";
  return r;
}

TEST(RequireGoverned, EveryUnanchoredFileOnceInFileOrder) {
  // The page makes the rule evaluable, and with no anchor beside it nothing is governed.
  // "src/z.ts" comes first and twice to test both sorting and folding, and the module without a
  // file must be skipped.
  lawWorld w({LawPage("docs/core.md"), CodeFact("symbol", "Z.first", "src/z.ts", "api"),
              CodeFact("symbol", "Z.second", "src/z.ts", "api"), CodeFact("symbol", "A", "src/a.ts", "api"),
              CodeFact("module", "nofile", "", "api")},
             "core", [](const Fact& f) { return f.kind.view() != "intent"; });
  const auto out = verdictRequireGoverned(LawGovernedRule(), *w.idx, w.member_facts);
  ASSERT_THAT(linktest::Titles(out), ElementsAre("Constraint documented violated: src/a.ts has no governing page",
                                                 "Constraint documented violated: src/z.ts has no governing page"));
  EXPECT_EQ(out[1].description,
            "Every file of core must be anchored by a knowledge page, and no compiled page anchors src/z.ts. The rule "
            "is declared and the anchors are compiled from the pages themselves, so this is a decided-rule breach. "
            "Because: decisions are written down");
  // Z.first and Z.second share the file; the first member stands for it.
  EXPECT_EQ(*out[1].evidence,
            std::vector<facts::Evidence>{LawEv("src/z.ts", "Z.first", "", "no anchor from any compiled page")});
  EXPECT_THAT(out[1].actions, ElementsAre("Write or extend the page that decides this file and anchor it",
                                          "Narrow the component if the file is not meant to be governed"));
}

TEST(RequireGoverned, AnchorsGovernByPathInOneRepositoryAndByLabelInACluster) {
  // One repository: "api/src/a.ts" also keys "src/a.ts"; the page of the
  // anchor needs no status and no pattern.
  lawWorld one({LawPage("docs/draft.md"), LawAnchor("docs/draft.md", "api/src/a.ts"),
                LawAnchor("docs/gone.md", "api/src/c.ts"),
                CodeFact("symbol", "A", "src/a.ts", "api"), CodeFact("symbol", "B", "src/b.ts", "api"),
                CodeFact("symbol", "C", "api/src/c.ts", "api")},
               "core", [](const Fact& f) { return f.kind.view() == "symbol"; });
  EXPECT_THAT(linktest::Titles(verdictRequireGoverned(LawGovernedRule(), *one.idx, one.member_facts)),
              ElementsAre("Constraint documented violated: src/b.ts has no governing page"));
  // A cluster: the path alone is no key, the label-prefixed file is.
  lawWorld cluster({LawPage("docs/core.md"), LawAnchor("docs/core.md", "api/src/a.ts"),
                    LawAnchor("docs/core.md", "src/b.ts"),
                    CodeFact("symbol", "A", "src/a.ts", "api"), CodeFact("symbol", "B", "src/b.ts", "web"),
                    CodeFact("symbol", "C", "src/c.ts", "web")},
                   "core", [](const Fact& f) { return f.kind.view() == "symbol"; });
  EXPECT_THAT(linktest::Titles(verdictRequireGoverned(LawGovernedRule(), *cluster.idx, cluster.member_facts)),
              ElementsAre("Constraint documented violated: src/c.ts has no governing page"));
}

TEST(RequireGoverned, NoPageFactIsUnevaluable) {
  // The anchor would cover "src/a.ts", but with no page fact the rule is declared unevaluable
  // before any file is compared.
  lawWorld w({LawAnchor("docs/core.md", "src/a.ts"), CodeFact("symbol", "A", "src/a.ts")}, "core",
             [](const Fact& f) { return f.kind.view() == "symbol"; });
  const auto out = verdictRequireGoverned(LawGovernedRule(), *w.idx, w.member_facts);
  ASSERT_THAT(linktest::Titles(out),
              ElementsAre("Constraint rule documented cannot be evaluated: no compiled pages in this snapshot"));
  EXPECT_EQ(out[0].description,
            "require_governed reads the anchors compiled from knowledge pages, and this snapshot carries none. The "
            "rule emitted no verdict: a file with no page in a snapshot that compiled no pages must not read as "
            "ungoverned. Because: decisions are written down");
  EXPECT_EQ((*out[0].evidence)[0].detail, "declared in tarvo-intent.yaml; cause no_compiled_pages");
  EXPECT_THAT(out[0].actions, ElementsAre("Index the repository that carries the pages beside this one, then "
                                          "regenerate"));
}

TEST(AnchoredFiles, KeysOfEveryAnchorAndWhetherAPageExists) {
  facts::Store store;
  store.Add({LawAnchor("docs/a.md", "api/src/a.ts", "api"), CodeFact("symbol", "A", "src/a.ts", "api")});
  const factIndex idx(store);
  const auto [keys, pages] = anchoredFiles(idx);
  // Pages and keys are reported independently: the anchor alone fills the set below and leaves
  // this flag false.
  EXPECT_FALSE(pages);
  EXPECT_THAT(keys, ::testing::UnorderedElementsAre("api/src/a.ts", "src/a.ts"));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
