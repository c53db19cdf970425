/*
 * Checks what whole architecture sources turn into: parts, laws, recipe uses and the list of
 * problems. A test writes Ruby text, parses it through rbParseArch or rbParseLaw, and flattens the
 * resulting rules and components with rbDescribe into one line each, so a single string comparison
 * covers the fields listed there. Further tests hold the verb and form tables consistent with each
 * other. The golden suite at the end compares the problems of complete files on disk.
 */
#include "internal/intent/rubysurface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/intent/ruleforms.h"
#include "internal/intent/testutil.h"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Expected problem messages below spell this path out in full, so changing it means changing them
// too.
constexpr std::string_view kRbArchPath = "tarvo/constraints/arch.rb";

RubySurface rbParseArch(std::string_view content) { return ParseRubySurface(content, kRbArchPath); }

// One law of the given lines, after rails has declared its ten parts.
RubySurface rbParseLaw(std::string_view lines, std::string_view parts = "") {
  std::string content = "architecture do\n  rails\n";
  content += parts;
  content += "  law \"L\" do\n";
  content += lines;
  content += "\n  end\nend\n";
  return rbParseArch(content);
}

// The other overloads turn their value into text and end up here. Each field brings its own
// leading space, which separates it from whatever was written before. An empty value writes
// nothing, so an expected string also proves that the fields it doesn't show are empty.
void rbAddField(std::string& out, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  out += ' ';
  out += key;
  out += '=';
  out += value;
}

// Two values a and b under the key to_name come out as to_name=[a,b], in the order the rule holds
// them. The brackets tell a list of one from a plain text field.
void rbAddField(std::string& out, std::string_view key, const std::vector<std::string>& values) {
  if (values.empty()) return;
  std::string joined;
  for (const std::string& v : values) joined += (joined.empty() ? "" : ",") + v;
  rbAddField(out, key, "[" + joined + "]");
}

// Zero stands for a number that was not given, so a field holding 0 is not shown.
void rbAddField(std::string& out, std::string_view key, int64_t value) {
  if (value != 0) rbAddField(out, key, std::to_string(value));
}

// A prop queue with the value default is shown as {queue:default}.
void rbAddField(std::string& out, std::string_view key, const std::optional<PropMatch>& match) {
  if (match) rbAddField(out, key, "{" + match->prop + ":" + match->value + "}");
}

// An absent map writes nothing, while a present but empty one would show as {}. Each entry is key,
// kind letter and text, so the integer 3 under depth reads depth:i:3 and the string "3" would read
// depth:t:3. Without the letter a value read with the wrong kind would pass.
void rbAddField(std::string& out, std::string_view key, const std::optional<WhereMap>& where) {
  if (!where) return;
  std::string text = "{";
  for (const auto& [k, v] : *where) {
    const char* kind = v.kind == WhereValue::Kind::kText      ? "t"
                       : v.kind == WhereValue::Kind::kInteger ? "i"
                       : v.kind == WhereValue::Kind::kBoolean ? "b"
                       : v.kind == WhereValue::Kind::kFloat   ? "f"
                                                              : "?";
    // The text starts as a single brace, so a length above 1 means an entry is already there and a
    // comma is due.
    text += (text.size() > 1 ? "," : "") + k + ":" + kind + ":" + v.text;
  }
  rbAddField(out, key, text + "}");
}

