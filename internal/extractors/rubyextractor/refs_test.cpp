/*
 * Small Ruby sources and template snippets go through the reference scan, and the facts it returns
 * are compared target by target, order included. One group of cases checks plain Ruby, a second
 * the code cut out of ERB, Slim and HAML text, and a third the dependency facts for rendered
 * partials. The text extractors are tested on their exact output string first, then again through
 * extractTemplateRefs, which turns that code into facts. The render cases look files up on disk,
 * so each builds its own temporary repository before the call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/rubyextractor/passes.h"
#include "internal/extractors/rubyextractor/refs.h"
#include "internal/extractors/rubyextractor/resolve_testutil.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The calls targets of the reference fact of a Ruby source; empty when
// there is no fact.
std::vector<std::string> refsTargets(std::string_view src, std::string_view kind = "test_ref") {
  std::vector<std::string> out;
  auto fact = refsFromRuby(src, "spec/models/order_spec.rb", kind);
  // A missing fact and a fact without relations both come back as an empty list; a case that must
  // tell them apart checks has_value() itself.
  if (!fact) return out;
  for (const auto& r : fact->Rels()) {
    // Checked here so that every case using the helper also proves the relation kind.
    EXPECT_EQ(r.kind, "calls");
    out.push_back(r.target.str());
  }
  return out;
}

TEST(RefsFromRubyTest, FactShape) {
  auto fact = refsFromRuby("Order.create!(total: 3)\n", "spec/models/order_spec.rb", "test_ref");
  ASSERT_TRUE(fact.has_value());
  EXPECT_EQ(fact->kind, "test_ref");
  EXPECT_EQ(fact->name, "spec/models/order_spec.rb");
  EXPECT_EQ(fact->file, "spec/models/order_spec.rb");
  EXPECT_EQ(fact->PropString("language"), "ruby");
  EXPECT_EQ(fact->line, 0);
  // One call gives three targets, from the widest to the narrowest: the whole call, its receiver
  // constant, then the bare method name.
  EXPECT_THAT(refsTargets("Order.create!(total: 3)\n"), ElementsAre("Order.create!", "Order", "create!"));
}

TEST(RefsFromRubyTest, WhatATestMentions) {
  struct {
    // The targets are listed in order of first appearance. Time.now loses only the bare constant
    // Time, while the whole call stays. A leading "::" is kept in the call target but dropped from
    // the constant, and expect(order.total).to is shortened to expect.to.
    std::string_view src;
    std::vector<std::string> want;
  } cases[] = {
      {"user = build(:user)\n", {"user", "build"}},
      {"Time.now\n", {"Time.now", "now"}},  // core classes are left out
      {"::Billing::Invoice.find(1)\n", {"::Billing::Invoice.find", "Billing::Invoice", "find"}},
      {"self.save\nputs x\nraise Err\n", {"save", "x", "Err"}},  // keywords are left out
      {"describe Order do\n  it { expect(order.total).to eq 3 }\nend\n",
       {"describe", "Order", "it", "expect.to", "expect", "order", "total", "to", "eq"}},
      {"items.each { |item| item.ship! }\nitems.each { |item| item.ship! }\n",
       {"items", "each", "item", "ship!"}},  // each reference once, locals and block parameters included
      {"# only a comment\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_THAT(refsTargets(c.src), ElementsAreArray(c.want)) << c.src;
}

TEST(RefsFromRubyTest, DeepTreesDoNotExhaustTheStack) {
  std::string sum = "x = a0";
  // The sum is left-associative, so each term adds a tree level and a walk recursing once per
  // level would go about 100000 deep. Taking i modulo 7 limits the names to a0 to a6, which with x
  // makes 8.
  for (int i = 1; i < 100000; ++i) sum += " + a" + std::to_string(i % 7);
  sum += "\n";
  EXPECT_EQ(refsTargets(sum).size(), 8u);  // x and a0..a6

  std::string nested;
  // Nested blocks deepen the tree in another way; the 5000 calls of foo still count as one
  // reference.
  for (int i = 0; i < 5000; ++i) nested += "foo do\n";
  nested += "bar\n";
  for (int i = 0; i < 5000; ++i) nested += "end\n";
  EXPECT_THAT(refsTargets(nested), ElementsAre("foo", "bar"));
}

TEST(RefsTemplateTest, TemplateKinds) {
  EXPECT_TRUE(isTemplateFile("app/views/a/show.html.erb"));
  EXPECT_TRUE(isTemplateFile("app/views/a/show.HTML.ERB"));
  EXPECT_TRUE(isTemplateFile("a.slim"));
  EXPECT_TRUE(isTemplateFile("a.haml"));
  // A jbuilder file is plain Ruby and has a predicate of its own, so code that wants both sorts
  // must ask both.
  EXPECT_FALSE(isTemplateFile("a.jbuilder"));
  EXPECT_FALSE(isTemplateFile("a.rb"));
  EXPECT_TRUE(isJbuilderFile("app/views/posts/show.json.jbuilder"));
  EXPECT_FALSE(isJbuilderFile("a.erb"));
}

// Each closed tag gives its inner text with the spaces kept and a newline added. The markers "=",
// "==" and "-" are cut off, while comment tags and a tag without "%>" give nothing.
TEST(RefsTemplateTest, ERBCode) {
  struct {
    std::string_view in;
    std::string want;
  } cases[] = {
      {"<p><% if x %>a<%= y %>b<% end %></p>", " if x \n y \n end \n"},
      {"<%# orders_path %><%== raw %>", " raw \n"},
      {"<%- items.each do |i| -%>\n<li></li>\n<% end %>", " items.each do |i| \n end \n"},
      {"<% a %> text <% unterminated", " a \n"},
      {"plain text", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extractERBRuby(c.in), c.want) << c.in;
}

TEST(RefsTemplateTest, IndentTemplatesAndInterpolations) {
  const std::string haml =
      "-# total\n"
      "  = render \"form\"\n"
      "%p Hello #{current_user.name}\n"
      "/ a #{slim_comment}\n"
      "  - if admin?\n"
      "  ==  x\n"
      "~\n"
      "%p= user.name\n";
  // Both comment lines vanish, the second with its interpolation. The lone "~" leaves the empty
  // line at the end, and "%p= user.name" adds nothing because its "=" does not start the line.
  EXPECT_EQ(extractIndentRuby(haml), "render \"form\"\ncurrent_user.name\nif admin?\nx\n\n");

  // Braces are counted, so the hash literal inside h(...) does not end the interpolation early.
  EXPECT_THAT(interpolations("Hi #{user.name} (#{h({a: 1})})"), ElementsAre("user.name", "h({a: 1})"));
  EXPECT_THAT(interpolations("#{open and #{b}"), ElementsAre("b"));  // unbalanced skipped
  // An empty interpolation still counts as one entry, and a "#" at the very end of the line must
  // not be read past.
  EXPECT_THAT(interpolations("#{}#"), ElementsAre(""));
  EXPECT_THAT(interpolations("#"), IsEmpty());
}

TEST(RefsTemplateTest, TemplateReferenceFacts) {
  auto erb = extractTemplateRefs("<%= link_to 'Orders', orders_path %>\n<% if @user.admin? %>x<% end %>",
                                 "app/views/orders/index.html.erb");
  ASSERT_TRUE(erb.has_value());
  EXPECT_EQ(erb->kind, "file_ref");
  EXPECT_EQ(erb->name, "app/views/orders/index.html.erb");
  std::vector<std::string> targets;
  for (const auto& r : erb->Rels()) targets.push_back(r.target.str());
  // The receiver @user is an instance variable, so @user.admin? yields only the method name.
  EXPECT_THAT(targets, ElementsAre("link_to", "orders_path", "admin?"));

  auto jb = extractTemplateRefs("json.extract! @post, :id\n", "app/views/posts/show.json.jbuilder");
  ASSERT_TRUE(jb.has_value());
  targets.clear();
  for (const auto& r : jb->Rels()) targets.push_back(r.target.str());
  // A jbuilder source is scanned whole, and its local receiver json still forms a full call
  // target.
  EXPECT_THAT(targets, ElementsAre("json.extract!", "json", "extract!"));

  // Static markup and a lone comment tag leave no references, and then there is no fact at all
  // rather than an empty one.
  EXPECT_FALSE(extractTemplateRefs("<p>static</p>", "app/views/a.html.erb").has_value());
  EXPECT_FALSE(extractTemplateRefs("<%# note %>", "app/views/a.html.erb").has_value());
}

TEST(RefsRenderTest, RenderFactsAndPartialFiles) {
  resolvetest::TempRepo repo;
  repo.Write("app/views/orders/_form.html.slim", "");
  repo.Write("app/views/line_items/_line.html.erb", "");
  repo.Write("app/views/line_items/_line.text.erb", "");  // the earlier suffix wins
  const std::string tmpl = "app/views/orders/show.html.erb";
  const std::string content =
      "<%= render 'line_items/line' %>\n"
      "<%= render partial: 'form' %>\n"
      "<%= render(\"form\") %>\n"
      "<%= render :form %>\n"
      "<%= render @orders %>\n"
      "<%= render template: \"x\" %>\n"
      "<%= render \"#{kind}/row\" %>\n"
      "<%= render \" form\" %>\n"
      "<%= render 'missing' %>\n";
  FactVec out = extractRenderTargets(repo.root(), tmpl, content);
  // Nine render calls make three facts: the three spellings of "form" fall together, and the
  // instance variable, the template: option, the interpolated name and the name with a leading
  // space are passed over.
  ASSERT_EQ(out.size(), 3u);
  // The facts are sorted by name, so form comes first although line_items/line is rendered before
  // it.
  EXPECT_EQ(out[0].name, "render: app/views/orders/show.html.erb -> form");
  EXPECT_EQ(out[1].name, "render: app/views/orders/show.html.erb -> line_items/line");
  EXPECT_EQ(out[2].name, "render: app/views/orders/show.html.erb -> missing");
  EXPECT_EQ(out[0].kind, "dependency");
  EXPECT_EQ(out[0].file, tmpl);
  EXPECT_EQ(out[0].PropString("framework"), "rails");
  EXPECT_EQ(out[0].PropString("resolution_level"), "literal-declared");
  EXPECT_THAT(out[0].Rels(), ElementsAre(facts::Relation{"depends_on", "app/views/orders/_form.html.slim"}));
  EXPECT_THAT(out[1].Rels(), ElementsAre(facts::Relation{"depends_on", "app/views/line_items/_line.html.erb"}));
  // A literal name without a file keeps its fact but gets no relation.
  EXPECT_THAT(out[2].Rels(), IsEmpty());

  EXPECT_THAT(extractRenderTargets(repo.root(), "app/views/a.html.erb", "no code"), IsEmpty());
}

TEST(RefsRenderTest, PartialLookupOutsideViews) {
  resolvetest::TempRepo repo;
  repo.Write("templates/_header.erb", "");
  repo.Write("app/views/shared/_header.html.haml", "");
  // A bare name is looked up beside the template, with "_" put before it.
  EXPECT_EQ(partialFile(repo.root(), "templates/home.erb", "header"), "templates/_header.erb");
  EXPECT_EQ(partialFile(repo.root(), "templates/home.erb", "shared/header"), "");  // no /views/
  // A name with a slash starts at the template's own views directory, here the engine's, so the
  // partial under the top-level app/views does not match.
  EXPECT_EQ(partialFile(repo.root(), "engines/x/app/views/a/b.html.erb", "shared/header"), "");
  EXPECT_EQ(partialFile(repo.root(), "app/views/orders/show.html.erb", "shared/header"),
            "app/views/shared/_header.html.haml");
}

}  // namespace
}  // namespace tarvo::rubyextractor
