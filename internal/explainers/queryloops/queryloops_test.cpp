/*
 * Checks the query-loops explainer from facts to finished output. Small builders make Ruby
 * methods, models, associations and scopes in memory, and most tests hand these to the explainer
 * and compare the titles, texts and confidences that come back; others load the shop fixture
 * instead. Tests of the cap and of repository separation also put facts into a Store and read All
 * or ClaimedSymbols. The path table calls surfaceOf directly, and the last test looks at the
 * findings through the performance tool's text. Many expectations index results by position, so
 * they depend on the search's order: deepest loop first, then symbol, then order of discovery.
 */
#include "internal/explainers/queryloops/queryloops.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/explainers/queryloops/internal.h"
#include "internal/facts/store.h"
#include "internal/linkers/linktest/explain.h"
#include "internal/perf/findings_testing.h"

namespace tarvo::explainers::queryloops {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const std::string kShop = std::string(TARVO_TESTDATA) + "/shop.jsonl";
// The wording is repeated here because the explainer's own constant sits in an unnamed namespace
// of its source file; a change there has to be made here too.
constexpr const char* kConfirm = "confirm with a query-count test that fails against the current code";

std::vector<facts::Insight> Explained(std::vector<facts::Fact> facts) {
  return linktest::ExplainWith<Explainer>(std::move(facts));
}

// Builds the string-list form of a prop. The other form the search accepts, a list of mixed
// values, is written out by hand in the one case that needs it.
base::Value Texts(std::initializer_list<const char*> items) {
  base::StringList list;
  for (const char* s : items) list.emplace_back(s);
  return base::Value(std::move(list));
}

// A Ruby method in repository repo, with props in the form a run writes
// them (lists of texts, integers).
facts::Fact Method(const std::string& name, const std::string& file, base::ValueMap props,
                   const std::string& repo = "shop") {
  facts::Fact f = linktest::SymbolFact(name, file);
  f.repo = repo;
  f.SetProp("language", base::Value("ruby"));
  f.SetProp("symbol_kind", base::Value("method"));
  // The given props are applied after the defaults so that a case can replace one of them, as the
  // case with language python does.
  for (const auto& [k, v] : props) f.SetProp(k, v);
  return f;
}

// The storage_kind prop is what makes this fact count: the search passes over storage facts of
// another kind. The class name is indexed by the part after its last "::".
facts::Fact Model(const std::string& name, const std::string& repo = "shop") {
  facts::Fact f;
  f.kind = "storage";
  f.name = name;
  f.file = "app/models/" + name + ".rb";
  f.repo = repo;
  f.SetProp("storage_kind", base::Value("model"));
  return f;
}

// The search reads the association, model and target props and not the fact's name. The model is
// indexed exactly as given, while a local's type is cut to its short name before the lookup, so
// pass "Post" here and not "Blog::Post".
facts::Fact Association(const std::string& model, const std::string& name, const std::string& target,
                        const std::string& repo = "shop") {
  facts::Fact f;
  f.kind = "association";
  f.name = model + "#" + name;
  f.file = "app/models/" + model + ".rb";
  f.repo = repo;
  f.SetProp("association", base::Value(name));
  f.SetProp("model", base::Value(model));
  f.SetProp("target", base::Value(target));
  return f;
}

// The search recognises a scope by the boolean scope prop and strips "scope:" from the name, so
// "scope:published" is filed as published under its model. Both the model and the remaining name
// must be non-empty, or the scope is not indexed.
facts::Fact Scope(const std::string& model, const std::string& name, base::Value preloads) {
  facts::Fact f = Method("scope:" + name, "app/models/" + model + ".rb",
                         {{"scope", true}, {"model", base::Value(model)}, {"preloads", std::move(preloads)}});
  f.SetProp("symbol_kind", base::Value("function"));
  return f;
}

// Post has comments; the models of the element cases.
std::vector<facts::Fact> Blog() {
  return {Model("Post"), Model("Comment"), Association("Post", "comments", "Comment")};
}

// The two ReportJob findings belong to one method and so share one loop depth; the stable sort
// leaves them in the order they were produced. Names compare by character, which puts
// "Order#close_all" before "OrdersController#index", because "#" is lower than "s".
TEST(QueryLoops, FixtureListsEveryShapeDeepestFirstThenByName) {
  const auto insights = linktest::ExplainFixture<Explainer>(kShop);
  // The duplicate User.where, a call on a table that is no model, a call
  // that is no query, the file under spec/ and the TypeScript function's query
  // give nothing; the skipped read on the unpersisted item neither.
  EXPECT_THAT(linktest::Titles(insights),
              ElementsAre("ReportJob#perform issues Admin::User.find once per iteration",
                          "ReportJob#perform issues User.where once per iteration",
                          "BackfillOrders#up issues Order.find_by once per iteration",
                          "Order#close_all issues item.update! once per iteration",
                          "OrdersController#index issues order.line_items once per iteration",
                          "UsersHelper#order_lines issues order.line_items once per iteration"));
  // The function that builds an insight does not set source, so the value has to be filled in
  // outside it; it equals what the explainer's Name returns.
  for (const auto& in : insights) EXPECT_EQ(in.source, "query-loops");
}

TEST(QueryLoops, FixtureTextsOfEachShape) {
  const auto insights = linktest::ExplainFixture<Explainer>(kShop);
  // The positions used below run up to 5, so the test must stop here if the count differs.
  ASSERT_THAT(insights, SizeIs(6));

  // An association read: the element is Order and the target LineItem, and both appear in the
  // description. The action takes line_items from the call text after its first dot.
  const facts::Insight& read = insights[4];
  EXPECT_EQ(read.description,
            "OrdersController#index reads order.line_items inside a loop nested 1 deep. The block parameter holds "
            "a Order, so each iteration loads its LineItem — a query per element. Unlike a class-level query this "
            "one eager-loads away.");
  EXPECT_THAT(read.actions, ElementsAre("eager-load the association on the collection: includes(:line_items)", kConfirm));
  EXPECT_DOUBLE_EQ(read.confidence, 0.8);
  EXPECT_FALSE(read.informational);
  ASSERT_TRUE(read.evidence.has_value());
  // Two pieces is the normal number, one for the call with its depth and one for the surface. A
  // third is added for a weak finding.
  ASSERT_THAT(*read.evidence, SizeIs(2));
  for (const facts::Evidence& ev : *read.evidence) {
    EXPECT_EQ(ev.file, "app/controllers/orders_controller.rb");
    EXPECT_EQ(ev.symbol, "OrdersController#index");
  }
  EXPECT_EQ((*read.evidence)[0].detail, "order.line_items at loop depth 1");
  EXPECT_EQ((*read.evidence)[1].detail, "surface: request, runs on the request path");

  // The model is matched by its short name, User, yet the texts keep the receiver as the code
  // wrote it, Admin::User.
  const facts::Insight& cls = insights[0];
  EXPECT_EQ(cls.description,
            "ReportJob#perform calls Admin::User.find inside a loop nested 2 deep. The receiver is a model this "
            "graph knows and the method reaches the database, so the query count grows with the collection. Eager "
            "loading cannot help a class-level query — the fix is to read the set once outside the loop.");
  EXPECT_THAT(cls.actions, ElementsAre("read the records once before the loop and index them in memory", kConfirm));
  EXPECT_EQ((*cls.evidence)[1].detail, "surface: job, runs as a background job");

  // A migration runs once: lower confidence, informational.
  const facts::Insight& migration = insights[2];
  EXPECT_DOUBLE_EQ(migration.confidence, 0.5);
  EXPECT_TRUE(migration.informational);
  EXPECT_EQ((*migration.evidence)[1].detail, "surface: task, runs once, in a migration");

  // The write counts although the local is unpersisted.
  const facts::Insight& write = insights[3];
  // The search tests for a write before it looks at unpersisted_locals, preloads or the batch
  // loader flag, so none of these can silence it.
  EXPECT_EQ(write.description,
            "Order#close_all calls item.update! inside a loop nested 1 deep, on a LineItem. A write per iteration "
            "is a round trip per element and cannot be eager-loaded away — the fix is a single bulk update rather "
            "than a preload.");
  EXPECT_THAT(write.actions, ElementsAre("replace the per-element write with update_all or insert_all", kConfirm));
  EXPECT_DOUBLE_EQ(write.confidence, 0.8);

  // The collection is the parameter orders, typed by its name alone.
  const facts::Insight& weak = insights[5];
  EXPECT_DOUBLE_EQ(weak.confidence, 0.5);
  // The lower confidence comes from the weak typing and not from the file's surface, which is why
  // the insight is not marked informational.
  EXPECT_FALSE(weak.informational);
  ASSERT_THAT(*weak.evidence, SizeIs(3));
  EXPECT_EQ((*weak.evidence)[2].detail,
            "the collection arrives as the parameter \"order\" and is typed by that name alone; a preload on the "
            "caller's relation would make this silent");
}

// Each case runs twice on the same props: once with an association read, whose outcome varies by
// case, and once with a write, whose outcome must not.
TEST(QueryLoops, TypedLocalReadsAndWrites) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, base::Value>> props;
    std::vector<std::string> titles;
  };
  const std::string read = "Post#sweep issues post.comments once per iteration";
  const std::string write = "Post#sweep issues post.save once per iteration";
  // An empty titles list means that the case's prop silences the read. The last case has the
  // batch_loader flag as the text "true", which does not count as the boolean, so the read is
  // still reported.
  const std::vector<Case> cases = {
      {"read", {}, {read}},
      {"unpersisted", {{"unpersisted_locals", Texts({"post"})}}, {}},
      {"preloaded", {{"preloads", Texts({"comments"})}}, {}},
      {"batch loader", {{"batch_loader", true}}, {}},
      {"batch loader given as text", {{"batch_loader", "true"}}, {read}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The noise in these lists must give nothing. "orphan" has no "=" and is skipped, post.title
    // names no association, and comments without a receiver is dropped for want of a dot. The type
    // Blog::Post is cut to Post, which leaves post.comments as the sole candidate.
    base::ValueMap props{{"local_types", Texts({"post=Blog::Post", "orphan"})},
                         {"calls_in_loop", Texts({"post.comments", "post.title", "comments"})},
                         {"loop_depth", base::Value(int64_t{1})}};
    for (const auto& [k, v] : c.props) props.set(k, v);
    std::vector<facts::Fact> facts = Blog();
    facts.push_back(Method("Post#sweep", "app/models/post.rb", props));
    EXPECT_EQ(linktest::Titles(Explained(facts)), c.titles);

    // A write on a model instance counts whatever makes a read skip.
    props.set("calls_in_loop", Texts({"post.save"}));
    // The method was pushed last, so back() is the fact to replace. Pushing a second one would
    // leave the read in the store beside the write.
    facts.back() = Method("Post#sweep", "app/models/post.rb", props);
    // The name save is also among the class-level query methods, but the receiver post is not the
    // model name Post, so the class pass adds nothing.
    EXPECT_THAT(linktest::Titles(Explained(facts)), ElementsAre(write));
  }
}

