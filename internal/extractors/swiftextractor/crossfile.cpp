// The cross-file passes over the merged facts: bare type names qualified,
// bare method calls resolved through the repository's indexes, inherited
// calls found through supertypes, and performs_io spread along calls.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/calltarget/guess.h"
#include "internal/extractors/ioclosure/ioclosure.h"
#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/parallel/map_files.h"

namespace tarvo::swiftextractor {
namespace {

using crossNameSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;
template <class V>
using crossNameMap = std::unordered_map<std::string, V, base::StrHash, base::StrEq>;

bool crossSymbolKindIs(const facts::Fact& f, std::string_view kind) { return f.PropString("symbol_kind") == kind; }

const StringList* crossLookup(const NameIndex& index, std::string_view key) {
  const auto it = index.find(key);
  return it == index.end() || it->second.empty() ? nullptr : &it->second;
}

// Calls visit with each fact's file, once per run of facts of one file
// (a file's facts come together).
template <class Visit>
void forEachFile(const FactVec& facts, Visit visit) {
  std::string_view last;
  for (size_t i = 0; i < facts.size(); ++i) {
    const std::string_view file = facts[i].file.view();
    if (i > 0 && file == last) continue;
    last = file;
    visit(file);
  }
}

// Each fact's symbol kind, empty for other facts, read on every core: the
// call passes' indexes each read it of every fact.
std::vector<std::string_view> symbolKinds(const FactVec& facts) {
  std::vector<std::string_view> kinds(facts.size());
  parallel::ForEachChunk(facts.size(), 4096, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (facts[i].kind == "symbol") kinds[i] = facts[i].PropString("symbol_kind").view();
    }
  });
  return kinds;
}

}  // namespace

std::string_view simpleName(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

namespace {

// Which files see an extension declared in another file: those of its own
// module and those that import it. Views into the facts' names and files.
class extensionScope {
 public:
  explicit extensionScope(const swiftModuleMap& modules) : modules_(modules) {}

  // Reads the facts' imports and files; done before the first lookup.
  void add(const FactVec& facts) {
    for (const facts::Fact& f : facts) {
      if (f.kind != "dependency") continue;
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind == "imports") importsOf_[f.file.view()].insert(r.target.view());
      }
    }
    // Every file a caller or a declaration can name is a fact's: knowing
    // each file's module up front leaves the lookups read-only, so passes
    // may ask from several threads.
    forEachFile(facts, [&](std::string_view file) { moduleOf(file); });
  }

  bool sees(std::string_view caller, std::string_view declFile) const {
    const std::string& declModule = moduleOf(declFile);
    if (moduleOf(caller) == declModule) return true;
    const StringList* names = modules_.importNames(declModule);
    const auto imports = importsOf_.find(caller);
    if (names == nullptr || imports == importsOf_.end()) return false;
    for (const std::string& n : *names) {
      if (imports->second.contains(n)) return true;
    }
    return false;
  }

  const std::string& moduleOf(std::string_view file) const {
    auto it = moduleOfFile_.find(file);
    if (it == moduleOfFile_.end()) it = moduleOfFile_.emplace(file, modules_.moduleOf(file)).first;
    return it->second;
  }

 private:
  const swiftModuleMap& modules_;
  std::unordered_map<std::string_view, std::unordered_set<std::string_view>> importsOf_;
  mutable std::unordered_map<std::string_view, std::string> moduleOfFile_;
};

// The repository's methods by the simple name of their type (its
// extensions' too, each with its file; a method of the name in another
// file kept apart, which only an outside type's extensions need), and each
// type's supertypes as written. Views into the facts' names, which the
// passes using it never change.
struct typeHierarchy {
  struct methodRef {
    std::string_view name, file;
  };
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, methodRef>> methodsByType;
  std::unordered_map<std::string, std::vector<methodRef>> laterInOtherFiles;  // type "\0" name
  std::unordered_map<std::string_view, std::vector<std::string_view>> supertypesOf;
  std::unordered_map<std::string_view, std::vector<std::string_view>> subtypesOf;
  std::unordered_set<std::string_view> symbolNames;
  std::unordered_set<std::string_view> declaredTypes;  // simple names the repository declares

