// Class-body macros and the call-argument readers, driven on small parsed
// sources: the walker is set up by hand with the scope a class body would
// have, so each macro is seen on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/rubyextractor/macros.h"
#include "internal/extractors/rubyextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A parsed source that outlives the nodes handed out of it.
class macrosTree {
 public:
  // The argument is moved into src_ before parsing, and the parse reads src_, so the byte offsets
  // kept in the nodes refer to the string this object owns.
  explicit macrosTree(std::string src) : src_(std::move(src)) {
    parser_ = ts_parser_new();
    ts_parser_set_language(parser_, rubyLanguage());
    // The length is passed in bytes. A tree-sitter tree does not keep the source text, so the text
    // of a node has to be read through src() of the same object.
    tree_ = ts_parser_parse_string(parser_, nullptr, src_.data(), static_cast<uint32_t>(src_.size()));
  }
  // Nodes point into tree_, so no TSNode handed out by root(), statementCalls() or firstArgs() may
  // be used after this runs.
  ~macrosTree() {
    ts_tree_delete(tree_);
    ts_parser_delete(parser_);
  }
  // A copy would delete the same parser and tree twice. Declaring these also suppresses the
  // implicit move, which is why macrosRun holds its tree through a unique_ptr.
  macrosTree(const macrosTree&) = delete;
  macrosTree& operator=(const macrosTree&) = delete;

  // The view points into src_ and stays valid only as long as this object lives.
  std::string_view src() const { return src_; }
  TSNode root() const { return ts_tree_root_node(tree_); }
  // The statement calls of the file's top level, in order.
  std::vector<TSNode> statementCalls() const {
    std::vector<TSNode> out;
    TSNode r = root();
    for (uint32_t i = 0; i < ts_node_named_child_count(r); ++i) {
      // Named children leave out punctuation tokens. A source that is a lone name, such as "x",
      // parses to an identifier and so adds no call.
      TSNode c = ts_node_named_child(r, i);
      if (kindOf(c) == "call") out.push_back(c);
    }
    return out;
  }
  // The "arguments" node of the first statement call (absent when it has
  // none).
  TSNode firstArgs() const {
    auto calls = statementCalls();
    // The 9 is the byte length of "arguments" and must change with it. Both failures, no call and
    // a call without arguments, end in a null node, so the readers under test have to accept one.
    return calls.empty() ? TSNode{} : ts_node_child_by_field_name(calls.front(), "arguments", 9);
  }

 private:
  std::string src_;
  TSParser* parser_ = nullptr;
  TSTree* tree_ = nullptr;
};

// What the owner of the statements is: a class fact at index 0 with this
// scope, or the file's top level when name is empty.
struct macrosOwner {
  // Tests fill this struct by position, so the field order matters: {"PostSerializer", false,
  // true} is a serializer that is not a model, and {"Order", true} is a model.
  std::string name;
  bool isModel = false;
  bool isSerializer = false;
  std::string kind = "class";
};

// Runs handleBodyCall on every top-level statement of src as if it stood in
// the owner's body.
struct macrosRun {
  // Declared before the walker so that it is destroyed after it: w.src is a view into this tree's
  // text.
  std::unique_ptr<macrosTree> tree;
  rubyWalker w;