// Every case has the same loop call, post.comments, and differs in the binding alone. A finding
// needs two things: the expression must resolve to Post, and nothing on the way may preload
// comments.
TEST(QueryLoops, BlockBindingsResolveTheirCollection) {
  struct Case {
    const char* binding;
    bool found;
  };
  // The expression is walked from its last part. In Post.where.order.featured, the scope featured
  // and the relation methods order and where are passed over until Post names the model. In
  // feed.items the walk stops at items, which is neither a relation method, a scope nor an
  // association, so nothing is typed. In author.entries it stops at entries, whose target is
  // ambiguous.
  const std::vector<Case> cases = {
      {"post=Post.published", false},                // the scope preloads comments
      {"post=Post.featured", true},                  // a scope that preloads nothing
      {"post=Post.where.order.featured", true},      // relation methods pass the model on
      {"post=current_user.posts", true},             // an association of one target
      {"post=Post.published.featured", false},       // any scope on the way preloads
      {"post=Blog::Post", true},                     // the first part's short name
      {"post=posts", false},                         // this class's posts preloads comments
      {"post=feed.items", false},                    // nothing known
      {"post=author.entries", false},                // entries has two targets
      {"post=Comment.all", false},                   // a Comment has no comments
      {"post=current_user.pinned", false},           // the association's scope preloads comments
      {"post=team.drafts", true},                    // drafts of two models preload differently
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding);
    std::vector<facts::Fact> facts = Blog();
    facts.push_back(Model("User"));
    facts.push_back(Association("User", "posts", "Post"));
    facts.push_back(Association("User", "entries", "Post"));
    // This second target, Comment beside Post, makes entries ambiguous for the whole repository.
    // The receiver author cannot settle it, since the walk looks an association up by name alone.
    facts.push_back(Association("Feed", "entries", "Comment"));
    facts.push_back(Association("User", "pinned", "Post"));
    // This sets the prop on the association pushed just before it, so the two lines must stay
    // together.
    facts.back().SetProp("preloads", Texts({"comments"}));
    facts.push_back(Association("User", "drafts", "Post"));
    facts.back().SetProp("preloads", Texts({"comments"}));
    // Both drafts associations lead to Post, so the name still has one target. Their preload lists
    // differ, comments against none, and the index then keeps no preloads for the name, which is
    // why team.drafts is reported.
    facts.push_back(Association("Team", "drafts", "Post"));
    facts.push_back(Scope("Post", "published", Texts({"comments"})));
    // The preloads value is empty, but the fact is still needed: it registers featured as a scope
    // name, and without that the walk would stop there before it reached Post.
    facts.push_back(Scope("Post", "featured", base::Value()));
    // This method makes no loop calls and serves as preload data only. It is looked up as the
    // class prefix of the method under test, then "#", then the binding's first part, so both
    // methods have to belong to FeedController for the binding post=posts to find it.
    facts.push_back(Method("FeedController#posts", "app/controllers/feed_controller.rb",
                           {{"preloads", Texts({"comments"})}}));
    facts.push_back(Method("FeedController#show", "app/controllers/feed_controller.rb",
                           {{"block_bindings", Texts({c.binding})},
                            {"calls_in_loop", Texts({"post.comments"})},
                            {"loop_depth", base::Value(int64_t{1})}}));
    const auto insights = Explained(facts);
    // The assertion also guards the access to insights[0] below.
    ASSERT_THAT(insights, SizeIs(c.found ? 1 : 0));
    if (c.found) {
      EXPECT_DOUBLE_EQ(insights[0].confidence, 0.8);  // never weak without a parameter
      EXPECT_THAT(insights[0].description, HasSubstr("holds a Post, so each iteration loads its Comment"));
    }
  }
}

