/*
 * Runs the Stimulus, Turbo and broadcast scans on small inline sources and compares the facts they
 * give with exact expected strings. The tests climb from the patterns through the token and path
 * helpers to the scans, then to RubyExtractor and the engine's cache keys. Cases that need files
 * on disk build a TempRepo, while the others pass source text straight to the scan. The helpers at
 * the top flatten facts to strings in the order given, so ElementsAre checks sorting as well as
 * content.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/engine/cache.h"
#include "internal/extractors/rubyextractor/extractor.h"
#include "internal/extractors/rubyextractor/resolve_testutil.h"
#include "internal/extractors/rubyextractor/stimulus.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using resolvetest::TempRepo;

std::vector<std::string> stimulusNames(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) out.push_back(f.name.str());
  return out;
}

// Joins each relation as "kind target", for example "depends_on app/assets/cart_controller.ts", so
// one comparison covers both parts and their order.
std::vector<std::string> stimulusTargets(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const auto& r : f.Rels()) out.push_back(r.kind.str() + " " + r.target.str());
  return out;
}

// The length is checked against the quoted text, so a dropped or doubled
// byte shows even where the pattern still compiles.
TEST(StimulusPatterns, EachCompilesWithItsExactLength) {
  // The counts can be worked out by hand: the quoted-value tail shared by several patterns is 23
  // bytes and the spaced equals sign is 7, so the frame target is 16 + 7 + 23 = 46 and the
  // attribute pattern is 24 + 7 + 23 = 54.
  const struct {
    const char* name;
    std::string_view pattern;
    size_t bytes;
  } cases[] = {
      {"attribute", stimulusAttributePattern, 54},   {"identifier", stimulusIdentifierPattern, 63},
      {"method", stimulusMethodPattern, 26},         {"frame tag", turboFrameTagPattern, 61},
      {"frame target", turboFrameTargetPattern, 46}, {"frame element", turboFrameElementPattern, 54},
      {"frame id", turboFrameIdPattern, 21},
  };
  for (const auto& c : cases) {
    // RE2 reports a bad pattern through ok() instead of throwing, so the test has to ask for it.
    RE2 re(c.pattern, textmatch::textOptions());
    EXPECT_TRUE(re.ok()) << c.name << ": " << re.error();
    EXPECT_EQ(c.pattern.size(), c.bytes) << c.name;
  }
}

// For "click->search#query:prevent", the text up to the last arrow goes, "#" splits the rest into
// "search" and "query:prevent", and the first colon ends the method at "query". A bad method name
// empties just the method, so the controller is still bound, whereas a token without "#" gives
// neither half.
TEST(StimulusAction, SplitsEventControllerMethodAndOptions) {
  const struct {
    const char* token;
    const char* controller;
    const char* method;
  } cases[] = {
      {"click->search#query:prevent", "search", "query"},
      {"input->search#update", "search", "update"},
      {"search#do-it", "search", ""},               // not a method name
      {"search", "", ""},                           // no "#": nothing
      {"click->search", "", ""},
      {"a->b->list--item#$go", "list--item", "$go"},  // the last arrow counts
      {"keydown.enter->form#submit:stop:once", "form", "submit"},
      {"#go", "", "go"},
      {"search#", "search", ""},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(stimulusAction(c.token), Pair(c.controller, c.method)) << c.token;
  }
}

// A double hyphen becomes a slash and a single one an underscore, then "_controller" is appended.
// The double hyphen has to be handled first, or "users--list-item" would come out as
// "users__list_item".
TEST(StimulusControllerPath, NamespacesBecomeDirectories) {
  const std::pair<const char*, const char*> cases[] = {
      {"users--list-item", "users/list_item_controller"},
      {"search", "search_controller"},
      {"admin--users--row_actions", "admin/users/row_actions_controller"},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(stimulusControllerPath(id), want) << id;
}

// One tag with both quote styles and two attributes: two controllers are declared, but the actions
// name only "search". The controllers stand in reverse of the sorted order the facts are expected
// in.
constexpr const char* kStimulusIndexView =
    "<div data-controller=\"users--list-item search\"\n"
    "     data-action='click->search#query:prevent input->search#update'>\n"
    "</div>\n";

TEST(StimulusBindings, OneFactPerControllerWithItsAttributesAndHandlers) {
  TempRepo repo;
  // This is the conventional path for "users--list-item", so that controller resolves even though
  // the index passed below is empty. "search" has no file and must end without a relation.
  repo.Write("app/javascript/controllers/users/list_item_controller.js", "");
  const std::string view = "app/views/users/index.html.erb";
  const FactVec got = extractStimulusBindings(repo.root(), view, kStimulusIndexView, {});
  // Fatal on mismatch, because the code below indexes both facts.
  ASSERT_THAT(stimulusNames(got), ElementsAre("stimulus-binding: app/views/users/index.html.erb -> search",
                                              "stimulus-binding: app/views/users/index.html.erb -> users--list-item"));
  const facts::Fact& search = got[0];
  EXPECT_EQ(search.kind, "dependency");
  EXPECT_EQ(search.file, view);
  // A fact can merge several attributes from different lines of the view, so it carries 0 instead
  // of a position.
  EXPECT_EQ(search.line, 0);
  EXPECT_EQ(search.PropString("language"), "ruby");
  EXPECT_EQ(search.PropString("framework"), "stimulus");
  // The attribute names are joined in sorted order, not in the order of the markup, where
  // data-controller comes first.
  EXPECT_EQ(search.PropString("binding"), "data-action data-controller");
  EXPECT_EQ(search.PropString("resolution_level"), "markup-declared");
  EXPECT_EQ(search.PropString("stimulus_handlers"), "query update");
  EXPECT_THAT(stimulusTargets(search), IsEmpty());
  const facts::Fact& item = got[1];
  EXPECT_EQ(item.PropString("binding"), "data-controller");
  // With no handlers the property is absent, not present with an empty text.
  EXPECT_EQ(item.Prop("stimulus_handlers"), nullptr);
  EXPECT_THAT(stimulusTargets(item),
              ElementsAre("depends_on app/javascript/controllers/users/list_item_controller.js"));
}

// Each expected string is "controller|binding|handlers". A value holding an ERB tag is dropped
// whole, so even the plain word "fixed" gives nothing. Otherwise the value is split on any
// whitespace and each word judged alone: "Search" fails for its capital and "bad--" for its open
// namespace, yet "ok" survives. The view suffix .html.erb matches in any letter case, while
// .html.slim and plain .erb are not read by this scan.
TEST(StimulusBindings, WhatIsReadAndWhatIsPassedOver) {
  const struct {
    const char* path;
    const char* src;
    std::vector<std::string> want;  // controller, binding, handlers
  } cases[] = {
      {"app/views/a.html.erb", "<div data-controller=\"<%= name %> fixed\">", {}},  // computed: skipped whole
      {"app/views/a.html.erb", "<a data-action=\"search#do-it\">", {"search|data-action|"}},
      {"app/views/a.html.erb", "<a data-action=\"click search\">", {}},
      {"app/views/a.html.erb", "<a data-controller=\"Search bad--\tok\n\">", {"ok|data-controller|"}},
      {"app/views/a.html.erb", "<a data-controller = 'x' data-action=\"x#a x#b y#\">",
       {"x|data-action data-controller|a b", "y|data-action|"}},
      {"app/views/A.HTML.ERB", "<a data-controller=\"x\">", {"x|data-controller|"}},
      {"app/views/a.html.slim", "div data-controller=\"x\"", {}},
      {"app/views/a.erb", "<a data-controller=\"x\">", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // The root does not exist, so no controller file can be found; the bindings must be reported
    // all the same.
    for (const facts::Fact& f : extractStimulusBindings("/nonexistent", c.path, c.src, {})) {
      // An identifier holds no space, so the text after the last space of the fact name is the
      // controller.
      const std::string name = f.name.str();
      got.push_back(name.substr(name.rfind(' ') + 1) + "|" + f.PropString("binding").str() + "|" +
                    f.PropString("stimulus_handlers").str());
    }
    EXPECT_THAT(got, ::testing::ElementsAreArray(c.want)) << c.path << ": " << c.src;
  }
}

// The conventional location on disk is tried first, then the index. An index match counts only
// when a single path fits, since a guess between two would link the view to the wrong controller.
TEST(StimulusControllerFile, ConventionFirstThenAnUnambiguousIndexEntry) {
  TempRepo repo;
  repo.Write("app/javascript/controllers/search_controller.ts", "");
  repo.Write("app/javascript/controllers/menu_controller.js", "");
  repo.Write("app/javascript/controllers/menu_controller.ts", "");
  // The index groups paths by base name and keeps those ending in _controller.js or
  // _controller.ts, in exact letter case.
  const stimulusControllerIndex index = newStimulusControllerIndex({
      "app/frontend/controllers/search_controller.js",
      "app/frontend/controllers/cart_controller.ts",
      "b/tabs_controller.js",
      "a/tabs_controller.js",
      "app/frontend/controllers/users/row_controller.js",
      "app/frontend/controllers/row_controller.js",
      "app/frontend/controllers/Tabs_controller.JS",
      "app/frontend/mega_controller.js",
      "app/frontend/mega_controller.ts",
      "README.md",
  });
  // The input lists b before a, so this shows that the paths under one base name are sorted.
  EXPECT_THAT(index.byBase.at("tabs_controller.js"), ElementsAre("a/tabs_controller.js", "b/tabs_controller.js"));
  EXPECT_EQ(index.byBase.count("Tabs_controller.JS"), 0u);
  EXPECT_EQ(index.byBase.count("README.md"), 0u);

  // Candidates must end with a slash and the controller's path. "users--row" needs
  // /users/row_controller.js, which one entry has, but "row" needs /row_controller.js, which two
  // entries have, so it gives "". The extensions are tried in turn: "mega" has one .js match, so
  // its .ts twin is never counted as a rival.
  const std::pair<const char*, const char*> cases[] = {
      {"search", "app/javascript/controllers/search_controller.ts"},  // on disk beats the index
      {"menu", "app/javascript/controllers/menu_controller.js"},      // .js before .ts
      {"cart", "app/frontend/controllers/cart_controller.ts"},
      {"tabs", ""},                                                   // two candidates: none
      {"users--row", "app/frontend/controllers/users/row_controller.js"},
      {"row", ""},  // users/row_controller.js ends with /row_controller.js too
      {"mega", "app/frontend/mega_controller.js"},            // first extension with a match wins
      {"missing", ""},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(stimulusControllerFile(repo.root(), id, index), want) << id;
}

// A controller path that leads out of the repository through a link is not
// taken for an existing controller.
TEST(StimulusControllerFile, ExistenceTestsStayInsideTheRoot) {
  TempRepo outside;
  outside.Write("search_controller.js", "");
  TempRepo repo;
  // Creates the parent directory that the link below is placed in.
  repo.Write("app/javascript/.keep", "");
  std::filesystem::create_directory_symlink(outside.root(),
                                            std::filesystem::path(repo.root()) / "app/javascript/controllers");
  // A plain existence test would follow the link and find the outside file. The index is empty, so
  // nothing else could supply an answer.
  EXPECT_EQ(stimulusControllerFile(repo.root(), "search", {}), "");
}

// "cart" is named by the helper, by a link's target attribute and by an element, and all three
// merge into one fact. "Upper", the interpolated "item_#{item.id}" and "_top" fail the id pattern,
// which wants a lower-case letter or digit first and then only those, hyphens or underscores. The
// data hash's turbo_frame key matches none of the frame patterns, so no "x" appears.
TEST(TurboFrames, OneFactPerIdWithEveryWayItIsUsed) {
  const char* src =
      "<%= turbo_frame_tag :cart do %>\n"
      "  <%= link_to 'Edit', edit_cart_path, data: { turbo_frame: 'x' } %>\n"
      "  <a href=\"/c\" data-turbo-frame=\"cart\">c</a>\n"
      "<% end %>\n"
      "<turbo-frame class=\"box\" id=\"cart\" src=\"/cart\"></turbo-frame>\n"
      "<%= turbo_frame_tag(\"line-item_1\") %>\n"
      "<%= turbo_frame_tag 'Upper' %>\n"
      "<%= turbo_frame_tag \"item_#{item.id}\" %>\n"
      "<a data-turbo-frame='_top'>top</a>\n"
      "<turbo-frame id='modal'></turbo-frame>\n";
  const FactVec got = extractTurboFrames("app/views/carts/show.html.erb", src);
  ASSERT_THAT(stimulusNames(got), ElementsAre("turbo-frame: app/views/carts/show.html.erb -> cart",
                                              "turbo-frame: app/views/carts/show.html.erb -> line-item_1",
                                              "turbo-frame: app/views/carts/show.html.erb -> modal"));
  const facts::Fact& cart = got[0];
  EXPECT_EQ(cart.kind, "dependency");
  EXPECT_EQ(cart.file, "app/views/carts/show.html.erb");
  EXPECT_EQ(cart.line, 0);
  EXPECT_EQ(cart.PropString("language"), "ruby");
  EXPECT_EQ(cart.PropString("framework"), "turbo");
  // Byte order puts "<" before the letters, so the element form leads the joined list.
  EXPECT_EQ(cart.PropString("binding"), "<turbo-frame> data-turbo-frame turbo_frame_tag");
  EXPECT_EQ(cart.PropString("resolution_level"), "markup-declared");
  EXPECT_TRUE(cart.Rels().empty());
  EXPECT_EQ(got[1].PropString("binding"), "turbo_frame_tag");
  EXPECT_EQ(got[2].PropString("binding"), "<turbo-frame>");
}

// Slim views are read here, unlike in the Stimulus binding scan, which passes them over.
TEST(TurboFrames, EveryTemplateTypeIsScanned) {
  EXPECT_THAT(stimulusNames(extractTurboFrames("app/views/a.html.slim", "= turbo_frame_tag :cart\n")),
              ElementsAre("turbo-frame: app/views/a.html.slim -> cart"));
  EXPECT_THAT(stimulusNames(extractTurboFrames("app/views/a.json.jbuilder", "json.x 1\n")), IsEmpty());
}

// Name, line and model of each broadcast fact.
std::vector<std::string> stimulusBroadcasts(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    out.push_back(f.name.str() + "@" + f.file.str() + ":" + std::to_string(f.line));
  }
  return out;
}

TEST(Broadcasts, LiteralStreamsOfModelFiles) {
  TempRepo repo;
  repo.Write("app/models/admin/order.rb",
             "module Admin\n  class Order < ApplicationRecord\n    broadcasts_to :orders\n"
             "    broadcasts_to(\n      # the feed\n      \"feed\", inserts_by: :prepend)\n"
             "    broadcasts_to ->(order) { [order.user, :orders] }\n"
             "    broadcasts_to \"user_#{id}\"\n    broadcasts_to ''\n    broadcasts_to stream_name\n"
             "    broadcasts_to\n  end\nend\n");
  repo.Write("app/models/invoice.rb", "class Invoice\n  broadcasts_to :orders\nend\n");
  repo.Write("app/models/zebra.rb", "class Zebra\n  broadcasts_to :alpha\nend\n");
  repo.Write("app/services/feed.rb", "class Feed\n  broadcasts_to :orders\nend\n");
  repo.Write("app/models/broken.rb", "class Broken\n  broadcasts_to :oops\n");
  const FactVec got = extractBroadcasts(repo.root(), {"app/services/feed.rb", "app/models/zebra.rb",
                                                      "app/models/invoice.rb", "app/models/admin/order.rb",
                                                      "app/models/gone.rb", "app/models/broken.rb"});
  // Sorted by name; a file with syntax errors is read as its tree stands.
  EXPECT_THAT(stimulusBroadcasts(got), ElementsAre("broadcast: Admin::Order -> feed@app/models/admin/order.rb:6",
                                                   "broadcast: Admin::Order -> orders@app/models/admin/order.rb:3",
                                                   "broadcast: Broken -> oops@app/models/broken.rb:2",
                                                   "broadcast: Invoice -> orders@app/models/invoice.rb:2",
                                                   "broadcast: Zebra -> alpha@app/models/zebra.rb:2"));
  ASSERT_FALSE(got.empty());
  const facts::Fact& f = got[1];
  EXPECT_EQ(f.kind, "dependency");
  EXPECT_EQ(f.PropString("language"), "ruby");
  EXPECT_EQ(f.PropString("framework"), "rails");
  EXPECT_EQ(f.PropString("macro"), "broadcasts_to");
  EXPECT_EQ(f.PropString("model"), "Admin::Order");
  EXPECT_EQ(f.PropString("resolution_level"), "literal-declared");
  EXPECT_TRUE(f.Rels().empty());
}

// Extract returns the facts of the whole run, so the tests pick theirs by kind and name prefix.
std::vector<std::string> stimulusDependencyNames(const plugin::FactList& facts, std::string_view prefix) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    if (f.kind == "dependency" && f.name.view().starts_with(prefix)) out.push_back(f.name.str());
  }
  return out;
}

// The driver asks for broadcasts only in a Rails project, and runs the
// template scans with the controller index of the whole file list.
TEST(StimulusDriver, TemplatePassAndRailsOnlyBroadcasts) {
  TempRepo repo;
  repo.Write("app/models/order.rb", "class Order\n  broadcasts_to :orders\nend\n");
  repo.Write("app/views/orders/index.html.erb", "<div data-controller=\"cart\"><turbo-frame id=\"list\">\n");
  // This lies outside app/javascript/controllers, so the binding can reach it only through the
  // index built from the file list.
  repo.Write("app/assets/cart_controller.ts", "");
  std::vector<std::string> files = {"app/assets/cart_controller.ts", "app/models/order.rb",
                                    "app/views/orders/index.html.erb"};
  RubyExtractor rb;
  auto plain = rb.Extract(base::Context(), repo.root(), files);
  ASSERT_TRUE(plain.ok());
  EXPECT_THAT(stimulusDependencyNames(*plain, "broadcast: "), IsEmpty());
  EXPECT_THAT(stimulusDependencyNames(*plain, "turbo-frame: "),
              ElementsAre("turbo-frame: app/views/orders/index.html.erb -> list"));
  const auto binding = std::find_if(plain->begin(), plain->end(), [](const facts::Fact& f) {
    return f.name == "stimulus-binding: app/views/orders/index.html.erb -> cart";
  });
  // Stops the test before the end iterator could be dereferenced below.
  ASSERT_NE(binding, plain->end());
  EXPECT_THAT(stimulusTargets(*binding), ElementsAre("depends_on app/assets/cart_controller.ts"));

  // The application file is both written to disk and listed, which turns the same repository into
  // a Rails project.
  repo.Write("config/application.rb", "");
  files.push_back("config/application.rb");
  // The same extractor instance is reused, so the Rails decision has to be made anew for each call
  // and not kept from the first.
  auto rails = rb.Extract(base::Context(), repo.root(), files);
  ASSERT_TRUE(rails.ok());
  EXPECT_THAT(stimulusDependencyNames(*rails, "broadcast: "), ElementsAre("broadcast: Order -> orders"));
}

// Owns the JavaScript and TypeScript files, as the TypeScript extractor does.
class StimulusScriptOwner : public plugin::Extractor, public plugin::FileOwner {
 public:
  std::string Name() override { return "typescript"; }
  base::Result<bool> Detect(std::string_view) override { return true; }
  base::Result<plugin::FactList> Extract(const base::Context&, std::string_view, const plugin::FileList&) override {
    return plugin::FactList{};
  }
  // Ownership takes scripts away from the Ruby extractor's own files, so a script can change the
  // Ruby key only by way of AffectsKey.
  bool OwnsFile(std::string_view path) override { return path.ends_with(".js") || path.ends_with(".ts"); }
};

TEST(StimulusCacheKey, ControllerFilesEnterTheRubyKey) {
  RubyExtractor rb;
  // The directory does not matter, as the second path shows; the ending of the file name decides.
  for (const char* path : {"app/javascript/controllers/search_controller.js", "x/users/row_controller.ts"}) {
    EXPECT_TRUE(rb.AffectsKey(path)) << path;
  }
  // Near misses: a script without the _controller ending, a Ruby controller, and endings that
  // differ by an added letter, by case or by a further suffix.
  for (const char* path : {"app/javascript/application.js", "app/controllers/users_controller.rb",
                           "search_controller.jsx", "search_controller.JS", "search_controller.js.map"}) {
    EXPECT_FALSE(rb.AffectsKey(path)) << path;
  }

  const std::vector<std::shared_ptr<plugin::Extractor>> extractors = {std::make_shared<RubyExtractor>(),
                                                                      std::make_shared<StimulusScriptOwner>()};
  std::vector<std::string> files = {"app/views/users/index.html.erb", "app/javascript/application.js"};
  // The hashes stay the same while the file list changes, so keys can differ only through which
  // files are listed.
  const std::map<std::string, std::string> hashes = {
      {"app/views/users/index.html.erb", "h1"},
      {"app/javascript/application.js", "h2"},
      {"app/javascript/controllers/search_controller.js", "h3"},
  };
  const auto before = engine::ComputeExtractorKeys(extractors, files, hashes);
  files.push_back("app/javascript/controllers/search_controller.js");
  const auto with = engine::ComputeExtractorKeys(extractors, files, hashes);
  // The list goes from view, application.js, controller to other.js, view, controller. The view
  // and the controller keep their order, so the Ruby key must come out equal although an unrelated
  // script was swapped and everything moved.
  files.erase(files.begin() + 1);  // any other script still leaves the Ruby key alone
  files.insert(files.begin(), "app/javascript/other.js");
  const auto other = engine::ComputeExtractorKeys(extractors, files, hashes);
  // Each result may be empty on failure, so all three are checked before they are dereferenced.
  ASSERT_TRUE(before && with && other);
  EXPECT_NE(before->at("ruby"), with->at("ruby"));
  EXPECT_EQ(with->at("ruby"), other->at("ruby"));
}

}  // namespace
}  // namespace tarvo::rubyextractor
