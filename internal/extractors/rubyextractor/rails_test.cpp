/*
 * Checks the rules that give a class or path its Rails component and role, the reading of Sequel
 * base classes, and the walk over Ruby calls. The rule tests are tables of inputs and wanted
 * results, where an empty string means that no rule applied. The walk tests feed Ruby text to
 * eachCallWithOptionsInSource, and railsVisitedCalls turns each visit into a line of text so that
 * order, arguments and option lists are compared together. The EachCallFile fixture writes one
 * model file to a temporary folder for the forms that read from disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/temp_tree_test.h"
#include "internal/extractors/rubyextractor/rails.h"
#include "internal/extractors/rubyextractor/walker.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(RailsComponent, BaseClassThenMixinsThenPathThenPolicyName) {
  struct Case {
    std::string_view cls, super;
    StringList mixins;
    std::string_view file, want;
  };
  // Some rows set two rules against each other to pin their order: Admin::BaseController in
  // app/models is a controller, because the superclass comes before the path.
  // "ApplicationRecordish" shows that model bases match as whole names, and "Base" decides
  // nothing, so the helpers folder does.
  const Case cases[] = {
      {"User", "::ApplicationRecord", {}, "lib/x.rb", "model"},
      {"User", " ActiveRecord::Base ", {}, "", "model"},
      {"SyncJob", "Admin::ApplicationJob", {}, "", "job"},
      {"SyncJob", "ActiveJob::Base", {}, "", "job"},
      {"Notifier", "ApplicationMailer", {}, "", "mailer"},
      {"Notifier", "Billing::ApplicationMailer", {}, "", "mailer"},
      {"ChatChannel", "ApplicationCable::Channel", {}, "", "channel"},
      {"Connection", "ActionCable::Connection::Base", {}, "", "channel"},
      {"UsersController", "ApplicationController", {}, "", "controller"},
      {"Api", "ActionController::API", {}, "", "controller"},
      {"X", "Controller", {}, "", "controller"},
      {"X", "Admin::BaseController", {}, "app/models/x.rb", "controller"},
      {"Card", "ViewComponent::Base", {}, "", "component"},
      // the mixin rule comes before the path rule
      {"", "", {"::Sidekiq::Job"}, "app/models/x.rb", "job"},
      {"", "", {"Comparable", "Sidekiq::Worker"}, "", "job"},
      {"", "", {"ActiveModel::Serializer"}, "", "serializer"},
      {"Thing", "", {}, "app/models/concerns/thing.rb", "concern"},
      {"Thing", "Base", {}, "app/helpers/thing.rb", "helper"},
      {"UserPolicy", "", {}, "lib/user_policy.rb", "policy"},
      {"Policy", "", {}, "lib/policy.rb", "policy"},
      // the path decides before the class name
      {"UserPolicy", "", {}, "app/models/user_policy.rb", "model"},
      {"Thing", "ApplicationRecordish", {}, "lib/thing.rb", ""},
      {"", "", {"Enumerable"}, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(railsComponent(c.cls, c.super, c.mixins, c.file), c.want)
        << c.cls << " < " << c.super << " in " << c.file;
  }
}

TEST(RailsComponent, ForPathReadsTheFolderUnderAnyApp) {
  struct Case {
    std::string_view path, want;
  };
  // Paths may name a file or a folder, since only the segments count. "app" alone has no folder
  // below it, and "lib/models" has no "app", so both stay empty.
  const Case cases[] = {
      {"app/models/concerns/x.rb", "concern"},
      {"app/controllers/concerns", "concern"},
      {"engines/billing/app/controllers/billing", "controller"},
      {"app/views/users", ""},
      {"app/views/app/jobs", "job"},  // an undecided "app" hands over to the next one
      {"app/workers/x.rb", "job"},
      {"app/jobs", "job"},
      {"app/models", "model"},
      {"app/helpers", "helper"},
      {"app/mailers", "mailer"},
      {"app/channels", "channel"},
      {"app/policies", "policy"},
      {"app/components", "component"},
      {"app/serializers", "serializer"},
      {"app", ""},
      {"lib/models", ""},
      {".", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(railsComponentForPath(c.path), c.want) << c.path;
}

TEST(RailsModuleRole, ToolingFoldersThenProductionRoots) {
  struct Case {
    std::string_view dir, want;
  };
  // Segments are compared whole and in pairs: "db/seeds_old" is not "db/seeds", and "migrate"
  // without "db" in front means nothing. "app/lib/tasks" is tooling because the pair test runs
  // before the test for a leading "app".
  const Case cases[] = {
      {"db/migrate", "tooling"},      {"db/seeds/dev", "tooling"},     {"lib/tasks", "tooling"},
      {"engines/x/db/migrate", "tooling"}, {"app/lib/tasks", "tooling"},
      {"app/models/admin", "production"}, {"config/initializers", "production"}, {"app", "production"},
      {"lib", ""},                    {"db", ""},                      {".", ""},
      {"db/seeds_old", ""},           {"migrate", ""},                 {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(railsModuleRole(c.dir), c.want) << c.dir;
}

TEST(SequelModelBase, TableFromASymbolArgumentOnly) {
  struct Case {
    std::string_view super;
    std::string table;
    bool sequel;
  };
  // Three outcomes are told apart: a table with true, no table with true, and no table with false.
  // "Sequel::Models" shares the prefix, but an "s" stands where the parenthesis should be, so it
  // is no Sequel base. A missing closing parenthesis still gives the table.
  const Case cases[] = {
      {"Sequel::Model(:items)", "items", true},
      {"Sequel::Model( :line_items )", "line_items", true},
      {"Sequel::Model", "", true},
      {"Sequel::Model(DB[:items])", "", true},
      {"Sequel::Model(:)", "", true},
      {"Sequel::Model(:a b)", "", true},
      {"Sequel::Model(:items", "items", true},
      {"Sequel::Model()", "", true},
      {"ActiveRecord::Base", "", false},
      {"Sequel::Models", "", false},
      {"::Sequel::Model", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sequelModelBase(c.super), std::make_pair(c.table, c.sequel)) << c.super;
  }
}

// What the visitor saw, one line per call: the name, the arguments' text
// ("-" when absent) and the option lists' texts, innermost first.
std::vector<std::string> railsVisitedCalls(std::string_view src) {
  std::vector<std::string> out;
  // Each line is built inside the callback, because the nodes are only valid until the walk
  // returns and frees its tree.
  eachCallWithOptionsInSource(src, [&](std::string_view name, TSNode args, const std::vector<TSNode>& options,
                                       std::string_view text) {
    std::string line(name);
    line += " | ";
    // The null test has to come first: a call without arguments has no node from which text could
    // be taken.
    line += ts_node_is_null(args) ? std::string("-") : std::string(nodeText(args, text));
    for (TSNode o : options) {
      line += " | ";
      line += nodeText(o, text);
    }
    out.push_back(std::move(line));
  });
  return out;
}

TEST(EachCallWithOptions, WithOptionsBlocksLendTheirArgumentsInsideOnly) {
  // The profile line sits in both blocks and gets both lists, while tags comes after the outer
  // "end" and gets none. The call on the block variable o is reported by its method name alone.
  // The last with_options has no block, so author gets nothing from it.
  const std::string src =
      "class Post < ApplicationRecord\n"
      "  with_options class_name: 'Person' do\n"
      "    has_many :owners\n"
      "    with_options dependent: :destroy do |o|\n"
      "      o.has_one :profile\n"
      "    end\n"
      "  end\n"
      "  has_many :tags, through: :taggings\n"
      "  acts_as_list\n"
      "  with_options(validate: false)\n"
      "  belongs_to :author\n"
      "end\n";
  EXPECT_THAT(railsVisitedCalls(src),
              ElementsAre("with_options | class_name: 'Person'",
                          "has_many | :owners | class_name: 'Person'",
                          "with_options | dependent: :destroy | class_name: 'Person'",
                          "has_one | :profile | dependent: :destroy | class_name: 'Person'",
                          "has_many | :tags, through: :taggings",
                          "acts_as_list | -",
                          // without a block it lends nothing
                          "with_options | (validate: false)",
                          "belongs_to | :author"));
}

TEST(EachCallWithOptions, VisitsACallBeforeTheCallsInsideIt) {
  // An outer call comes before the calls in its arguments: scope, then where, then c. The bare
  // validate is reported because it stands in a block body; items is only a receiver and foo
  // stands at the top level, so neither appears.
  EXPECT_THAT(railsVisitedCalls("scope :active, -> { where(a: b.c) }\nitems.each { validate }\nfoo\n"),
              ElementsAre("scope | :active, -> { where(a: b.c) }", "where | (a: b.c)", "c | -", "each | -",
                          "validate | -"));
}

TEST(EachCallWithOptions, DeepInputDoesNotExhaustTheStack) {
  std::string sum = "x = a0";
  // Each "+" wraps the sum so far, which nests the tree about 100,000 levels deep on its left
  // side. The loop starts at 1, so there are 99,999 calls to v.
  for (int i = 1; i < 100000; ++i) sum += " + a" + std::to_string(i) + ".v";
  sum += "\n";
  size_t calls = 0;
  eachCallWithOptionsInSource(sum, [&](std::string_view name, TSNode, const std::vector<TSNode>&, std::string_view) {
    calls += name == "v" ? 1 : 0;
  });
  EXPECT_EQ(calls, 99999u);

  std::string nested;
  // Every block copies the option lists of those around it, so the stored nodes grow with the
  // square of the depth: 1 + 2 + ... + 5000 is 12,502,500. Keep that in mind before raising the
  // count.
  for (int i = 0; i < 5000; ++i) nested += "with_options(k: 1) do\n";
  nested += "has_many :xs\n";
  for (int i = 0; i < 5000; ++i) nested += "end\n";
  size_t innerOptions = 0;
  eachCallWithOptionsInSource(nested, [&](std::string_view name, TSNode, const std::vector<TSNode>& options,
                                          std::string_view) {
    // The innermost call must see one option list for each of the 5000 open blocks.
    if (name == "has_many") innerOptions = options.size();
  });
  EXPECT_EQ(innerOptions, 5000u);
}

// Gives each test its own temporary tree with one model file, which contains a single has_many
// call.
class EachCallFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ + "/app/models");
    std::ofstream(root_ + "/app/models/post.rb") << "class Post\n  has_many :tags\nend\n";
  }

  // Goes through the form that takes a root, and copies each name because the views point into
  // text that is gone once eachCall returns.
  std::vector<std::string> names(std::string_view file) {
    std::vector<std::string> out;
    eachCall(root_, file, [&](std::string_view name, TSNode, std::string_view) { out.emplace_back(name); });
    return out;
  }

  // Must be declared before root_, which is initialised from its path; members are built in the
  // order of declaration.
  const base::TempTree tmp_{"rails-each"};
  const std::string root_ = tmp_.path();
};

TEST_F(EachCallFile, ReadsTheFileUnderTheRootAndSkipsWhatItCannotRead) {
  EXPECT_THAT(names("app/models/post.rb"), ElementsAre("has_many"));
  // A missing file and a folder both end in no visit rather than an error.
  EXPECT_THAT(names("app/models/missing.rb"), IsEmpty());
  EXPECT_THAT(names("app/models"), IsEmpty());
  // This path leads back to the very same file, but by first stepping out of the root, and that
  // alone is enough for it to be refused.
  EXPECT_THAT(names("../" + std::filesystem::path(root_).filename().string() + "/app/models/post.rb"), IsEmpty());

  std::vector<std::string> absolute;
  // The form without a root takes an absolute path, which it splits into "/" and the rest.
  eachCall(root_ + "/app/models/post.rb",
           [&](std::string_view name, TSNode, std::string_view) { absolute.emplace_back(name); });
  EXPECT_THAT(absolute, ElementsAre("has_many"));
  size_t none = 0;
  eachCallWithOptions(root_ + "/nope.rb",
                      [&](std::string_view, TSNode, const std::vector<TSNode>&, std::string_view) { ++none; });
  EXPECT_EQ(none, 0u);
}

}  // namespace
}  // namespace tarvo::rubyextractor
