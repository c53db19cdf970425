/*
 * Decides whether the path a dependency edge names stands for a file the facts were measured from.
 * Construction gathers the files of each repository label, plus a second set for each component; a
 * lookup then tries the target against its label's files, and Java and Kotlin imports fall back to
 * the class symbols. Yes-or-no queries build on that lookup, as does the component test, while the
 * closing functions word an advisory for targets that matched nothing. Lookup results and the
 * class index are filled in during const calls and shared by each grounding made through
 * withMembers.
 */
#include "internal/explainers/constraints/grounding.h"

#include <fmt/format.h>

#include "internal/explainers/constraints/members.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {

namespace {

// Adds a file to a set, copying the text only the first time it is seen.
void addGroundFile(fileSet& files, std::string_view file) {
  if (!files.contains(file)) files.emplace(file);
}

// The files of a component's member facts, as recorded and without their
// repository prefix.
fileSet memberFilesFrom(const FactRefs& members) {
  // With repo "web", the file "web/src/a.ts" is held both as that and as "src/a.ts". Testing for
  // the slash keeps "website/a.ts" whole, and the strict size test keeps that index inside the
  // string.
  fileSet files;
  for (const Fact* f : members) {
    std::string_view file = f->file;
    if (file.empty()) continue;
    addGroundFile(files, file);
    std::string_view repo = f->repo;
    if (!repo.empty() && file.size() > repo.size() && file.starts_with(repo) && file[repo.size()] == '/') {
      addGroundFile(files, file.substr(repo.size() + 1));
    }
  }
  return files;
}

// The first measured form of one candidate: itself, with a suffix, or as
// the index file of a directory.
std::optional<std::string> groundCandidate(const fileSet& files, std::string_view candidate) {
  // The order is a precedence: an exact hit beats a suffix, and a suffix beats an index file. When
  // "src/a.ts" and "src/a/index.ts" both exist, "src/a" gives the first.
  if (files.contains(candidate)) return std::string(candidate);
  std::string probe(candidate);
  for (std::string_view suffix : groundableSuffixes()) {
    // Cuts the previous suffix off again so one buffer serves each probe. Suffixes are added, not
    // swapped: "a.js" is probed as "a.js.ts".
    probe.resize(candidate.size());
    probe += suffix;
    if (files.contains(probe)) return probe;
  }
  for (const std::string& index : packageIndexFiles()) {
    probe.resize(candidate.size());
    probe += index;
    if (files.contains(probe)) return probe;
  }
  return std::nullopt;
}

// Gates the class lookup, which needs the import's own dependency fact because the language and
// import props are read from it.
bool jvmImportEdge(std::string_view kind, const Fact& fact) {
  if (kind != "imports" || fact.kind != "dependency") return false;
  const std::string_view language = fact.PropString("language");
  return language == "java" || language == "kotlin";
}

// The directory part of a slash path ("" for none).
std::string_view groundDirOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

// The TypeScript family's suffixes lead the list: an index file takes only these.
constexpr size_t kGroundScriptSuffixes = 9;

// Order matters twice: earlier suffixes win in groundCandidate, and the first
// kGroundScriptSuffixes entries also become index files. Adding a script suffix to that leading
// run means raising the constant and the array size with it.
const std::array<std::string_view, 13>& groundableSuffixes() {
  static const std::array<std::string_view, 13> suffixes{".ts",  ".tsx", ".js",   ".jsx", ".mjs", ".vue", ".svelte",
                                                         ".gts", ".gjs", ".d.ts", ".py",  ".pyi", ".rb"};
  return suffixes;
}

const std::vector<std::string>& packageIndexFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    // Each entry carries its leading slash, so appending it to "src/ui" gives "src/ui/index.ts".
    for (size_t i = 0; i < kGroundScriptSuffixes; ++i) out.push_back("/index" + std::string(groundableSuffixes()[i]));
    out.push_back("/__init__.py");
    return out;
  }();
  return files;
}

