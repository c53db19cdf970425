/*
 * Exercises the association pass from the bottom up: path and name helpers first, then the model
 * index, then the full extraction. The index and extraction tests write small Ruby files into a
 * temporary repository and pass an explicit file list, so a listed file need not exist and a
 * written one counts only when listed. The extraction tests flatten facts into strings and compare
 * them in order, which pins the output order as well as the content. References without a fact are
 * checked through the unresolved counts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/rubyextractor/associations.h"
#include "internal/extractors/rubyextractor/passes.h"
#include "internal/extractors/rubyextractor/resolve_testutil.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// The last two rows show that `app` and `models` must match as whole path components: neither
// `modelsx` nor `myapp` passes. The concerns directory counts as a namespace, giving
// Concerns::Taggable.
TEST(AssociationsNamingTest, ModelFilesAndClassNames) {
  struct {
    std::string_view path;
    bool model;
    std::string cls;
  } cases[] = {
      {"app/models/user.rb", true, "User"},
      {"app/models/admin/user_account.rb", true, "Admin::UserAccount"},
      {"app/models/concerns/taggable.rb", true, "Concerns::Taggable"},
      {"engines/billing/app/models/billing/invoice.rb", true, "Billing::Invoice"},
      {"app/models/user.rake", false, ""},
      {"lib/app/modelsx/y.rb", false, ""},
      {"myapp/models/y.rb", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isModelFile(c.path), c.model) << c.path;
    // The class name is compared only for model paths; the empty cls of the other rows is a
    // filler.
    if (c.model) EXPECT_EQ(modelClassName(c.path), c.cls) << c.path;
  }
}

// The source holds a decoy class before the nested User and a compact `class Admin::User` after
// it, so the lookup has to follow module nesting and stop at the first match.
TEST(AssociationsNamingTest, DeclaredSuperclass) {
  const std::string src =
      "module Admin\n"
      "  class Helper < Base\n"
      "  end\n"
      "  class User < ::ApplicationRecord\n"
      "  end\n"
      "end\n"
      "class Admin::User < Other\n";
  // The leading "::" is kept in the result, since resolve needs it to look at the top level only.
  EXPECT_THAT(declaredSuperclass(src, "Admin::User"), Pair("::ApplicationRecord", true));
  EXPECT_THAT(declaredSuperclass("class Admin::User<Base\n", "Admin::User"), Pair("Base", true));
  // The false flag marks a class without a superclass; a commented-out class line gives the same
  // result.
  EXPECT_THAT(declaredSuperclass("class User\nend\n", "User"), Pair("", false));
  EXPECT_THAT(declaredSuperclass("# class User < Base\n", "User"), Pair("", false));
}

TEST(AssociationsIndexTest, ModelsInheritanceAndLookup) {
  resolvetest::TempRepo repo;
  repo.Write("app/models/user.rb", "class User < ApplicationRecord\nend\n");
  repo.Write("app/models/admin.rb", "class Admin < User\nend\n");
  // Guest sorts before Member, which becomes a model only in the first
  // pass: Guest needs a second one.
  repo.Write("app/models/guest.rb", "class Guest < Member\nend\n");
  repo.Write("app/models/member.rb", "class Member < ::User\nend\n");
  // Struct is no model base, so Plain must stay out of the index although it lies under
  // app/models.
  repo.Write("app/models/plain.rb", "class Plain < Struct\nend\n");
  // A Sequel model counts as a model too, without any ActiveRecord ancestor.
  repo.Write("app/models/legacy.rb", "class Legacy < Sequel::Model\nend\n");
  repo.Write("app/models/staff/user.rb", "module Staff\n  class User < ActiveRecord::Base\n  end\nend\n");
  // The bare `User` here has to resolve inside Staff, so the parent is Staff::User and not the
  // top-level User.
  repo.Write("app/models/staff/boss.rb", "class Staff::Boss < User\nend\n");
  repo.Write("app/models/bare.rb", "module Bare\nend\n");
  // Guest comes before Member and Admin before User, so a parent may be listed after its child.
  // The last two files are never written and must simply add nothing.
  std::vector<std::string> files = {"app/models/guest.rb",      "app/models/admin.rb",  "app/models/user.rb",
                                    "app/models/member.rb",     "app/models/plain.rb",  "app/models/legacy.rb",
                                    "app/models/staff/user.rb", "app/models/staff/boss.rb", "app/models/bare.rb",
                                    "app/models/missing.rb",    "lib/user.rb"};
  modelIndex idx = buildModelIndex(repo.root(), files);
  std::vector<std::string> models;
  // The map is ordered by lower-cased name, which fixes the order of the list below.
  for (const auto& [_, cls] : idx.byName) models.push_back(cls);
  EXPECT_THAT(models, ElementsAre("Admin", "Guest", "Legacy", "Member", "Staff::Boss", "Staff::User", "User"));
  // User, Legacy and Staff::User have no entry because their superclasses are not models in the
  // index.
  EXPECT_THAT(idx.parents, ElementsAre(Pair("Admin", "User"), Pair("Guest", "Member"), Pair("Member", "User"),
                                       Pair("Staff::Boss", "Staff::User")));

  struct {
    std::string_view name, ns;
    std::string want;
  } cases[] = {
      {"User", "Staff::Account", "Staff::User"},  // nested names first
      {"User", "Billing::Invoice", "User"},
      {"::User", "Staff::Account", "User"},
      {"user", "", "User"},  // case is ignored
      {"STAFF::USER", "", "Staff::User"},
      {"Plain", "", ""},
      {"", "", ""},
  };
  // From Staff::Account the name User finds Staff::User, while from Billing::Invoice, with no
  // Billing::User around, it falls back to User.
  for (const auto& c : cases) EXPECT_EQ(idx.resolve(c.name, c.ns), c.want) << c.name << " in " << c.ns;
}

TEST(AssociationsExtractTest, AssociationsOfARailsApp) {
  resolvetest::TempRepo repo;
  repo.Write("app/models/application_record.rb",
             "class ApplicationRecord < ActiveRecord::Base\n  self.abstract_class = true\nend\n");
  repo.Write("app/models/user.rb",
             "class User < ApplicationRecord\n  has_many :posts, -> { includes(:comments).order(:id) }\nend\n");
  repo.Write("app/models/admin.rb", "class Admin < User\nend\n");
  // Plain is not a model, so its has_many must yield neither a row nor a count, although User
  // exists.
  repo.Write("app/models/plain.rb", "class Plain < Struct\n  has_many :users\nend\n");
  // Post mixes declarations that resolve with four that do not: commentable is polymorphic, labels
  // needs a `label` that Tagging lacks, ghosts goes through an association Post lacks, and
  // profiles has no model.
  repo.Write("app/models/post.rb",
             "class Post < ApplicationRecord\n"
             "  include Taggable\n"
             "  belongs_to :author, class_name: 'User'\n"
             "  with_options class_name: 'User' do\n"
             "    belongs_to :editor\n"
             "  end\n"
             "  belongs_to :commentable, polymorphic: true\n"
             "  has_many :taggings\n"
             "  has_many :tags, through: :taggings\n"
             "  has_many :labels, through: :taggings, source: :label\n"
             "  has_many :ghosts, through: :missing\n"
             "  has_one :profiles\n"
             "end\n");
  repo.Write("app/models/tagging.rb",
             "class Tagging < ApplicationRecord\n  belongs_to :tag\n  belongs_to :post\nend\n");
  repo.Write("app/models/tag.rb", "class Tag < ApplicationRecord\nend\n");
  // The concern repeats taggings, which must still appear once for Post, and adds comments, for
  // which no model exists.
  repo.Write("app/models/concerns/taggable.rb",
             "module Taggable\n  extend ActiveSupport::Concern\n  included do\n"
             "    has_many :taggings, dependent: :destroy\n    has_many :comments\n  end\nend\n");
  repo.Write("app/models/staff/user.rb", "module Staff\n  class User < ApplicationRecord\n  end\nend\n");
  // Two references to a User from the same class: the derived one picks Staff::User, the "::" one
  // the top-level User.
  repo.Write("app/models/staff/account.rb",
             "module Staff\n  class Account < ApplicationRecord\n"
             "    belongs_to :user\n    belongs_to :owner, class_name: '::User'\n  end\nend\n");
  repo.Write("engines/billing/app/models/billing/invoice.rb",
             "module Billing\n  class Invoice < ApplicationRecord\n    belongs_to :user\n  end\nend\n");
  std::vector<std::string> files = {
      "Gemfile",
      "app/models/admin.rb",
      "app/models/application_record.rb",
      "app/models/concerns/taggable.rb",
      "app/models/plain.rb",
      "app/models/post.rb",
      "app/models/staff/account.rb",
      "app/models/staff/user.rb",
      "app/models/tag.rb",
      "app/models/tagging.rb",
      "app/models/user.rb",
      "engines/billing/app/models/billing/invoice.rb",
  };
  associationsResult res = extractAssociations(repo.root(), files);

  std::vector<std::string> rows;
  for (const auto& f : res.facts) {
    EXPECT_EQ(f.kind, "association");
    EXPECT_EQ(f.PropString("language"), "ruby");
    EXPECT_EQ(f.PropString("framework"), "rails");
    rows.push_back(f.name.str() + " " + f.PropString("target").str() + " " + f.PropString("target_source").str() +
                   " " + f.file.str());
  }
  // Rows come sorted by fact name, not by file: Billing::Invoice precedes Post although its file
  // is last in the list, and owner precedes user although it is declared later.
  EXPECT_THAT(rows, ElementsAre("Admin<User User declared app/models/admin.rb",
                                "Billing::Invoice#user User derived engines/billing/app/models/billing/invoice.rb",
                                "Post#author User declared app/models/post.rb",
                                "Post#editor User declared app/models/post.rb",
                                "Post#taggings Tagging derived app/models/post.rb",
                                "Post#tags Tag through_source app/models/post.rb",
                                "Staff::Account#owner User declared app/models/staff/account.rb",
                                "Staff::Account#user Staff::User derived app/models/staff/account.rb",
                                "Tagging#post Post derived app/models/tagging.rb",
                                "Tagging#tag Tag derived app/models/tagging.rb",
                                "User#posts Post derived app/models/user.rb"));
  // The five counts match the five declarations without a row: the four in Post and comments from
  // Taggable, which shares unknown_model with profiles.
  EXPECT_THAT(res.unresolved, ElementsAre(Pair("polymorphic_association", 1), Pair("through_association", 1),
                                          Pair("through_intermediate_unresolved", 1), Pair("unknown_model", 2)));

  // These point into res.facts, so res must stay unchanged while they are used.
  const facts::Fact* tags = nullptr;
  const facts::Fact* admin = nullptr;
  const facts::Fact* posts = nullptr;
  for (const auto& f : res.facts) {
    if (f.name == "Post#tags") tags = &f;
    if (f.name == "Admin<User") admin = &f;
    if (f.name == "User#posts") posts = &f;
  }
  ASSERT_NE(posts, nullptr);
  EXPECT_EQ(posts->Prop("preloads")->as_string_list()->size(), 1u);
  EXPECT_EQ(posts->Prop("preloads")->as_string_list()->front(), "comments");
  ASSERT_NE(tags, nullptr);
  // Without a preloading scope the property is absent, not an empty list.
  EXPECT_EQ(tags->Prop("preloads"), nullptr);
  EXPECT_EQ(tags->PropString("model"), "Post");
  EXPECT_EQ(tags->PropString("association"), "tags");
  EXPECT_EQ(tags->PropString("macro"), "has_many");
  EXPECT_EQ(tags->PropString("through"), "taggings");
  EXPECT_THAT(tags->Rels(), IsEmpty());
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->PropString("model"), "Admin");
  EXPECT_EQ(admin->PropString("macro"), "inherits");
  // An inheritance fact carries neither association nor through.
  EXPECT_EQ(admin->Prop("association"), nullptr);
  EXPECT_EQ(admin->Prop("through"), nullptr);
}

TEST(AssociationsExtractTest, ThroughSourceAndUnreadableFiles) {
  resolvetest::TempRepo repo;
  // Tagging has no association named kind, so the target of kinds can only come from source_type.
  repo.Write("app/models/post.rb",
             "class Post < ApplicationRecord\n"
             "  has_many :taggings\n"
             "  has_many :labels, through: :taggings, source: :label\n"
             "  has_many :kinds, through: :taggings, source_type: 'Tag'\n"
             "end\n");
  // The source association is found on the intermediate's parent.
  repo.Write("app/models/base_tagging.rb", "class BaseTagging < ApplicationRecord\n  belongs_to :label, class_name: 'Tag'\nend\n");
  repo.Write("app/models/tagging.rb", "class Tagging < BaseTagging\nend\n");
  repo.Write("app/models/tag.rb", "class Tag < ApplicationRecord\nend\n");
  // gone.rb is listed but never written; it must add no fact and no unresolved count.
  std::vector<std::string> files = {"app/models/base_tagging.rb", "app/models/post.rb", "app/models/tag.rb",
                                    "app/models/tagging.rb", "app/models/gone.rb"};
  associationsResult res = extractAssociations(repo.root(), files);
  std::vector<std::string> rows;
  for (const auto& f : res.facts) rows.push_back(f.name.str() + " " + f.PropString("target").str());
  EXPECT_THAT(rows, ElementsAre("BaseTagging#label Tag", "Post#kinds Tag", "Post#labels Tag", "Post#taggings Tagging",
                                "Tagging<BaseTagging BaseTagging"));
  EXPECT_THAT(res.unresolved, IsEmpty());

  EXPECT_THAT(extractAssociations(repo.root(), {}).facts, IsEmpty());
}

}  // namespace
}  // namespace tarvo::rubyextractor