  // The walker is complete before the first macro is handled, because the macros read its file,
  // directory, flags and scope while they run. The facts pile up in w for the tests to inspect.
  macrosRun(std::string src, macrosOwner owner, std::string file = "app/models/order.rb", bool rails = false) {
    tree = std::make_unique<macrosTree>(std::move(src));
    // The view has to come from the tree, as the src parameter was moved from on the line above.
    w.src = tree->src();
    w.file = file;
    const size_t slash = file.rfind('/');
    // The directory is what stands before the last slash: "lib/tool.rb" gives "lib", and
    // "point.rb", which has no slash, gives ".".
    w.dir = slash == std::string::npos ? "." : file.substr(0, slash);
    w.rails = rails;
    w.publicAPI = true;
    // With an empty name neither a fact nor a scope is added, so facts and scopes are filled
    // together or not at all. made() relies on this to know whether the first fact is the owner.
    if (!owner.name.empty()) {
      facts::Fact cls;
      cls.kind = "symbol";
      cls.name = facts::Str(owner.name);
      cls.file = facts::Str(file);
      // The owner has to be the first fact pushed, since symFactIdx below is 0 and ownerCalls()
      // reads the front of the list.
      w.facts.push_back(cls);
      rubyScope scope;
      scope.name = owner.name;
      scope.kind = owner.kind;
      scope.isModel = owner.isModel;
      scope.isSerializer = owner.isSerializer;
      scope.symFactIdx = 0;
      w.scopes.push_back(scope);
    }
    // One walker handles all statements in source order, so a later line sees what an earlier one
    // added. The repeated before_action row depends on that.
    for (TSNode call : tree->statementCalls()) w.handleBodyCall(call);
  }

  // The targets of the owner's calls relations, in order.
  std::vector<std::string> ownerCalls() const {
    std::vector<std::string> out;
    // Calling front() on an empty vector is undefined, and a run without an owner may well have
    // made no facts.
    if (w.facts.empty()) return out;
    for (const auto& r : w.facts.front().Rels()) {
      if (r.kind == "calls") out.emplace_back(r.target.view());
    }
    return out;
  }
  // The facts made by the macros (the owner left out).
  std::vector<facts::Fact> made() const {
    // Returns copies, so the result must be kept in a named variable before references to its
    // elements are taken.
    return std::vector<facts::Fact>(w.facts.begin() + (w.scopes.empty() ? 0 : 1), w.facts.end());
  }
};

// Keeps the order of the facts, so comparing with a list also checks the order in which the macros
// made them.
std::vector<std::string> macrosNames(const std::vector<facts::Fact>& fs) {
  std::vector<std::string> out;
  for (const auto& f : fs) out.emplace_back(f.name.view());
  return out;
}

// Joins kind and target with a space, as in "depends_on LineItem", so that one matcher checks
// both, and an unexpected extra relation fails the test too.
std::vector<std::string> macrosRels(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const auto& r : f.Rels()) out.push_back(std::string(r.kind.view()) + " " + std::string(r.target.view()));
  return out;
}

// The owner is neither a model nor a serializer, so has_many leaves no trace here. The empty
// made() in each case shows that these macros only add relations to the owner's fact.
TEST(RubyMacros, CallbacksOptionsAndDelegatesCallMethodsOfTheOwner) {
  struct Case {
    std::string src;
    std::vector<std::string> calls;
  };
  // For alias_method the second symbol is the target, because the alias leads to the existing
  // method. With one symbol there is nothing to call.
  const Case cases[] = {
      // Repeated lines add each target once.
      {"before_action :authenticate, :load_user, if: :signed_in?\n"
       "before_action :authenticate, :load_user, if: :signed_in?\n",
       {"authenticate", "load_user", "signed_in?"}},
      {"skip_before_action :verify_token", {"verify_token"}},
      {"after_commit :reindex, unless: :draft?, on: :create", {"reindex", "draft?"}},
      {"validate :check_total", {"check_total"}},
      // Options come before the symbol arguments of helper_method and field.
      {"helper_method :current_user, if: :admin?", {"admin?", "current_user"}},
      {"validates :email, presence: true, if: :active?", {"active?"}},
      {"rescue_from NotFound, with: :not_found", {"not_found"}},
      {"alias_method :full_name, :name", {"name"}},
      {"alias_method :a", {}},
      {"delegate :street, :city, to: :address", {"street", "city"}},
      // Only plain symbol values of key: options count.
      {"before_action :x, :if => :y", {"x"}},
      {"before_action :x, if: -> { y }, unless: 'z'", {"x"}},
      {"before_action :x, if: [:a, :b]", {"x"}},
      // A receiver makes it an ordinary call.
      {"self.before_action :x", {}},
      {"has_many :posts", {}},
  };
  for (const auto& c : cases) {
    macrosRun run(c.src, {"OrdersController"}, "app/controllers/orders_controller.rb");
    EXPECT_EQ(run.ownerCalls(), c.calls) << c.src;
    EXPECT_THAT(run.made(), IsEmpty()) << c.src;
  }
}