// The fields a rule has, in key order, empty ones left out.
std::string rbDescribe(const ConstraintRule& r) {
  std::string out;
  // The order of these calls is the order of fields in each expected string, whatever order the
  // law was written in. A rule field without a call here is invisible to the tests that compare
  // descriptions.
  rbAddField(out, "id", r.id);
  rbAddField(out, "forbid", r.forbid);
  rbAddField(out, "forbid_reach", r.forbid_reach);
  rbAddField(out, "to", r.to);
  rbAddField(out, "to_name", r.to_name);
  rbAddField(out, "allow", r.allow);
  rbAddField(out, "only", r.only);
  rbAddField(out, "protect", r.protect);
  rbAddField(out, "owners", r.owners);
  rbAddField(out, "private", r.private_);
  rbAddField(out, "except", r.except);
  rbAddField(out, "forbid_fact", r.forbid_fact);
  rbAddField(out, "cap", r.cap);
  rbAddField(out, "max_members", r.max_members);
  rbAddField(out, "require", r.require);
  rbAddField(out, "when_prop_contains", r.when_prop_contains);
  rbAddField(out, "when_edge_to", r.when_edge_to);
  rbAddField(out, "when_via", r.when_via);
  rbAddField(out, "must_prop_contain", r.must_prop_contain);
  rbAddField(out, "require_defines", r.require_defines);
  rbAddField(out, "method", r.method);
  rbAddField(out, "any_of", r.any_of);
  rbAddField(out, "storage_stays_home", r.storage_stays_home);
  rbAddField(out, "cap_runtime", r.cap_runtime);
  rbAddField(out, "metric", r.metric);
  rbAddField(out, "max", r.max);
  rbAddField(out, "require_consumer", r.require_consumer);
  rbAddField(out, "unique_across", r.unique_across);
  rbAddField(out, "by", r.by);
  rbAddField(out, "require_governed", r.require_governed);
  rbAddField(out, "since", r.since);
  rbAddField(out, "growth", r.growth);
  rbAddField(out, "forbid_cycles", r.forbid_cycles);
  rbAddField(out, "among", r.among);
  rbAddField(out, "independent", r.independent);
  rbAddField(out, "require_name", r.require_name);
  rbAddField(out, "forbid_name", r.forbid_name);
  rbAddField(out, "pattern", r.pattern);
  rbAddField(out, "surface", r.surface);
  rbAddField(out, "requires", r.requires_);
  rbAddField(out, "receiver", r.receiver);
  rbAddField(out, "require_edge", r.require_edge);
  rbAddField(out, "direction", r.direction);
  rbAddField(out, "protocol", r.protocol);
  rbAddField(out, "steps", r.steps);
  rbAddField(out, "guide", r.guide);
  rbAddField(out, "message", r.message);
  rbAddField(out, "exemplars", r.exemplars);
  rbAddField(out, "via", r.via);
  rbAddField(out, "mode", r.mode);
  rbAddField(out, "because", r.because);
  // Each exemption gets its own exempt field, with witness, owner, reason and date split by
  // slashes. Missing pieces leave their slash behind: a witness Other with just the reason why
  // reads Other//why/.
  for (const ConstraintExemption& e : r.exempt) {
    rbAddField(out, "exempt", e.witness + "/" + e.owner + "/" + e.because + "/" + e.since);
  }
  // Drops the space in front of the first field. The check is needed because substr(1) throws on
  // an empty string.
  return out.empty() ? out : out.substr(1);
}

// The name comes first without a key, so the space before the next field is a real separator and
// nothing has to be trimmed.
std::string rbDescribe(const ConstraintComponent& c) {
  std::string out = c.name;
  rbAddField(out, "service", c.service);
  rbAddField(out, "match", c.match);
  rbAddField(out, "kind", c.kind);
  rbAddField(out, "named", c.name_pattern);
  rbAddField(out, "where", c.where);
  rbAddField(out, "owns", c.owns);
  rbAddField(out, "ancestor", c.ancestor);
  rbAddField(out, "public", c.public_);
  rbAddField(out, "handles", c.handles);
  rbAddField(out, "governed_by", c.governed_by);
  return out;
}

// Keeps declaration order, so comparing the result also checks the order of the parts.
std::vector<std::string> rbDescribeAll(const std::vector<ConstraintComponent>& components) {
  std::vector<std::string> out;
  for (const ConstraintComponent& c : components) out.push_back(rbDescribe(c));
  return out;
}

// What rails declares, in order. The models entry has to stay first: the test on earlier parts
// skips it by position.
const std::vector<std::string> kRbRailsComponents = {
    "models match=[app/models/**]",
    "controllers match=[app/controllers/**]",
    "jobs match=[app/jobs/**]",
    "mailers match=[app/mailers/**]",
    "policies match=[app/policies/**]",
    "serializers match=[app/serializers/**]",
    "components match=[app/components/**]",
    "channels match=[app/channels/**]",
    "helpers match=[app/helpers/**]",
    "concerns match=[app/models/concerns/**]",
};

