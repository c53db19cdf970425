// Body metrics of Ruby methods: the props a method's symbol fact gets from
// its decisions, loops, calls in loops, fields and locals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;

// The result points into facts, so the vector must outlive it and stay unchanged while it is used.
// Classes are looked up the same way as methods, under their bare name, such as C next to C#m.
// Null means no symbol fact has that name, and callers check for it before they dereference.
const facts::Fact* metricsFindMethod(const FactVec& facts, std::string_view name) {
  for (const facts::Fact& f : facts) {
    if (f.kind == "symbol" && f.name == name) return &f;
  }
  return nullptr;
}

// The metric props of C#m for the body, as JSON with sorted keys; the
// declaration's own props are left out.
std::string metricsOf(std::string_view params, std::string_view body) {
  // The body goes on lines of its own between def and end, so a case may hold several statements
  // and needs no closing newline. Empty params still give valid Ruby, def m().
  std::string src = "class C\n  def m(" + std::string(params) + ")\n" + std::string(body) + "\n  end\nend\n";
  FactVec facts = extractFileAST(src, "app/c.rb", false, true);
  const facts::Fact* f = metricsFindMethod(facts, "C#m");
  // Returning a text instead of props makes the caller's comparison fail with the whole source in
  // its message.
  if (f == nullptr) return "no method in " + src;
  // The fact found is const, so the props are removed from a copy.
  facts::Fact copy = *f;
  // What remains is compared as one exact string. A new prop that method facts get from their
  // declaration must be added here, or the expected JSON of the whole table stops matching.
  for (const char* key : {"symbol_kind", "exported", "language", "framework"}) copy.DelProp(key);
  std::string out;
  base::JsonWriter w(out);
  w.value(copy.CloneProps());
  return out;
}

struct metricsCase {
  const char* name;
  const char* params;
  const char* body;
  // The complete expected JSON, not a subset: a prop missing here must be absent from the fact
  // too. That is how a case shows that a body has no loop_depth or no params.
  const char* props;
};

