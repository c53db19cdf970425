/*
 * Runs case tables against the graph-law checks, the props they export and the text helpers below
 * them. Expected problems are written out in full and in order, so a reworded message or a
 * reordered check fails here. Props are compared as whole maps, which also catches a key that
 * should not have been written. Each table carries a name or its input into the failure output to
 * show which case broke.
 */
#include "internal/intent/graphlaws.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"

// Rules and components are written as designated initializers that name only
// the keys a case is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Used only to make a failed map comparison readable.
std::string graphPropsText(const base::ValueMap& props) { return base::format_value(base::Value(props)); }

// Runs each component through both the problem check and the props export, because the two do not
// depend on each other.
TEST(GraphComponents, HandlesAreHttpMethodsInAnyCase) {
  const std::string l = "tarvo/constraints/http.yaml components[0]";
  // Spelled out again instead of taken from the code, so a change to the list in the messages
  // shows up here.
  const std::string methods = "ANY, DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT";
  struct Case {
    std::string name;
    ConstraintComponent c;
    std::vector<std::string> problems;
    std::string handles_prop;  // empty: no prop
  } cases[] = {
      {"mixed case", {.name = "api", .handles = {"get", "Post"}}, {}, "GET POST"},
      {"duplicates kept, sorted", {.name = "api", .handles = {"put", "GET", "get"}}, {}, "GET GET PUT"},
      {"upper case in the Unicode sense", {.name = "api", .handles = {"po\u017ft"}}, {}, "POST"},
      {"not a method, quoted as written",
       {.name = "api", .handles = {"CONNECT", "get", "g\u00e9t"}},
       {l + " (api): handles \"CONNECT\" is not an HTTP method (allowed: " + methods + ")",
        l + " (api): handles \"g\u00e9t\" is not an HTTP method (allowed: " + methods + ")"},
       "CONNECT GET G\u00c9T"},
      {"kind symbol", {.name = "api", .kind = "symbol", .handles = {"GET"}}, {}, "GET"},
      {"kind route",
       {.name = "api", .kind = "route", .handles = {"GET"}},
       {l + " (api): handles selects the code behind routes, so kind must be symbol or absent, not \"route\""},
       "GET"},
      {"kind inside where is not looked at",
       {.name = "api", .where = WhereMap{{"kind", {WhereValue::Kind::kText, "route"}}}, .handles = {"GET"}},
       {},
       "GET"},
      {"kind without handles", {.name = "api", .match = {"a"}, .kind = "route"}, {}, ""},
  };
  for (const auto& c : cases) {
    // The matcher compares order as well as content, so the problems must follow the order in
    // which the methods were written.
    EXPECT_THAT(graphComponentProblems(l, c.c), ElementsAreArray(c.problems)) << c.name;
    base::ValueMap props;
    graphComponentProps(props, c.c);
    // An empty expectation means that the key must be absent, not that it is present with an empty
    // text.
    if (c.handles_prop.empty()) {
      EXPECT_EQ(props.find("handles"), nullptr) << c.name;
    } else {
      // Comparing the whole map also shows that kind and where add no props here.
      EXPECT_TRUE(props == (base::ValueMap{{"handles", c.handles_prop}})) << c.name << ": " << graphPropsText(props);
    }
  }
}

// Covers the page shapes that governed_by accepts and the single message given for the others.
TEST(GraphComponents, GovernedByNamesABoundedPageGlob) {
  const std::string l = "tarvo-intent.yaml components[2]";
  // The message quotes the full value with its qualifier, although only the page part decides
  // whether it appears.
  const auto problem = [&](std::string_view value) {
    return l + " (store): governed_by " + base::quote(value) +
           " must name a page path or bounded glob, optionally followed by status:<status> or supersedes:<page>";
  };
  struct Case {
    std::string value;
    bool valid;
  } cases[] = {
      {"docs/adr/0007-storage.md", true},
      {"docs/adr/*.md", true},
      {"docs/adr/**", true},
      {"docs/adr/** status:accepted", true},
      {"docs/adr/*.md\tsupersedes:docs/adr/[old].md", true},  // the qualifier is read elsewhere
      {"adr-*.md", true},
      {"/**", true},
      {"docs/*/x.md", false},
      {"docs/adr/a*b*.md", false},
      {"docs/", false},
      {"docs/adr/?.md", false},
      {"docs/{a,b}.md status:accepted", false},
      {"docs/[ab].md", false},
      {"docs/***", false},
      {"docs/a*/**", false},
      {"**", false},
      {"   ", false},
  };
  for (const auto& c : cases) {
    const ConstraintComponent component{.name = "store", .governed_by = c.value};
    const auto problems = graphComponentProblems(l, component);
    if (c.valid) {
      EXPECT_THAT(problems, IsEmpty()) << c.value;
    } else {
      // Exactly one problem is expected, however many characters of the page are wrong.
      EXPECT_THAT(problems, ElementsAre(problem(c.value))) << c.value;
    }
    // The prop is expected for rejected values too, and unchanged: the tab between page and
    // qualifier stays, and so do the three blanks.
    base::ValueMap props;
    graphComponentProps(props, component);
    EXPECT_TRUE(props == (base::ValueMap{{"governed_by", c.value}})) << graphPropsText(props);
  }
  // Called directly, because graphComponentProblems skips an empty governed_by and so would not
  // pass it on.
  EXPECT_FALSE(validPageGlob(""));
  EXPECT_TRUE(validPageGlob("x"));
}

