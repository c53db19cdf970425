/*
 * Exercises the path from a page's text to a checked intent block. ParsePage is tested with whole
 * pages: those that hold no block, those that hold one, and those that fail in decoding or
 * validation, with the line each error is tied to. Validate and Normalize are then tested alone on
 * blocks built in code, which reaches states without writing YAML for them. Expected validation
 * messages are put together by a helper from a list of problems, so the tables hold only the parts
 * that differ, and both the wording and the order of problems are pinned.
 */
#include "internal/intent/page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Blocks are written as designated initializers that name only the keys a
// case is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Flattens the status to one string, with empty text for a valid block, so that a table can
// compare success and failure in the same way.
std::string pageValidationText(const PageIntent& intent) {
  const auto st = intent.Validate();
  return st.ok() ? std::string() : st.error().message();
}

// Builds the full message from its parts: the fixed opening, then the problems joined by "; ".
// With two problems a and b it ends in "a; b". An empty list would still give the opening, so a
// caller that expects success must not use it.
std::string pageInvalid(const std::vector<std::string>& problems) {
  std::string out = "invalid tarvo_intent block: ";
  for (size_t i = 0; i < problems.size(); ++i) out += (i ? "; " : "") + problems[i];
  return out;
}

TEST(ParsePage, PagesWithoutABlockGiveNothing) {
  struct Case {
    std::string name;
    std::string page;
  } cases[] = {
      {"no front matter", "# Title\ntarvo_intent: {}\n"},
      {"shorter than the opening", "---"},
      {"opening ends in a carriage return", "---\r\ntarvo_intent:\r\n  page: {type: adr}\r\n---\r\n"},
      {"opening has more than three hyphens", "----\ntarvo_intent:\n  page: {type: adr}\n---\n"},
      {"opening has trailing blanks", "--- \ntarvo_intent:\n  page: {type: adr}\n---\n"},
      {"never closed", "---\ntarvo_intent:\n  page: {type: adr}\n"},
      {"front matter without the key", "---\ntitle: Payments\n---\ntarvo_intent: {page: {type: adr}}\n"},
      {"a YAML fault without the key text", "---\ntitle: [unclosed\n---\nbody\n"},
      {"the key null", "---\ntarvo_intent:\n---\n"},
      {"the key null, spelled", "---\ntitle: x\ntarvo_intent: null\n---\n"},
  };
  for (const auto& c : cases) {
    const PageParse got = ParsePage(c.page);
    EXPECT_FALSE(got.intent.has_value()) << c.name;
    // The message is streamed only when the expectation fails, that is when an error is present,
    // so reading through the optional here is sound.
    EXPECT_FALSE(got.error.has_value()) << c.name << ": " << got.error->message();
    EXPECT_EQ(got.line, 0) << c.name;
  }
}

// An empty map differs from a null key: it gives a block that is present, with no header and empty
// lists, and it passes validation.
TEST(ParsePage, EmptyMapIsAnEmptyValidBlock) {
  const PageParse got = ParsePage("---\ntitle: x\ntarvo_intent: {}\n---\n# body\n");
  ASSERT_FALSE(got.error.has_value()) << got.error->message();
  ASSERT_TRUE(got.intent.has_value());
  EXPECT_FALSE(got.intent->page.has_value());
  EXPECT_THAT(got.intent->consumes, IsEmpty());
  EXPECT_THAT(got.intent->claims, IsEmpty());
}

TEST(ParsePage, ClosingLineAndEmptyFrontMatter) {
  // A closing line of four hyphens closes at its first three; nothing is
  // needed after them.
  const PageParse four = ParsePage("---\ntarvo_intent:\n  page: {type: adr}\n----");
  // Both the block and its header are tested before the type is read below, and the streamed text
  // falls back to nothing when there is no error to quote.
  ASSERT_TRUE(four.intent && four.intent->page) << (four.error ? four.error->message() : "");
  EXPECT_EQ(four.intent->page->type, "adr");

  // The closing search starts past the opening line: "---" straight after
  // it is not a close, and the block below it is read.
  const PageParse empty = ParsePage("---\n---\ntarvo_intent:\n  page: {type: note}\n---\nbody\n");
  ASSERT_TRUE(empty.intent && empty.intent->page) << (empty.error ? empty.error->message() : "");
  EXPECT_EQ(empty.intent->page->type, "note");
}