TEST(RubyMacros, CallMacrosNeedAnOwner) {
  // Three macros that would each add a call inside a class. Without a scope there is no fact to
  // attach the relation to, so they must not create one either.
  macrosRun run("before_action :a\ndelegate :b, to: :c\nhelper_method :d\n", {});
  EXPECT_THAT(run.w.facts, IsEmpty());
}

TEST(RubyMacros, SerializerAttributesCallTheirIncludePredicates) {
  // Each attribute gives two targets in a row, its own name and its include_ predicate: "id", then
  // "include_id?". The has_many line follows the same pattern for posts.
  macrosRun run("attributes :id, :title\nhas_many :posts\n", {"PostSerializer", false, true});
  EXPECT_EQ(run.ownerCalls(),
            (std::vector<std::string>{"id", "include_id?", "title", "include_title?", "posts", "include_posts?"}));
  // No association fact inside a serializer, even for has_many.
  EXPECT_THAT(run.made(), IsEmpty());
}

TEST(RubyMacros, AssociationsOfModelsDependOnTheirClasses) {
  macrosRun run(
      "has_many :line_items\nbelongs_to :status\nhas_one :billing_address, class_name: 'Address'\n"
      "has_and_belongs_to_many :categories\nhas_many 'tags'\n",
      {"Order", true});
  // Five calls give four facts: has_many 'tags' names its association with a string, and a symbol
  // is needed.
  const auto made = run.made();
  ASSERT_EQ(macrosNames(made),
            (std::vector<std::string>{"app/models/order.rb:has_many :line_items", "app/models/order.rb:belongs_to :status",
                                      "app/models/order.rb:has_one :billing_address",
                                      "app/models/order.rb:has_and_belongs_to_many :categories"}));
  // The target is the singular class name, while the fact's name keeps the association as written.
  // line_items becomes LineItem, categories becomes Category, and status, already singular, must
  // not lose its final s.
  EXPECT_THAT(macrosRels(made[0]), ElementsAre("depends_on LineItem"));
  EXPECT_THAT(macrosRels(made[1]), ElementsAre("depends_on Status"));
  // The class_name option wins over a name built from billing_address.
  EXPECT_THAT(macrosRels(made[2]), ElementsAre("depends_on Address"));
  EXPECT_THAT(macrosRels(made[3]), ElementsAre("depends_on Category"));
  EXPECT_EQ(made[0].kind, "dependency");
  EXPECT_EQ(made[0].PropString("association_kind"), "has_many");
  EXPECT_EQ(made[0].PropString("association"), "line_items");
  EXPECT_EQ(made[0].PropString("language"), "ruby");
  EXPECT_EQ(made[0].file, "app/models/order.rb");
  // The position is the whole call's.
  EXPECT_EQ(made[0].line, 1);
  EXPECT_EQ(made[0].column, 1);
  EXPECT_EQ(made[0].end_line, 1);
  // Columns count from 1 and the end lies just past the last character: "has_many :line_items" is
  // 20 characters long, so it ends at column 21.
  EXPECT_EQ(made[0].end_column, 21);
  EXPECT_EQ(made[1].line, 2);

  // The same calls in a class that is not a model, to show that isModel is what turns them into
  // facts.
  macrosRun plain("has_many :line_items\nbelongs_to :status\n", {"Order"});
  EXPECT_THAT(plain.made(), IsEmpty());
}

