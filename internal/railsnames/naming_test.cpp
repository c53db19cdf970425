/*
 * Checks the conversions between class names, file-style names, table names, controller paths and
 * route actions through tables of inputs and expected results. Each table is walked by a loop that
 * prints the input on failure, so one broken case does not hide the others. The later tests add
 * declared acronyms and then whole route facts, which combine the simpler conversions. Several
 * cases fix what happens to empty input, stray separators and non-ASCII letters, where a change to
 * the scanning loops would show first.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "internal/railsnames/railsnames.h"

namespace tarvo::railsnames {
namespace {

// Both members are views, so a case must be built from text that outlives the loop; the string
// literals used here do.
struct NameCase {
  std::string_view in, want;
};

TEST(Naming, SnakeAndCamelConversions) {
  for (const NameCase& c : {NameCase{"line_item", "LineItem"}, NameCase{"a__b", "AB"}, NameCase{"_x_", "X"},
                            NameCase{"", ""}, NameCase{"v2_api", "V2Api"}, NameCase{"Already", "Already"}}) {
    EXPECT_EQ(snakeToCamel(c.in), c.want) << c.in;
  }
  // The accented case begins with a byte that is no ASCII letter. It still uses up the start of
  // the word, so the "t" after it is not raised.
  for (const NameCase& c : {NameCase{"user_account", "UserAccount"}, NameCase{"v2_api", "V2Api"},
                            NameCase{"admin/user", "Admin/user"}, NameCase{"a__b", "AB"}, NameCase{"", ""},
                            NameCase{"_x", "X"}, NameCase{"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}}) {
    EXPECT_EQ(camelizeClass(c.in), c.want) << c.in;
  }
}

TEST(Naming, UnderscoreClassSplitsWordsLikeRails) {
  // In APIV2Client the V is followed by a digit, so it stays in the run of capitals, while the C
  // after the 2 starts a new word. In User2FA the F splits off after the digit and the final A
  // stays with it. The last literal is written in two parts because the "be" after the escape
  // would otherwise be read as more hex digits.
  for (const NameCase& c : {
           NameCase{"Admin::UserAccount", "admin/user_account"},
           NameCase{"HTMLParser", "html_parser"},
           NameCase{"Admin::HTMLParser", "admin/html_parser"},
           NameCase{"ParseHTML", "parse_html"},
           NameCase{"APIV2Client", "apiv2_client"},
           NameCase{"V2Api", "v2_api"},
           NameCase{"User2FA", "user2_fa"},
           NameCase{"Foo:Bar", "foo_bar"},  // a lone ":" is dropped; the capital still starts a word
           NameCase{"::Top", "/top"},
           NameCase{"A", "a"},
           NameCase{"already_snake", "already_snake"},
           NameCase{"\xC3\x9C" "berUser", "\xC3\x9C" "ber_user"},
       }) {
    EXPECT_EQ(underscoreClass(c.in), c.want) << c.in;
  }
}

TEST(Naming, InferTableNameIsThePluralOfTheSnakeCasedLastSegment) {
  // Status, Quiz and Equipment reach special inflection rules only after being put in lower case
  // and cut from their module, so these cases cover both steps together.
  for (const NameCase& c : {
           NameCase{"Admin::LineItem", "line_items"},
           NameCase{"Admin::UserAccount", "user_accounts"},
           NameCase{"Person", "people"},
           NameCase{"Billing::Status", "statuses"},
           NameCase{"Quiz", "quizzes"},
           NameCase{"HTMLPage", "html_pages"},
           NameCase{"Equipment", "equipment"},
           NameCase{"Caf\xC3\xA9", "caf\xC3\xA9s"},  // a non-ASCII letter is kept as it is
           NameCase{"", ""},
       }) {
    EXPECT_EQ(inferTableName(c.in), c.want) << c.in;
  }
}

TEST(Naming, ControllerPathsClassesAndKeysMeet) {
  // The empty path still yields the bare suffix, and stray slashes leave no empty "::" behind.
  for (const NameCase& c : {NameCase{"admin/user_profiles", "Admin::UserProfilesController"},
                            NameCase{"users", "UsersController"},
                            NameCase{"api/v1/user_roles", "Api::V1::UserRolesController"},
                            NameCase{"/admin//users/", "Admin::UsersController"},
                            NameCase{"", "Controller"}}) {
    EXPECT_EQ(ControllerClass(c.in), c.want) << c.in;
  }
  // Class names, plain paths and paths with a _controller ending all reduce to the same kind of
  // key. Admin::Controller loses its whole last segment and keeps the "/". The last case needs
  // lower-casing beyond ASCII, unlike the snake-case conversions.
  for (const NameCase& c : {NameCase{"Api::V1::UserRolesController", "api/v1/userroles"},
                            NameCase{"api/v1/user_roles", "api/v1/userroles"},
                            NameCase{"admin/user_roles_controller", "admin/userroles"},
                            NameCase{"Admin::Controller", "admin/"}, NameCase{"MyController_", "mycontroller"},
                            NameCase{"\xC3\x84rzteController", "\xC3\xA4rzte"}}) {
    EXPECT_EQ(ControllerKey(c.in), c.want) << c.in;
  }
  // A route's controller path and the class it names share one key.
  EXPECT_EQ(ControllerKey(ControllerClass("admin/user_profiles")), ControllerKey("admin/user_profiles"));
}

// Declared acronyms replace the words they spell, wherever a word starts.
TEST(Naming, AcronymsNameTheirWords) {
  Acronyms acronyms;
  addAcronym(acronyms, "OIDC");
  addAcronym(acronyms, "API");
  addAcronym(acronyms, "");
  // The empty declaration above must add no entry, which leaves the two real ones.
  EXPECT_EQ(acronyms.size(), 2u);
  // An acronym has to be the whole word between separators: oidcs and apis only contain one and
  // are capitalized in the ordinary way.
  for (const NameCase& c : {NameCase{"oidc/api_key_roles", "OIDC::APIKeyRolesController"},
                            NameCase{"oidcs/apis", "Oidcs::ApisController"}, NameCase{"users", "UsersController"}}) {
    EXPECT_EQ(ControllerClass(c.in, &acronyms), c.want) << c.in;
  }
  // The same path without the declarations shows that the acronyms are optional and come only from
  // the map passed in.
  EXPECT_EQ(ControllerClass("oidc/api_key_roles"), "Oidc::ApiKeyRolesController");
  EXPECT_EQ(camelizeClass("api_key", &acronyms), "APIKey");
  EXPECT_EQ(camelizeClass("oidc", &acronyms), "OIDC");
  // The letters "api" also occur inside rapid, where no word starts, so nothing is replaced.
  EXPECT_EQ(camelizeClass("rapid_apis", &acronyms), "RapidApis");
  EXPECT_EQ(snakeToCamel("user_api", &acronyms), "UserAPI");
  addAcronym(acronyms, "OAuth");
  // OAuthor begins with the letters of OAuth, but a lower-case "o" follows them, so the acronym is
  // refused. The plain capital rule then splits before the A, giving o_author and its plural.
  for (const NameCase& c : {NameCase{"OAuthApplication", "oauth_applications"}, NameCase{"MyOAuthApp", "my_oauth_apps"},
                            NameCase{"Admin::OIDCProvider", "oidc_providers"}, NameCase{"OAuthor", "o_authors"},
                            NameCase{"APIKey", "api_keys"}}) {
    EXPECT_EQ(inferTableName(c.in, &acronyms), c.want) << c.in;
  }
  EXPECT_EQ(inferTableName("OAuthApplication"), "o_auth_applications");
  // The key where a class and a route's controller path meet is unchanged.
  EXPECT_EQ(ControllerKey(ControllerClass("oidc/api_key_roles", &acronyms)), ControllerKey("oidc/api_key_roles"));
}

// A route handler's controller action, as the routes reader names it.
TEST(Naming, ControllerActionsOfHandlers) {
  // Users#index is accepted although its controller part is capitalized, since it holds no
  // separator that would call for the strict path check. Admin/Users#index holds a "/" and so
  // fails that check.
  for (const NameCase& c : {
           NameCase{"admin/users#index", "Admin::UsersController#index"},
           NameCase{"blog_posts#show", "BlogPostsController#show"},
           NameCase{"api/v1/user_roles#create", "Api::V1::UserRolesController#create"},
           NameCase{"Admin::UsersController#index", "Admin::UsersController#index"},
           NameCase{"Users#index", "UsersController#index"},
           NameCase{"photos#show#x", "PhotosController#show#x"},
           // Neither a qualified controller class nor a controller path.
           NameCase{"Admin::Users#index", ""},
           NameCase{"Admin/Users#index", ""},
           NameCase{"admin//users#index", ""},
           NameCase{"/users#index", ""},
           NameCase{"admin:users#index", ""},
           NameCase{"https://auth.example.com/cb#go", ""},
           NameCase{"my app#index", ""},
           NameCase{"redirect(x)#y", ""},
           NameCase{"users#", ""},
           NameCase{"#index", ""},
           NameCase{"users", ""},
           NameCase{"", ""},
       }) {
    EXPECT_EQ(ControllerAction(c.in), c.want) << c.in;
  }
  Acronyms acronyms;
  addAcronym(acronyms, "API");
  // Only the api segment is a declared word; v1 is capitalized as usual.
  EXPECT_EQ(ControllerAction("api/v1/users#index", &acronyms), "API::V1::UsersController#index");
  // The list mixes paths to refuse with three to accept, and the comparison below picks those out.
  // An "_" may end a segment, so a_/b passes, while a single capital or non-ASCII byte is enough
  // to refuse.
  for (std::string_view bad : {"", "api", "a/b", "a_/b", "caf\xc3\xa9", "admin/", "/admin", "Admin"}) {
    EXPECT_EQ(IsControllerPath(bad), bad == "api" || bad == "a/b" || bad == "a_/b") << bad;
  }
}

// A route's action is the one its handled_by names (written with the
// application's acronyms), else the one its handler names by default.
TEST(Naming, RouteActionsPreferTheirHandledBy) {
  // The handler is taken as a base::Value and not as text so that a case can store a property that
  // is no string.
  const auto route = [](base::Value handler, std::vector<std::string_view> handledBy) {
    facts::Fact f;
    f.kind = "route";
    f.name = "/api/v1/users";
    f.SetProp("handler", std::move(handler));
    for (std::string_view t : handledBy) f.AddRelation("handled_by", base::Str(t));
    return f;
  };
  // The handler alone would give Api::V1, so the expected API::V1 can only have come from the
  // relation.
  EXPECT_EQ(RouteAction(route(base::Value("api/v1/users#index"), {"API::V1::UsersController#index"})),
            "API::V1::UsersController#index");
  EXPECT_EQ(RouteAction(route(base::Value("api/v1/users#index"), {})), "Api::V1::UsersController#index");
  // A mounted engine's class is no action.
  EXPECT_EQ(RouteAction(route(base::Value("api/v1/users#index"), {"Api::Engine"})),
            "Api::V1::UsersController#index");
  // A handler that holds no text yields no action, and neither does the next one, where both the
  // handler and the relation name a class without a "#".
  EXPECT_EQ(RouteAction(route(base::Value(true), {})), "");
  EXPECT_EQ(RouteAction(route(base::Value("Sidekiq::Web"), {"Sidekiq::Web"})), "");
}

}  // namespace
}  // namespace tarvo::railsnames