// The gate the edge queries pass first. A depends_on edge counts only when its fact is marked
// markup-declared; other kinds are turned away whatever their target looks like.
bool pathTargetEdge(std::string_view kind, const Fact& fact) {
  if (kind == "imports") return true;
  return kind == "depends_on" && fact.PropString("resolution_level") == "markup-declared";
}

// Keeps pointers to the fact index and its store, so both must outlive this grounding and those
// derived from it. Facts without a file are skipped; those without a repo are grouped under the
// empty label.
grounding::grounding(const factIndex& facts, const ByComponent<FactRefs>& member_facts)
    : store_(std::make_shared<storeFiles>()) {
  store_->store = &facts.store();
  store_->index = &facts;
  // Facts of one file come together, so the last file seen saves most look-ups.
  const fileSet* last_set = nullptr;
  std::string_view last_file, last_repo;
  for (const Fact& f : facts.all()) {
    std::string_view file = f.file;
    if (file.empty()) continue;
    std::string_view repo = f.repo;
    // The repo has to match as well, since two repositories can hold the same path.
    if (last_set != nullptr && file == last_file && repo == last_repo) continue;
    auto it = store_->files.find(repo);
    if (it == store_->files.end()) it = store_->files.emplace(std::string(repo), fileSet{}).first;
    addGroundFile(it->second, file);
    last_set = &it->second;
    last_file = file;
    last_repo = repo;
  }
  for (const auto& [name, members] : member_facts) member_files_.emplace(name, memberFilesFrom(members));
}

// Swaps in another set of component files without walking the facts again. The store is shared,
// not copied, so a target resolved through one grounding is already remembered for the other.
grounding grounding::withMembers(const ByComponent<FactRefs>& member_facts) const {
  grounding g;
  g.store_ = store_;
  for (const auto& [name, members] : member_facts) g.member_files_.emplace(name, memberFilesFrom(members));
  return g;
}

std::optional<std::string> grounding::resolve(std::string_view target, std::string_view label) const {
  return resolvedRef(target, label);
}

// Hands back a reference into the shared memo, or to the static empty value, so repeated lookups
// copy no path; resolve is the copying form. A label with no files returns early and leaves
// nothing in the memo.
const std::optional<std::string>& grounding::resolvedRef(std::string_view target, std::string_view label) const {
  static const std::optional<std::string> kUnresolved;
  if (store_ == nullptr || target.empty()) return kUnresolved;
  auto files = store_->files.find(label);
  if (files == store_->files.end()) return kUnresolved;
  // The key buffer lives in the shared store to reuse its memory, and emplace copies it into the
  // memo. The zero byte separates the parts: without it, label "ab" with target "c" would collide
  // with label "a" and target "bc".
  std::string& key = store_->key;
  key.assign(label).push_back('\0');
  key.append(target);
  if (auto memo = store_->resolved.find(key); memo != store_->resolved.end()) return memo->second;
  // Every form of the bare target before any form of the label-prefixed one.
  std::optional<std::string> found = groundCandidate(files->second, target);
  // For label "web" and target "src/a", this pass probes "web/src/a", "web/src/a.ts" and so on,
  // for files recorded with their repository in front.
  if (!found && !label.empty()) found = groundCandidate(files->second, fmt::format("{}/{}", label, target));
  // Misses are stored too, so an unresolved target is probed once per label.
  return store_->resolved.emplace(key, std::move(found)).first->second;
}