TEST(RubyMacros, ModelScopesBecomeSymbols) {
  macrosRun run("scope :active, -> { where(active: true) }\nscope 'named', -> { all }\n", {"Admin::User", true});
  const auto made = run.made();
  // The scope named by a string gives no fact, just as with associations.
  ASSERT_THAT(macrosNames(made), ElementsAre("scope:active"));
  const auto& f = made[0];
  EXPECT_EQ(f.kind, "symbol");
  EXPECT_EQ(f.PropString("symbol_kind"), "function");
  EXPECT_TRUE(f.PropBool("scope"));
  EXPECT_EQ(f.PropString("model"), "Admin::User");
  // A scope body without preloading calls leaves the property out altogether instead of storing an
  // empty list.
  EXPECT_EQ(f.Prop("preloads"), nullptr);
  EXPECT_THAT(f.Rels(), IsEmpty());

  macrosRun notModel("scope :active, -> { where(active: true) }\n", {"User"});
  EXPECT_THAT(notModel.made(), IsEmpty());
}

TEST(RubyMacros, MixinsGiveOneFactPerConstant) {
  macrosRun run(
      "include Comparable, Enumerable\ninclude ActiveSupport::Concern\nextend ActiveSupport::Concern, Admin::Audit\n"
      "prepend Tracing\ninclude some_module\n",
      {"Billing::Invoice"}, "app/models/billing/invoice.rb");
  // Five lines give four facts: two constants from the first include, Admin::Audit from the
  // extend, and Tracing. ActiveSupport::Concern is skipped in both places without dropping its
  // neighbour, and some_module is not a constant.
  const auto made = run.made();
  // The scope name is the walker's qualified name of the open scopes.
  ASSERT_THAT(macrosNames(made), ElementsAre("Billing::Invoice -> Comparable", "Billing::Invoice -> Enumerable",
                                             "Billing::Invoice -> Admin::Audit", "Billing::Invoice -> Tracing"));
  EXPECT_THAT(macrosRels(made[1]), ElementsAre("implements Enumerable"));
  EXPECT_EQ(made[1].PropString("mixin_kind"), "include");
  EXPECT_EQ(made[2].PropString("mixin_kind"), "extend");
  EXPECT_EQ(made[3].PropString("mixin_kind"), "prepend");
  EXPECT_EQ(made[3].PropString("language"), "ruby");

  // With no open scope the directory takes the place of the class name.
  macrosRun top("include Helpers\n", {}, "lib/tool.rb");
  EXPECT_THAT(macrosNames(top.made()), ElementsAre("lib -> Helpers"));
}

TEST(RubyMacros, MixinsSetTheOwnersRailsComponentOnce) {
  // Both modules are included in one run, so the result also shows that the second include does
  // not replace the component set by the first.
  macrosRun run("include Sidekiq::Job\ninclude ActionView::Helpers\n", {"Reports"}, "lib/reports.rb", true);
  EXPECT_EQ(run.w.facts.front().PropString("rails_component"), "job");

  // The same include with the rails flag off must leave the owner without the property.
  macrosRun off("include Sidekiq::Job\n", {"Reports"}, "lib/reports.rb", false);
  EXPECT_EQ(off.w.facts.front().Prop("rails_component"), nullptr);
}

TEST(RubyMacros, RequiresAreNamedByTheDirectory) {
  macrosRun run(
      "require 'json'\nrequire_relative '../x'\nrequire File.join(__dir__, 'lib/x')\nrequire name\n",
      {"Tool"}, "lib/tool.rb");
  const auto made = run.made();
  // The directory is used even though the class Tool is open. The string inside File.join is found
  // while __dir__ is dropped, '../x' stays as written and is not resolved, and require name has no
  // string and gives nothing.
  ASSERT_THAT(macrosNames(made), ElementsAre("lib -> json", "lib -> ../x", "lib -> lib/x"));
  EXPECT_THAT(macrosRels(made[0]), ElementsAre("imports json"));
  // A plain require carries no require_relative property at all, so readers must test for presence
  // and not expect a false value.
  EXPECT_EQ(made[0].Prop("require_relative"), nullptr);
  EXPECT_TRUE(made[1].PropBool("require_relative"));
  EXPECT_THAT(macrosRels(made[1]), ElementsAre("imports ../x"));
}