TEST(GraphComponents, SplitsGovernedByAtWhiteSpaceRuns) {
  // Tabs and the ideographic space U+3000 separate fields just as blanks do. Leading space does
  // not produce an empty page, and further words stay in the qualifier, joined by one blank.
  struct Case {
    std::string in, page, qualifier;
  } cases[] = {
      {"  a.md\tstatus:accepted", "a.md", "status:accepted"},
      {"a.md", "a.md", ""},
      {"a.md status:accepted  x", "a.md", "status:accepted x"},
      {"a.md\u3000supersedes:b.md", "a.md", "supersedes:b.md"},
      {"  ", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitGovernedBy(c.in), std::make_pair(c.page, c.qualifier)) << c.in;
}

// Covers keys that need a certain form, the values they allow, and which checks can report
// together.
TEST(GraphRules, AuxiliaryKeysAndTheirForms) {
  const std::string l = "tarvo/constraints/laws.yaml rules[0]";
  // Builds the common start of each message, so the cases state only the rule id and the
  // complaint.
  const auto p = [&](std::string_view id, std::string_view what) { return l + " (" + std::string(id) + "): " + std::string(what); };
  // Keys that a case omits keep their defaults, so "max 0 only" gets its 0 without naming it. The
  // case with both cap_runtime and unique_across has the unknown property "color" and still
  // expects no problem, because the second form is not checked beside the first. Growth -1 gives
  // one problem on a cap rule and two on a forbid rule.
  struct Case {
    std::string name;
    ConstraintRule rule;
    std::vector<std::string> want;
  } cases[] = {
      {"valid cap_runtime", {.id = "q", .cap_runtime = "api", .metric = "queries", .max = 5}, {}},
      {"max 0 only", {.id = "q", .cap_runtime = "api", .metric = "queries"}, {p("q", "cap_runtime needs a positive max")}},
      {"no metric, no max",
       {.id = "q", .cap_runtime = "api"},
       {p("q", "cap_runtime needs a metric the runtime provider measures (allowed: queries)"),
        p("q", "cap_runtime needs a positive max")}},
      {"unknown metric, negative max",
       {.id = "q", .cap_runtime = "api", .metric = "rows", .max = -1},
       {p("q", "cap_runtime needs a metric the runtime provider measures (allowed: queries)"),
        p("q", "cap_runtime needs a positive max")}},
      {"unique_across without by",
       {.id = "u", .unique_across = "models"},
       {p("u", "unique_across needs by naming the shared property (allowed: name, table)")}},
      {"valid unique_across", {.id = "u", .unique_across = "models", .by = "table"}, {}},
      {"unique_across beside cap_runtime is not checked",
       {.id = "u", .cap_runtime = "api", .metric = "queries", .max = 1, .unique_across = "models", .by = "color"},
       {}},
      {"metric and by on other forms",
       {.id = "f", .forbid = "a", .metric = "queries", .by = "name"},
       {p("f", "metric belongs to cap_runtime"), p("f", "by belongs to unique_across")}},
      {"growth on cap", {.id = "c", .cap = "a", .max_members = 3, .growth = 2}, {}},
      {"growth on forbid", {.id = "f", .forbid = "a", .growth = 2}, {p("f", "growth belongs to cap")}},
      {"negative growth on cap", {.id = "c", .cap = "a", .growth = -1}, {p("c", "growth must not be negative")}},
      {"negative growth on forbid",
       {.id = "f", .forbid = "a", .growth = -1},
       {p("f", "growth belongs to cap"), p("f", "growth must not be negative")}},
      {"since a leap day", {.id = "f", .forbid = "a", .since = "2024-02-29"}, {}},
      {"since no leap day",
       {.id = "f", .forbid = "a", .since = "2023-02-29"},
       {p("f", "since \"2023-02-29\" must be a calendar date as YYYY-MM-DD")}},
      {"since with a time",
       {.id = "f", .forbid = "a", .since = "2024-02-03T00:00"},
       {p("f", "since \"2024-02-03T00:00\" must be a calendar date as YYYY-MM-DD")}},
  };
  // Where two problems are expected, their order is the order of the checks in graphRuleProblems.
  for (const auto& c : cases) EXPECT_THAT(graphRuleProblems(l, c.rule), ElementsAreArray(c.want)) << c.name;
}

TEST(GraphRules, CalendarDates) {
  // The cases fail at different steps: "2024-2-3" on its length, "2024/01/01" on its separators,
  // "+024-01-01" on a character that is no digit, and "2024-04-31" only when the calendar is
  // asked. 2000 is a leap year and 1900 is not, since a century year must be divisible by 400.
  struct Case {
    std::string in;
    bool want;
  } cases[] = {
      {"2024-02-29", true},   {"2000-02-29", true},   {"2024-12-31", true},   {"0001-01-01", true},
      {"2023-02-29", false},  {"1900-02-29", false},  {"2024-04-31", false},  {"2024-13-01", false},
      {"2024-00-10", false},  {"2024-01-00", false},  {"2024-2-3", false},    {"2024-02-03T00:00", false},
      {" 2024-01-01", false}, {"2024/01/01", false},  {"+024-01-01", false},  {"2024-01-0a", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validCalendarDate(c.in), c.want) << c.in;
}

// Shows that one form at most is exported, followed by since and growth whatever the form is.
TEST(GraphRules, FormPropsThenSinceAndGrowth) {
  // In the case with three graph-law keys, metric and by are dropped together with the forms they
  // belong to. The cap case expects no cap prop, since cap is not one of the forms handled here.
  struct Case {
    std::string name;
    ConstraintRule rule;
    base::ValueMap want;
  } cases[] = {
      {"cap_runtime: max as an integer",
       {.cap_runtime = "api", .metric = "queries", .max = 5},
       {{"cap_runtime", "api"}, {"max", int64_t{5}}, {"metric", "queries"}}},
      {"cap_runtime: metric even when empty", {.cap_runtime = "api"}, {{"cap_runtime", "api"}, {"max", int64_t{0}}, {"metric", ""}}},
      {"unique_across: by even when empty", {.unique_across = "models"}, {{"by", ""}, {"unique_across", "models"}}},
      {"storage_stays_home", {.storage_stays_home = "svc"}, {{"storage_stays_home", "svc"}}},
      {"require_consumer", {.require_consumer = "events"}, {{"require_consumer", "events"}}},
      {"require_governed", {.require_governed = "core"}, {{"require_governed", "core"}}},
      {"the first graph-law key decides",
       {.storage_stays_home = "svc", .cap_runtime = "api", .metric = "queries", .unique_across = "m", .by = "name"},
       {{"storage_stays_home", "svc"}}},
      {"cap with growth and since",
       {.cap = "a", .max_members = 3, .since = "2024-01-01", .growth = 2},
       {{"growth", int64_t{2}}, {"since", "2024-01-01"}}},
      {"no growth at zero or below", {.forbid = "a", .growth = -1}, {}},
  };
  for (const auto& c : cases) {
    // A fresh map for each case, so want is all that the call may write.
    base::ValueMap props;
    graphFormProps(props, c.rule);
    EXPECT_TRUE(props == c.want) << c.name << ": " << graphPropsText(props);
  }
}

TEST(GraphRules, JoinsSortedKeys) {
  // "Z" comes first because capitals have smaller byte values than lower-case letters.
  EXPECT_EQ(joinSortedKeys(WordSet{"table", "name", "Z"}), "Z, name, table");
  EXPECT_EQ(joinSortedKeys(WordSet{}), "");
  // Fails when the method set changes, a reminder that the hand-written list in the messages must
  // change with it.
  EXPECT_EQ(joinSortedKeys(handlesMethods()), "ANY, DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT");
}

}  // namespace
}  // namespace tarvo::intent

#pragma GCC diagnostic pop