  // Without a scope every extension is seen from everywhere. The set of
  // names and the other tables are filled side by side, each in fact order
  // from facts no one changes meanwhile, so each is the table one loop
  // fills.
  typeHierarchy(const FactVec& facts, const std::vector<std::string_view>& kinds, const extensionScope* scope)
      : scope_(scope) {
    parallel::ForEachTask(2, [&](size_t task) {
      if (task == 0) {
        for (const facts::Fact& f : facts) {
          if (f.kind == "symbol") symbolNames.insert(f.name.view());
        }
      } else {
        addTypes(facts, kinds);
      }
    });
  }

  // The method a call of wanted on a value of the type reaches from the
  // caller's file: the type's own (an outside type's from the repository's
  // extensions of it that the caller sees) or the nearest supertype's,
  // else, for a type the repository declares, the one method of that name
  // among the types below it (a protocol's implementers); empty when none,
  // or several below it, declare one.
  // A method below the type is a guess: the one found is taken only when
  // the shared rule (admit) lets it stand for the call.
  template <class Admit>
  std::string_view dispatch(std::string_view type, std::string_view wanted, std::string_view caller,
                            const Admit& admit) const {
    if (const std::string_view own = find(type, wanted, caller); !own.empty()) return own;
    if (!declaredTypes.contains(type)) return {};
    std::string_view only;
    bool several = false;
    breadthFirst(type, subtypesOf, [&](std::string_view t) {
      const std::string_view m = t == type ? std::string_view() : method(t, wanted, caller);
      if (m.empty() || m == only) return false;
      several = !only.empty();
      only = m;
      return several;
    });
    return several || only.empty() || !admit(only) ? std::string_view() : only;
  }

  // The method named wanted of the type or of the nearest supertype that
  // declares one the caller sees; empty when none does.
  std::string_view find(std::string_view start, std::string_view wanted, std::string_view caller) const {
    std::string_view found;
    breadthFirst(start, supertypesOf, [&](std::string_view t) {
      found = method(t, wanted, caller);
      return !found.empty();
    });
    return found;
  }

 private:
  // A repository type's first method of the name; of an outside type, the
  // first of its extensions' the caller sees.
  std::string_view method(std::string_view type, std::string_view wanted, std::string_view caller) const {
    const auto mt = methodsByType.find(type);
    if (mt == methodsByType.end()) return {};
    const auto m = mt->second.find(wanted);
    if (m == mt->second.end()) return {};
    if (scope_ == nullptr || declaredTypes.contains(type) || scope_->sees(caller, m->second.file)) return m->second.name;
    const auto later = laterInOtherFiles.find(laterKey(type, wanted));
    if (later == laterInOtherFiles.end()) return {};
    for (const methodRef& r : later->second) {
      if (scope_->sees(caller, r.file)) return r.name;
    }
    return {};
  }

  // The methods by type, the declared types and the supertype edges.
  void addTypes(const FactVec& facts, const std::vector<std::string_view>& kinds) {
    for (size_t i = 0; i < facts.size(); ++i) {
      const facts::Fact& f = facts[i];
      if (f.kind != "symbol") continue;
      const std::string_view kind = kinds[i];
      if (kind == "method") {
        const std::string_view recv = simpleName(f.PropString("receiver").view());
        if (recv.empty()) continue;
        const std::string_view simple = simpleName(f.name.view());
        const methodRef ref{f.name.view(), f.file.view()};
        const auto [first, added] = methodsByType[recv].try_emplace(simple, ref);
        if (!added && first->second.file != ref.file) laterInOtherFiles[laterKey(recv, simple)].push_back(ref);
      } else if (kind == "class" || kind == "struct" || kind == "interface") {
        declaredTypes.insert(simpleName(f.name.view()));
        std::vector<std::string_view>* supers = nullptr;
        for (const facts::Relation& r : f.Rels()) {
          if (r.kind != "implements") continue;
          if (supers == nullptr) supers = &supertypesOf[simpleName(f.name.view())];
          supers->push_back(r.target.view());
          subtypesOf[r.target.view()].push_back(simpleName(f.name.view()));
        }
      }
    }
  }

  static std::string laterKey(std::string_view type, std::string_view name) {
    std::string key(type);
    key += '\0';
    key += name;
    return key;
  }

  const extensionScope* scope_;