// Returns the file that declares the imported class and that file's directory, or two empty views.
// Neither branch compares repositories, so unlike resolvedRef this can find a class outside the
// declaring one. A non-empty import prop picks the first branch, whichever of the two languages
// the fact has.
std::pair<std::string_view, std::string_view> grounding::importedClassPaths(std::string_view kind,
                                                                            std::string_view target,
                                                                            const Fact& fact) const {
  if (store_ == nullptr || !jvmImportEdge(kind, fact)) return {};
  // A Java import names the class in its import prop (the relation names
  // the package directory); the Java symbols carry their qualified names.
  if (const std::string_view imported = fact.PropString("import"); !imported.empty()) {
    // Built on the first import that needs it. The flag, rather than an empty map, marks it as
    // done, so facts without qualified names are not scanned again.
    if (!store_->classes_indexed) {
      store_->classes_indexed = true;
      for (const Fact* f : store_->index->ofKind("symbol")) {
        const std::string_view fqn = f->PropString("fqn");
        if (fqn.empty() || f->file.empty()) continue;
        // The first symbol with a given qualified name wins; later duplicates are ignored.
        store_->classes.try_emplace(std::string(fqn), std::string(f->file), std::string(groundDirOf(f->file)));
      }
    }
    auto it = store_->classes.find(imported);
    if (it == store_->classes.end()) return {};
    return {it->second.first, it->second.second};
  }
  // A Kotlin import names the class's path, its directory and its name,
  // and the class's symbol is that directory, ".", the name.
  const std::string_view dir = groundDirOf(target);
  // A target with no directory cannot form such a symbol. Otherwise the directory's length is the
  // index of the last slash: "app/model/User" has 9 there and becomes "app/model.User".
  if (dir.empty()) return {};
  std::string symbol(target);
  symbol[dir.size()] = '.';
  std::string_view file;
  // Other facts may share the name, so the kind is checked, and the first symbol that has a file
  // is kept.
  store_->store->EachNamed(symbol, [&](const Fact& f) {
    if (file.empty() && f.kind == "symbol" && !f.file.empty()) file = f.file;
  });
  if (file.empty()) return {};
  return {file, groundDirOf(file)};
}

bool grounding::resolves(std::string_view kind, std::string_view target, const Fact& fact) const {
  if (!pathTargetEdge(kind, fact)) return false;
  // The class lookup runs only when no file matched.
  return resolvedRef(target, fact.repo).has_value() || !importedClassPaths(kind, target, fact).first.empty();
}

// A target that names a fact is not ungroundable, even when no file matches it. A grounding
// without a store knows no names or files, so it reports each path edge as ungroundable.
bool grounding::ungroundable(std::string_view kind, std::string_view target, const Fact& fact) const {
  return pathTargetEdge(kind, fact) && !hasName(target) && !resolves(kind, target, fact);
}

// Offers accept the resolved file, then the imported class's file, then its directory, and stops
// at the first one taken. Each is tried as recorded and then without the declaring repository's
// prefix, so a pattern may be written either way. A resolved file that accept refuses does not end
// the search.
bool grounding::resolvedPathIn(std::string_view kind, std::string_view target,
                               const std::function<bool(std::string_view)>& accept, const Fact& fact) const {
  if (!pathTargetEdge(kind, fact)) return false;
  const auto acceptRecorded = [&](std::string_view path) {
    if (path.empty()) return false;
    if (accept(path)) return true;
    std::string_view repo = fact.repo;
    if (repo.empty()) return false;
    if (path.size() <= repo.size() || !path.starts_with(repo) || path[repo.size()] != '/') return false;
    return accept(path.substr(repo.size() + 1));
  };
  if (const std::optional<std::string>& path = resolvedRef(target, fact.repo); path && acceptRecorded(*path)) {
    return true;
  }
  const auto [file, dir] = importedClassPaths(kind, target, fact);
  return acceptRecorded(file) || acceptRecorded(dir);
}

bool grounding::inComponent(std::string_view kind, std::string_view target, std::string_view component_name,
                            const ByComponent<component>& components, const Fact& fact) const {
  if (!pathTargetEdge(kind, fact) || component_name.empty()) return false;
  auto it = components.find(component_name);
  if (it == components.end()) return false;
  const component& c = it->second;
  // Membership is judged here by path alone, so a component with a name pattern, or with no path
  // pattern, is answered false.
  if (!c.name_pattern.empty() || c.match.empty()) return false;
  if (!c.service.empty() && c.service != fact.repo.view()) return false;
  // A predicated component holds only the files its members stand at.
  const bool predicated = c.predicated();
  // Stays null for a predicated component with no entry in member_files_, and the test below then
  // accepts no path.
  const fileSet* member_files = predicated ? memberFilesOf(component_name) : nullptr;
  return resolvedPathIn(
      kind, target,
      [&](std::string_view path) {
        if (!matchConstraintPath(path, c.match)) return false;
        return !predicated || (member_files != nullptr && member_files->contains(path));
      },
      fact);
}