TEST(RubySurface, JobsDoNotRender) {
  const char* do_end = R"(architecture do
  rails
  law "Jobs do not render" do
    jobs.must_not_call controllers
  end
end
)";
  const char* braces = R"(architecture {
  rails
  law "Jobs do not render" { jobs.must_not_call controllers }
}
)";
  // Both block forms must give the same parts and the same rule, so one set of expectations serves
  // the two sources.
  for (const char* content : {do_end, braces}) {
    const RubySurface got = rbParseArch(content);
    EXPECT_THAT(got.problems, IsEmpty()) << content;
    EXPECT_EQ(got.file.path, kRbArchPath);
    EXPECT_EQ(rbDescribeAll(got.file.components), kRbRailsComponents) << content;
    ASSERT_EQ(got.file.rules.size(), 1u) << content;
    // Three fields here are not written in the law. The id is the sentence in lower case with
    // hyphens, the reason falls back to the sentence itself, and via becomes calls because an edge
    // verb was used.
    EXPECT_EQ(rbDescribe(got.file.rules[0]),
              "id=jobs-do-not-render forbid=jobs to=controllers via=calls "
              "because=Jobs do not render");
    EXPECT_THAT(got.file.use_recipe, IsEmpty());
  }
}

TEST(RubySurface, MisspelledVerbSaysWhyTheLawSaysNothing) {
  const RubySurface got = rbParseArch(R"(architecture do
  rails
  law "Jobs do not render" do
    jobs.must_not_calll controllers
  end
end
)");
  EXPECT_THAT(got.problems, ElementsAre("tarvo/constraints/arch.rb:3: law \"Jobs do not "
                                        "render\" says nothing: give it a sentence "
                                        "like jobs.must_not_call controllers",
                                        "tarvo/constraints/arch.rb:4: \"must_not_calll\" is "
                                        "not something a part can be told to do"));
  EXPECT_THAT(got.file.rules, IsEmpty());
  EXPECT_EQ(got.file.components.size(), 10u);  // what was read stays
}

TEST(RubySurface, VerbTablesNameRealFormsAndRoles) {
  const auto isForm = [](std::string_view key) {
    return std::ranges::any_of(ruleForms(), [&](const RuleForm& f) { return f.key == key; });
  };
  // The loop variable must be a reference, as the lookup is compared by address. Getting the very
  // same entry back also proves the verb is listed once, since of two equal verbs one would fail.
  // The last check keeps edge and member verbs apart, so a verb has one meaning.
  for (const LawEdgeVerb& v : lawEdgeVerbs()) {
    EXPECT_TRUE(isForm(v.form)) << v.verb;
    EXPECT_TRUE(std::ranges::any_of(counterparts(), [&](const Counterpart& c) { return c.key == v.role; })) << v.verb;
    EXPECT_EQ(findLawEdgeVerb(v.verb), &v);
    EXPECT_EQ(findLawMemberVerb(v.verb), nullptr);
  }
  for (const LawMemberVerb& v : lawMemberVerbs()) {
    EXPECT_TRUE(isForm(v.form)) << v.verb;
    EXPECT_EQ(findLawMemberVerb(v.verb), &v);
  }
  EXPECT_EQ(findLawEdgeVerb("must_not_calll"), nullptr);
  // Writes through setForm and reads through the form's own getter, which shows that both reach
  // the same field. Each form gets a fresh rule, so a value left by an earlier form can't make the
  // check pass.
  for (const RuleForm& form : ruleForms()) {
    ConstraintRule rule;
    EXPECT_TRUE(setForm(rule, form.key, "x")) << form.key;
    EXPECT_EQ(form.get(rule), "x");
  }
  ConstraintRule rule;
  // The far end to is a field of a rule but not a form, so setForm must refuse it.
  EXPECT_FALSE(setForm(rule, "to", "x"));
}

TEST(RubySurface, ComponentToken) {
  EXPECT_EQ(componentToken("  Admin_Area "), "admin-area");
  // Lower-casing reaches beyond ASCII, so a token can't be made with a byte-wise tolower alone.
  EXPECT_EQ(componentToken("ÄPI_x"), "äpi-x");
}