TEST(RubyMacros, OpenAPISpecPathDependsOnTheFile) {
  macrosRun run("openapi_spec_path 'docs/openapi.yml'\nopenapi_spec_path path\n", {"ApiDocs"}, "app/docs.rb");
  const auto made = run.made();
  // The second call passes a name instead of a string, so there is no path to record and no fact.
  ASSERT_THAT(macrosNames(made), ElementsAre("ApiDocs -> docs/openapi.yml"));
  EXPECT_EQ(made[0].PropString("type"), "openapi_spec");
  EXPECT_EQ(made[0].PropString("spec_file"), "docs/openapi.yml");
  EXPECT_THAT(macrosRels(made[0]), ElementsAre("depends_on docs/openapi.yml"));
}

TEST(RubyMacros, AttributesBecomeVariables) {
  macrosRun top("attr_accessor :name\n", {}, "lib/tool.rb");
  ASSERT_THAT(macrosNames(top.made()), ElementsAre("lib#name"));
  // The facts are kept in a variable because made() returns a temporary, and a reference to an
  // element of it would dangle.
  const std::vector<facts::Fact> attrs = top.made();
  const auto& f = attrs[0];
  EXPECT_EQ(f.PropString("symbol_kind"), "variable");
  EXPECT_EQ(f.PropString("attr_kind"), "accessor");
  EXPECT_EQ(f.PropString("language"), "ruby");
  EXPECT_TRUE(f.PropBool("exported"));
  EXPECT_THAT(macrosRels(f), ElementsAre("declares lib"));

  macrosRun cls("attr_reader :a, :b\nattr_writer 'c', :d\n", {"Point"}, "point.rb");
  const auto made = cls.made();
  // The string 'c' is passed over, but the symbol after it still counts, so one unsuitable
  // argument does not end the reading of the call.
  ASSERT_THAT(macrosNames(made), ElementsAre("Point#a", "Point#b", "Point#d"));
  EXPECT_EQ(made[0].PropString("attr_kind"), "reader");
  EXPECT_EQ(made[2].PropString("attr_kind"), "writer");
  // The relation goes to the directory, here "." for a file without a slash, and not to the class
  // Point.
  EXPECT_THAT(macrosRels(made[2]), ElementsAre("declares ."));
}

TEST(RubyMacros, OwnerCallsSkipEmptyAndRepeatedTargets) {
  // An empty source gives the owner its fact and scope without running a macro, so all relations
  // below come from the direct calls.
  macrosRun run("", {"Foo"});
  run.w.addOwnerCall("");
  run.w.addOwnerCall("a");
  run.w.addOwnerCall("a");
  EXPECT_EQ(run.ownerCalls(), std::vector<std::string>{"a"});
  // An owner index past the facts adds nothing and does not crash.
  run.w.scopes.back().symFactIdx = 7;
  run.w.addOwnerCall("b");
  EXPECT_EQ(run.ownerCalls(), std::vector<std::string>{"a"});
}

