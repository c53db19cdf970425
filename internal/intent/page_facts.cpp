/*
 * Turns a page's intent block into a flat list of facts that share the same basic fields.
 * CompilePageFacts makes one builder per call, walks the sections in a fixed order and passes the
 * builder to helpers for the header and the claims. Add appends a fact and returns it for the
 * caller to fill in, and Take hands over the finished list at the end. The block is not validated
 * here, so most values are copied as they stand.
 */
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/intent/intent.h"

namespace tarvo::intent {
namespace {

// The facts of one page, all filed under the page's path.
class PageFactsBuilder {
 public:
  explicit PageFactsBuilder(std::string_view page_path) : path_(page_path) {}

  // A fact with the two keys every page fact holds; the caller adds the rest.
  facts::Fact& Add(std::string_view intent_kind, std::string name) {
    // The returned reference points into the vector, and a later Add may reallocate it, so a
    // caller must finish one fact before adding the next.
    facts::Fact& f = out_.emplace_back();
    f.kind = "intent";
    f.name = std::move(name);
    f.file = path_;
    base::ValueMap& props = f.props.mut();
    props.set("intent_kind", base::Value(intent_kind));
    props.set("source", base::Value(path_));
    return f;
  }

  std::vector<facts::Fact> Take() { return std::move(out_); }

 private:
  base::Str path_;
  std::vector<facts::Fact> out_;
};

void pageFactsSetList(facts::Fact& f, std::string_view key, const std::vector<std::string>& items) {
  f.props.mut().set(key, base::Value(base::StringList(items.begin(), items.end())));
}

void pageFactsSet(facts::Fact& f, std::string_view key, base::Value value) {
  f.props.mut().set(key, std::move(value));
}

// The page fact is completed before the loops start, because their calls to Add may invalidate f.
// An empty type is still written as page_type, while the other header keys are left out when
// empty.
void pageFactsHeader(PageFactsBuilder& b, const PageDecl& page, std::string_view page_path) {
  facts::Fact& f = b.Add("page", "page: " + std::string(page_path));
  pageFactsSet(f, "page_type", page.type);
  if (!page.status.empty()) pageFactsSet(f, "status", page.status);
  if (!page.scope.empty()) pageFactsSetList(f, "scope", page.scope);
  if (!page.affects.empty()) pageFactsSetList(f, "affects", page.affects);
  if (!page.origin.empty()) pageFactsSetList(f, "origin", page.origin);

  for (const PageRelation& r : page.relations) {
    facts::Fact& rel = b.Add("relation", std::string(page_path) + " " + r.rel + " " + r.to);
    pageFactsSet(rel, "rel", r.rel);
    pageFactsSet(rel, "to", r.to);
    // The edge has the same kind whatever rel says: supersedes and part-of both give depends_on.
    rel.AddRelation("depends_on", base::Str(r.to));
  }
  for (const PageAnchor& a : page.anchors) {
    facts::Fact& anchor = b.Add("anchor", "anchor: " + a.repo + " " + a.path);
    pageFactsSet(anchor, "intent_owner", a.repo);
    pageFactsSet(anchor, "path", a.path);
    // Repo and path join into one target: api and app/models give api/app/models.
    anchor.AddRelation("depends_on", base::Str(a.repo + "/" + a.path));
  }
}

// "claim: <repo> <kind>[ <prefixes>] = <value>", the prefixes joined by one
// blank and trimmed, and left out when nothing remains.
std::string pageFactsCountClaimName(const Claim& c, int64_t value) {
  std::string name = "claim: " + c.repo + " " + c.kind;
  // Kept in a named local because narrowed is a view into it. No file prefix and the name prefix
  // Order give " Order", trimmed to "Order"; two empty prefixes leave a single blank, trimmed to
  // nothing.
  const std::string prefixes = c.file_prefix + " " + c.name_prefix;
  if (const std::string_view narrowed = base::trim_space(prefixes); !narrowed.empty()) {
    name += ' ';
    name += narrowed;
  }
  name += " = " + std::to_string(value);
  return name;
}

void pageFactsClaim(PageFactsBuilder& b, const Claim& c) {
  if (c.metric == "seam") {
    facts::Fact& f = b.Add("claim", "claim: seam " + c.consumer + " -> " + c.provider + " via " + c.via);
    pageFactsSet(f, "metric", c.metric);
    pageFactsSet(f, "intent_owner", c.consumer);
    pageFactsSet(f, "provider", c.provider);
    pageFactsSet(f, "via", c.via);
  } else if (c.metric == "fact-count" && c.value.has_value()) {
    // A count without its value states nothing; validation refuses it, and
    // an unvalidated one is skipped rather than compiled as "= 0".
    facts::Fact& f = b.Add("claim", pageFactsCountClaimName(c, *c.value));
    pageFactsSet(f, "metric", c.metric);
    pageFactsSet(f, "intent_owner", c.repo);
    pageFactsSet(f, "fact_kind", c.kind);
    // Tested untrimmed, so a blank prefix that the name drops is still written as a prop.
    if (!c.file_prefix.empty()) pageFactsSet(f, "file_prefix", c.file_prefix);
    if (!c.name_prefix.empty()) pageFactsSet(f, "name_prefix", c.name_prefix);
    pageFactsSet(f, "value", base::Value(*c.value));
  }
  // Any other metric has no fact form; validation refuses it.
}

}  // namespace

std::vector<facts::Fact> CompilePageFacts(const PageIntent& intent, std::string_view page_path) {
  PageFactsBuilder b(page_path);
  if (intent.page) pageFactsHeader(b, *intent.page, page_path);
  for (const PageSeam& s : intent.consumes) {
    facts::Fact& f = b.Add("consumes", s.repo + " consumes " + s.target + " via " + s.via);
    pageFactsSet(f, "intent_owner", s.repo);
    pageFactsSet(f, "target", s.target);
    pageFactsSet(f, "via", s.via);
  }
  for (const PageLayer& set : intent.layers) {
    for (size_t i = 0; i < set.order.size(); ++i) {
      const Layer& layer = set.order[i];
      facts::Fact& f = b.Add("layer", set.repo + " layer " + layer.name);
      pageFactsSet(f, "intent_owner", set.repo);
      pageFactsSet(f, "layer_name", layer.name);
      // The position within this set, restarting at 0 for each set, so layers of two repos can
      // hold the same number.
      pageFactsSet(f, "order", base::Value(static_cast<int64_t>(i)));
      pageFactsSetList(f, "paths", layer.paths);
    }
  }
  for (const Claim& c : intent.claims) pageFactsClaim(b, c);
  return b.Take();
}

}  // namespace tarvo::intent