TEST(RubySurface, ArchitectureBlocksAreFoundAnywhereInOrder) {
  // Ruby without an architecture call is accepted and declares nothing, and so is an architecture
  // call without a block.
  EXPECT_THAT(rbParseArch("x = 1\n").problems, IsEmpty());
  const RubySurface bare = rbParseArch("architecture\narchitecture()\n");
  EXPECT_THAT(bare.problems, IsEmpty());
  EXPECT_THAT(bare.file.components, IsEmpty());

  // One block sits inside a module and the other is called on a receiver. Both are found, and
  // their parts go into one list in source order.
  const RubySurface got = rbParseArch(R"(
module Tarvo
  architecture do
    part :first, files: "a/**"
  end
end
Tarvo.architecture { part :second, files: "b/**" }
)");
  EXPECT_THAT(got.problems, IsEmpty());
  EXPECT_THAT(rbDescribeAll(got.file.components), ElementsAre("first match=[a/**]", "second match=[b/**]"));
}

TEST(RubySurface, RailsKeepsEarlierPartsAndAddsOnce) {
  const RubySurface got = rbParseArch(R"(architecture do
  part :models, files: "lib/models/**"
  rails
  rails
  part :models, kind: :symbol, files: "x/**"
end
)");
  EXPECT_THAT(got.problems, IsEmpty());
  // The part declared before rails keeps its place and its files, and rails adds the nine others
  // once, however often it is called. A later part line is not merged by name, so a second models
  // entry is appended at the end.
  std::vector<std::string> want = {"models match=[lib/models/**]"};
  want.insert(want.end(), kRbRailsComponents.begin() + 1, kRbRailsComponents.end());
  want.push_back("models match=[x/**] kind=symbol");
  EXPECT_EQ(rbDescribeAll(got.file.components), want);
}

