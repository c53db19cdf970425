/*
 * Pins the exact wording that verdictGuide and statement produce, since readers see these
 * sentences as they are. The guide tests build one fixed rule and vary its mode, message and
 * exemplars; the statement test runs a table of rules, each filling in just the fields its
 * sentence needs. A change to a template must be matched here.
 */
#include "internal/explainers/constraints/guide.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/explainers/constraints/forms.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;

// Everything but the three parameters is fixed, so the expected texts below can spell out the id,
// component, reason and source as constants.
rule GuideRule(std::string mode, std::string message, std::vector<std::string> exemplars) {
  rule r;
  r.id = "use-adapter";
  r.guide = "payments";
  r.mode = std::move(mode);
  r.message = std::move(message);
  r.exemplars = std::move(exemplars);
  r.because = "one seam";
  r.source = "docs/payments.md";
  return r;
}

// Silence is the result for every mode but one, and the whole finding is checked for that one.
TEST(GuideForm, OnlyAnAdvisoryGuideSpeaks) {
  // The near misses matter most: "Advisory" differs only in case, and an empty mode is not taken
  // as a default.
  for (const char* mode : {"notify", "", "strict", "Advisory"}) {
    EXPECT_TRUE(verdictGuide(GuideRule(mode, "Use the adapter.", {})).empty()) << mode;
  }
  // The exemplars go in out of order, so the expected "a/y.ts, b/x.ts" shows that they are sorted.
  const auto out = verdictGuide(GuideRule("advisory", "Use the adapter.", {"b/x.ts", "a/y.ts"}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].title, "Guidance for payments: use-adapter");
  EXPECT_EQ(out[0].description,
            "Use the adapter. Exemplars, in name order: a/y.ts, b/x.ts. Guidance steers, never enforces: this finding "
            "rides the report at advisory confidence and can fail nothing. Because: one seam");
  EXPECT_EQ(out[0].confidence, 0.9);
  facts::Evidence e;
  e.fact = "component: payments";
  e.detail = "declared in docs/payments.md";
  // The evidence is optional, so it is dereferenced before the lists are compared. The evidence
  // names the component and the declaring page, and no file or symbol.
  EXPECT_EQ(*out[0].evidence, std::vector<facts::Evidence>{e});
  EXPECT_THAT(out[0].actions,
              ElementsAre("Consider the exemplars before writing a new shape in this component",
                          "Write a law form on the declaring file if this guidance should graduate to enforcement"));
  // The rule's source appears only in the evidence detail; the finding's own source field stays
  // empty.
  EXPECT_EQ(out[0].source, "");
  EXPECT_FALSE(out[0].informational);
}

// The template ends the message with its own full stop, so the message must lose exactly one, not
// all of them.
TEST(GuideForm, MessageLosesOneFinalDotForTheTemplatesOwn) {
  // With no exemplars this tail follows the message directly, and its leading space is the only
  // gap.
  const std::string fixed =
      " Guidance steers, never enforces: this finding rides the report at advisory confidence and can fail nothing. "
      "Because: one seam";
  struct Case {
    std::string message;
    std::string want;
  };
  // "Wait.." loses one dot and gets one back. An empty message has none to lose, so the
  // description begins with the template's dot.
  const std::vector<Case> cases = {
      {"Use the adapter", "Use the adapter." + fixed},
      {"Use the adapter.", "Use the adapter." + fixed},
      {"Wait..", "Wait.." + fixed},
      {"", "." + fixed},
  };
  for (const Case& c : cases) {
    const auto out = verdictGuide(GuideRule("advisory", c.message, {}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].description, c.want) << c.message;
  }
}