// Sends one block with most sections filled through decoding, normalization and validation. The
// anchor and layer paths are written with backslashes inside single-quoted YAML, where a backslash
// is an ordinary character, so the slashes seen below can only come from normalization.
TEST(ParsePage, ReadsAndNormalizesTheBlock) {
  const PageParse got = ParsePage(
      "---\n"
      "tarvo_intent:\n"
      "  page:\n"
      "    type: adr\n"
      "    status: accepted\n"
      "    scope: [billing]\n"
      "    origin: [slack, github]\n"
      "    relations: [{rel: supersedes, to: docs/adr/0001.md}]\n"
      "    anchors: [{repo: api, path: 'app\\models\\order.rb'}]\n"
      "  consumes: [{repo: web, target: api, via: http}]\n"
      "  layers:\n"
      "    - repo: api\n"
      "      order: [{name: domain, paths: ['src\\domain\\**']}]\n"
      "  claims: [{metric: fact-count, repo: api, kind: route, value: 0}]\n"
      "---\n");
  ASSERT_FALSE(got.error.has_value()) << got.error->message();
  ASSERT_TRUE(got.intent && got.intent->page);
  const PageIntent& b = *got.intent;
  EXPECT_EQ(b.page->status, "accepted");
  EXPECT_THAT(b.page->origin, ElementsAre("slack", "github"));
  ASSERT_EQ(b.page->anchors.size(), 1u);
  EXPECT_EQ(b.page->anchors[0].path, "app/models/order.rb");
  ASSERT_EQ(b.layers.size(), 1u);
  EXPECT_THAT(b.layers[0].order[0].paths, ElementsAre("src/domain/**"));
  ASSERT_EQ(b.claims.size(), 1u);
  // Compared with a filled optional, so a value of 0 that was read as missing would fail.
  EXPECT_EQ(b.claims[0].value, std::optional<int64_t>(0));
}

TEST(ParsePage, ErrorsNameThePageLine) {
  struct Case {
    std::string name;
    std::string page;
    // Left empty where the wording belongs to the YAML library; the loop then checks only the
    // start of the message.
    std::string error;
    // Not compared in a row with an empty error, where the loop asks only for a line past the
    // opening one.
    int line;
  } cases[] = {
      {"decoding fault: the line of the value",
       "---\n"
       "tarvo_intent:\n"
       "  claims:\n"
       "    - metric: fact-count\n"
       "      value: many\n"
       "---\n",
       "parsing tarvo_intent frontmatter: line 5: tarvo_intent.claims[0].value: expected an integer, got \"many\"", 5},
      {"syntax fault elsewhere in a front matter that holds the key",
       "---\n"
       "title: x\n"
       "tags: [a, b\n"
       "tarvo_intent: {}\n"
       "---\n",
       "", 0},
      {"validation: the line of the key",
       "---\n"
       "title: Payments\n"
       "owner: ann\n"
       "tarvo_intent:\n"
       "  page:\n"
       "    status: Accepted\n"
       "---\n",
       pageInvalid(
           {"page: type \"\" must be a lowercase token", "page: status \"Accepted\" must be a lowercase token"}),
       4},
      {"validation after normalization: a backslash anchor that climbs out",
       "---\n"
       "tarvo_intent:\n"
       "  page:\n"
       "    type: adr\n"
       "    anchors: [{repo: api, path: '..\\x'}]\n"
       "---\n",
       pageInvalid({"page.anchors[0]: path \"../x\" must be repo-relative"}), 2},
  };
  for (const auto& c : cases) {
    const PageParse got = ParsePage(c.page);
    EXPECT_FALSE(got.intent.has_value()) << c.name;
    // A fatal assertion, because the lines below read the error; it ends the whole test, so later
    // rows are not run after a failure here.
    ASSERT_TRUE(got.error.has_value()) << c.name;
    if (c.error.empty()) {
      // The YAML library's own wording; only the frame and the line are ours.
      EXPECT_THAT(got.error->message(), ::testing::StartsWith("parsing tarvo_intent frontmatter: line ")) << c.name;
      EXPECT_GT(got.line, 1) << c.name;
    } else {
      EXPECT_EQ(got.error->message(), c.error) << c.name;
      EXPECT_EQ(got.line, c.line) << c.name;
    }
  }
}

