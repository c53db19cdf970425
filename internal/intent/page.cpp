/*
 * Finds the tarvo_intent block in the front matter of a markdown page, decodes it and checks it.
 * ParsePage drives the steps: cut out the front matter, decode, Normalize, then Validate. A page
 * without a block gives an empty result, a failure gives an error with a page line, and success
 * gives the intent. The problem helpers append to one shared list, so a single error reports
 * everything Validate found. Normalize has to come first, because the path checks look only for
 * forward slashes.
 */
#include "internal/intent/page.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/facts/vocab.h"
#include "internal/intent/constraints.h"
#include "internal/intent/decode.h"
#include "internal/intent/ruleforms.h"
#include "internal/intent/validate.h"

namespace tarvo::intent {
namespace {

constexpr std::string_view kPageIntentKey = "tarvo_intent";
// What a front matter must contain before it is decoded at all.
constexpr std::string_view kPageIntentKeyText = "tarvo_intent:";
constexpr std::string_view kPageOpening = "---\n";
// The newline before the dashes belongs to the closing mark, so the front matter is cut without
// its last newline: "---\na: 1\n---" yields "a: 1".
constexpr std::string_view kPageClosing = "\n---";
// The front matter begins on the line after the opening "---".
constexpr int kPageFrontMatterFirstLine = 2;

// Fixed message literals: the relation list is not in byte order.
constexpr std::string_view kPageOriginList = "github, langfuse, notion, other, repo, slack, web";
// Membership is tested against pageRelations(), so a relation added there must be added to this
// text too.
constexpr std::string_view kPageRelationList = "depends-on, part-of, relates-to, supersedes, superseded-by";

bool pageIsLinkerMechanism(std::string_view via) { return facts::LinkerMechanisms().contains(via); }

// Neither absolute nor climbing: the written forms "/x", "..x" and "a/../b"
// are refused, and so is any path that climbs once cleaned ("./..").
bool pageAnchorRepoRelative(std::string_view path) {
  // Has to look at the path as written: cleaning turns "a/../b" into "b", which the check below
  // would accept.
  if (path.starts_with("/") || path.starts_with("..") || path.find("/../") != std::string_view::npos) return false;
  const std::string cleaned = base::path::clean(path);
  return cleaned != ".." && !std::string_view(cleaned).starts_with("../");
}

// A status may be left empty, but the type is checked whatever it holds.
void pageHeaderProblems(const PageDecl& page, std::vector<std::string>& problems) {
  if (!isLowercaseToken(page.type)) {
    problems.push_back(fmt::format("page: type {} must be a lowercase token", base::quote(page.type)));
  }
  if (!page.status.empty() && !isLowercaseToken(page.status)) {
    problems.push_back(fmt::format("page: status {} must be a lowercase token", base::quote(page.status)));
  }
  // scope and affects count as one list.
  size_t entry = 0;
  // The index runs on from one list to the next: with two scope entries, a blank first entry in
  // affects is reported as entry 2.
  for (const auto* list : {&page.scope, &page.affects}) {
    for (const std::string& item : *list) {
      if (item.empty()) problems.push_back(fmt::format("page: scope/affects entry {} is empty", entry));
      ++entry;
    }
  }
  for (size_t i = 0; i < page.origin.size(); ++i) {
    if (pageOrigins().contains(page.origin[i])) continue;
    problems.push_back(fmt::format("page.origin[{}]: {} is not a channel (allowed: {})", i,
                                   base::quote(page.origin[i]), kPageOriginList));
  }
  for (size_t i = 0; i < page.relations.size(); ++i) {
    const PageRelation& r = page.relations[i];
    if (!pageRelations().contains(r.rel)) {
      problems.push_back(fmt::format("page.relations[{}]: rel {} is not in the vocabulary (allowed: {})", i,
                                     base::quote(r.rel), kPageRelationList));
    }
    if (!std::string_view(r.to).ends_with(".md")) {
      problems.push_back(
          fmt::format("page.relations[{}]: to {} must be a repo-relative markdown path", i, base::quote(r.to)));
    }
  }
  for (size_t i = 0; i < page.anchors.size(); ++i) {
    const PageAnchor& a = page.anchors[i];
    const std::string_view path = a.path;
    // An anchor with a part missing gets this message alone; its path is judged only when both
    // parts are there.
    if (a.repo.empty() || path.empty()) {
      problems.push_back(fmt::format("page.anchors[{}]: needs repo and path", i));
    } else if (!pageAnchorRepoRelative(path)) {
      problems.push_back(fmt::format("page.anchors[{}]: path {} must be repo-relative", i, base::quote(path)));
    }
  }
}

// The two checks are independent, so one seam can draw both messages.
void pageSeamProblems(const std::vector<PageSeam>& consumes, std::vector<std::string>& problems) {
  for (size_t i = 0; i < consumes.size(); ++i) {
    const PageSeam& s = consumes[i];
    if (s.repo.empty() || s.target.empty()) problems.push_back(fmt::format("consumes[{}]: needs repo and target", i));
    if (!pageIsLinkerMechanism(s.via)) {
      problems.push_back(fmt::format("consumes[{}]: via {} is not a linker mechanism (allowed: {})", i,
                                     base::quote(s.via), allowedViaKinds()));
    }
  }
}

// An empty order is reported once and leaves the inner loop nothing to do.
void pageLayerProblems(const std::vector<PageLayer>& layers, std::vector<std::string>& problems) {
  for (size_t i = 0; i < layers.size(); ++i) {
    const PageLayer& set = layers[i];
    if (set.repo.empty() || set.order.empty()) problems.push_back(fmt::format("layers[{}]: needs repo and order", i));
    for (size_t j = 0; j < set.order.size(); ++j) {
      const Layer& layer = set.order[j];
      if (layer.name.empty() || layer.paths.empty()) {
        problems.push_back(fmt::format("layers[{}].order[{}]: needs name and paths", i, j));
      }
      // The position is passed along as a label so that each path message points at its layer.
      for (std::string& p : layerPathProblems(fmt::format("layers[{}].order[{}]", i, j), layer.paths)) {
        problems.push_back(std::move(p));
      }
    }
  }
}

// The metric decides which fields a claim needs.
void pageClaimProblems(const std::vector<Claim>& claims, std::vector<std::string>& problems) {
  for (size_t i = 0; i < claims.size(); ++i) {
    const Claim& c = claims[i];
    if (c.metric == "seam") {
      // Missing names and a bad via share one message here, unlike in the consumes check.
      if (c.consumer.empty() || c.provider.empty() || !pageIsLinkerMechanism(c.via)) {
        problems.push_back(fmt::format("claims[{}]: seam needs consumer, provider and a linker via", i));
      }
    } else if (c.metric == "fact-count") {
      // Only the presence of value is tested, not what it is.
      if (c.repo.empty() || c.kind.empty() || !c.value.has_value()) {
        problems.push_back(fmt::format("claims[{}]: fact-count needs repo, kind, value", i));
      }
    } else {
      problems.push_back(
          fmt::format("claims[{}]: unknown metric {} (allowed: fact-count, seam)", i, base::quote(c.metric)));
    }
  }
}

// The page line of the block's key: the first line that opens with it, else
// the first that holds it anywhere (a flow mapping, say).
int pageIntentKeyLine(std::string_view front) {
  // 0 stands for not found; it cannot clash with a real line, since counting starts at 2.
  int first_holding = 0;
  int line = kPageFrontMatterFirstLine;
  size_t start = 0;
  // A start equal to the size is a last, empty line and is still visited; after a line without a
  // newline, start passes the size and the loop ends.
  while (start <= front.size()) {
    size_t end = front.find('\n', start);
    if (end == std::string_view::npos) end = front.size();
    const std::string_view text = front.substr(start, end - start);
    if (text.starts_with(kPageIntentKeyText)) return line;
    if (first_holding == 0 && text.find(kPageIntentKeyText) != std::string_view::npos) first_holding = line;
    start = end + 1;
    ++line;
  }
  return first_holding;
}

// The N of a decoder message that begins "line N", or 0.
int pageMessageLine(std::string_view message) {
  constexpr std::string_view prefix = "line ";
  if (!message.starts_with(prefix)) return 0;
  message.remove_prefix(prefix.size());
  int line = 0;
  const auto [end, ec] = std::from_chars(message.data(), message.data() + message.size(), line);
  if (ec != std::errc() || end == message.data()) return 0;
  return line;
}

PageParse pageFailure(base::Error error, int line) {
  PageParse out;
  out.error = std::move(error);
  out.line = line;
  return out;
}

}  // namespace

// Backslashes become slashes so that Validate sees one form: "a\..\b" turns into "a/../b" and is
// then refused.
void PageIntent::Normalize() {
  if (page) {
    for (PageAnchor& a : page->anchors) std::replace(a.path.begin(), a.path.end(), '\\', '/');
  }
  for (PageLayer& set : layers) {
    for (Layer& layer : set.order) normalizePaths(layer.paths);
  }
}

// Collects every problem before failing, so an author can mend the whole block in one pass.
base::Status PageIntent::Validate() const {
  std::vector<std::string> problems;
  if (page) pageHeaderProblems(*page, problems);
  pageSeamProblems(consumes, problems);
  pageLayerProblems(layers, problems);
  pageClaimProblems(claims, problems);
  // One message covers components, rules or both; being set is already the problem, whatever they
  // contain.
  if (components || rules) {
    problems.push_back(
        "components/rules are not page vocabulary — constraints declare the repo's desired architecture and live in "
        "tarvo-intent.yaml (a page's decision references rule ids, never the rules themselves)");
  }
  if (use_recipe) {
    problems.push_back(
        "use_recipe is not page vocabulary — recipe instantiations live in tarvo/constraints/*.yaml files, beside "
        "the code they govern");
  }
  if (problems.empty()) return {};
  return base::Error(fmt::format("invalid {} block: {}", kPageIntentKey, joinProblems(problems)));
}

// An empty result means the page declares no intent, which is not an error.
PageParse ParsePage(std::string_view page) {
  // A first line of anything but exactly "---" (a carriage return included)
  // opens no front matter.
  if (!page.starts_with(kPageOpening)) return {};
  const std::string_view rest = page.substr(kPageOpening.size());
  // The search starts past the opening line, so "---\n---\n" does not close
  // an empty front matter: the next closing line further down does.
  const size_t close = rest.find(kPageClosing);
  if (close == std::string_view::npos) return {};
  const std::string_view front = rest.substr(0, close);
  // A plain text search that spares other pages the decoder: front matter that never mentions the
  // key cannot fail here, even if it is malformed. The text may also sit inside some value, so a
  // hit does not yet prove there is a block.
  if (front.find(kPageIntentKeyText) == std::string_view::npos) return {};

  auto decoded = DecodePageFrontMatter(front, kPageFrontMatterFirstLine);
  if (!decoded.ok()) {
    // The number is used as a page line without any shift, which relies on the decoder counting
    // from the first line it was given. A message without one falls back to the line of the key.
    int line = pageMessageLine(decoded.error().message());
    if (line == 0) line = pageIntentKeyLine(front);
    return pageFailure(base::Error::wrap(fmt::format("parsing {} frontmatter", kPageIntentKey), decoded.error()),
                       line);
  }
  // Decoding worked but found no block, so the page counts as having none.
  if (!decoded->has_value()) return {};

  PageIntent intent = std::move(**decoded);
  intent.Normalize();
  // Validation messages carry no line of their own, so the error is placed at the key of the
  // block.
  if (auto st = intent.Validate(); !st.ok()) return pageFailure(st.error(), pageIntentKeyLine(front));
  PageParse out;
  out.intent = std::move(intent);
  return out;
}

}  // namespace tarvo::intent