// Each form has a row for every variation of its sentence, and one row fills in two forms to show
// that the earlier test in statement wins.
TEST(RuleStatement, FirstFormFieldDecidesTheSentence) {
  struct Case {
    std::string label;
    rule r;
    std::string want;
  };
  // Builds a fresh rule for each row and lets the row's lambda set the fields it is about, so
  // whatever a row does not mention keeps its default value.
  auto with = [](auto set) {
    rule r;
    set(r);
    return r;
  };
  // The lambdas chain assignments with commas to stay on one line. The row with an empty via
  // expects a trailing space after "via", because forbid does not fill in a default, while
  // forbid_reach without via lists all four kinds. The last rows expect an empty string: a
  // protocol with a single step has nothing earlier to oblige, and the other forms state no law.
  const std::vector<Case> cases = {
      {"forbid", with([](rule& r) { r.forbid = "ui", r.to = "db", r.via = "imports"; }),
       "ui must not reach db via imports"},
      {"forbid with empty via", with([](rule& r) { r.forbid = "ui", r.to = "db"; }), "ui must not reach db via "},
      {"forbid wins over later fields", with([](rule& r) { r.forbid = "ui", r.cap = "ui", r.to = "db"; }),
       "ui must not reach db via "},
      {"forbid_reach", with([](rule& r) { r.forbid_reach = "ui", r.to = "db", r.via = "calls"; }),
       "ui must not reach db through any path over calls"},
      {"forbid_reach without via", with([](rule& r) { r.forbid_reach = "ui", r.to = "db"; }),
       "ui must not reach db through any path over calls, depends_on, implements, imports"},
      {"allow", with([](rule& r) { r.allow = "ui", r.only = {"api", "lib"}, r.via = "imports"; }),
       "ui may reach only api, lib via imports"},
      {"protect", with([](rule& r) { r.protect = "db", r.owners = {"repo", "jobs"}, r.via = "calls"; }),
       "only repo, jobs may reach db via calls"},
      {"private with except", with([](rule& r) { r.private_ = "core", r.except = {"tests", "tools"}; }),
       "non-exported members of core are reachable only from inside it or from tests, tools"},
      {"private", with([](rule& r) { r.private_ = "core"; }),
       "non-exported members of core are reachable only from inside it"},
      {"forbid_fact", with([](rule& r) { r.forbid_fact = "legacy"; }), "legacy must have no members"},
      {"cap", with([](rule& r) { r.cap = "features", r.max_members = 12; }), "features must not exceed 12 members"},
      {"require", with([](rule& r) { r.require = "api", r.must_prop = "tags", r.must_value = "audited"; }),
       "members of api must have tags containing audited"},
      {"require with scope",
       with([](rule& r) {
         // Both conditions are set, the property one and the edge one, so the sentence must join
         // them with "and" ahead of the requirement.
         r.require = "api", r.when_prop = "layer", r.when_value = "web", r.via = "calls";
         r.when_edge_to = {"*Repository"}, r.must_prop = "tags", r.must_value = "audited";
       }),
       "members of api whose layer contains web and that makes a calls edge to *Repository must have tags "
       "containing audited"},
      {"require_defines", with([](rule& r) { r.require_defines = "jobs", r.method = "call"; }),
       "class members of jobs must define call"},
      {"require_defines any_of", with([](rule& r) { r.require_defines = "jobs", r.any_of = {"start", "run"}; }),
       "class members of jobs must define any of start, run"},
      {"require_name", with([](rule& r) { r.require_name = "jobs", r.pattern = "*Job"; }),
       "members of jobs must be named like *Job"},
      {"require_edge inbound from",
       with([](rule& r) { r.require_edge = "svc", r.direction = "inbound", r.via = "calls", r.to = "api"; }),
       "members of svc must have an inbound calls edge from api"},
      {"require_edge inbound", with([](rule& r) { r.require_edge = "svc", r.direction = "inbound", r.via = "calls"; }),
       "members of svc must have an inbound calls edge"},
      {"require_edge into", with([](rule& r) { r.require_edge = "svc", r.via = "calls", r.to = "db"; }),
       "members of svc must have an outbound calls edge into db"},
      {"require_edge outbound",
       with([](rule& r) { r.require_edge = "svc", r.direction = "outbound", r.via = "depends_on"; }),
       "members of svc must have an outbound depends_on edge"},
      {"protocol", with([](rule& r) { r.protocol = "tx", r.steps = {"A", "B", "C"}, r.via = "calls"; }),
       "members of tx that reach C via calls must also reach B, A, in the declared order of obligation — "
       "structural conformance, not runtime ordering"},
      {"protocol of one step", with([](rule& r) { r.protocol = "tx", r.steps = {"A"}; }), ""},
      {"forbid_cycles", with([](rule& r) { r.forbid_cycles = "core"; }), ""},
      {"guide", with([](rule& r) { r.guide = "payments", r.message = "x"; }), ""},
      {"cap_runtime", with([](rule& r) { r.cap_runtime = "svc", r.max = 3; }), ""},
  };
  // The label is printed on failure, as the sentences alone may not tell which row broke.
  for (const Case& c : cases) EXPECT_EQ(statement(c.r), c.want) << c.label;
}

}  // namespace
}  // namespace tarvo::explainers::constraints
