/*
 * Turns a workspace into name-sorted dependency facts and a census of what gave none. Collect runs
 * the whole course: it checks for a Gemfile, gathers the paths, indexes and resolves one graph,
 * picks the workspace documents that are not ignored, and has a collector emit ancestry and calls
 * per document, then references. The collector caches names, definition sites and spans by id, so
 * it may query only a graph that is resolved and no longer changes. The census must be taken
 * before the facts are moved out.
 */
#include "internal/providers/rubydex/collector.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <utility>

#include "internal/base/path.h"
#include "internal/providers/rubydex/collector_state.h"

namespace tarvo::rubydex {

namespace {

// Indexed by skipCause, so both lists must keep the same order: lexicalOwner is 3 and picks the
// fourth text. The assertion below compares only the lengths and does not notice two swapped
// entries.
constexpr std::string_view kCauseTexts[] = {
    "unresolved constant reference",
    "reference resolves to a constant alias",
    "resolved declaration has no definition location",
    "receiver is the lexical enclosing class",
    "receiver resolves to no constant",
    "declaration is a constant alias, not a class",
    "rubydex diagnostic",
    "document excluded by the repository's ignore globs",
    "reference in a file the repository's ignore globs exclude",
    "bundle not on PATH or not readable: workspace indexed without its gems",
    "bundle not run for a configuration found in the repository: gems taken from Gemfile.lock",
};
static_assert(std::size(kCauseTexts) == static_cast<size_t>(skipCause::count));

// Clamps before narrowing, so 3000000000 becomes 2147483647 instead of wrapping, and a negative
// line becomes 0.
int32_t lineOf(int64_t line) {
  return static_cast<int32_t>(std::clamp<int64_t>(line, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the last
// element. "Gemfile" has no dot and is refused, "a.rb.erb" is judged by ".erb", and a file named
// just ".rb" passes.
bool Indexable(std::string_view path) {
  const std::string_view last = path.substr(path.rfind('/') + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = last.substr(dot);
  return ext == ".rb" || ext == ".rake" || ext == ".rbs" || ext == ".ru";
}

bool singleton(std::string_view name) { return name.ends_with('>'); }

std::string plainName(std::string_view name) {
  if (singleton(name)) {
    const size_t at = name.rfind("::<");
    if (at != std::string_view::npos) name = name.substr(0, at);
  }
  if (name.size() >= 2 && name.ends_with("()")) name.remove_suffix(2);
  return std::string(name);
}

// "A::B#run" is cut to "A::B" and matches that receiver; a class body's name has no "#" or "." and
// is compared whole.
bool sameLexicalOwner(std::string_view enclosing, std::string_view receiver) {
  const size_t at = enclosing.find_last_of("#.");
  return (at == std::string_view::npos ? enclosing : enclosing.substr(0, at)) == receiver;
}

// Keeps references to the graph and to ignored, so both must outlive the collector. rootURI_ is
// built from root_, which is declared and so initialized before it. Its closing slash keeps root
// "/w/app" from claiming files under "/w/app2".
collector::collector(graph& g, std::string root, const IgnoreFunc& ignored)
    : g_(g), root_(std::move(root)), rootURI_("file://" + root_ + "/"), ignored_(ignored) {}

bool collector::inWorkspace(std::string_view uri) const { return uri.starts_with(rootURI_); }

std::string collector::relative(std::string_view uri) const {
  if (inWorkspace(uri)) uri.remove_prefix(rootURI_.size());
  return std::string(uri);
}

// The first test is needed because calling an empty std::function throws.
bool collector::excluded(std::string_view uri) const { return ignored_ && ignored_(relative(uri)); }

// The returned reference stays valid while later calls add names: an unordered_map may rehash, but
// it does not move its elements. emitCall relies on this.
const declarationNames& collector::names(std::uint64_t declaration) {
  auto [it, fresh] = names_.try_emplace(declaration);
  if (fresh) {
    it->second.name = g_.declarationName(declaration);
    it->second.plain = plainName(it->second.name);
  }
  return it->second;
}

const declarationSites& collector::sites(std::uint64_t declaration) {
  auto [it, fresh] = sites_.try_emplace(declaration);
  if (!fresh) return it->second;
  declarationSites& s = it->second;
  for (const cDefinition& def : g_.declarationDefinitions(declaration)) {
    Location at;
    if (!g_.definitionLocation(def.id, at)) continue;
    s.located = true;
    if (at.uri == kBuiltInURI) s.builtIn = true;
    if (inWorkspace(at.uri)) {
      s.inWorkspace = true;
      s.files.push_back(relative(at.uri));
    }
  }
  // Sorting brings repeats together, which unique needs: a class opened twice in one file lists
  // that file once.
  std::sort(s.files.begin(), s.files.end());
  s.files.erase(std::unique(s.files.begin(), s.files.end()), s.files.end());
  return s;
}

const std::vector<span>& collector::spans(std::uint64_t document) {
  auto [it, fresh] = spans_.try_emplace(document);
  if (!fresh) return it->second;
  for (const cDefinition& def : g_.definitions(document)) {
    if (def.kind != kDefinitionClass && def.kind != kDefinitionModule && def.kind != kDefinitionMethod) continue;
    cDeclaration decl;
    if (!g_.definitionDeclaration(def.id, decl)) continue;
    span s{names(decl.id).plain};
    Location at;
    if (g_.definitionLocation(def.id, at)) {
      s.startLine = at.start_line;
      s.endLine = at.end_line;
      s.startColumn = at.start_column;
    }
    it->second.push_back(std::move(s));
  }
  return it->second;
}

std::string collector::enclosingName(std::uint64_t document, const Location& at) {
  const span* best = nullptr;
  for (const span& s : spans(document)) {
    if (s.startLine > at.start_line || at.start_line > s.endLine) continue;
    if (best == nullptr || s.startLine > best->startLine ||
        (s.startLine == best->startLine && s.startColumn > best->startColumn)) {
      best = &s;
    }
  }
  return best == nullptr ? std::string() : best->name;
}

void collector::fact(std::string name, const Location& at, std::string_view level, facts::ValueMap props,
                     std::string_view relation, std::string_view target) {
  facts::Fact f;
  f.kind = facts::Str("dependency");
  f.name = facts::Str(name);
  f.file = facts::Str(relative(at.uri));
  f.line = lineOf(at.start_line);
  props.set("resolution_level", facts::Value(level));
  f.props = facts::Props(std::move(props));
  f.AddRelation(facts::Str(relation), facts::Str(target));
  facts_.push_back(std::move(f));
}

void collector::missFact(std::string name, const Location& at, std::string_view cause,
                         std::vector<std::string> prefixes) {
  facts::Fact f;
  f.kind = facts::Str("dependency");
  f.name = facts::Str(name);
  f.file = facts::Str(relative(at.uri));
  f.line = lineOf(at.start_line);
  facts::ValueMap props{{facts::Str("resolution_level"), facts::Value("name-only")},
                        {facts::Str("resolution_cause"), facts::Value(cause)}};
  if (!prefixes.empty()) props.set("path_prefixes", facts::Value(base::StringList(prefixes.begin(), prefixes.end())));
  f.props = facts::Props(std::move(props));
  facts_.push_back(std::move(f));
}

// Runs once per definition, so a class opened in two files gives its ancestors from both places.
void collector::emitAncestry(std::uint64_t definition, std::uint32_t kind) {
  if (kind != kDefinitionClass && kind != kDefinitionModule) return;
  cDeclaration decl;
  if (!g_.definitionDeclaration(definition, decl)) return;
  if (decl.kind != kDeclarationClass && decl.kind != kDeclarationModule) {
    count(skipCause::aliasDeclaration);
    return;
  }
  Location at;
  if (!g_.definitionLocation(definition, at)) return;
  const std::string name = names(decl.id).name;
  const std::vector<cDeclaration> ancestors = g_.ancestors(decl.id);
  // The built-in test comes before the skip of position 0, so a core class reopened in the
  // workspace yields nothing. For the chain A, B, Object the one fact is A -> B at distance 1.
  for (size_t i = 0; i < ancestors.size(); ++i) {
    // The library's core (Object, Kernel, BasicObject) ends the chain that
    // the workspace and its gems wrote.
    if (builtIn(ancestors[i].id)) break;
    const std::string& ancestor = names(ancestors[i].id).name;
    if (i == 0 || ancestor == name) continue;
    facts::ValueMap props{{facts::Str("ancestor_distance"), facts::Value(static_cast<int64_t>(i))},
                          {facts::Str("declared_in_workspace"), facts::Value(declaredInWorkspace(ancestors[i].id))}};
    fact("rubydex-ancestor: " + name + " -> " + ancestor, at, "resolved", std::move(props), "implements", ancestor);
  }
}

void collector::emitCall(std::uint64_t document, std::uint64_t reference) {
  cDeclaration receiver;
  if (!g_.methodReferenceReceiver(reference, receiver)) {
    count(skipCause::noReceiver);
    return;
  }
  Location at;
  if (!g_.methodReferenceLocation(reference, at)) return;
  const declarationNames& rn = names(receiver.id);
  const std::string enclosing = enclosingName(document, at);
  if (!enclosing.empty() && sameLexicalOwner(enclosing, rn.plain)) {
    count(skipCause::lexicalOwner);
    return;
  }
  // A singleton receiver "A::<A>" with method "run" gives "A.run"; the plain receiver "A" gives
  // "A#run". Outside any span the source is the file's relative path.
  const std::string callee = rn.plain + (singleton(rn.name) ? "." : "#") + g_.methodReferenceName(reference);
  const std::string source = enclosing.empty() ? relative(at.uri) : enclosing;
  fact("rubydex-call: " + source + " -> " + callee, at, "constant-receiver", {}, "calls", callee);
}

facts::ProviderCensus collector::census(int64_t keptDocuments, int64_t diagnostics) const {
  // Works on a copy, so the diagnostics are not added to the collector's own counters and a second
  // call gives the same result.
  auto n = counts_;
  n[static_cast<size_t>(skipCause::diagnostic)] += diagnostics;
  facts::ProviderCensus c;
  c.files_seen = keptDocuments;
  c.declarations_parsed = static_cast<int64_t>(facts_.size());
  for (size_t i = 0; i < n.size(); ++i) {
    if (n[i] <= 0) continue;
    c.constructs_skipped += n[i];
    c.skip_causes.push_back(facts::CensusCause{std::string(kCauseTexts[i]), n[i]});
  }
  return c;
}

// stat follows links, so a dangling Gemfile link counts as absent, while a directory of that name
// counts as present.
bool HasGemfile(const std::string& root) {
  struct stat st;
  return ::stat(base::path::join(root, "Gemfile").c_str(), &st) == 0;
}

Collected Collect(const base::Context& ctx, const Library& lib, const std::string& path, const IgnoreFunc& ignored,
                  const CollectOptions& options) {
  Collected out;
  auto root = base::path::abs(path);
  if (!root.ok()) {
    out.skip = root.error().message();
    return out;
  }
  if (!HasGemfile(*root)) {
    out.census.constructs_skipped = 1;
    out.census.skip_causes.push_back(facts::CensusCause{"no Gemfile: not a workspace Rubydex can index", 1});
    return out;
  }

  WorkspacePaths workspace = workspacePaths(ctx, *root, options.run_bundler);
  graph g = lib.newGraph();
  collector c(g, *root, ignored);
  if (workspace.bundle_failed) c.count(skipCause::bundleFailed);
  if (workspace.bundle_withheld) c.count(skipCause::bundleWithheld);
  (void)g.index(workspace.paths);
  // Must come after indexing and before the first query, since the collector would cache
  // unresolved answers for good.
  g.resolve();

  std::vector<std::uint64_t> kept;
  for (std::uint64_t doc : g.documents()) {
    const std::string uri = g.documentURI(doc);
    // Gem documents are indexed only to resolve against. They are dropped before the ignore test
    // so that they do not count as ignored.
    if (!c.inWorkspace(uri)) continue;
    if (c.excluded(uri)) {
      c.count(skipCause::documentIgnored);
      continue;
    }
    kept.push_back(doc);
  }
  for (std::uint64_t doc : kept) {
    // Cancellation is checked between documents. out has no facts or census yet, so a cancelled
    // run returns only the reason.
    if (auto err = ctx.err()) {
      out.skip = err->message();
      return out;
    }
    for (const cDefinition& def : g.definitions(doc)) c.emitAncestry(def.id, def.kind);
    for (const cMethodReference& ref : g.methodReferences(doc)) c.emitCall(doc, ref.id);
  }
  c.emitReferences();

  out.census = c.census(static_cast<int64_t>(kept.size()), static_cast<int64_t>(g.diagnosticCount()));
  out.facts = c.takeFacts();
  // Equal names keep the order in which they were emitted.
  std::stable_sort(out.facts.begin(), out.facts.end(),
                   [](const facts::Fact& a, const facts::Fact& b) { return a.name.view() < b.name.view(); });
  return out;
}

}  // namespace tarvo::rubydex