  // Visits the types reached from start along edges, breadth first, each
  // once, until visit returns true.
  template <class Visit>
  static void breadthFirst(std::string_view start,
                           const std::unordered_map<std::string_view, std::vector<std::string_view>>& edges,
                           Visit visit) {
    std::deque<std::string_view> queue{start};
    std::unordered_set<std::string_view> visited;
    while (!queue.empty()) {
      const std::string_view t = queue.front();
      queue.pop_front();
      if (!visited.insert(t).second) continue;
      if (visit(t)) return;
      if (const auto next = edges.find(t); next != edges.end()) {
        for (const std::string_view s : next->second) queue.push_back(s);
      }
    }
  }
};

}  // namespace

void canonicalizeTargets(FactVec& facts, const TextMap& typeDir) {
  crossNameMap<const std::string*> prefixOf;
  prefixOf.reserve(typeDir.size());
  for (const auto& [name, prefix] : typeDir) prefixOf.emplace(name, &prefix);
  auto rewritten = [&](const facts::Relation& r) -> const std::string* {
    const std::string_view k = r.kind.view();
    if (k != "calls" && k != "injects" && k != "depends_on" && k != "instantiates") return nullptr;
    if (r.target.view().find('.') != std::string_view::npos) return nullptr;
    const auto it = prefixOf.find(r.target.view());
    return it == prefixOf.end() ? nullptr : it->second;
  };
  // Each fact's targets change from the map alone, so the facts are spread
  // over the workers.
  parallel::ForEachRange(facts.size(), 4096, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      facts::Fact& f = facts[i];
      bool changes = false;
      for (const facts::Relation& r : f.Rels()) {
        if (rewritten(r) != nullptr) {
          changes = true;
          break;
        }
      }
      if (!changes) continue;
      for (facts::Relation& r : f.relations.mut()) {
        if (const std::string* prefix = rewritten(r)) {
          r.target = base::Str(*prefix + "." + std::string(r.target.view()));
        }
      }
    }
  });
}

namespace {

// What the shared rule for guessed targets needs to know of each method and
// function of the repository, and of each caller: where it lies, whether it
// is private to its file, and whether it is test, mock or preview code (by
// its path, its target's name, or its type's name or conformance to
// PreviewProvider).
class guessFacts {
 public:
  guessFacts(const FactVec& facts, const std::vector<std::string_view>& kinds, const swiftModuleMap* modules,
             const extensionScope* scope)
      : modules_(modules), scope_(scope) {
    std::unordered_map<std::string_view, const facts::Fact*> types;
    for (size_t i = 0; i < facts.size(); ++i) {
      const std::string_view kind = kinds[i];
      if (kind == "class" || kind == "struct" || kind == "interface") types.emplace(facts[i].name.view(), &facts[i]);
    }
    for (size_t at = 0; at < facts.size(); ++at) {
      const facts::Fact& f = facts[at];
      if (f.kind != "symbol") continue;
      const std::string_view kind = kinds[at];
      if (kind != "method" && kind != "function") continue;
      const std::string_view name = f.name.view();
      const size_t dot = name.rfind('.');
      const auto owner = dot == std::string_view::npos ? types.end() : types.find(name.substr(0, dot));
      const facts::Fact* type = owner == types.end() || owner->second->file != f.file ? nullptr : owner->second;
      info i;
      i.file = f.file.view();
      i.hidden = !f.PropBool("exported") || (type != nullptr && !type->PropBool("exported"));
      i.test = testCode(f.file.view()) || (type != nullptr && testType(*type));
      symbols_.try_emplace(name, i);
    }
    // Whether each file is test code, known up front as extensionScope
    // knows modules: the lookups are then read-only.
    forEachFile(facts, [&](std::string_view file) { testCode(file); });
  }

  calltarget::Caller caller(const facts::Fact& f) const {
    // Every bare or chained call left to a guess is a member call.
    calltarget::Caller c{f.file.view(), testCode(f.file.view()), f.name.view()};
    if (const auto it = symbols_.find(f.name.view()); it != symbols_.end()) c.test_code = c.test_code || it->second.test;
    return c;
  }