// A finding is identified by repository, method name and call text, so the repeated calls collapse
// to one each, and so do the two ways of typing post.
TEST(QueryLoops, OneFindingPerMethodAndCallTheFirstProduced) {
  std::vector<facts::Fact> facts = Blog();
  facts.push_back(Association("User", "posts", "Post"));
  // The typed local types post before the binding does; the binding's
  // finding would be weak.
  facts.push_back(Method("Feed#render", "app/views/feed.rb",
                         {{"local_types", Texts({"post=Post"})},
                          {"block_bindings", Texts({"post=posts"})},
                          {"params", Texts({"posts"})},
                          {"calls_in_loop", Texts({"post.comments", "post.comments", "Post.count", "Post.count"})},
                          {"loop_depth", base::Value(int64_t{1})}}));
  const auto insights = Explained(facts);
  // Both findings have the same depth and symbol, so the stable sort keeps them as produced: the
  // element pass runs over all methods before the class-level pass starts.
  ASSERT_THAT(linktest::Titles(insights), ElementsAre("Feed#render issues post.comments once per iteration",
                                                      "Feed#render issues Post.count once per iteration"));
  // The confidence of 0.8 and the two pieces of evidence show which finding stayed; the one from
  // the binding would have 0.5 and three.
  EXPECT_DOUBLE_EQ(insights[0].confidence, 0.8);
  EXPECT_THAT(*insights[0].evidence, SizeIs(2));
}