TEST(RubySurface, PartKeywords) {
  // The first part repeats two keywords on purpose. Values of both files: lists are collected,
  // giving four patterns, while the second kind: replaces the first and leaves module.
  const RubySurface got = rbParseArch(R"(architecture do
  part "Billing_Core", files: ["app/billing/**", :lib], files: %w[x/** y/**], kind: "symbol", kind: :module,
       service: :billing, named: "*Service", where: { layer: :domain, pinned: false, depth: 3, ratio: 0.5, gone: nil },
       owns: :methods, ancestor: "ApplicationRecord", public: "app/billing/api/**", handles: %i[GET POST],
       governed_by: "docs/adr/billing.md"
  part :routes, handles: ["GET"]
  part :pages, governed_by: "docs/pages.md"
  part :records, ancestor: "ApplicationRecord"
  part :named, named: "Foo*"
  part :selected, where: { kind: :route }
end
)");
  EXPECT_THAT(got.problems, IsEmpty());
  // The nil under gone is dropped, and the where entries come out sorted by key rather than as
  // written. The later parts show that handles, governed_by, ancestor, named or where is each
  // enough by itself to declare a part.
  EXPECT_THAT(rbDescribeAll(got.file.components),
              ElementsAre("billing-core service=billing "
                          "match=[app/billing/**,lib,x/**,y/**] kind=module "
                          "named=*Service "
                          "where={depth:i:3,layer:t:domain,pinned:b:false,"
                          "ratio:f:0.5} owns=methods "
                          "ancestor=ApplicationRecord "
                          "public=[app/billing/api/**] handles=[GET,POST] "
                          "governed_by=docs/adr/billing.md",
                          "routes handles=[GET]", "pages governed_by=docs/pages.md",
                          "records ancestor=ApplicationRecord", "named named=Foo*", "selected where={kind:t:route}"));
}

TEST(RubySurface, PartThatSelectsNothingIsNotDeclared) {
  // A kind and a service only narrow a selection, so they don't make a part on their own. A where
  // whose one value is nil holds no condition and counts as not given.
  const RubySurface got = rbParseArch(R"(architecture do
  part :jobs, kind: :symbol, service: :billing
  part :empty_where, where: { pinned: nil }
  law "No jobs call models" do
    jobs.must_not_call models
  end
end
)");
  EXPECT_THAT(got.problems, ElementsAre("tarvo/constraints/arch.rb:2: part \"jobs\" selects "
                                        "nothing: give it files, where, named or "
                                        "ancestor",
                                        "tarvo/constraints/arch.rb:3: part \"empty_where\" "
                                        "selects nothing: give it files, where, "
                                        "named or ancestor",
                                        "tarvo/constraints/arch.rb:4: law \"No jobs call "
                                        "models\" says nothing: give it a sentence "
                                        "like jobs.must_not_call controllers",
                                        "tarvo/constraints/arch.rb:5: \"jobs\" is not a "
                                        "part; declare it with part or rails first"));
  EXPECT_THAT(got.file.components, IsEmpty());
}

TEST(RubySurface, SubjectsRepeatTheWrittenName) {
  // The odd capital is deliberate: the subject of a law has to repeat this spelling exactly,
  // although the stored name becomes admin-area.
  const std::string parts = "  part :admin_Area, files: \"app/admin/**\"\n";
  const RubySurface got = rbParseLaw("admin_Area.may_only_call :Admin_Area, only: %w[Jobs_Queue]", parts);
  EXPECT_THAT(got.problems, IsEmpty());
  ASSERT_EQ(got.file.rules.size(), 1u);
  // Far ends are turned into tokens too, so :Admin_Area and Jobs_Queue match parts however they
  // were spelled. They aren't checked against the declared parts: jobs-queue is declared nowhere
  // and raises no problem. Names from the arguments come before those from only:.
  EXPECT_EQ(rbDescribe(got.file.rules[0]), "id=l allow=admin-area only=[admin-area,jobs-queue] via=calls because=L");
  // The extra part is written after rails, so it is the last component.
  EXPECT_EQ(got.file.components.back().name, "admin-area");

  // The token would be the same, but the subject is compared as written, so admin_area is not
  // found.
  EXPECT_THAT(rbParseLaw("admin_area.must_be_empty", parts).problems,
              ElementsAre(::testing::HasSubstr(":4: law \"L\" says nothing"),
                          "tarvo/constraints/arch.rb:5: \"admin_area\" is not "
                          "a part; declare it with part or rails "
                          "first"));
  // A capitalised subject is a constant, not a part name.
  const std::string capital = "  part :Admin, files: \"app/admin/**\"\n";
  // A constant yields no receiver name, so the line is not taken as a sentence about a part at
  // all. That is why the message quotes the whole line instead of saying that the part is not
  // declared.
  EXPECT_THAT(rbParseLaw("Admin.must_be_empty", capital).problems,
              ElementsAre(::testing::HasSubstr(":4: law \"L\" says nothing"),
                          "tarvo/constraints/arch.rb:5: "
                          "\"Admin.must_be_empty\" is not part of a law"));
}

TEST(RubySurface, LawLines) {
  struct Case {
    // One or more lines of a law body; a row with several shows how the order of lines matters.
    const char* lines;
    // The complete description of the rule, so a field that is filled by accident fails the row as
    // well.
    const char* want;
  };
  // Rows that look alike differ on purpose. One name after must_define_one_of fills method and two
  // fill any_of, but a keyword beside a single name also leads to any_of. must_follow opens an
  // array while must_not_cycle_with doesn't. seen_in is added to the reason only when because came
  // before it. The via: of when_calling goes to when_via in a must_reach law, which keeps calls
  // for itself, but to via in a must_carry law, even over a separate via line.
  const Case cases[] = {
      // edge verbs, part far ends
      {"jobs.must_not_call controllers, models", "id=l forbid=jobs to=controllers via=calls because=L"},
      {"jobs.must_not_reach :models", "id=l forbid_reach=jobs to=models via=calls because=L"},
      {"jobs.may_only_call models, helpers", "id=l allow=jobs only=[models,helpers] via=calls because=L"},
      {"jobs.may_only_call only: [:models, :helpers]", "id=l allow=jobs only=[models,helpers] via=calls because=L"},
      {"jobs.may_only_call models, to: :helpers", "id=l allow=jobs only=[models] via=calls because=L"},
      {"models.is_reached_only_by jobs, controllers",
       "id=l protect=models owners=[jobs,controllers] via=calls because=L"},
      {"jobs.must_reach models",
       "id=l to=models require_edge=jobs "
       "direction=outbound via=calls because=L"},
      {"jobs.must_be_reached_by controllers",
       "id=l to=controllers require_edge=jobs direction=inbound via=calls "
       "because=L"},
      {"models.stays_inside", "id=l private=models because=L"},
      {"models.stays_inside except: %i[concerns helpers]", "id=l private=models except=[concerns,helpers] because=L"},
      {"jobs.must_follow models, [:mailers]", "id=l protocol=jobs steps=[models,mailers] via=calls because=L"},
      // literal far ends
      {"jobs.must_not_call \"Net::HTTP*\"", "id=l forbid=jobs to_name=[Net::HTTP*] via=calls because=L"},
      {"jobs.must_not_call \"Net::HTTP*\", models, receiver: :none",
       "id=l forbid=jobs to_name=[Net::HTTP*] receiver=none via=calls "
       "because=L"},
      {"jobs.must_not_call %w[Kernel#system Open3*]",
       "id=l forbid=jobs to_name=[Kernel#system,Open3*] via=calls because=L"},
      {"jobs.must_reach \"Sidekiq*\"", "id=l to_name=[Sidekiq*] require_edge=jobs via=calls because=L"},
      // via: a line before the subject keeps its value, a line after replaces
      // the default
      {"via :imports\n jobs.must_not_call models", "id=l forbid=jobs to=models via=imports because=L"},
      {"jobs.must_not_call models\n via :depends_on", "id=l forbid=jobs to=models via=depends_on because=L"},
      {"jobs.must_not_call models\n via", "id=l forbid=jobs to=models because=L"},
      // member verbs
      {"jobs.must_define :perform", "id=l require_defines=jobs method=perform because=L"},
      {"jobs.must_define_one_of :perform", "id=l require_defines=jobs method=perform because=L"},
      {"jobs.must_define_one_of :perform, \"call\"", "id=l require_defines=jobs any_of=[perform,call] because=L"},
      {"jobs.must_define :perform, if: :x", "id=l require_defines=jobs any_of=[perform] because=L"},
      {"jobs.must_not_reach_includers", "id=l independent=jobs because=L"},
      {"jobs.must_not_cycle_with :Mail_ers, models", "id=l forbid_cycles=jobs among=[mail-ers,models] because=L"},
      {"jobs.must_not_cycle_with [:mailers]", "id=l forbid_cycles=jobs because=L"},
      {"jobs.names_must_match \"with_*\", requires: \"without_*\", surface: "
       ":exported, x: 1",
       "id=l require_name=jobs pattern=with_* surface=exported "
       "requires=without_* because=L"},
      {"jobs.names_must_not_match \"Legacy*\"", "id=l forbid_name=jobs pattern=Legacy* because=L"},
      {"jobs.must_be_empty", "id=l forbid_fact=jobs because=L"},
      {"jobs.at_most 12\n growth \" 3 \"", "id=l cap=jobs max_members=12 growth=3 because=L"},
      {"jobs.must_carry prop: :queue, value: \"default\", x: 1",
       "id=l require=jobs must_prop_contain={queue:default} because=L"},
      {"jobs.advises \"Keep jobs idempotent\"", "id=l guide=jobs message=Keep jobs idempotent because=L"},
      {"models.storage_must_stay_home", "id=l storage_stays_home=models because=L"},
      {"controllers.must_keep_budget metric: :queries, max: 20",
       "id=l cap_runtime=controllers metric=queries max=20 because=L"},
      {"jobs.must_have_consumer", "id=l require_consumer=jobs because=L"},
      {"models.must_be_unique_across by: :table", "id=l unique_across=models by=table because=L"},
      {"models.must_be_governed", "id=l require_governed=models because=L"},
      // the other lines
      {"id \"custom-id\"\n why \"W\"\n mode :advisory\n since \"2024-01-01\"\n "
       "direction :inbound\n"
       " exemplar \"app/jobs/a.rb\"\n exemplar 'b.rb'\n jobs.must_be_empty",
       "id=custom-id forbid_fact=jobs since=2024-01-01 direction=inbound "
       "exemplars=[app/jobs/a.rb,b.rb] "
       "mode=advisory because=W"},
      {"because \"B \"\n seen_in \"3 of 40 files\"\n jobs.must_be_empty",
       "id=l forbid_fact=jobs because=B (3 of 40 files)"},
      {"seen_in \"3 of 40 files\"\n because \"B\"\n jobs.must_be_empty", "id=l forbid_fact=jobs because=B"},
      {"exempt \"Jobs::Legacy\", owner: \"ann\", because: \"old\", since: "
       "\"2024-01-01\", x: 1\n"
       " exempt :Other, because: \"why\"\n jobs.must_be_empty",
       "id=l forbid_fact=jobs because=L exempt=Jobs::Legacy/ann/old/2024-01-01 "
       "exempt=Other//why/"},
      {"when_carrying prop: \"a\", value: \"b\"\n when_calling "
       "\"Rails.cache*\", [\"X\", :y], via: :imports\n"
       " via :calls\n jobs.must_carry prop: \"c\", value: \"d\"",
       "id=l require=jobs when_prop_contains={a:b} "
       "when_edge_to=[Rails.cache*,X] must_prop_contain={c:d} "
       "via=imports because=L"},
      {"when_calling \"Rails.cache*\", via: :imports\n jobs.must_reach models",
       "id=l to=models when_edge_to=[Rails.cache*] when_via=imports "
       "require_edge=jobs direction=outbound via=calls "
       "because=L"},
  };
  for (const Case& c : cases) {
    const RubySurface got = rbParseLaw(c.lines);
    EXPECT_THAT(got.problems, IsEmpty()) << c.lines;
    // Ends the whole test on a mismatch, since rules[0] would not exist; rows after the failing
    // one are then not run.
    ASSERT_EQ(got.file.rules.size(), 1u) << c.lines;
    EXPECT_EQ(rbDescribe(got.file.rules[0]), c.want) << c.lines;
  }
}

TEST(RubySurface, LawIdsFromSentences) {
  // Punctuation is dropped from the sentence and spaces become hyphens. A sentence of punctuation
  // alone leaves nothing, so its id is empty without a problem being raised, and an id line
  // supplies one. Two laws may share the same sentence.
  const RubySurface got = rbParseArch(R"(architecture do
  rails
  law "Models Stay Quiet!" do
    models.must_be_empty
  end
  law "?!" do
    models.must_be_empty
  end
  law "?!" do
    id "given"
    models.must_be_empty
  end
end
)");
  EXPECT_THAT(got.problems, IsEmpty());
  ASSERT_EQ(got.file.rules.size(), 3u);
  EXPECT_EQ(got.file.rules[0].id, "models-stay-quiet");
  EXPECT_EQ(got.file.rules[1].id, "");
  EXPECT_EQ(got.file.rules[2].id, "given");
}

TEST(RubySurface, ProblemsLeaveTheRestOfTheLawStanding) {
  // A failed line changes nothing; the law stands on its other lines.
  const RubySurface got = rbParseLaw(
      "jobs.must_not_call models\n jobs.must_not_call helpers\n "
      "at_most_x 3\n growth :many\n"
      " when_calling :sym, via: :imports");
  EXPECT_THAT(got.problems, ElementsAre("tarvo/constraints/arch.rb:5: a law states one thing; write a second "
                                        "law for the rest",
                                        "tarvo/constraints/arch.rb:6: \"at_most_x 3\" is not part of a law",
                                        "tarvo/constraints/arch.rb:7: growth takes a whole number",
                                        "tarvo/constraints/arch.rb:8: when_calling names the literals a "
                                        "member must already reach"));
  ASSERT_EQ(got.file.rules.size(), 1u);
  // The refused second sentence doesn't overwrite the first, so the far end is still models and
  // not helpers. The failed growth line leaves no growth field.
  EXPECT_EQ(rbDescribe(got.file.rules[0]), "id=l forbid=jobs to=models via=imports because=L");

  // The form of a member line is set even when its argument fails.
  const RubySurface cap = rbParseLaw("jobs.at_most \"many\"");
  EXPECT_THAT(cap.problems, ElementsAre("tarvo/constraints/arch.rb:4: at_most takes a number"));
  ASSERT_EQ(cap.file.rules.size(), 1u);
  // No number was read, so max_members is still zero and rbAddField leaves it out. The cap itself
  // is there, which is why the law is not reported as saying nothing.
  EXPECT_EQ(rbDescribe(cap.file.rules[0]), "id=l cap=jobs because=L");
}

TEST(RubySurface, BrokenSyntaxIsAProblem) {
  // The unclosed part below breaks the architecture call itself: its
  // statements end up in an error node where no statement is looked for.
  const RubySurface got = rbParseArch("architecture do\n  part :x, files: \"a/**\"\n  part :y, files:\n");
  // One problem stands for the whole file, on the line where the broken code begins. Even the
  // complete part :x is lost, since it sits inside the same error.
  EXPECT_THAT(got.problems, ElementsAre("tarvo/constraints/arch.rb:1: this is not valid Ruby syntax"));
  EXPECT_THAT(got.file.components, IsEmpty());
}

TEST(RubySurface, RecipeUses) {
  // The unknown keyword x: and the comment inside the block are passed over without a problem. The
  // role ui is bound twice to show what a repeated name does.
  const RubySurface got = rbParseArch(R"(architecture do
  use_recipe "layered", as: :core, mode: :advisory, x: 1 do
    # roles
    bind :ui, files: %w[app/ui/**], kind: :module
    bind "domain", where: { layer: "domain", pinned: false }, service: :svc, named: "X*", ancestor: "Base"
    bind :ui, files: "app/web/**"
  end
end
)");
  EXPECT_THAT(got.problems, IsEmpty());
  ASSERT_EQ(got.file.use_recipe.size(), 1u);
  const RecipeInstantiation& use = got.file.use_recipe[0];
  EXPECT_EQ(use.recipe, "layered");
  EXPECT_EQ(use.as, "core");
  EXPECT_EQ(use.mode, "advisory");
  // Three bind lines make two entries, because bindings are kept by role name.
  ASSERT_EQ(use.bind.size(), 2u);
  EXPECT_THAT(use.bind.at("ui").match, ElementsAre("app/web/**"));
  // The second binding replaces the first as a whole instead of being merged into it, so kind:
  // :module is gone along with the old files.
  EXPECT_EQ(use.bind.at("ui").kind, "");
  const RecipeBinding& domain = use.bind.at("domain");
  EXPECT_EQ(domain.service, "svc");
  EXPECT_EQ(domain.name_pattern, "X*");
  EXPECT_EQ(domain.ancestor, "Base");
  // Kinds survive in a binding as they do in a part: false is stored as a boolean and not as text.
  const WhereMap where{{"layer", {WhereValue::Kind::kText, "domain"}},
                       {"pinned", {WhereValue::Kind::kBoolean, "false"}}};
  EXPECT_EQ(domain.where, where);
}

// Problem lists of whole files, compared with testdata/rb/<case>.problems
// (one problem per line); TARVO_UPDATE_GOLDEN=1 rewrites them.
class RubySurfaceGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(RubySurfaceGolden, ProblemsMatch) {
  const std::string base = std::string(TARVO_TESTDATA) + "/rb/" + GetParam();
  // Binary mode hands the parser the bytes as they are on disk, without line ending translation.
  std::ifstream in(base + ".rb", std::ios::binary);
  ASSERT_TRUE(in) << base << ".rb";
  std::stringstream content;
  content << in.rdbuf();
  // The parser is given a made-up path under tarvo/constraints, not the place the file was read
  // from. The golden lines therefore don't depend on where the test data lives.
  const RubySurface got = ParseRubySurface(content.str(), std::string("tarvo/constraints/") + GetParam() + ".rb");
  testing::ExpectGolden(testing::ProblemLines(got.problems), base + ".problems");
}

// Each name stands for a .rb source and a .problems file of the same name. A new pair on disk is
// not tested until its name is added here.
INSTANTIATE_TEST_SUITE_P(Files, RubySurfaceGolden,
                         ::testing::Values("clean", "statements", "laws", "recipes", "broken"));

}  // namespace
}  // namespace tarvo::intent