  // The target the rule leaves for a call of a short name among names.
  std::optional<std::string_view> decide(const calltarget::Caller& caller, const StringList& names) const {
    std::vector<calltarget::Candidate> candidates;
    candidates.reserve(names.size());
    for (const std::string& n : names) candidates.push_back(candidate(n));
    const std::optional<size_t> at = calltarget::DecideGuess(caller, candidates, sees());
    if (!at) return std::nullopt;
    return std::string_view(names[*at]);
  }

  bool admits(const calltarget::Caller& caller, std::string_view name) const {
    return calltarget::MayGuess(caller, candidate(name), sees());
  }

 private:
  struct info {
    std::string_view file;
    bool hidden = false;
    bool test = false;
  };

  calltarget::Candidate candidate(std::string_view name) const {
    calltarget::Candidate c{name};
    if (const auto it = symbols_.find(name); it != symbols_.end()) {
      c.file = it->second.file;
      c.hidden = it->second.hidden;
      c.test_code = it->second.test;
    }
    return c;
  }

  calltarget::Sees sees() const {
    if (scope_ == nullptr) return {};
    return [this](const calltarget::Caller& caller, const calltarget::Candidate& c) {
      return c.file.empty() || scope_->sees(caller.file, c.file);
    };
  }

  bool testCode(std::string_view file) const {
    const auto it = fileTest_.find(file);
    if (it != fileTest_.end()) return it->second;
    return fileTest_.emplace(file, testFile(file)).first->second;
  }

  bool testFile(std::string_view file) const {
    if (calltarget::IsTestCode(file)) return true;
    if (modules_ == nullptr) return false;
    const std::string module = modules_->moduleOf(file);
    return !module.empty() && module != "." && calltarget::IsTestCode(module);
  }

  static bool testType(const facts::Fact& type) {
    if (calltarget::IsTestCodeName(simpleName(type.name.view()))) return true;
    for (const facts::Relation& r : type.Rels()) {
      if (r.kind == "implements" && (r.target == "PreviewProvider" || r.target == "PreviewModifier")) return true;
    }
    return false;
  }

  const swiftModuleMap* modules_;
  const extensionScope* scope_;
  std::unordered_map<std::string_view, info> symbols_;
  mutable std::unordered_map<std::string_view, bool> fileTest_;
};

// Each fact's calls are decided from the indexes alone and change only that
// fact, so the facts are spread over every core with the result of one.
constexpr size_t kResolveChunk = 512;

bool bareCallCandidate(const facts::Relation& r) {
  const std::string_view t = r.target.view();
  return r.kind.view() == "calls" && !t.empty() && t.find('.') == std::string_view::npos && !isCapitalized(t);
}

void resolveFactCalls(facts::Fact& f, const typeHierarchy& types, const guessFacts& guesses,
                      const NameIndex& methodIndex, const NameIndex& funcIndex) {
  const swiftTexts& T = swiftT();
  const auto candidate = bareCallCandidate;
  bool any = false;
  for (const facts::Relation& r : f.Rels()) {
    any = any || candidate(r) || r.kind == T.typedCall || r.kind == T.chainedCall;
  }
  if (!any) return;
  const calltarget::Caller caller = guesses.caller(f);
  facts::RelationList kept;
  kept.reserve(f.Rels().size());
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind == T.typedCall) {
      // "Type.name": the method a value of the type reaches. A method no
      // repository type gives keeps its typed name, so the call is still
      // seen and never taken for another type's method of that name.
      const std::string_view t = r.target.view();
      const size_t dot = t.find('.');
      const std::string_view found =
          dot == std::string_view::npos
              ? std::string_view()
              : types.dispatch(t.substr(0, dot), t.substr(dot + 1), f.file.view(),
                               [&](std::string_view m) { return guesses.admits(caller, m); });
      kept.push_back({T.calls, found.empty() ? r.target : base::Str(found)});
      continue;
    }
    // "Type.name" of a chain that starts at the type: only a chain that
    // starts at a type of the repository leaves the method to a guess; one
    // from a library type or a literal leaves it unresolved.
    std::string_view bare = r.target.view();
    bool guess = candidate(r);
    if (r.kind == T.chainedCall) {
      const size_t dot = bare.find('.');
      guess = dot != std::string_view::npos && types.declaredTypes.contains(bare.substr(0, dot));
      bare = dot == std::string_view::npos ? bare : bare.substr(dot + 1);
    } else if (!guess) {
      kept.push_back(r);
      continue;
    }
    const StringList* names = crossLookup(methodIndex, bare);
    if (names == nullptr) names = crossLookup(funcIndex, bare);
    if (names == nullptr) continue;
    const std::optional<std::string_view> decided = guess ? guesses.decide(caller, *names) : std::nullopt;
    kept.push_back({T.calls, decided ? base::Str(*decided) : base::Str(bare)});
  }
  f.relations.mut() = std::move(kept);
}

}  // namespace