const fileSet* grounding::filesOf(std::string_view label) const {
  if (store_ == nullptr) return nullptr;
  auto it = store_->files.find(label);
  return it == store_->files.end() ? nullptr : &it->second;
}

// Component files belong to this grounding alone, unlike the shared repository files.
const fileSet* grounding::memberFilesOf(std::string_view component_name) const {
  auto it = member_files_.find(component_name);
  return it == member_files_.end() ? nullptr : &it->second;
}

bool grounding::hasName(std::string_view name) const {
  return store_ != nullptr && !name.empty() && store_->store->HasName(name);
}

grounding newGrounding(const factIndex& facts, const ByComponent<FactRefs>& member_facts) {
  return grounding(facts, member_facts);
}

// Lists the members standing in the file the target resolves to, in their given order. It uses the
// file lookup only, so an import found just through its class symbol yields no names.
std::vector<std::string> groundedMembers(std::string_view kind, std::string_view target, const FactRefs& members,
                                         const grounding& index, const Fact& fact) {
  if (!pathTargetEdge(kind, fact)) return {};
  const std::optional<std::string>& path = index.resolvedRef(target, fact.repo);
  if (!path) return {};
  std::vector<std::string> names;
  for (const Fact* m : members) {
    if (m->file == *path) names.push_back(m->name.str());
  }
  return names;
}

// Both branches must supply two actions, because groundSkipInsight reads indexes 0 and 1.
groundDiagnosis groundSkipDiagnosis(std::string_view via) {
  if (via == "imports") {
    return {"typically a package outside the tree",
            {"Ignore the count when the targets are third-party packages the rule was never meant to reach",
             "Widen the snapshot to the repository holding those files if the rule should verdict them"}};
  }
  return {"each one an in-tree path the declaring markup's naming convention produced, so no wider snapshot "
          "holds it",
          {"Fix the binding when the tree holds no such file — an identifier resolving to nothing binds nothing "
           "at runtime either",
           "Extend extraction to that file kind when the file is there and no pass claimed it — widening the "
           "snapshot cannot reach a path already inside the tree"}};
}

Insight groundSkipInsight(const rule& r, const std::set<std::string>& targets) {
  const size_t n = targets.size();
  std::string sample;
  size_t taken = 0;
  for (const std::string& t : targets) {
    // The set is sorted, so the sample is the same on each run. With ten targets, the text counts
    // 10 and lists the first 8.
    if (taken == 8) break;
    if (taken++ > 0) sample += ", ";
    sample += t;
  }
  groundDiagnosis diagnosis = groundSkipDiagnosis(r.via);
  Insight in;
  in.title = fmt::format("Constraint {} reached no verdict on {} {} target(s) naming nothing measured", r.id, n,
                         r.via);
  in.description = fmt::format(
      "The rule walks {} edges, and {} of their targets name neither a measured fact nor a measured file in the "
      "declaring repository — {}. Those edges were skipped rather than verdicted: nothing was resolved, so "
      "nothing is claimed. This advisory exists so that the skip cannot be read as compliance. Sample: {}. "
      "Because: {}",
      r.via, n, diagnosis.phrase, sample, r.because);
  in.confidence = 0.4;
  in.evidence = std::vector<facts::Evidence>{ruleEvidence(r)};
  // The actions are moved out last, after the description has used the diagnosis.
  in.actions = {std::move(diagnosis.actions[0]), std::move(diagnosis.actions[1])};
  return in;
}

}  // namespace tarvo::explainers::constraints
