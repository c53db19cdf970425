// The Markdown extractor: a page whose front matter carries a `tarvo_intent`
// block yields the intent facts of that block; every other Markdown file is a
// plain document with one symbol per heading, "names" relations to the
// repository paths its links and path-like code spans point at, and one
// coverage fact counting how those links resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/extractors/extcoverage/extcoverage.h"
#include "internal/facts/fact.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::mdintent {

// Stateless: one value serves every run. It owns no input files (its facts
// depend on the whole walked list), so it is re-run on every snapshot.
class Extractor : public plugin::Extractor, public plugin::FactFileOwner {
 public:
  std::string Name() override { return "mdintent"; }
  // Whether a ".md" file lies at most five directories below root, outside
  // hidden and build directories.
  base::Result<bool> Detect(std::string_view root) override;
  // A broken intent page ends the run with a fatal error and no facts.
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
  bool OwnsFactFile(std::string_view path) override;
};

// The paths a link may resolve to: every walked file, cleaned, and each of
// its ancestor directories except the root ".".
struct Scope {
  std::unordered_set<std::string> paths;
};
Scope newInScope(const plugin::FileList& files);

// Link counters of one Extract call.
struct LinkCounts {
  int64_t resolved = 0;
  extcoverage::Causes unresolved;  // "external", "missing", "outside-repo"
};

// What one link target came to: a resolved path, an unresolved cause, or
// neither (an in-page anchor, an empty path).
struct Resolution {
  std::string path;
  std::string cause;
};
Resolution resolveLink(const Scope& scope, std::string_view doc_path, std::string_view target);

// The index of the first line after a front-matter block, or 0.
size_t stripFrontmatter(const std::vector<std::string_view>& lines);

// The inline-link targets of the line, then its code spans that look like
// paths.
std::vector<std::string> linkTargets(std::string_view line);

// A heading title as a slug: "section" when nothing is left.
std::string slugOf(std::string_view title);

// The slugs one document has handed out: a repeat gets "-1", "-2", ...
// appended, skipping any suffixed form an earlier heading already holds.
class SlugCounts {
 public:
  std::string uniqueSlug(const std::string& slug);

 private:
  std::unordered_map<std::string, int> repeats_;
  std::unordered_set<std::string> used_;
};

// The document fact followed by its section facts, in line order.
std::vector<facts::Fact> documentFacts(const Scope& scope, std::string_view path, std::string_view content,
                                       LinkCounts& counts);

}  // namespace tarvo::mdintent