// Each row pairs a block with all the problems it must give, in order. Checking goes on after a
// problem: a relation with neither rel nor target gives two, and the last row runs through header,
// seams, layers, claims and refused keys in that sequence. Indexes count from 0 and include the
// valid entries, so in the relations row the first problem is at index 1.
TEST(PageIntentValidate, Problems) {
  // These three lists must match the messages exactly, in content and order, so a new channel,
  // relation or mechanism has to be added here too.
  const std::string channels = "github, langfuse, notion, other, repo, slack, web";
  const std::string relations = "depends-on, part-of, relates-to, supersedes, superseded-by";
  const std::string vias = "graphql, grpc, http, http-client, import, kafka, object-storage, shared_symbols";
  struct Case {
    std::string name;
    // Scope and affects are numbered as one run: scope a and empty, then affects empty and b, put
    // the empty entries at 1 and 2. Seams and claims treat a bad via differently: a seam under
    // consumes names the refused value and lists the allowed ones, while a seam claim gives one
    // message for a missing provider and for an unknown via alike.
    PageIntent b;
    std::vector<std::string> problems;
  } cases[] = {
      {"empty block", {}, {}},
      {"header with a type", {.page = PageDecl{.type = "adr", .status = "accepted"}}, {}},
      {"header without a type", {.page = PageDecl{}}, {"page: type \"\" must be a lowercase token"}},
      {"status not a token",
       {.page = PageDecl{.type = "adr", .status = "Accepted"}},
       {"page: status \"Accepted\" must be a lowercase token"}},
      {"scope and affects count as one list",
       {.page = PageDecl{.type = "adr", .scope = {"a", ""}, .affects = {"", "b"}}},
       {"page: scope/affects entry 1 is empty", "page: scope/affects entry 2 is empty"}},
      {"origin outside the channels",
       {.page = PageDecl{.type = "adr", .origin = {"slack", "email"}}},
       {"page.origin[1]: \"email\" is not a channel (allowed: " + channels + ")"}},
      {"relations",
       {.page = PageDecl{.type = "adr",
                         .relations = {{"supersedes", "docs/adr/0001.md"},
                                       {"depends-on", "docs/adr/0001.MD"},
                                       {"part-of", "docs/adr/0001"},
                                       {"replaces", "docs/adr/0002.md"},
                                       {"", ""}}}},
       {"page.relations[1]: to \"docs/adr/0001.MD\" must be a repo-relative markdown path",
        "page.relations[2]: to \"docs/adr/0001\" must be a repo-relative markdown path",
        "page.relations[3]: rel \"replaces\" is not in the vocabulary (allowed: " + relations + ")",
        "page.relations[4]: rel \"\" is not in the vocabulary (allowed: " + relations + ")",
        "page.relations[4]: to \"\" must be a repo-relative markdown path"}},
      {"anchors",
       {.page = PageDecl{.type = "adr",
                         .anchors = {{"api", "src/app.rb"},
                                     {"api", "/src/app.rb"},
                                     {"api", "../x"},
                                     {"api", "..hidden/x"},
                                     {"api", "a/../b"},
                                     {"api", "a/..b"},
                                     {"", "/abs"},
                                     {"api", ""},
                                     {"api", "a/.."},
                                     {"api", "./.."}}}},
       {"page.anchors[1]: path \"/src/app.rb\" must be repo-relative",
        "page.anchors[2]: path \"../x\" must be repo-relative",
        "page.anchors[3]: path \"..hidden/x\" must be repo-relative",
        "page.anchors[4]: path \"a/../b\" must be repo-relative", "page.anchors[6]: needs repo and path",
        "page.anchors[7]: needs repo and path", "page.anchors[9]: path \"./..\" must be repo-relative"}},
      {"seams",
       {.consumes = {{"web", "api", "http"}, {"web", "", "kafka"}, {"", "", ""}, {"web", "api", "soap"}}},
       {"consumes[1]: needs repo and target", "consumes[2]: needs repo and target",
        "consumes[2]: via \"\" is not a linker mechanism (allowed: " + vias + ")",
        "consumes[3]: via \"soap\" is not a linker mechanism (allowed: " + vias + ")"}},
      {"layers",
       {.layers = {{"api", {{"domain", {"src/domain/**"}}, {"app", {}}, {"", {"src/*/x"}}}}, {"", {}}}},
       {"layers[0].order[1]: needs name and paths", "layers[0].order[2]: needs name and paths",
        "layers[0].order[2].paths[0]: \"src/*/x\" must be an exact path (src/lib) or a prefix/** subtree "
        "(src/lib/**) — a layer names a region of the tree, so no other glob form is read",
        "layers[1]: needs repo and order"}},
      {"claims",
       {.claims = {{.metric = "fact-count", .repo = "api", .kind = "route", .value = 0},
                   {.metric = "fact-count", .repo = "api", .kind = "route"},
                   {.metric = "seam", .consumer = "web", .provider = "api", .via = "kafka"},
                   {.metric = "seam", .consumer = "web", .via = "kafka"},
                   {.metric = "seam", .consumer = "web", .provider = "api", .via = "calls"},
                   {.metric = "count"},
                   {}}},
       {"claims[1]: fact-count needs repo, kind, value", "claims[3]: seam needs consumer, provider and a linker via",
        "claims[4]: seam needs consumer, provider and a linker via",
        "claims[5]: unknown metric \"count\" (allowed: fact-count, seam)",
        "claims[6]: unknown metric \"\" (allowed: fact-count, seam)"}},
      {"components and rules: one problem; use_recipe its own",
       {.components = true, .rules = true, .use_recipe = true},
       {"components/rules are not page vocabulary — constraints declare the repo's desired architecture and live in "
        "tarvo-intent.yaml (a page's decision references rule ids, never the rules themselves)",
        "use_recipe is not page vocabulary — recipe instantiations live in tarvo/constraints/*.yaml files, beside "
        "the code they govern"}},
      {"rules alone",
       {.rules = true},
       {"components/rules are not page vocabulary — constraints declare the repo's desired architecture and live in "
        "tarvo-intent.yaml (a page's decision references rule ids, never the rules themselves)"}},
      {"sections in order",
       {.page = PageDecl{},
        .consumes = {{"", "api", "http"}},
        .layers = {{"", {}}},
        .claims = {{.metric = "x"}},
        .components = true},
       {"page: type \"\" must be a lowercase token", "consumes[0]: needs repo and target",
        "layers[0]: needs repo and order", "claims[0]: unknown metric \"x\" (allowed: fact-count, seam)",
        "components/rules are not page vocabulary — constraints declare the repo's desired architecture and live in "
        "tarvo-intent.yaml (a page's decision references rule ids, never the rules themselves)"}},
  };
  for (const auto& c : cases) {
    // An empty problem list stands for a valid block and is compared with empty text, since the
    // helper would otherwise add the message's opening.
    EXPECT_EQ(pageValidationText(c.b), c.problems.empty() ? "" : pageInvalid(c.problems)) << c.name;
  }
}

// Calls Normalize directly, so the empty anchor path and the empty layer path can be included,
// which validation would not let through. Both must stay empty and keep their places;
// normalization rewrites separators and does not drop entries.
TEST(PageIntentNormalize, BackslashesInAnchorAndLayerPaths) {
  PageIntent b{.page = PageDecl{.type = "adr", .anchors = {{"api", "app\\models"}, {"api", ""}}},
               .layers = {{"api", {{"domain", {"src\\domain\\**", ""}}}}}};
  b.Normalize();
  EXPECT_EQ(b.page->anchors[0].path, "app/models");
  EXPECT_EQ(b.page->anchors[1].path, "");
  EXPECT_THAT(b.layers[0].order[0].paths, ElementsAre("src/domain/**", ""));
}

}  // namespace
}  // namespace tarvo::intent

#pragma GCC diagnostic pop