// Through the declarations walker: the macros see the real scope stack,
// its qualified names and its visibility.
TEST(RubyMacros, InsideTheDeclarationsWalk) {
  const std::string src =
      "module Billing\n"
      "  class InvoicesController < ApplicationController\n"
      "    include Comparable, Enumerable\n"
      "    before_action :load_invoice\n"
      "    attr_reader :total\n"
      "    private\n"
      "    attr_reader :secret\n"
      "  end\n"
      "end\n";
  const FactVec fs = extractFileAST(src, "app/controllers/billing/invoices_controller.rb", false, true);
  const facts::Fact* cls = nullptr;
  std::map<std::string, const facts::Fact*> byName;
  // The map holds pointers into fs, which has to outlive it. Later facts replace earlier ones of
  // the same name, so the class is picked out separately by name and kind.
  for (const auto& f : fs) {
    byName[std::string(f.name.view())] = &f;
    if (f.name == "Billing::InvoicesController" && f.kind == "symbol") cls = &f;
  }
  ASSERT_NE(cls, nullptr);
  EXPECT_TRUE(cls->HasRelation("calls", "load_invoice"));
  EXPECT_TRUE(byName.count("Billing::InvoicesController -> Comparable"));
  EXPECT_TRUE(byName.count("Billing::InvoicesController -> Enumerable"));
  // These are ASSERTs because operator[] below would insert a null pointer for a missing name, and
  // the test would then dereference it.
  ASSERT_TRUE(byName.count("Billing::InvoicesController#total"));
  ASSERT_TRUE(byName.count("Billing::InvoicesController#secret"));
  EXPECT_TRUE(byName["Billing::InvoicesController#total"]->PropBool("exported"));
  // The bare private stands between the two readers, so total is exported and secret is not.
  EXPECT_FALSE(byName["Billing::InvoicesController#secret"]->PropBool("exported"));
}

// --- argument readers ---

TEST(RubyArgReaders, FirstStringArg) {
  struct Case {
    std::string src;
    std::string want;
  };
  // The first string decides even when it is empty: "x '', 'b'" gives "" and not "b". A string
  // with an interpolation gives its plain part, here "b".
  const Case cases[] = {
      {"require 'json'", "json"},
      {"require File.join(__dir__, 'lib/x')", "lib/x"},
      {"x \"#{a}b\"", "b"},
      // A string of interpolations only ends the search.
      {"x \"#{a}\", 'b'", ""},
      {"x '', 'b'", ""},
      {"x y", ""},
      {"x", ""},
  };
  for (const auto& c : cases) {
    macrosTree t(c.src);
    EXPECT_EQ(firstStringArg(t.firstArgs(), t.src()), c.want) << c.src;
  }
  EXPECT_EQ(firstStringArg(TSNode{}, ""), "");
}

TEST(RubyArgReaders, ConstantsAndSymbols) {
  // One argument of each kind. The string, the splat, the quoted symbol :"g" and the pair d: :e
  // must all be passed over by the symbol reader, which leaves a and c.
  macrosTree t("x :a, 'b', Foo::Bar, :c, Baz, *f, :\"g\", d: :e");
  EXPECT_EQ(firstConstArg(t.firstArgs(), t.src()), "Foo::Bar");
  EXPECT_THAT(constArgs(t.firstArgs(), t.src()), ElementsAre("Foo::Bar", "Baz"));
  EXPECT_THAT(symbolArgs(t.firstArgs(), t.src()), ElementsAre("a", "c"));
  // A constant that is the value of a pair is not an argument of its own, so Foo is not found.
  macrosTree none("x 'a', b: Foo");
  EXPECT_EQ(firstConstArg(none.firstArgs(), none.src()), "");
  EXPECT_THAT(symbolArgs(TSNode{}, ""), IsEmpty());
}

TEST(RubyArgReaders, FirstPositionalPathAndSymbolTest) {
  struct Case {
    std::string src;
    std::string path;
    bool isSymbol;
  };
  // A pair counts as positional when its key is a string: 'legacy' => 'pages#show' gives the key.
  // With a symbol key, as in to: 'a#b', it is an option and gives no path.
  const Case cases[] = {
      {"get 'users/:id'", "users/:id", false},
      {"get :index", "index", true},
      {"get 'legacy' => 'pages#show'", "legacy", false},
      {"get foo, :index", "index", true},
      // A string without a plain part gives no path but still decides the
      // symbol test.
      {"get \"#{x}\", :y", "y", false},
      {"get to: 'a#b'", "", false},
      {"get foo", "", false},
  };
  for (const auto& c : cases) {
    macrosTree t(c.src);
    EXPECT_EQ(firstPositionalPath(t.firstArgs(), t.src()), c.path) << c.src;
    // This reader gets no source text, so it has to judge by node kinds alone.
    EXPECT_EQ(firstPositionalIsSymbol(t.firstArgs()), c.isSymbol) << c.src;
  }
  EXPECT_EQ(firstPositionalPath(TSNode{}, ""), "");
  EXPECT_FALSE(firstPositionalIsSymbol(TSNode{}));
}