TEST(RubyMetrics, PropsOfTypicalBodies) {
  // The entries of calls_in_scaling_loop_depth pair by position with those of
  // calls_in_scaling_loop. In the users and accounts case, accounts.each and accounts run in the
  // outer loop and sync! in both, hence [1,1,2]. The each_slice case keeps both lists, but empty,
  // because its call counts as in a loop and not as scaling.
  const metricsCase cases[] = {
      {"empty body", "", "", R"({"cyclomatic":1})"},
      {"iterator over an untyped collection", "", "items.each { |i| i.recalc! }",
       R"({"block_bindings":["i=items"],"calls_in_loop":["recalc!"],"calls_in_scaling_loop":["recalc!"],)"
       R"("calls_in_scaling_loop_depth":[1],"cyclomatic":2,"loop_count":1,"loop_depth":1,"scaling_loop_depth":1})"},
      {"constant-bound iterator is counted but not nested", "", "STATUSES.each { |s| notify(s) }",
       R"({"block_bindings":["s=STATUSES"],"cyclomatic":2,"loop_count":1})"},
      {"collection calls on a constant stay constant-bound", "", "KINDS.map(&:to_s).uniq.each { |k| k.go! }",
       R"({"block_bindings":["k=KINDS.map.uniq"],"cyclomatic":2,"loop_count":1})"},
      {"literal receivers are constant-bound", "", "3.times { work }\n[1, 2].each { work }\n%w[a b].each { work }",
       R"({"cyclomatic":4,"loop_count":3})"},
      {"batch iterator: in loop but not scaling", "", "rows.each_slice(500) { |slice| Row.insert_all(slice) }",
       R"({"block_bindings":["slice=rows"],"calls_in_loop":["Row.insert_all"],"calls_in_scaling_loop":[],)"
       R"("calls_in_scaling_loop_depth":[],"cyclomatic":2,"loop_count":1,"loop_depth":1,"scaling_loop_depth":1})"},
      {"inner loop rooted at the outer loop's variable", "", "orders.each { |o| o.lines.each { |l| l.touch! } }",
       R"({"block_bindings":["l=o.lines","o=orders"],"calls_in_loop":["each","o.lines","touch!"],)"
       R"("calls_in_scaling_loop":["each","o.lines","touch!"],"calls_in_scaling_loop_depth":[1,1,1],)"
       R"("cyclomatic":3,"loop_count":2,"loop_depth":2,"scaling_loop_depth":1})"},
      {"two independent collections nest as scaling", "", "users.each { |u| accounts.each { |a| sync!(u, a) } }",
       R"({"block_bindings":["a=accounts","u=users"],"calls_in_loop":["accounts.each","accounts","sync!"],)"
       R"("calls_in_scaling_loop":["accounts.each","accounts","sync!"],"calls_in_scaling_loop_depth":[1,1,2],)"
       R"("cyclomatic":3,"loop_count":2,"loop_depth":2,"scaling_loop_depth":2})"},
      {"statement loop: the condition is inside, neutral methods are no calls", "", "while @queue.any?\n  work\nend",
       R"({"calls_in_loop":["work"],"calls_in_scaling_loop":["work"],"calls_in_scaling_loop_depth":[1],)"
       R"("cyclomatic":2,"fields_read":["@queue"],"loop_count":1,"loop_depth":1,"scaling_loop_depth":1})"},
      {"for loop: its pattern and collection are walked inside", "xs", "for x in xs\n  x.save!\nend",
       R"({"calls_in_loop":["x","save!"],"calls_in_scaling_loop":["x","save!"],)"
       R"("calls_in_scaling_loop_depth":[1,1],"cyclomatic":2,"loop_count":1,"loop_depth":1,"scaling_loop_depth":1})"},
      {"loop without receiver is scaling, with no binding", "", "loop do\n  work\nend",
       R"({"calls_in_loop":["work"],"calls_in_scaling_loop":["work"],"calls_in_scaling_loop_depth":[1],)"
       R"("cyclomatic":2,"loop_count":1,"loop_depth":1,"scaling_loop_depth":1})"},
      {"a non-iterator block is plain code", "", "transaction do\n  save!\nend\ntap { go }", R"({"cyclomatic":1})"},
      {"decisions: if, elsif, ternary; boolean operators add nothing", "a, b, c, x",
       "if a && b\n  1\nelsif c\n  2\nend\nx ? 1 : 2", R"({"cyclomatic":4})"},
      {"decisions: when, unless modifier, rescue; case and else add nothing", "k, ok",
       "case k\nwhen 1 then a\nwhen 2 then b\nelse c\nend\nraise unless ok\nbegin\n  go\nrescue\n  nil\nend",
       R"({"cyclomatic":5})"},
      {"recursion by bare call", "n", "m(n - 1)", R"({"cyclomatic":1,"recursive_self":true})"},
      {"recursion through self", "", "self.m(1)", R"({"cyclomatic":1,"recursive_self":true})"},
      {"recursion through send", "", "send(:m)", R"({"cyclomatic":1,"recursive_self":true})"},
      {"another receiver's method is no recursion", "other", "other.m(1)", R"({"cyclomatic":1})"},
      {"operator assignment reads and writes", "", "@count += 1",
       R"({"cyclomatic":1,"fields_read":["@count"],"fields_written":["@count"]})"},
      {"plain assignment writes the left side, reads the right", "", "@a = @b\n@a = 2",
       R"({"cyclomatic":1,"fields_read":["@b"],"fields_written":["@a"]})"},
      {"class variables are no fields", "", "@@total += 1", R"({"cyclomatic":1})"},
      {"local loaded from a constant", "id", "user = User.find(id)", R"({"cyclomatic":1,"local_types":["user=User"]})"},
      {"instance variable built with new", "x", "@report = Report.new(x)",
       R"({"cyclomatic":1,"fields_written":["@report"],"local_types":["@report=Report"],)"
       R"("unpersisted_locals":["@report"]})"},
      {"a scoped constant is no local type", "", "svc = Billing::Service.new", R"({"cyclomatic":1})"},
      {"block binding through a local chain, with params", "id",
       "orders = current_user.orders\norders.each do |o|\n  o.ship\nend",
       R"({"block_bindings":["o=current_user.orders"],"calls_in_loop":["o.ship"],"calls_in_scaling_loop":["o.ship"],)"
       R"("calls_in_scaling_loop_depth":[1],"cyclomatic":2,"loop_count":1,"loop_depth":1,"params":["id"],)"
       R"("scaling_loop_depth":1})"},
      {"params only with block bindings", "id", "orders = current_user.orders", R"({"cyclomatic":1})"},
      {"preloads sorted", "", "Post.includes(:comments, author: :profile)",
       R"({"cyclomatic":1,"preloads":["author","comments","profile"]})"},
      {"batch loader", "id", "BatchLoader.for(id).batch { |ids| load_all(ids) }",
       R"({"batch_loader":true,"cyclomatic":1})"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the case name tells which one
  // failed.
  for (const metricsCase& c : cases) EXPECT_EQ(metricsOf(c.params, c.body), c.props) << c.name;
}

// Only method bodies are measured: class-body loops and top-level code
// count nothing, and leave no loop state behind for the next method.
TEST(RubyMetrics, OnlyMethodBodiesAreMeasured) {
  // Both class-body loops stand before m, so a loop depth that was not reset would show up in the
  // props of m. One loops over a constant and one over a plain call, since the two kinds are
  // counted differently inside a method.
  FactVec facts = extractFileAST(
      "class C\n  LIST.each { |x| x.touch }\n  items.each do |i|\n    i.go!\n  end\n  def m\n    work\n  end\nend\n"
      "rows.each { |r| r.sync! }\n",
      "app/c.rb", false, true);
  const facts::Fact* m = metricsFindMethod(facts, "C#m");
  ASSERT_NE(m, nullptr);
  // The body of m makes one call, work, which would be listed here if a loop were still counted as
  // open.
  EXPECT_EQ(m->Prop("calls_in_loop"), nullptr);
  EXPECT_EQ(m->Prop("loop_depth"), nullptr);
  const facts::Fact* c = metricsFindMethod(facts, "C");
  ASSERT_NE(c, nullptr);
  // The prop is absent altogether, not 1: even an empty method body gets a cyclomatic of 1, but a
  // class gets none.
  EXPECT_EQ(c->Prop("cyclomatic"), nullptr);
  EXPECT_EQ(c->Prop("loop_count"), nullptr);
}

// The props have the types the analyses read: integers, lists of text and
// a list of integer values for the depths.
TEST(RubyMetrics, PropTypes) {
  FactVec facts = extractFileAST("class C\n  def m\n    items.each { |i| i.go! }\n  end\nend\n", "app/c.rb", false, true);
  const facts::Fact* m = metricsFindMethod(facts, "C#m");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->Prop("cyclomatic"), nullptr);
  EXPECT_NE(m->Prop("cyclomatic")->as_int(), nullptr);
  EXPECT_NE(m->Prop("loop_depth")->as_int(), nullptr);
  EXPECT_NE(m->Prop("calls_in_loop")->as_string_list(), nullptr);
  EXPECT_NE(m->Prop("block_bindings")->as_string_list(), nullptr);
  // The depths are a general value list, read with as_list, unlike the call names, which are read
  // with as_string_list.
  const base::ValueList* depths = m->Prop("calls_in_scaling_loop_depth")->as_list();
  ASSERT_NE(depths, nullptr);
  // The single call in the loop, i.go!, gives a single depth.
  ASSERT_EQ(depths->size(), 1u);
  EXPECT_NE((*depths)[0].as_int(), nullptr);
}

// Nesting this deep checks that the walk copes with thousands of open blocks at once, and that the
// depths are still exact at the far end. All the loops run over xs, not over the block variable a,
// so each one adds to the scaling depth as well.
TEST(RubyMetrics, FiveThousandNestedLoops) {
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "xs.each do |a|\n";
  body += "go!\n";
  // There must be as many closers as openers, or the end lines of the method and the class would
  // close blocks instead.
  for (int i = 0; i < 5000; ++i) body += "end\n";
  // Because xs is a parameter, naming it is no call. The expected list therefore has xs.each but
  // no xs of its own, unlike accounts in the table above.
  std::string src = "class C\n  def m(xs)\n" + body + "  end\nend\n";
  FactVec facts = extractFileAST(src, "app/c.rb", false, true);
  const facts::Fact* m = metricsFindMethod(facts, "C#m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(*m->Prop("loop_depth")->as_int(), 5000);
  EXPECT_EQ(*m->Prop("scaling_loop_depth")->as_int(), 5000);
  EXPECT_EQ(*m->Prop("loop_count")->as_int(), 5000);
  // The base of 1 plus one for each of the 5000 loops.
  EXPECT_EQ(*m->Prop("cyclomatic")->as_int(), 5001);
  std::vector<std::string> calls;
  for (const base::Str& s : *m->Prop("calls_in_scaling_loop")->as_string_list()) calls.push_back(s.str());
  // A repeated call is listed once, in order of first appearance, though xs.each occurs 4999 times
  // inside a loop.
  EXPECT_THAT(calls, ElementsAre("xs.each", "go!"));
  const base::ValueList& depths = *m->Prop("calls_in_scaling_loop_depth")->as_list();
  ASSERT_EQ(depths.size(), 2u);
  // The outermost xs.each is in no loop and the others sit at depths 1 to 4999. The entry they
  // share keeps the deepest.
  EXPECT_EQ(*depths[0].as_int(), 4999);
  EXPECT_EQ(*depths[1].as_int(), 5000);
}

// A parsed snippet whose first statement the readers look at.
struct metricsParsed {
  // Nodes carry byte offsets, not text, so the readers need this same string next to the node.
  std::string src;
  std::unique_ptr<TSParser, decltype(&ts_parser_delete)> parser{ts_parser_new(), &ts_parser_delete};
  // Starts out null because parsing has to wait until the constructor has set the language.
  std::unique_ptr<TSTree, decltype(&ts_tree_delete)> tree{nullptr, &ts_tree_delete};
  // Refers into tree, so it is valid only while this object lives.
  TSNode first{};

  explicit metricsParsed(std::string_view text) : src(text) {
    // Must come before the parse: a parser without a language returns no tree.
    ts_parser_set_language(parser.get(), rubyLanguage());
    // The null argument means there is no earlier tree to reuse, so the whole text is parsed.
    tree.reset(ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<uint32_t>(src.size())));
    // The root is the whole program; its first named child is the first statement.
    first = ts_node_named_child(ts_tree_root_node(tree.get()), 0);
  }
};

// A chain lists the names from the root receiver to the last method. When the root is a call
// around one argument, as in policy_scope(Order) or Array(items), the argument takes its place. A
// scoped constant stays one entry, and parentheses around a single expression are dropped.
TEST(RubyMetrics, ReceiverChains) {
  struct Case {
    const char* expr;
    // Empty when the root cannot be named, as with an index, a number or several statements in
    // parentheses; no partial chain such as bar alone is returned.
    std::vector<std::string> chain;
  };
  const Case cases[] = {
      {"current_user.orders.open", {"current_user", "orders", "open"}},
      {"policy_scope(Order).where(x)", {"Order", "where"}},
      {"Array(items).first", {"items", "first"}},
      {"recent", {"recent"}},
      {"(@a.b)", {"@a", "b"}},
      {"self.class.all", {"self", "class", "all"}},
      {"Billing::Invoice.open", {"Billing::Invoice", "open"}},
      {"foo[1].bar", {}},
      {"1.to_s", {}},
      {"(a; b).c", {}},
  };
  for (const Case& c : cases) {
    metricsParsed p(c.expr);
    EXPECT_EQ(receiverChain(p.first, p.src), c.chain) << c.expr;
  }
  // A chain as long as the file allows is read without recursion.
  std::string longChain = "a";
  for (int i = 0; i < 100000; ++i) longChain += ".b";
  metricsParsed p(longChain);
  // The root a plus 100000 links.
  EXPECT_EQ(receiverChain(p.first, p.src).size(), 100001u);
}

TEST(RubyMetrics, BlockParamsAndSymbolNames) {
  metricsParsed p("rows.each { |(a, b), c| x }");
  // The last argument is the length of the field name, which tree-sitter takes separately.
  TSNode block = ts_node_child_by_field_name(p.first, "block", 5);
  // The single-name reader passes over the destructured pair and takes the first plain parameter,
  // while the list reader below flattens the pair in source order.
  EXPECT_EQ(blockParamName(block, p.src), "c");
  EXPECT_THAT(blockParamNames(block, p.src), ElementsAre("a", "b", "c"));
  metricsParsed splat("rows.each { |*all| x }");
  // A splat gives no single name, so the result is empty.
  EXPECT_EQ(blockParamName(ts_node_child_by_field_name(splat.first, "block", 5), splat.src), "");

  metricsParsed inc("includes(:comments, author: :profile)");
  // Both the key and the value of a keyword pair count, without their colons and in source order.
  // The preloads prop holds the same names sorted.
  EXPECT_THAT(symbolNamesIn(ts_node_child_by_field_name(inc.first, "arguments", 9), inc.src),
              ElementsAre("comments", "author", "profile"));
}

}  // namespace
}  // namespace tarvo::rubyextractor
