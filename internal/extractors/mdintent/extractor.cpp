/*
 * Tells whether a repository holds Markdown to read, and turns its listed ".md" files into facts.
 * Extract tries each file as an intent page first: a page with an intent block is compiled into
 * intent facts, and any other goes to documentFacts. The plain documents share one scope and one
 * set of link counters, which become a log line and a coverage fact after the loop. Detect only
 * looks at names, and skips more directories than Extract does.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/mdintent/mdintent.h"
#include "internal/factpath/factpath.h"
#include "internal/intent/intent.h"
#include "internal/intent/page.h"
#include "pkg/plugin/fatal.h"

namespace tarvo::mdintent {
namespace {

// Directories Detect does not enter, besides hidden ones.
constexpr std::array<std::string_view, 8> kDocSkipDirs = {"node_modules", "vendor", "testdata", "dist",
                                                          "build",        "tmp",    "_archive", "_views"};

// Detect looks at most five directory levels below the root.
bool mdDetectSkips(std::string_view name, std::string_view rel) {
  if (name.starts_with('.')) return true;
  if (std::find(kDocSkipDirs.begin(), kDocSkipDirs.end(), name) != kDocSkipDirs.end()) return true;
  // A path with five slashes is a directory six levels down: "a/b/c/d/e" has four and is entered,
  // "a/b/c/d/e/f" has five and is not.
  return std::count(rel.begin(), rel.end(), '/') >= 5;
}

}  // namespace

// Case-sensitive like the suffix test in Extract, so "a.MD" is neither read nor owned.
bool Extractor::OwnsFactFile(std::string_view path) { return path.ends_with(".md"); }

base::Result<bool> Extractor::Detect(std::string_view root) {
  const std::string clean_root = base::path::clean(root);
  for (const std::string& f : detectnames::WalkSkipping(clean_root, mdDetectSkips)) {
    if (f.ends_with(".md")) return true;
  }
  return false;
}

base::Result<plugin::FactList> Extractor::Extract(const base::Context& /*ctx*/, std::string_view root,
                                                  const plugin::FileList& files) {
  // Built on the first plain document: a repository without one pays
  // nothing for its (possibly huge) file list.
  std::optional<Scope> scope;
  LinkCounts counts;
  plugin::FactList out;
  int64_t documents = 0;
  int64_t sections = 0;
  for (const std::string& rel : files) {
    if (!rel.ends_with(".md")) continue;
    // A substring match, so a directory whose name merely ends in "_archive", such as
    // "docs/old_archive/", is left out too.
    if (rel.find("_archive/") != std::string::npos || rel.find("_views/") != std::string::npos) continue;
    auto content = factpath::ReadInRootAtMost(root, rel, detectnames::kMaxDocumentBytes);
    // A file that is gone or over the size bound is passed over without failing the run.
    if (!content.ok()) continue;
    intent::PageParse page = intent::ParsePage(*content);
    // Returning here drops all facts gathered so far, so a broken page never leaves a partial
    // result.
    if (page.error) return plugin::Fatalf("{}:{}: {}", rel, page.line, *page.error);
    if (page.intent) {
      const intent::PageIntent& block = *page.intent;
      for (facts::Fact& f : intent::CompilePageFacts(block, rel)) out.push_back(std::move(f));
      base::logf("[mdintent] {}: page={} {} relation(s), {} seam(s), {} layer set(s), {} claim(s)", rel,
                 block.page.has_value(), block.page ? block.page->relations.size() : 0, block.consumes.size(),
                 block.layers.size(), block.claims.size());
      // An intent page is not a document as well: it gets no section facts and is not counted
      // below.
      continue;
    }
    // Built from the whole list, not just the Markdown files, so that links to source files and
    // directories resolve.
    if (!scope) scope = newInScope(files);
    std::vector<facts::Fact> doc = documentFacts(*scope, rel, *content, counts);
    ++documents;
    // The first fact is the document itself; the rest are its sections.
    sections += static_cast<int64_t>(doc.size()) - 1;
    for (facts::Fact& f : doc) out.push_back(std::move(f));
  }
  int64_t unresolved = 0;
  for (const auto& [cause, n] : counts.unresolved) unresolved += n;
  if (documents > 0) {
    base::logf("[mdintent] {} document(s), {} section(s), {} link(s) resolved on disk, {} not", documents, sections,
               counts.resolved, unresolved);
  }
  // The result may be empty, as when no link was counted, and then no coverage fact is added.
  if (auto coverage = extcoverage::Fact(root, "mdintent:links", "file_ref", counts.resolved, counts.unresolved)) {
    out.push_back(std::move(*coverage));
  }
  return out;
}

}  // namespace tarvo::mdintent