TEST(RubyArgReaders, SymbolOptionArgsSearchesBelowButNotIntoPairs) {
  // A hash argument is searched; the value of a pair (presence:, if:) is
  // not.
  macrosTree t("validates :x, { if: :a? }, presence: { if: :n? }, unless: :b?, if: { unless: :c? }, with: :d");
  // a? comes from the hash argument and b? from the top level. n? lies inside the value of
  // presence: and c? inside the value of if:, so neither is reached.
  EXPECT_THAT(symbolOptionArgs(t.firstArgs(), t.src(), {"if", "unless"}), ElementsAre("a?", "b?"));
  EXPECT_THAT(symbolOptionArgs(t.firstArgs(), t.src(), {"with"}), ElementsAre("d"));
  EXPECT_THAT(symbolOptionArgs(TSNode{}, "", {"if"}), IsEmpty());
}

TEST(RubyArgReaders, PreloadsAreSortedAndUnique) {
  // author is named twice and must appear once. The hash gives both its key, comments, and its
  // value, likes, while order(:id) is no preload and its symbol must stay out.
  macrosTree t("scope :recent, -> { includes(:author, comments: :likes).preload(:author).eager_load(:tags).order(:id) }");
  EXPECT_THAT(preloadsIn(t.firstArgs(), t.src()), ElementsAre("author", "comments", "likes", "tags"));
  macrosTree none("scope :active, -> { where(active: true) }");
  EXPECT_THAT(preloadsIn(none.firstArgs(), none.src()), IsEmpty());

  macrosRun run("scope :recent, -> { includes(:author, comments: :likes) }\n", {"Post", true});
  const auto made = run.made();
  ASSERT_EQ(made.size(), 1u);
  const auto* preloads = made[0].PropAny("preloads").as_string_list();
  ASSERT_NE(preloads, nullptr);
  std::vector<std::string> got;
  for (const auto& p : *preloads) got.emplace_back(p.view());
  EXPECT_THAT(got, ElementsAre("author", "comments", "likes"));
}

// The readers walk with a cursor: a very long expression and deeply nested
// blocks must not exhaust the stack.
TEST(RubyArgReaders, DeepTrees) {
  // The + operator groups to the left, so every further term adds a level and the tree is about
  // 100000 levels deep, with the wanted string last in the source.
  std::string sum = "require a";
  for (int i = 0; i < 100000; ++i) sum += " + a";
  sum += " + 'deep'";
  macrosTree longExpr(sum);
  EXPECT_EQ(firstStringArg(longExpr.firstArgs(), longExpr.src()), "deep");

  // Opens 5000 nested blocks around the calls. Both loops must use the same count, or the braces
  // no longer match and the source does not parse as meant.
  std::string nested = "scope :s, -> { ";
  for (int i = 0; i < 5000; ++i) nested += "x { ";
  nested += "includes(:inner).where(if: :ok?)";
  for (int i = 0; i < 5000; ++i) nested += " }";
  nested += " }";
  macrosTree deep(nested);
  EXPECT_THAT(preloadsIn(deep.firstArgs(), deep.src()), ElementsAre("inner"));
  EXPECT_THAT(symbolOptionArgs(deep.firstArgs(), deep.src(), {"if"}), ElementsAre("ok?"));
}

}  // namespace
}  // namespace tarvo::rubyextractor
