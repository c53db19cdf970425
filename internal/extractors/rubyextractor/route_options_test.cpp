// The route DSL option readers on the arguments of one parsed call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <string>
#include <string_view>

#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One parsed call; args() is its "arguments" node.
class routeOptsCall {
 public:
  // The text is moved into src_ before parsing, so the node offsets and src() refer to the same
  // bytes for the life of the object.
  explicit routeOptsCall(std::string src) : src_(std::move(src)) {
    parser_ = ts_parser_new();
    ts_parser_set_language(parser_, rubyLanguage());
    tree_ = ts_parser_parse_string(parser_, nullptr, src_.data(), static_cast<uint32_t>(src_.size()));
  }
  ~routeOptsCall() {
    ts_tree_delete(tree_);
    ts_parser_delete(parser_);
  }
  // A copy would hold the same parser and tree pointers, and both destructors would delete them.
  routeOptsCall(const routeOptsCall&) = delete;
  routeOptsCall& operator=(const routeOptsCall&) = delete;

  std::string_view src() const { return src_; }
  // Takes the first statement of the source as the call. The 9 is the length of "arguments". A
  // bare word such as "resources" has no such field, which gives a null node and lets the tests
  // cover calls without arguments.
  TSNode args() const {
    TSNode call = ts_node_named_child(ts_tree_root_node(tree_), 0);
    return ts_node_child_by_field_name(call, "arguments", 9);
  }

 private:
  std::string src_;
  TSParser* parser_ = nullptr;
  TSTree* tree_ = nullptr;
};

TEST(RubyRouteOptions, SymbolSetsOfOptions) {
  struct Case {
    std::string src;
    // Tells whether the key was found, which is separate from want: "only: actions" is present
    // with nothing readable in it.
    bool present;
    StringSet want;
  };
  const Case cases[] = {
      {"resources :posts, only: :index", true, {"index"}},
      {"resources :posts, only: [:index, :show]", true, {"index", "show"}},
      {"resources :posts, only: %i[index show]", true, {"index", "show"}},
      {"resources :posts, only: %w[index show]", true, {"index", "show"}},
      // Strings name actions as symbols do.
      {"resources :posts, only: ['index', 'show']", true, {"index", "show"}},
      {"resources :posts, only: 'index'", true, {"index"}},
      {"resources :posts, :only => [:index]", true, {"index"}},
      // Interpolated strings and other values give nothing but still count.
      {"resources :posts, only: [\"#{a}\", :show]", true, {"show"}},
      {"resources :posts, only: actions", true, {}},
      {"resources :posts, only: []", true, {}},
      // A string key is not an option; neither are nested hashes.
      {"resources :posts, 'only' => :index", false, {}},
      {"resources :posts, opts: { only: :index }", false, {}},
      {"resources :posts", false, {}},
      {"resources", false, {}},
  };
  for (const auto& c : cases) {
    routeOptsCall call(c.src);
    // The result is a set, so the order in which the names are written does not matter to the
    // comparison.
    auto [set, present] = pairSymbolsPresent(call.args(), call.src(), "only");
    EXPECT_EQ(present, c.present) << c.src;
    EXPECT_EQ(set, c.want) << c.src;
  }
}

// Covers the string form, the symbol form in both key spellings, and the two ways to get an empty
// name: an unreadable value, which is present, and no option at all, which is not.
TEST(RubyRouteOptions, ControllerOption) {
  struct Case {
    std::string src;
    std::string name;
    bool absolute;
    bool present;
  };
  const Case cases[] = {
      {"resources :users, controller: 'admin/users'", "admin/users", false, true},
      {"resources :users, controller: '/users'", "users", true, true},
      {"resources :users, controller: :users", "users", false, true},
      {"resources :users, :controller => :users", "users", false, true},
      {"resources :users, controller: some_method", "", false, true},
      {"resources :users", "", false, false},
  };
  for (const auto& c : cases) {
    routeOptsCall call(c.src);
    const auto got = controllerOption(call.args(), call.src());
    EXPECT_EQ(got.name, c.name) << c.src;
    EXPECT_EQ(got.absolute, c.absolute) << c.src;
    EXPECT_EQ(got.present, c.present) << c.src;
  }
}

TEST(RubyRouteOptions, StringSymbolAndBoolValues) {
  // One call serves all the assertions below: its options hold a method call, a symbol and an
  // array, so each reader meets values of the wrong kind too.
  routeOptsCall redirect("get 'old', to: redirect('/new'), as: :old, via: [:get]");
  // The string is found inside the redirect call, so a value from pairStringPresent need not be a
  // string literal itself.
  EXPECT_EQ(pairStringPresent(redirect.args(), redirect.src(), "to"), std::make_pair(std::string("/new"), true));
  // The key exists but holds a symbol, so the text is empty and the flag is true; for "path"
  // below, the flag is false.
  EXPECT_EQ(pairStringPresent(redirect.args(), redirect.src(), "as"), std::make_pair(std::string(), true));
  EXPECT_EQ(pairStringPresent(redirect.args(), redirect.src(), "path"), std::make_pair(std::string(), false));
  EXPECT_EQ(pairSymbol(redirect.args(), redirect.src(), "as"), "old");
  EXPECT_EQ(pairSymbol(redirect.args(), redirect.src(), "to"), "");
  // The array contains a symbol but is not one, and pairSymbol does not look inside it.
  EXPECT_EQ(pairSymbol(redirect.args(), redirect.src(), "via"), "");

  struct Case {
    std::string src;
    bool want;
  };
  const Case bools[] = {
      {"resources :a, shallow: true", true},
      {"resources :a, :shallow => true", true},
      {"resources :a, shallow: 'true'", false},
      {"resources :a, shallow: flag_variable", false},
      {"resources :a, shallow: false", false},
      {"resources :a", false},
  };
  for (const auto& c : bools) {
    routeOptsCall call(c.src);
    EXPECT_EQ(pairBool(call.args(), call.src(), "shallow"), c.want) << c.src;
  }
  // A null argument node must give a null value, because a call without arguments passes one.
  EXPECT_TRUE(ts_node_is_null(findPairValue(TSNode{}, "", "to")));
}

