// Laravel handler binding through the class index, and the Eloquent models
// and associations of the merged facts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/phpextractor/hooks.h"
#include "internal/extractors/phpextractor/passes.h"
#include "internal/extractors/phpextractor/testutil.h"

namespace tarvo::phpextractor {
namespace {

using namespace testutil;

// Sets just what bindLaravelHandlers reads from a route: its kind, framework and handler. The
// other framework value lets a test show that such routes are passed over.
facts::Fact LaravelRoute(std::string_view handler, std::string_view framework = "laravel") {
  facts::Fact f;
  f.kind = base::Str("route");
  f.name = base::Str("/x");
  f.SetProp("framework", base::Str(framework));
  f.SetProp("handler", base::Str(handler));
  return f;
}

// UserController declares edit itself, inherits show from BaseController and takes list from the
// trait Shows, so its three routes cover the three ways a method is reached. The chain L0 to L9
// measures the depth limit: from L8 the method m is eight levels up and found, from L9 it is nine.
TEST(LaravelHandlers, RewriteHandlerAndBindTheDeclaringMethod) {
  FactVec facts = WalkFiles({
      {"app/Http/Controllers/BaseController.php",
       "<?php\nnamespace App\\Http\\Controllers;\nclass BaseController { public function show() {} }"},
      {"app/Http/Controllers/Shows.php",
       "<?php\nnamespace App\\Http\\Controllers;\ntrait Shows { public function list() {} }"},
      {"app/Http/Controllers/UserController.php",
       "<?php\nnamespace App\\Http\\Controllers;\n"
       "class UserController extends BaseController { use Shows; public function edit() {} }"},
      {"app/Http/Controllers/Admin/UserController.php",
       "<?php\nnamespace App\\Http\\Controllers\\Admin;\nclass UserController { public function edit() {} }"},
      {"app/Deep.php",
       "<?php\nnamespace D;\nclass L0 { public function m() {} }\nclass L1 extends L0 {}\nclass L2 extends L1 {}\n"
       "class L3 extends L2 {}\nclass L4 extends L3 {}\nclass L5 extends L4 {}\nclass L6 extends L5 {}\n"
       "class L7 extends L6 {}\nclass L8 extends L7 {}\nclass L9 extends L8 {}"},
  });
  // The routes go after the walked facts, so the comparison below starts at this index and sees
  // routes only.
  const size_t first = facts.size();
  // The short name resolves through App\Http\Controllers although Admin has a UserController too,
  // and "Admin\UserController" resolves through the same prefix. The L8 handler starts with two
  // backslashes, both of which are stripped. Shows is a trait and Nope is unknown, so neither is a
  // controller, and "::x" has no class part; those three keep their text and gain no relation.
  for (const char* h : {"UserController::edit", "App\\Http\\Controllers\\UserController::show", "UserController::list",
                        "Admin\\UserController::edit", "\\\\D\\L8::m", "D\\L9::m", "Shows::list", "Nope::x", "::x"}) {
    facts.push_back(LaravelRoute(h));
  }
  // The framework must equal "laravel" exactly, so this route keeps both its short handler and the
  // relation it already had, although its class could be resolved.
  facts.push_back(LaravelRoute("UserController::edit", "laravel-http"));
  facts.back().AddRelation(base::Str("handled_by"), base::Str("keep"));
  bindLaravelHandlers(facts);
  bindLaravelHandlers(facts);  // a second run adds nothing
  std::vector<std::string> got;
  for (size_t i = first; i < facts.size(); ++i) {
    // Each line is the handler after binding, followed by the target of every relation, so a
    // relation added twice would show up as a second arrow.
    std::string line(facts[i].PropString("handler").view());
    for (const facts::Relation& r : facts[i].Rels()) line += " -> " + std::string(r.target.view());
    got.push_back(line);
  }
  EXPECT_THAT(got, ::testing::ElementsAre(
                       "App\\Http\\Controllers\\UserController::edit -> App\\Http\\Controllers\\UserController::edit",
                       "App\\Http\\Controllers\\UserController::show -> App\\Http\\Controllers\\BaseController::show",
                       "App\\Http\\Controllers\\UserController::list -> App\\Http\\Controllers\\Shows::list",
                       "App\\Http\\Controllers\\Admin\\UserController::edit -> "
                       "App\\Http\\Controllers\\Admin\\UserController::edit",
                       "D\\L8::m -> D\\L0::m",
                       "D\\L9::m",  // nine levels up: past the search
                       "Shows::list", "Nope::x", "::x", "UserController::edit -> keep"));
}

// Neither class lies under App\Http\Controllers and both end in "\Home", so the suffix search
// finds two matches and returns nothing. The route must then keep its handler text and get no
// relation, rather than be bound to whichever class came first.
TEST(LaravelHandlers, AShortNameTwoClassesShareIsLeftAlone) {
  FactVec facts = WalkFiles({{"a/A.php", "<?php\nnamespace A;\nclass Home { function i() {} }"},
                             {"b/B.php", "<?php\nnamespace B;\nclass Home { function i() {} }"}});
  facts.push_back(LaravelRoute("Home::i"));
  bindLaravelHandlers(facts);
  EXPECT_EQ(facts.back().PropString("handler").view(), "Home::i");
  EXPECT_TRUE(facts.back().Rels().empty());
}

// Models are recognised through their ancestors, by way of imports, aliases and full names.
// Archived takes the table 'legacy' from its abstract parent and still counts as declared, while
// Admin, whose parent User declares no table, derives "admins" from its own name. LoopA and LoopB
// extend each other, so the climb through parents has to end on a cycle.
TEST(EloquentModels, TablesNamesAndAssociations) {
  const FactVec facts = WalkFiles({
      {"app/Models/Base.php",
       "<?php\nnamespace App\\Models;\nuse Illuminate\\Database\\Eloquent\\Model;\n"
       "abstract class Base extends Model { protected $table = 'legacy'; }"},
      {"app/Models/User.php",
       "<?php\nnamespace App\\Models;\nuse Illuminate\\Foundation\\Auth\\User as Authenticatable;\n"
       "class User extends Authenticatable {\n  public function posts() { return $this->hasMany(Post::class); }\n"
       "  public function team() { return $this->belongsTo('\\\\Team\\\\X'); $this->belongsTo('\\App\\Models\\Team'); $this->hasOne(X::class); }\n"
       "  public function other() { return $other->hasMany(Post::class); }\n"
       "  public function poly() { return $this->morphTo(); }\n}"},
      {"app/Models/Post.php",
       "<?php\nnamespace App\\Models;\nclass Post extends \\Illuminate\\Database\\Eloquent\\Model {"
       " protected $table = \"blog_posts\"; }"},
      {"app/Models/Archived.php", "<?php\nnamespace App\\Models;\nclass Archived extends Base {}"},
      {"app/Models/Admin.php", "<?php\nnamespace App\\Models;\nclass Admin extends User {}"},
      {"app/Models/OrderItem.php",
       "<?php\nnamespace App\\Models;\nuse Illuminate\\Database\\Eloquent\\Model;\nclass OrderItem extends Model {}"},
      {"app/Models/Loop.php", "<?php\nnamespace App\\Models;\nclass LoopA extends LoopB {}\nclass LoopB extends LoopA {}"},
      {"app/Plain.php", "<?php\nnamespace App;\nclass Plain { function rel() { return $this->hasMany(Post::class); } }"},
      {"app/Models/Category.php",
       "<?php\nnamespace App\\Models;\nuse Illuminate\\Database\\Eloquent\\Model;\n"
       "class Category extends Model {\n"
       "  public function parent() { return $this->belongsTo(self::class, 'parent_id'); }\n"
       "  public function children() { return $this->hasMany(static::class, 'parent_id'); }\n"
       "  public function base() { return $this->belongsTo(parent::class); }\n}"},
      {"app/Models/PodcastUser.php",
       "<?php\nnamespace App\\Models;\nuse Illuminate\\Database\\Eloquent\\Attributes\\Table;\n"
       "use Illuminate\\Database\\Eloquent\\Relations\\Pivot;\n"
       "#[Table('podcast_user')]\nclass PodcastUserPivot extends Pivot {}\n"
       "#[Table(name: 'named_pivots')]\nclass NamedPivot extends Pivot {}\n"
       "#[\\Doctrine\\ORM\\Mapping\\Table(name: 'entities')]\nclass Entity extends Pivot {}"},
  });
  std::vector<std::string> got;
  // The exact list also proves what is left out: no storage for the abstract Base, for the looping
  // pair or for Plain. No association comes from a call on $other, from morphTo without a target
  // or from parent::class, and team() makes three relation calls but yields one association.
  // Storage comes first, then associations, each sorted by name.
  for (const facts::Fact& f : eloquentFacts(facts)) {
    std::string line = std::string(f.kind.view()) + " " + std::string(f.name.view());
    // Storage lines show table and table_source, association lines macro and target. An empty
    // property is skipped, so one loop serves both kinds.
    for (const char* key : {"table", "table_source", "macro", "target"}) {
      if (const std::string_view v = f.PropString(key).view(); !v.empty()) line += " " + std::string(v);
    }
    got.push_back(line);
  }
  // self::class and static::class are the enclosing class; a class
  // attribute of Laravel's names the table, Doctrine's does not.
  EXPECT_THAT(got, ::testing::ElementsAre("storage App\\Models\\Admin admins derived",
                                          "storage App\\Models\\Archived legacy declared",
                                          "storage App\\Models\\Category categories derived",
                                          "storage App\\Models\\Entity entities derived",
                                          "storage App\\Models\\NamedPivot named_pivots declared",
                                          "storage App\\Models\\OrderItem order_items derived",
                                          "storage App\\Models\\PodcastUserPivot podcast_user declared",
                                          "storage App\\Models\\Post blog_posts declared",
                                          "storage App\\Models\\User users derived",
                                          "association App\\Models\\Category::children hasMany App\\Models\\Category",
                                          "association App\\Models\\Category::parent belongsTo App\\Models\\Category",
                                          "association App\\Models\\User::posts hasMany App\\Models\\Post",
                                          "association App\\Models\\User::team belongsTo App\\Models\\Team"));
  // The walk marks the method from its body alone, before anything is known about the ancestors of
  // its class; it is eloquentFacts that drops it, as the list above shows.
  const facts::Fact* plain = Find(facts, "symbol", "App\\Plain::rel");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->PropString("eloquent_relation").view(), "hasMany") << "marks stay on a class that is no model";
}

// Category turns y into ies after a consonant, while Day keeps its y after a vowel and so does Y,
// which has no letter before it. Box, Address, Match and Wish take es. An underscore goes before
// every capital except the first, so HTTPLog splits into single letters.
TEST(EloquentModels, DerivedTableNames) {
  for (const auto& [cls, table] : std::vector<std::pair<std::string, std::string>>{
           {"Category", "categories"}, {"Day", "days"}, {"Box", "boxes"}, {"Address", "addresses"},
           {"Match", "matches"}, {"Wish", "wishes"}, {"OrderItem", "order_items"}, {"Y", "ys"}, {"HTTPLog", "h_t_t_p_logs"}}) {
    EXPECT_EQ(pluralize(snakeCase(cls)), table) << cls;
  }
}

}  // namespace
}  // namespace tarvo::phpextractor