namespace {

// The extension scope and type hierarchy both call passes read. Resolving
// method calls rewrites only call relations, and neither index reads one
// (imports, supertypes, symbol names and kinds stay as they were; the
// views stay valid, the strings being shared), so the inherited pass reads
// the same indexes built before the first.
// The guesses' tables are the method pass's alone.
struct callIndexes {
  std::vector<std::string_view> kinds;
  std::optional<extensionScope> scope;
  std::optional<typeHierarchy> types;
  std::optional<guessFacts> guesses;

  // The three read only the facts and their kinds, and each fills tables
  // of its own (the hierarchy and the guesses keep the scope's address and
  // read it only once all are built), so they are built side by side.
  callIndexes(const FactVec& facts, const swiftModuleMap* modules, bool withGuesses) : kinds(symbolKinds(facts)) {
    if (modules != nullptr) scope.emplace(*modules);
    const extensionScope* seen = scopeOrNull();
    parallel::ForEachTask(3, [&](size_t task) {
      if (task == 0 && scope) scope->add(facts);
      if (task == 1) types.emplace(facts, kinds, seen);
      if (task == 2 && withGuesses) guesses.emplace(facts, kinds, modules, seen);
    });
  }
  // Their tables are freed side by side as well.
  ~callIndexes() {
    parallel::ForEachTask(3, [&](size_t task) {
      if (task == 0) guesses.reset();
      if (task == 1) types.reset();
      if (task == 2) scope.reset();
    });
  }
  callIndexes(const callIndexes&) = delete;
  callIndexes& operator=(const callIndexes&) = delete;

  const extensionScope* scopeOrNull() const { return scope ? &*scope : nullptr; }
};

void resolveMethodCallsWith(FactVec& facts, const callIndexes& ix, const NameIndex& methodIndex,
                            const NameIndex& funcIndex) {
  parallel::ForEachChunk(facts.size(), kResolveChunk, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) resolveFactCalls(facts[i], *ix.types, *ix.guesses, methodIndex, funcIndex);
  });
}

// Each method changes only its own calls, so the facts are spread over
// every core; each share keeps its own memo of the searches.
constexpr size_t kInheritedChunk = 4096;

void resolveInheritedFactCalls(facts::Fact& f, const typeHierarchy& types, bool scoped,
                               crossNameMap<std::string>& found) {
  if (f.kind != "symbol" || !crossSymbolKindIs(f, "method")) return;
  const std::string_view recv = simpleName(f.PropString("receiver").view());
  if (recv.empty() || !types.supertypesOf.contains(recv)) return;
  bool any = false;
  for (const facts::Relation& r : f.Rels()) {
    any = any || (r.kind == "calls" && !types.symbolNames.contains(r.target.view()));
  }
  if (!any) return;
  for (facts::Relation& r : f.relations.mut()) {
    if (r.kind != "calls" || types.symbolNames.contains(r.target.view())) continue;
    const std::string wanted(simpleName(r.target.view()));
    // Many methods of a type call the same names: one search per type
    // and name, and per file where what it imports decides which other
    // modules' extensions it sees.
    std::string key(recv);
    key += '\0';
    key += wanted;
    if (scoped) {
      key += '\0';
      key += f.file.view();
    }
    if (const auto memo = found.find(key); memo != found.end()) {
      if (!memo->second.empty() && memo->second != f.name.view()) r.target = base::Str(memo->second);
      continue;
    }
    std::string result(types.find(recv, wanted, f.file.view()));
    if (!result.empty() && result != f.name.view()) r.target = base::Str(result);
    found.emplace(std::move(key), std::move(result));
  }
}

