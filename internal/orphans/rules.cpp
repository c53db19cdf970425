#include "internal/orphans/rules.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <unordered_set>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/facts/store.h"
#include "internal/facts/vocab.h"
#include "internal/orphans/inorder.h"

namespace tarvo::orphans {

namespace {

// Inputs per range of the passes on the workers: fewer run on the calling
// thread.
constexpr size_t kRulesInputsPerRange = 4096;

using rulesNameSet = std::unordered_set<std::string_view>;

const rulesNameSet kFrameworkLoadedDirs = {"migrate", "post_migrate", "script", "scripts", "vendor"};

// Migration trees that a framework runs by convention: Laravel's and
// Doctrine's migrations, EF Core's Migrations, Alembic's versions (under
// alembic/ or migrations/, the latter already a migrations segment).
const rulesNameSet kMigrationDirs = {"migrations", "Migrations"};

// The directories of Next.js's app router and pages router.
const rulesNameSet kNextRouterDirs = {"app"};
const rulesNameSet kNextPagesDirs = {"pages"};

// What Next.js calls in a route segment's module by its exported name.
const rulesNameSet kNextRouteExports = {"generateStaticParams", "generateMetadata", "generateViewport",
                                        "generateImageMetadata", "generateSitemaps", "getStaticProps",
                                        "getStaticPaths", "getServerSideProps", "getInitialProps"};

const rulesNameSet kRubyHookMethods = {
    "inherited", "included", "extended", "prepended", "method_missing", "respond_to_missing?",
    "method_added", "method_removed", "method_undefined", "singleton_method_added",
    "singleton_method_removed", "singleton_method_undefined", "const_missing", "append_features",
    "prepend_features", "extend_object", "initialize", "initialize_copy", "initialize_dup",
    "initialize_clone", "coerce", "to_proc"};

const rulesNameSet kRubyFrameworkMethods = {
    "authorized?", "authorizes_object?", "unauthorized_object", "unauthorized_field", "visible?",
    "accessible?", "coerce_input", "coerce_result", "scope_items", "subscribed", "unsubscribed",
    "action_methods", "find_sti_class", "sti_class_for", "sti_name", "polymorphic_name",
    "discriminate_class_for_record",
    // Rails generators ask a migration generator for the next number.
    "next_migration_number"};

const rulesNameSet kPhpMagicMethods = {
    "__construct", "__destruct", "__call", "__callStatic", "__get", "__set", "__isset", "__unset",
    "__sleep", "__wakeup", "__serialize", "__unserialize", "__toString", "__invoke", "__set_state",
    "__clone", "__debugInfo"};

const rulesNameSet kAndroidEntryComponents = {
    "application", "activity", "fragment", "service", "broadcast_receiver", "content_provider",
    "worker", "composable", "viewmodel"};

const rulesNameSet kIosEntryComponents = {"swiftui_app"};

const rulesNameSet kReactLifecycleMethods = {
    "render", "componentDidMount", "componentDidUpdate", "componentWillUnmount", "componentDidCatch",
    "shouldComponentUpdate", "getSnapshotBeforeUpdate", "getDerivedStateFromProps",
    "getDerivedStateFromError", "componentWillMount", "componentWillReceiveProps",
    "componentWillUpdate", "UNSAFE_componentWillMount", "UNSAFE_componentWillReceiveProps",
    "UNSAFE_componentWillUpdate"};

const rulesNameSet kTsDynamicEntryDirs = {"tasks"};

// Rails loads the Ruby under config/ itself (the application class, its
// environments and initializers), and its generator lookup the
// generators under lib/generators by their directory: nothing names what
// is declared there.
const rulesNameSet kRubyFrameworkLoadedDirs = {"config", "generators"};

const rulesNameSet kPyNonAppDirs = {"docs", "sphinx_exts", "example_dags", "migrations",
                                    "performance_dags", "performance_dag", "examples", "evals",
                                    "benchmarks", "notebooks"};

const rulesNameSet kPyFrameworkHooks = {
    "post_worker_init", "worker_exit", "on_starting", "when_ready", "pre_fork", "post_fork",
    "worker_int", "pre_exec", "pre_request", "post_request", "child_exit", "worker_abort",
    "nworkers_changed", "on_reload", "on_exit", "lifespan", "task_policy", "dag_policy",
    "task_instance_mutation_hook", "pod_mutation_hook", "get_airflow_context_vars",
    "get_dagbag_import_timeout"};

bool rulesContains(const rulesNameSet& set, std::string_view s) { return set.find(s) != set.end(); }

// Whether a segment of the path (split at every "/", nothing normalised)
// is in the set.
bool rulesHasSegmentIn(std::string_view path, const rulesNameSet& set) {
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (rulesContains(set, segment)) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// Calls fn with each piece of each directory segment of the path (the
// file's name left out), a segment split at "-" and "_": old_migrations
// holds "old" and "migrations". True when fn is for a segment's pieces.
template <class Fn>
bool rulesAnyDirPieces(std::string_view path, Fn&& fn) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view dirs = path.substr(0, slash);
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t next = dirs.find('/', start);
    const std::string_view seg = dirs.substr(start, next == std::string_view::npos ? next : next - start);
    pieces.clear();
    for (size_t from = 0;;) {
      const size_t cut = seg.find_first_of("-_", from);
      pieces.push_back(seg.substr(from, cut == std::string_view::npos ? cut : cut - from));
      if (cut == std::string_view::npos) break;
      from = cut + 1;
    }
    if (pieces.size() > 1 && fn(std::span<const std::string_view>(pieces))) return true;
    if (next == std::string_view::npos) return false;
    start = next + 1;
  }
}

// Migrations kept aside under a name of their own (db/old_migrations,
// migrations_archive), which the framework no longer loads: nothing names
// them, and they are no dead code to remove either.
bool rulesIsArchivedMigrations(std::string_view file) {
  return rulesAnyDirPieces(file, [](std::span<const std::string_view> pieces) {
    return std::any_of(pieces.begin(), pieces.end(), [](std::string_view p) {
      return p == "migrations" || p == "Migrations" || p == "migrate";
    });
  });
}

// A module of test support that its name says is one (kotlinx-coroutines-
// test, ktor-server-test-host, test-utils, apollo-testing-support): code
// that tests elsewhere use, as a mocks or testutils tree is.
bool rulesIsTestSupportModule(std::string_view file) {
  return rulesAnyDirPieces(file, [](std::span<const std::string_view> pieces) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      const std::string_view p = pieces[i];
      if (p == "test" || p == "tests" || p == "testkit" || p == "testutil" || p == "testutils") return true;
      if (p == "testing" && i + 1 < pieces.size() &&
          (pieces[i + 1] == "support" || pieces[i + 1] == "utils" || pieces[i + 1] == "helpers")) {
        return true;
      }
    }
    return false;
  });
}