TEST(RubyRouteOptions, PositionalReaders) {
  routeOptsCall syms("resources :photos, 'x', :videos, only: :index");
  // The string between the symbols is passed over without ending the search, and :index is left
  // out because it belongs to a pair.
  EXPECT_THAT(positionalSymbols(syms.args(), syms.src()), ElementsAre("photos", "videos"));

  struct Case {
    std::string src;
    std::string text;
    bool interpolated;
  };
  // The text is what comes from the first string part only: "users/#{id}/edit" loses "/edit", and
  // "#{prefix}" has no text but still sets the flag. A string inside a pair is not positional, so
  // "to: 'a#b'" gives nothing.
  const Case strings[] = {
      {"get 'plain', to: 'a#b'", "plain", false},
      {"get \"users/#{id}/edit\"", "users/", true},
      {"get \"#{prefix}\"", "", true},
      {"get :index, 'later'", "later", false},
      {"get to: 'a#b'", "", false},
      {"get", "", false},
  };
  for (const auto& c : strings) {
    routeOptsCall call(c.src);
    EXPECT_EQ(firstPositionalStringParts(call.args(), call.src()), std::make_pair(c.text, c.interpolated)) << c.src;
  }
}

TEST(RubyRouteOptions, EndpointsAndHashRockets) {
  struct Case {
    std::string src;
    std::string handler;
    bool rocket;
    bool endpoint;
  };
  // The three results can differ. redirect('/x') gives no handler though the pair exists, and
  // "to:" gives an endpoint without any string-keyed pair.
  const Case cases[] = {
      {"get '/status' => 'health#show'", "health#show", true, true},
      {"get '/s' => redirect('/x')", "", true, true},
      // Only the first string-keyed pair is read.
      {"get '/s' => target, '/t' => 'a#b'", "", true, true},
      {"get 'x', to: 'a#b'", "", false, true},
      {"get 'x', action: :y", "", false, true},
      {"get 'x', :to => 'a#b'", "", false, true},
      {"get 'x', as: :y", "", false, false},
      {"get 'x'", "", false, false},
  };
  for (const auto& c : cases) {
    routeOptsCall call(c.src);
    EXPECT_EQ(hashRocketHandler(call.args(), call.src()), c.handler) << c.src;
    // Checks the node itself, because an empty handler does not tell a missing pair from one whose
    // value is not a string.
    EXPECT_EQ(!ts_node_is_null(hashRocketRouteValue(call.args())), c.rocket) << c.src;
    EXPECT_EQ(routeEndpointGiven(call.args(), call.src()), c.endpoint) << c.src;
  }
}

TEST(RubyRouteOptions, ConcernNames) {
  routeOptsCall list("resources :posts, concerns: [:commentable, :taggable]");
  EXPECT_THAT(concernNames(list.args(), list.src()), ElementsAre("commentable", "taggable"));
  routeOptsCall one("resources :posts, concerns: :commentable");
  // A single symbol and a list of one give the same kind of result, so callers need no special
  // case for the short form.
  EXPECT_THAT(concernNames(one.args(), one.src()), ElementsAre("commentable"));
  routeOptsCall none("resources :posts");
  // The missing option reaches symbolValues as a null node and comes back as an empty list.
  EXPECT_THAT(concernNames(none.args(), none.src()), IsEmpty());
}

TEST(RubyRouteOptions, FirstPositionalNameAndControllerPaths) {
  struct Case {
    std::string src;
    std::string want;
  };
  // The rejected names fail for different reasons: an uppercase letter, a ":id" segment, an empty
  // segment between two slashes, and no argument at all.
  const Case cases[] = {
      {"resources :photos", "photos"},
      {"namespace '/admin/users_2'", "admin/users_2"},
      {"resources :Photos", ""},
      {"get 'users/:id'", ""},
      {"resources 'a//b'", ""},
      {"resources", ""},
  };
  for (const auto& c : cases) {
    routeOptsCall call(c.src);
    EXPECT_EQ(firstPositionalName(call.args(), call.src()), c.want) << c.src;
  }
}

TEST(RubyRouteOptions, MatchShorthand) {
  struct Case {
    std::string text;
    std::string want;
  };
  // A single segment has no controller part, with or without a leading slash, so "search" and
  // "/search" give nothing. Dashes become underscores, as in "user-reports", and ":id" contains a
  // colon that the pattern does not accept.
  const Case cases[] = {
      {"photos/search", "photos#search"},
      {"/admin/user-reports/export(.:format)", "admin/user_reports#export"},
      {"admin/users/", ""},
      {"/search", ""},
      {"search", ""},
      {"//x", ""},
      {"photos/:id", ""},
      {"photos/search(.:format)(.:format)", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(matchShorthand(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tarvo::rubyextractor