void resolveInheritedCallsWith(FactVec& facts, const callIndexes& ix) {
  parallel::ForEachChunk(facts.size(), kInheritedChunk, [&](size_t begin, size_t end) {
    crossNameMap<std::string> found;
    for (size_t i = begin; i < end; ++i) resolveInheritedFactCalls(facts[i], *ix.types, ix.scope.has_value(), found);
  });
}

}  // namespace

void resolveMethodCalls(FactVec& facts, const NameIndex& methodIndex, const NameIndex& funcIndex,
                        const swiftModuleMap* modules) {
  resolveMethodCallsWith(facts, callIndexes(facts, modules, true), methodIndex, funcIndex);
}

void resolveInheritedCalls(FactVec& facts, const swiftModuleMap* modules) {
  resolveInheritedCallsWith(facts, callIndexes(facts, modules, false));
}

void resolveCalls(FactVec& facts, const NameIndex& methodIndex, const NameIndex& funcIndex,
                  const swiftModuleMap* modules) {
  const callIndexes ix(facts, modules, true);
  resolveMethodCallsWith(facts, ix, methodIndex, funcIndex);
  resolveInheritedCallsWith(facts, ix);
}

// A function performs IO when it does so itself or calls one that does:
// names are numbered once, each fact's flags and callees are read on every
// core, and the walk over the numbers is one thread's (its answer is the
// same in any order of the edges).
void computePerformsIO(FactVec& facts, const NameIndex& methodIndex, const NameIndex& funcIndex) {
  const size_t total = facts.size();
  std::vector<char> callable(total, 0), direct(total, 0);
  parallel::ForEachChunk(total, kResolveChunk, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = facts[i];
      if (f.kind != "symbol") continue;
      const std::string_view kind = f.PropString("symbol_kind").view();
      callable[i] = static_cast<char>(kind == "method" || kind == "function");
      direct[i] = static_cast<char>(f.PropBool("io_direct"));
    }
  });
  std::unordered_map<std::string_view, uint32_t> idOf;
  std::vector<uint32_t> idAt(total, UINT32_MAX);
  for (size_t i = 0; i < total; ++i) {
    if (!callable[i]) continue;
    idAt[i] = idOf.try_emplace(facts[i].name.view(), static_cast<uint32_t>(idOf.size())).first->second;
  }
  std::vector<char> io(idOf.size(), 0);
  for (size_t i = 0; i < total; ++i) {
    if (callable[i] && direct[i]) io[idAt[i]] = 1;
  }
  // (callee, caller) pairs, each chunk's own.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> found((total + kResolveChunk - 1) / kResolveChunk);
  parallel::ForEachChunk(total, kResolveChunk, [&](size_t begin, size_t end) {
    std::vector<std::pair<uint32_t, uint32_t>>& pairs = found[begin / kResolveChunk];
    std::vector<uint32_t> cands;
    for (size_t i = begin; i < end; ++i) {
      if (!callable[i]) continue;
      const uint32_t id = idAt[i];
      for (const facts::Relation& r : facts[i].Rels()) {
        if (r.kind != "calls") continue;
        cands.clear();
        if (const auto self = idOf.find(r.target.view()); self != idOf.end()) {
          cands.push_back(self->second);
        } else {
          const StringList* names = crossLookup(methodIndex, r.target.view());
          if (names == nullptr) names = crossLookup(funcIndex, r.target.view());
          // A bare name that many types define would join all of them.
          if (names == nullptr || names->size() > 6) continue;
          for (const std::string& c : *names) {
            if (const auto it = idOf.find(c); it != idOf.end()) cands.push_back(it->second);
          }
        }
        for (const uint32_t c : cands) {
          if (c != id) pairs.emplace_back(c, id);
        }
      }
    }
  });
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  for (const auto& pairs : found) calls.insert(calls.end(), pairs.begin(), pairs.end());
  ioclosure::ReachCallers(io, calls);
  parallel::ForEachChunk(total, kResolveChunk, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      facts::Fact& f = facts[i];
      if (f.kind != "symbol") continue;
      const auto it = idOf.find(f.name.view());
      if ((it != idOf.end() && io[it->second]) || direct[i]) f.SetProp("performs_io", true);
    }
  });
}

}  // namespace tarvo::swiftextractor