// Benchmarks run under a harness that finds them by their tree or name:
// JMH's src/jmh, benchmark trees, classes named ...Benchmark, Rust's and
// Python's bench_ functions.
const rulesNameSet kBenchmarkDirs = {"benchmark", "benchmarks", "benches", "jmh"};

bool rulesIsBenchmarkName(std::string_view bare) {
  return bare.ends_with("Benchmark") || bare.ends_with("Benchmarks") || bare.starts_with("bench_") ||
         bare.starts_with("benchmark_");
}

bool rulesIsJsOrTs(std::string_view language) { return language == "javascript" || language == "typescript"; }

bool rulesStartsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [s](std::string_view p) { return s.starts_with(p); });
}

// The file's name without its directory and its extension.
std::string_view rulesFileStem(std::string_view file) {
  const size_t slash = file.rfind('/');
  std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
  if (const size_t dot = base.find('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  return base;
}

// The files of a Next.js app-router segment, whose exports the framework
// alone uses (it refuses any other export of a page).
const rulesNameSet kNextSegmentFiles = {"page",      "layout",       "template", "loading", "error",
                                        "not-found", "global-error", "default",  "route"};

// An app-router segment file or a pages-router page of Next.js, whose
// exports the framework calls.
bool rulesIsNextPageFile(std::string_view file) {
  return (rulesContains(kNextSegmentFiles, rulesFileStem(file)) && rulesHasSegmentIn(file, kNextRouterDirs)) ||
         rulesHasSegmentIn(file, kNextPagesDirs);
}

// Next.js calls a route segment's generate* and data functions, the
// exports of an app-router segment file or a pages-router page, and the
// middleware (since 16, proxy) of the middleware or proxy file, by name.
bool rulesIsNextExport(const symInput& in, std::string_view bare, bool nextPageFile) {
  if (!rulesIsJsOrTs(in.Language)) return false;
  if (rulesContains(kNextRouteExports, bare)) return true;
  if (in.Exported && nextPageFile) return true;
  if (bare != "middleware" && bare != "proxy") return false;
  return rulesFileStem(in.File.view()) == bare;
}

// Entry points and framework-wired symbols: nothing calls them by name.
bool rulesIsEntryPoint(const symInput& in, std::string_view bare, bool nextPageFile) {
  if (isProgramEntry(in) || bare == "init") return true;
  if (rulesIsNextExport(in, bare, nextPageFile)) return true;
  // Reached through what it overrides, found by its type, or registered
  // by an annotation.
  if (in.Override || in.Implicit || in.Annotated || in.DIProvider) return true;
  if (!in.AndroidComponent.empty() && rulesContains(kAndroidEntryComponents, in.AndroidComponent)) return true;
  if (!in.IOSComponent.empty() && rulesContains(kIosEntryComponents, in.IOSComponent)) return true;
  if (!in.SpringComponent.empty() || in.DubboActivate || in.ScannedPlugin) return true;
  if (in.WebComponent == "route_handler") return true;
  if (in.Kind == "method" && rulesIsJsOrTs(in.Language) && rulesContains(kReactLifecycleMethods, bare)) return true;
  if (in.Language == "python" && rulesContains(kPyFrameworkHooks, bare)) return true;
  // pytest calls a plugin's or a conftest's hooks by name.
  if (bare.starts_with("pytest_") && in.Language == "python") return true;
  return in.CLICommand || in.FrameworkReg;
}

const base::Str kClassIsolated("isolated");
const base::Str kClassUnreferenced("unreferenced");
const base::Str kExportedNote("exported — may be used outside this snapshot; verify before removal");

}  // namespace

args DefaultFilter() {
  args a;
  a.Mode = "both";
  a.Visibility = "all";
  return a;
}

namespace {

// What the exclusions ask of a symbol's path; the symbols of one file come
// together, so the finder works this out once a file.
struct rulesFileTraits {
  bool frameworkLoaded = false;
  bool tsDynamicEntry = false;
  bool rubyFrameworkLoaded = false;
  bool pyNonApp = false;
  bool migrations = false;
  bool test = false;
  bool nextPageFile = false;
  bool benchmark = false;
};

rulesFileTraits rulesTraitsOf(std::string_view file) {
  rulesFileTraits t;
  t.frameworkLoaded = rulesHasSegmentIn(file, kFrameworkLoadedDirs);
  t.tsDynamicEntry = rulesHasSegmentIn(file, kTsDynamicEntryDirs);
  t.rubyFrameworkLoaded = file.ends_with(".rb") && rulesHasSegmentIn(file, kRubyFrameworkLoadedDirs);
  t.pyNonApp = file == "dev" || file.starts_with("dev/") || rulesHasSegmentIn(file, kPyNonAppDirs);
  t.migrations = rulesHasSegmentIn(file, kMigrationDirs) || file.starts_with("alembic/versions/") ||
                 file.find("/alembic/versions/") != std::string_view::npos;
  t.migrations = t.migrations || rulesIsArchivedMigrations(file);
  t.test = facts::IsTestPath(file) || rulesIsTestSupportModule(file);
  t.benchmark = rulesHasSegmentIn(file.substr(0, file.rfind('/') + 1), kBenchmarkDirs);
  t.nextPageFile = rulesIsNextPageFile(file);
  return t;
}

// A Python class nested in another under the name a metaclass reads its
// options from: Django's, a serializer's or a factory's Meta, a settings
// model's Config, an old model's Admin (graphite/tags/models.Tag.Meta).
bool rulesIsMetaclassOption(const symInput& in) {
  if (in.Language != "python" || in.Kind != "class") return false;
  const std::string_view name = in.Name.view();
  const size_t slash = name.rfind('/');
  const std::string_view dotted = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = dotted.rfind('.');
  // The class's own name after the last dot, its owner's before it, and
  // the module's before that.
  if (dot == std::string_view::npos || dotted.substr(0, dot).find('.') == std::string_view::npos) return false;
  const std::string_view own = dotted.substr(dot + 1);
  return own == "Meta" || own == "Config" || own == "Admin";
}

bool rulesExcluded(const symInput& in, const args& filter, const rulesFileTraits& traits) {
  const std::string_view name = in.Name.view();
  const std::string_view file = in.File.view();
  const std::string_view bare = bareName(name);
  if (in.Kind == "document" || in.Kind == "section") return true;
  if (bare.size() >= 5 && bare.starts_with("__") && bare.ends_with("__")) return true;
  // A destructor (C++'s ~T, C#'s finalizer) runs when its object ends:
  // nothing names it.
  if (bare.starts_with('~') || bare.find("::~") != std::string_view::npos) return true;
  if (name.starts_with("scope:")) return true;
  if (file.ends_with(".rb") && (rulesContains(kRubyHookMethods, bare) || rulesContains(kRubyFrameworkMethods, bare))) {
    return true;
  }
  if (file.ends_with(".php")) {
    if (const size_t sep = name.rfind("::"); sep != std::string_view::npos &&
                                              rulesContains(kPhpMagicMethods, name.substr(sep + 2))) {
      return true;
    }
  }
  if (filter.Kind.empty() && (in.Kind == "variable" || in.Kind == "constant")) return true;
  if (rulesIsMetaclassOption(in)) return true;
  // Rust's compiler never warns of an unused name that starts with "_": it
  // is kept on purpose (fn _assert_kinds() holds a compile-time check).
  if (bare.starts_with('_') && in.Language == "rust") return true;
  if (filter.Package.empty()) {
    if (traits.frameworkLoaded || traits.migrations) return true;
    if (traits.tsDynamicEntry && rulesIsJsOrTs(in.Language)) return true;
    if (traits.rubyFrameworkLoaded) return true;
    if (traits.pyNonApp && in.Language == "python") return true;
    if (in.Generated) return true;
  }
  if (!filter.IncludeTests &&
      (traits.test || rulesStartsWithAny(bare, {"Test", "Benchmark", "Example", "Fuzz", "test_"}))) {
    return true;
  }
  if (filter.IncludeEntrypoints) return false;
  // A published library's exported API is its users' entry point.
  return rulesIsEntryPoint(in, bare, traits.nextPageFile) || traits.benchmark || rulesIsBenchmarkName(bare) ||
         in.LibraryAPI;
}

}  // namespace

bool isExcluded(const symInput& in, const args& filter) { return rulesExcluded(in, filter, rulesTraitsOf(in.File)); }

namespace {

// The filter's texts, compared once for a pass over every input.
struct rulesFilterPlan {
  explicit rulesFilterPlan(const args& f)
      : filter(f),
        exportedOnly(f.Visibility == "exported"),
        unexportedOnly(f.Visibility == "unexported"),
        byConfidence(f.Confidence == "high" || f.Confidence == "medium" || f.Confidence == "low") {}

  const args& filter;
  bool exportedOnly;
  bool unexportedOnly;
  bool byConfidence;
};

bool rulesPasses(const symInput& in, const rulesFilterPlan& plan) {
  const args& filter = plan.filter;
  if (!filter.Kind.empty() && filter.Kind != in.Kind.view()) return false;
  if (!filter.Package.empty() && !in.Package.contains(filter.Package)) return false;
  if (!filter.Repo.empty() && filter.Repo != in.Repo.view()) return false;
  if (plan.exportedOnly && !in.Exported) return false;
  if (plan.unexportedOnly && in.Exported) return false;
  if (plan.byConfidence && filter.Confidence != confidenceFor(in)) return false;
  return true;
}

}  // namespace

bool passesFilters(const symInput& in, const args& filter) { return rulesPasses(in, rulesFilterPlan(filter)); }

std::vector<bool> candidates(std::span<const symInput> inputs, const args& filter) {
  const rulesFilterPlan plan(filter);
  // Judged in ranges on the workers; the answers are bits of one vector,
  // so the ranges hand back the candidates' numbers.
  const std::vector<uint32_t> chosen = findInOrder<uint32_t>(
      inputs.size(), kRulesInputsPerRange, [&](size_t begin, size_t end, std::vector<uint32_t>& out) {
        rulesFileTraits traits;
        const base::Str* lastFile = nullptr;
        for (size_t i = begin; i < end; ++i) {
          // The names lie all over the heap: each is fetched a few inputs ahead.
          if (i + 8 < end) __builtin_prefetch(inputs[i + 8].Name.data());
          const symInput& in = inputs[i];
          if (lastFile == nullptr || in.File != *lastFile) {
            traits = rulesTraitsOf(in.File);
            lastFile = &in.File;
          }
          if (!rulesExcluded(in, filter, traits) && rulesPasses(in, plan)) out.push_back(static_cast<uint32_t>(i));
        }
      });
  std::vector<bool> out(inputs.size());
  for (const uint32_t i : chosen) out[i] = true;
  return out;
}

bool isCandidate(const symInput& in, const args& filter) { return !isExcluded(in, filter) && passesFilters(in, filter); }

bool isOperatorName(std::string_view name) {
  const std::string_view member = bareName(name);
  if (member.empty()) return false;
  const char32_t first = base::decode_rune(member).rune;
  return first != U'_' && !base::is_letter_rune(first);
}

namespace {

// Rails includes every helper module of app/helpers into its views, which
// call their methods by name.
bool rulesIsRailsHelper(std::string_view file) {
  return file.ends_with(".rb") && (file.starts_with("app/helpers/") || file.find("/app/helpers/") != std::string_view::npos);
}

}  // namespace

std::string_view confidenceFor(const symInput& in) {
  if (in.CompileTime || isOperatorName(in.Name.view())) return "low";
  // Found by a framework rather than named: a class of an outside type, a
  // Rails helper; or used by other repositories: a library's API.
  if (in.OutsideBase || in.LibraryAPI || rulesIsRailsHelper(in.File.view())) return "low";
  if (rulesIsJsOrTs(in.Language)) {
    return in.WebComponent.empty() && !in.ObjectMember && in.Kind == "function" ? "medium" : "low";
  }
  if (in.Kind == "function") return "high";
  if (in.Kind == "class" || in.Kind == "struct" || in.Kind == "interface") return "medium";
  return "low";
}

namespace {

// Whether an unreferenced candidate is isolated: it uses nothing either
// (else it still uses others).
bool rulesIsolated(const symInput& in) { return !in.UsageOut; }

// Whether the filter's mode keeps an unreferenced candidate.
bool rulesModeKeeps(const symInput& in, const args& filter) {
  const bool isolated = rulesIsolated(in);
  return !((filter.Mode == "isolated" && !isolated) || (filter.Mode == "unreferenced" && isolated));
}

// Adds the unreferenced candidate in to out when the filter's mode keeps it.
void rulesAddOrphan(const symInput& in, const args& filter, std::vector<Orphan>& out) {
  static const base::Str kHigh("high"), kMedium("medium"), kLow("low");
  if (!rulesModeKeeps(in, filter)) return;
  const bool isolated = rulesIsolated(in);
  const std::string_view conf = confidenceFor(in);
  Orphan o;
  o.Name = in.Name;
  o.Kind = in.Kind;
  o.Class = isolated ? kClassIsolated : kClassUnreferenced;
  o.Confidence = conf == "high" ? kHigh : conf == "medium" ? kMedium : kLow;
  o.Package = in.Package;
  o.File = in.File;
  o.Line = in.Line;
  o.Repo = in.Repo;
  o.Exported = in.Exported;
  if (in.Exported) o.Note = kExportedNote;
  out.push_back(std::move(o));
}

}  // namespace

std::vector<Orphan> classify(std::span<const symInput> inputs, const refIndex& index, const refSources& sources,
                             const args& filter) {
  std::vector<Orphan> out;
  for (const symInput& in : inputs) {
    if (in.Claimed || in.NamedElsewhere || !isCandidate(in, filter) || referencedByOther(index, sources, in)) continue;
    rulesAddOrphan(in, filter, out);
  }
  return out;
}

std::vector<Orphan> classify(const collected& c, const std::vector<bool>& candidate, const args& filter) {
  const auto judge = [&](size_t begin, size_t end, std::vector<Orphan>& out) {
    // The index entries lie all over a large table: those of an input are
    // fetched a few inputs ahead.
    constexpr size_t kAhead = 16;
    for (size_t i = begin; i < end; ++i) {
      if (const size_t a = i + kAhead; a < end && candidate[a]) {
        for (uint32_t k = c.keyBegin[a]; k < c.keyBegin[a + 1]; ++k) c.index.prefetchEntry(c.keys[k]);
      }
      const symInput& in = c.inputs[i];
      if (in.Claimed || in.NamedElsewhere || !candidate[i] || referencedByOther(c, i)) continue;
      rulesAddOrphan(in, filter, out);
    }
  };
  return findInOrder<Orphan>(c.inputs.size(), kRulesInputsPerRange, judge);
}

Summary countOrphans(const collected& c, const args& filter) {
  Summary s;
  const rulesFilterPlan plan(filter);
  rulesFileTraits traits;
  const base::Str* lastFile = nullptr;
  const size_t n = c.inputs.size();
  // Names and index entries lie all over the heap: those of an input are
  // fetched a few inputs ahead.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead / 2 < n) __builtin_prefetch(c.inputs[i + kAhead / 2].Name.data());
    if (i + kAhead < n) {
      for (uint32_t k = c.keyBegin[i + kAhead]; k < c.keyBegin[i + kAhead + 1]; ++k) c.index.prefetchEntry(c.keys[k]);
    }
    const symInput& in = c.inputs[i];
    if (lastFile == nullptr || in.File != *lastFile) {
      traits = rulesTraitsOf(in.File);
      lastFile = &in.File;
    }
    if (rulesExcluded(in, filter, traits) || !rulesPasses(in, plan)) continue;
    ++s.Candidates;
    if (in.Claimed || in.NamedElsewhere || referencedByOther(c, i) || !rulesModeKeeps(in, filter)) continue;
    ++s.Total;
    const std::string_view conf = confidenceFor(in);
    ++(conf == "high" ? s.High : conf == "medium" ? s.Medium : s.Low);
    ++(rulesIsolated(in) ? s.Isolated : s.Unreferenced);
    if (in.Exported) ++s.Exported;
  }
  return s;
}

void sortOrphans(std::vector<Orphan>& orphans) {
  std::stable_sort(orphans.begin(), orphans.end(), [](const Orphan& a, const Orphan& b) {
    if (a.Package != b.Package) return a.Package < b.Package;
    return a.Name < b.Name;
  });
}

std::vector<Orphan> Detect(const facts::Store& store) {
  const collected c = collect(store);
  const args filter = DefaultFilter();
  std::vector<Orphan> out = classify(c, candidates(c.inputs, filter), filter);
  sortOrphans(out);
  return out;
}

}  // namespace tarvo::orphans