TEST(QueryLoops, NothingWithoutModelsOrAssociationsAndBadPropsReadAsEmpty) {
  const base::ValueMap loop{{"calls_in_loop", Texts({"User.where", "user.orders"})},
                            {"local_types", Texts({"user=User"})}};
  // With no storage or association fact in the store, the search returns before it types a single
  // method, although the call and the local type are well formed.
  EXPECT_THAT(Explained({Method("Sync#run", "app/jobs/sync.rb", loop)}), IsEmpty());

  struct Case {
    const char* name;
    base::ValueMap props;
    std::vector<std::string> titles;
  };
  // The loop below supplies the model User and its orders association, so an empty result is due
  // to the method's props. The list of mixed values is the positive case: the integer 3 is skipped
  // and the text after it is still read.
  const std::vector<Case> cases = {
      {"calls as one text", {{"calls_in_loop", base::Value("User.where")}}, {}},
      {"calls without a dot", {{"calls_in_loop", Texts({"where", "User"})}}, {}},
      {"a list of values keeps its texts",
       {{"calls_in_loop", base::Value(base::ValueList{base::Value(int64_t{3}), base::Value("User.where")})}},
       {"Sync#run issues User.where once per iteration"}},
      {"another language", {{"calls_in_loop", Texts({"User.where"})}, {"language", base::Value("python")}}, {}},
      {"local without =", {{"calls_in_loop", Texts({"user.orders"})}, {"local_types", Texts({"user"})}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto insights = Explained({Model("User"), Association("User", "orders", "Order"),
                                     Method("Sync#run", "app/jobs/sync.rb", c.props)});
    EXPECT_EQ(linktest::Titles(insights), c.titles);
  }

  // A depth that is no number reads as 0.
  const auto insights = Explained({Model("User"), Method("Sync#run", "app/jobs/sync.rb",
                                                         {{"calls_in_loop", Texts({"User.where"})},
                                                          {"loop_depth", base::Value("deep")}})});
  // The unreadable depth does not drop the finding, because depth affects just the order and the
  // texts.
  ASSERT_THAT(insights, SizeIs(1));
  EXPECT_EQ((*insights[0].evidence)[0].detail, "User.where at loop depth 0");
}

// Methods of repository repo, each with one class-level query: names
// <prefix>00 ... in order.
void AddQueries(std::vector<facts::Fact>& out, const std::string& repo, const std::string& prefix, int n,
                const std::string& dir = "app/jobs/") {
  // The two-digit padding makes the order by name equal the order by number; without it "A10#run"
  // would sort before "A2#run". This holds for up to 100 methods per prefix.
  for (int i = 0; i < n; ++i) {
    out.push_back(Method(fmt::format("{}{:02d}#run", prefix, i), dir + "job.rb",
                         {{"calls_in_loop", Texts({"User.where"})}, {"loop_depth", base::Value(int64_t{1})}}, repo));
  }
}

TEST(QueryLoops, FiftyPerRepositoryThenOneRollupAndWhatAllAndClaimedSay) {
  std::vector<facts::Fact> facts = {Model("User", "a"), Model("User", "b")};
  AddQueries(facts, "a", "A", 51);
  AddQueries(facts, "b", "B", 1);
  AddQueries(facts, "a", "Spec", 1, "spec/jobs/");  // excluded before the cap
  const auto insights = Explained(facts);
  // Repository a fills its cap with A00 to A49, and A50 is cut. Repository b has a count of its
  // own, so B00 is still listed. That makes 50 + 1 insights, and the rollup is the 52nd.
  ASSERT_THAT(insights, SizeIs(52));
  EXPECT_EQ(insights[49].title, "A49#run issues User.where once per iteration");
  EXPECT_EQ(insights[50].title, "B00#run issues User.where once per iteration");
  const facts::Insight& rollup = insights[51];
  // A count of 2 would mean that the method under spec/ had reached the cap, which repository a
  // has already used up by then.
  EXPECT_EQ(rollup.title, "Additional per-iteration queries: 1 more");
  EXPECT_EQ(rollup.description,
            "1 further loops issue a query per iteration and are not listed individually. They sit at the same or "
            "shallower loop depth as those above, which is the order the budget is spent in, and are candidates on "
            "the same footing.");
  EXPECT_DOUBLE_EQ(rollup.confidence, 0.5);
  EXPECT_THAT(rollup.actions, ElementsAre("Fix the deepest loops first; they multiply the collection sizes"));
  // The rollup stands for many loops, so it names no file or symbol.
  EXPECT_FALSE(rollup.evidence.has_value());
  EXPECT_FALSE(rollup.informational);

  facts::Store store;
  store.Add(facts);
  const std::vector<Finding> all = All(store);
  // The number matches the insights by coincidence: here it is the 51 findings of a and the one of
  // b, with the cut finding included and no rollup.
  ASSERT_THAT(all, SizeIs(52));  // the file under spec/ is not among them
  EXPECT_EQ(all[50].Symbol, "A50#run");
  EXPECT_FALSE(all[50].Listed);
  EXPECT_TRUE(all[49].Listed);
  EXPECT_EQ(all[51].Repo, "b");
  // A listed finding after a cut one checks that the matching in All does not lose its place when
  // it meets an entry that is not listed.
  EXPECT_TRUE(all[51].Listed);
  EXPECT_EQ(all[0].Call, "User.where");
  EXPECT_EQ(all[0].File, "app/jobs/job.rb");
  EXPECT_EQ(all[0].Depth, 1);
  EXPECT_DOUBLE_EQ(all[0].Confidence, 0.8);
  EXPECT_FALSE(all[0].OneOff);

  const auto claimed = ClaimedSymbols(store);
  // The cut finding gives no name, which leaves 50 from a and one from b. Each method here has a
  // single call, so names and listed findings are equal in number.
  EXPECT_THAT(claimed, SizeIs(51));
  EXPECT_FALSE(claimed.contains("A50#run"));
  EXPECT_TRUE(claimed.contains("B00#run"));
}

TEST(QueryLoops, AllCarriesEachShapeOfTheFixture) {
  auto store = linktest::LoadFixture(kShop);
  ASSERT_TRUE(store.ok()) << store.error().message();
  // The first star opens the result and the second the pointer it holds, so the check above must
  // come first. The positions are those of the insights in the fixture tests, as nothing there is
  // cut.
  const std::vector<Finding> all = All(**store);
  ASSERT_THAT(all, SizeIs(6));
  const Finding& migration = all[2];
  EXPECT_EQ(migration.Symbol, "BackfillOrders#up");
  EXPECT_TRUE(migration.OneOff);
  EXPECT_DOUBLE_EQ(migration.Confidence, 0.5);
  // An empty element marks a class-level query; a read fills both element and target, and a write
  // the element alone.
  EXPECT_TRUE(migration.Element.empty());
  const Finding& write = all[3];
  EXPECT_TRUE(write.Write);
  EXPECT_EQ(write.Element, "LineItem");
  EXPECT_TRUE(write.Target.empty());
  const Finding& read = all[4];
  EXPECT_EQ(read.Repo, "shop");
  EXPECT_EQ(read.Element, "Order");
  EXPECT_EQ(read.Target, "LineItem");
  EXPECT_FALSE(read.Write);
  EXPECT_TRUE(read.Listed);
  // Finding has no field for weak typing, so it shows in the confidence alone.
  EXPECT_DOUBLE_EQ(all[5].Confidence, 0.5);  // weak
}

TEST(QueryLoops, EachRepositoryTypesItsMethodsWithItsOwnModels) {
  std::vector<facts::Fact> facts = {Model("Order", "shop"), Model("LineItem", "shop"),
                                    Association("Order", "line_items", "LineItem", "shop"), Model("Order", "admin")};
  // All three repositories get the same props, so any difference in the result comes from the
  // models and associations each one knows.
  const base::ValueMap index{{"block_bindings", Texts({"order=Order.all"})},
                             {"local_types", Texts({"o=Order"})},
                             {"calls_in_loop", Texts({"order.line_items", "o.line_items", "Order.where"})},
                             {"loop_depth", base::Value(int64_t{1})}};
  facts.push_back(Method("OrdersController#index", "app/controllers/orders_controller.rb", index, "shop"));
  // admin knows Order but not its line items; blog knows no model at all.
  facts.push_back(Method("OrdersController#index", "app/controllers/orders_controller.rb", index, "admin"));
  // The facts of blog bring no model, association or preload, so the repository has no index entry
  // and its method is dropped before either pass.
  facts.push_back(Method("OrdersController#index", "app/controllers/orders_controller.rb", index, "blog"));

  facts::Store store;
  store.Add(facts);
  std::vector<std::string> got;
  for (const Finding& f : All(store)) got.push_back(f.Repo + " " + f.Call);
  // Equal depth and symbol leave the order of discovery. Typed locals come before block bindings,
  // which puts o.line_items first, and the class-level pass follows for all repositories. The
  // equal method name in shop and admin does not merge the findings, because the repository is
  // part of their identity.
  EXPECT_THAT(got, ElementsAre("shop o.line_items", "shop order.line_items", "shop Order.where", "admin Order.where"));
}

TEST(QueryLoops, SurfaceOfAPath) {
  struct Case {
    const char* path;
    const char* kind;
    const char* note;
    bool oneOff, excluded;
  };
  // Several rows come in contrast to others. The spec and app/graphql directories count below a
  // leading folder too, while orders_controller.rb outside app/controllers is shared despite its
  // name. Under db/, seeds and migrations are one-off but schema.rb is not. Test paths have an
  // empty note, which no insight shows, since excluded files are removed before insights are
  // built.
  const std::vector<Case> cases = {
      {"app/controllers/orders_controller.rb", "request", "runs on the request path", false, false},
      {"shop/app/graphql/types/order.rb", "request", "runs on the request path", false, false},
      {"engines/billing/spec/models/invoice_spec.rb", "test", "", false, true},
      {"test/models/order_test.rb", "test", "", false, true},
      {"db/seeds.rb", "task", "runs once, as a seed", true, false},
      {"db/migrate/001_init.rb", "task", "runs once, in a migration", true, false},
      {"lib/development_data.rb", "task", "runs as a development helper", true, false},
      {"app/services/development/reset.rb", "task", "runs as a development helper", true, false},
      {"lib/tasks/cleanup.rake", "task", "runs as a one-off task", true, false},
      {"app/workers/sync_worker.rb", "job", "runs as a background job", false, false},
      {"lib/imports/csv.rb", "job", "runs as an import job", false, false},
      {"app/admin/orders.rb", "admin", "runs as an admin action", false, false},
      {"app/models/order.rb", "shared", "runs wherever it is called from", false, false},
      {"db/schema.rb", "shared", "runs wherever it is called from", false, false},
      {"vendor/gems/x.rb", "shared", "runs wherever it is called from", false, false},
      {"orders_controller.rb", "shared", "runs wherever it is called from", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const qlSurface s = surfaceOf(c.path);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.note, c.note);
    EXPECT_EQ(s.oneOff, c.oneOff);
    EXPECT_EQ(s.excluded, c.excluded);
  }
}

TEST(QueryLoops, PerformanceToolListsTheQueryLoopFindings) {
  auto store = linktest::LoadFixture(kShop);
  ASSERT_TRUE(store.ok()) << store.error().message();
  const std::string text = perf::testing::ToolText(*store, R"({"kind":"query-loop","output_mode":"compact"})");
  // The row ends with a line after the file name. Finding has no such field, so the tool has to
  // get the number from elsewhere.
  EXPECT_THAT(text, HasSubstr("| query-loop | OrdersController#index | app/controllers/orders_controller.rb:2 |"));
  EXPECT_THAT(text, HasSubstr("| query-loop | ReportJob#perform | app/jobs/report_job.rb:4 |"));
}

}  // namespace
}  // namespace tarvo::explainers::queryloops
