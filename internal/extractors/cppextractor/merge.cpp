/*
 * Folds facts that describe the same symbol and rewrites the targets of their relations to full
 * symbol names. resolveFuncPtrRefs turns function-pointer candidates into calls, which
 * canonicalizeTargets can then resolve like written ones; run the other way round, it would pass
 * the candidates through untouched. canonicalizeTargets only reads the type, function and linkage
 * indexes and the declared names, so these must be complete before it starts. The passes work on
 * ranges or shards in parallel, and each worker writes only facts, flags or indexes of its own, or
 * takes a lock.
 */
#include "internal/extractors/cppextractor/merge.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>

#include "internal/base/path.h"
#include "internal/calltarget/guess.h"
#include "internal/extractors/cppextractor/texts.h"
#include "internal/parallel/map_files.h"

namespace tarvo::cppextractor {

namespace {

using relationKey = std::pair<std::string, std::string>;

// The symbol's relation kinds and targets, for the duplicate tests of a
// merge: one set per merged fact, so a name declared in a thousand headers
// merges in linear time.
struct relationSet {
  // A key is the pair of kind and target, so the same target under two kinds counts as two
  // relations.
  std::set<relationKey, std::less<>> keys;
  explicit relationSet(const facts::Fact& f) {
    for (const facts::Relation& r : f.Rels()) keys.emplace(std::string(r.kind), std::string(r.target));
  }
};

// Folds a later fact of a symbol into the first one. firstRels must hold the relations of first on
// entry and is kept in step with them, so the same set serves every further fact merged into it.
void mergeSymbolInto(facts::Fact& first, relationSet& firstRels, const facts::Fact& later) {
  const cppTexts& T = cppT();
  // The location moves to the first fact that has a body. This must come before the property loop,
  // which sets has_body on first and would make the test fail; after it, a second definition no
  // longer moves the location.
  if (later.PropBool("has_body") && !first.PropBool("has_body")) {
    first.file = later.file;
    first.line = later.line;
  }
  if (later.props.get() != nullptr) {
    // A property missing from first is copied. For one both facts hold, true wins over false and a
    // later non-empty receiver replaces the earlier one; any other value stays as first has it.
    for (const auto& [key, value] : *later.props) {
      const base::Value* mine = first.Prop(key);
      if (mine == nullptr) {
        first.SetProp(key, value);
        continue;
      }
      if (const bool* b = value.as_bool(); b != nullptr && *b) {
        first.SetProp(key, true);
      } else if (key == "receiver") {
        if (const base::Str* s = value.as_string(); s != nullptr && !s->empty()) first.SetProp(key, *s);
      }
    }
  }
  // The loop above keeps the kind of first, so a symbol seen as a function and later as a method
  // is corrected here. The reverse order needs nothing, as a method is not turned back into a
  // function.
  if (later.PropString("symbol_kind") == "method") first.SetProp(T.symbolKind, base::Str("method"));
  for (const facts::Relation& r : later.Rels()) {
    if (firstRels.keys.emplace(std::string(r.kind), std::string(r.target)).second) first.AddRelation(r.kind, r.target);
  }
}

}  // namespace

// The directory has to go before the scopes are cut. With the directory part "src/a",
// "src/a.N::C::run" becomes "N::C::run" and then "run". A name that ends in "::" gives an empty
// string, which indexFunctionNames skips.
std::string lastScopeComponent(std::string_view name) {
  const size_t dot = symbolDirEnd(name);
  if (dot != std::string_view::npos) name = name.substr(dot + 1);
  const size_t colons = name.rfind("::");
  if (colons != std::string_view::npos) name = name.substr(colons + 2);
  return std::string(name);
}

// This is the directory that bare names of the fact are taken to belong to, and the prefix
// canonicalizeTargets compares targets with.
std::string sourceDir(const facts::Fact& f) {
  if (f.kind == cppT().module) return std::string(f.name);
  return base::path::dir(f.file);
}

// Recording the same name again changes nothing. After two different names the value is "", and a
// third name differs from that too, so the key stays ambiguous. The key is kept rather than
// erased, as erasing it would let the next name claim it afresh.
void ambiguityMap::record(std::string_view key, std::string_view name) {
  auto [it, inserted] = map_.try_emplace(std::string(key), name);
  if (!inserted && it->second != name) it->second.clear();
}

// The view points into the map, so it holds only as long as the entry is not changed by a later
// record.
std::string_view ambiguityMap::find(std::string_view key) const {
  const auto it = map_.find(key);
  return it == map_.end() ? std::string_view() : std::string_view(it->second);
}

// One short name may stand for several types in one directory, such as "N::Foo" and "M::Foo". The
// directory is then listed once, while the full name under "dir.Foo" becomes ambiguous and reads
// as "".
void typeIndex::add(const std::string& shortName, const std::string& dir, const std::string& full) {
  std::vector<std::string>& dirs = dirsByName_[shortName];
  if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  fullByDirName_.record(dir + "." + shortName, full);
}

bool typeIndex::declares(std::string_view name) const {
  const auto it = dirsByName_.find(name);
  return it != dirsByName_.end() && !it->second.empty();
}

// Picks the directory whose type a name means, or "" when none or several fit. The filter narrows
// first, then the directory of the caller wins, then a single directory reachable from it.
std::string typeIndex::resolve(std::string_view name, const std::string& from, includeVisibility& visibility,
                               const std::function<bool(const std::string&)>& filter) const {
  const auto it = dirsByName_.find(name);
  if (it == dirsByName_.end() || it->second.empty()) return {};
  std::vector<std::string> dirs = it->second;
  // The filter is a preference and not a condition: when it accepts no directory, the whole list
  // stays in play. With a single directory it is not asked at all.
  if (dirs.size() >= 2 && filter) {
    std::vector<std::string> kept;
    for (const std::string& d : dirs) {
      if (filter(d)) kept.push_back(d);
    }
    if (!kept.empty()) dirs = std::move(kept);
  }
  // A sole directory is returned without asking whether the caller reaches it.
  if (dirs.size() == 1) return dirs[0];
  for (const std::string& d : dirs) {
    if (d == from) return from;
  }
  std::string found;
  // A second reachable directory makes the name ambiguous. From "x" with the type in "a", "b" and
  // "c", reaching only "b" gives "b", and reaching "b" and "c" gives "".
  for (const std::string& d : dirs) {
    if (!visibility.reaches(from, d)) continue;
    if (!found.empty()) return {};
    found = d;
  }
  return found;
}

namespace {

// The facts one worker reads at a time in a cross-file pass, at the least:
// fewer would cost more in handing out than they save.
constexpr size_t kResolveRange = 2048;

// Rewrites the candidates of one fact: a target whose last component is a known function name
// becomes a call with the same target, and other candidates are dropped. Other relations keep
// their order.
void resolveFuncPtrRefsOf(facts::Fact& f, const nameSet& knownFuncNames, const cppTexts& T) {
  if (f.Rels().empty()) return;
  bool any = false;
  // This scan spares facts without candidates the building of the set and of a new list.
  for (const facts::Relation& r : f.Rels()) any |= r.kind == T.funcPtrCandidate;
  if (!any) return;
  relationSet existing(f);
  facts::RelationList out;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind != T.funcPtrCandidate) {
      out.push_back(r);
      continue;
    }
    if (!knownFuncNames.contains(lastScopeComponent(r.target))) continue;
    // The set starts with the relations the fact already has, so a candidate that repeats a
    // written call, or an earlier candidate, adds no second call.
    if (!existing.keys.emplace(std::string(T.calls), std::string(r.target)).second) continue;
    out.push_back({T.calls, r.target});
  }
  // The list is replaced only after the loop, because the loop still reads the old one.
  f.relations.mut() = std::move(out);
}

}  // namespace

void resolveFuncPtrRefs(FactVec& facts, const nameSet& knownFuncNames) {
  const cppTexts& T = cppT();
  // Each fact's candidates are its own: the facts are read in ranges on
  // the workers.
  parallel::ForEachRange(facts.size(), kResolveRange, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) resolveFuncPtrRefsOf(facts[i], knownFuncNames, T);
  });
}

// Leaves one fact per symbol name, at the place of its first fact; facts of other kinds all stay.
// For symbols A, B, A the result is A, B, with the third fact merged into the first.
FactVec dedupeSymbols(FactVec facts) {
  const cppTexts& T = cppT();
  const size_t n = facts.size();
  // Facts of one name merge into its first fact in input order and read no
  // other name's, so the names are dealt by hash to shards, each walking
  // the facts in order for its own names: the first facts end as one loop
  // over all names leaves them.
  constexpr size_t kNotSymbol = SIZE_MAX;
  std::vector<size_t> shardOf(n, kNotSymbol);
  const size_t shards = std::min<size_t>(8, parallel::Parallelism());
  parallel::ForEachRange(n, kResolveRange, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (facts[i].kind == T.symbol) shardOf[i] = std::hash<std::string_view>()(facts[i].name.view()) % shards;
    }
  });
  // Whether each fact stays: all but the later facts of a symbol's name.
  std::vector<char> kept(n, 1);
  parallel::ForEachTask(shards, [&](size_t shard) {
    // The keys are views of the names inside facts. They stay valid because merging changes file,
    // line, properties and relations but not the name, and no fact is moved before all shards are
    // done.
    std::unordered_map<std::string_view, size_t> first;
    std::unordered_map<size_t, relationSet> merged;
    for (size_t i = 0; i < n; ++i) {
      // Shard numbers are below 8, so kNotSymbol matches none of them and facts that are not
      // symbols are passed over.
      if (shardOf[i] != shard) continue;
      const auto [it, inserted] = first.try_emplace(facts[i].name.view(), i);
      if (inserted) continue;
      // Shards write different elements of kept at the same time. That is sound for a vector of
      // char, but not for vector<bool>, whose neighbouring elements share a word.
      kept[i] = 0;
      facts::Fact& into = facts[it->second];
      auto rels = merged.find(it->second);
      // The set is built from the first fact only when a second one turns up, so names that occur
      // once cost nothing here.
      if (rels == merged.end()) rels = merged.emplace(it->second, relationSet(into)).first;
      mergeSymbolInto(into, rels->second, facts[i]);
    }
  });
  FactVec out;
  out.reserve(n);
  // Moving the facts waits until here, since the shards read names and merge into facts by their
  // index in the input.
  for (size_t i = 0; i < n; ++i) {
    if (kept[i]) out.push_back(std::move(facts[i]));
  }
  return out;
}

// Without a directory part the whole name is returned. The result is a view into the argument and
// must not outlive it.
std::string_view qualifiedPartOf(std::string_view name) {
  const size_t dot = symbolDirEnd(name);
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Builds the function indexes in three steps, each relying on the one before: flags per fact, then
// the sets of defined and method names, then the indexes themselves.
functionIndexes indexFunctionNames(const FactVec& facts) {
  const cppTexts& T = cppT();
  // Each fact's kind and body, read once on the workers.
  enum : uint8_t { kFunction = 1, kMethod = 2, kBody = 4 };
  std::vector<uint8_t> flags(facts.size(), 0);
  parallel::ForEachRange(facts.size(), kResolveRange, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = facts[i];
      if (f.kind != T.symbol) continue;
      const base::Str& kind = f.PropString("symbol_kind");
      if (kind != "function" && kind != "method") continue;
      // kFunction is set for methods too, so it means any callable symbol; kMethod tells the two
      // apart.
      flags[i] = static_cast<uint8_t>(kFunction | (kind == "method" ? kMethod : 0) | (f.PropBool("has_body") ? kBody : 0));
    }
  });
  // A prototype in a header and the definition in a source are one
  // function: the prototype does not make a short or qualified name
  // ambiguous where a definition of the same qualified name exists.
  std::unordered_set<std::string_view> defined, methods;
  parallel::ForEachTask(2, [&](size_t task) {
    for (size_t i = 0; i < facts.size(); ++i) {
      // The directory is left out of the key, so a prototype "inc.N::f" is matched with a
      // definition "src.N::f".
      if (task == 0 && (flags[i] & kBody) != 0) defined.insert(qualifiedPartOf(facts[i].name));
      if (task == 1 && (flags[i] & kMethod) != 0) methods.insert(facts[i].name);
    }
  });
  // Each index is filled in fact order by a task of its own; none reads
  // another, so each is the index one loop over the facts fills.
  functionIndexes idx;
  parallel::ForEachTask(3, [&](size_t task) {
    for (size_t i = 0; i < facts.size(); ++i) {
      if ((flags[i] & kFunction) == 0) continue;
      const facts::Fact& f = facts[i];
      const std::string_view n = f.name;
      const bool definition = (flags[i] & kBody) != 0;
      const bool prototypeOfDefined = !definition && defined.contains(qualifiedPartOf(n));
      // Records each suffix that still holds a "::". For "src/a.N::C::run", byQualifiedSuffix gets
      // "N::C::run" and "C::run", and byDirSuffix gets "src/a.C::run". The full form is left out
      // of byDirSuffix, as it is the symbol name itself, and the bare "run" is left to the short
      // name indexes.
      if (task == 2) {
        const size_t dot = symbolDirEnd(n);
        if (dot == std::string_view::npos || dot + 1 >= n.size() || lastScopeComponent(n).empty()) continue;
        const std::string_view q = n.substr(dot + 1);
        const std::string_view dirPrefix = n.substr(0, dot + 1);
        std::string_view p = q;
        while (p.find("::") != std::string_view::npos) {
          if (!prototypeOfDefined) idx.byQualifiedSuffix.record(p, n);
          if (p.size() != q.size()) idx.byDirSuffix.record(std::string(dirPrefix) + std::string(p), n);
          p = p.substr(p.find("::") + 2);
        }
        continue;
      }
      const std::string s = lastScopeComponent(n);
      if (s.empty()) continue;
      if (task == 0 && !prototypeOfDefined) idx.byShort.add(s, n, f.file, definition);
      // The test is by full name over all facts, so a name that one fact calls a function and
      // another a method is not free. freeFunctions also takes prototypes of defined functions,
      // since it only tells whether such a name exists.
      if (task == 1 && !methods.contains(n)) {
        idx.freeFunctions.insert(s);
        if (!prototypeOfDefined) idx.freeByShort.add(s, n, f.file, definition);
      }
    }
  });
  return idx;
}

// Each full name has one entry however many facts declare it. Its file is that of the first
// definition, or of the first declaration while no definition is known.
void shortNameIndex::add(std::string_view shortName, std::string_view name, std::string_view file,
                         bool definition) {
  std::vector<entry>& entries = byShort_[std::string(shortName)];
  auto it = std::find_if(entries.begin(), entries.end(), [&](const entry& e) { return e.name == name; });
  if (it == entries.end()) it = entries.insert(entries.end(), entry{std::string(name), std::string(file)});
  if (definition && !it->definition) {
    it->file = std::string(file);
    it->definition = true;
  }
  // An entry starts as test code and loses that for good with the first file that is not.
  it->testCode = it->testCode && calltarget::IsTestCode(file);
}

// The number of candidates is returned even when no name is chosen. Callers use it to tell a
// single candidate that was refused from a name that is unknown or has several. The returned name
// is a view into this index.
shortNameIndex::guess shortNameIndex::decide(std::string_view shortName, std::string_view callerFile,
                                             const std::function<bool(std::string_view name)>& sees) const {
  const auto it = byShort_.find(shortName);
  if (it == byShort_.end()) return {};
  std::vector<calltarget::Candidate> candidates;
  candidates.reserve(it->second.size());
  // Candidates are in the order of the entries, because the position DecideGuess returns is used
  // as an index into the entries.
  for (const entry& e : it->second) candidates.push_back({e.name, e.file, false, e.testCode});
  const calltarget::Caller caller{callerFile, calltarget::IsTestCode(callerFile)};
  const std::optional<size_t> at = calltarget::DecideGuess(
      caller, candidates, [&](const calltarget::Caller&, const calltarget::Candidate& c) { return sees(c.name); });
  return {at ? std::string_view(it->second[*at].name) : std::string_view(), candidates.size()};
}

void internalLinkage::add(const facts::Fact& symbol, bool isShared) {
  const base::Str& kind = symbol.PropString("symbol_kind");
  if (kind != "function" && kind != "method") return;
  declarations& d = byName_[std::string(symbol.name)];
  // The flag can only go from true to false: one method or one declaration without static settles
  // it, whatever comes later. Files gathered before that may remain, which is harmless because
  // hidden tests the flag first.
  d.internal = d.internal && kind == "function" && symbol.PropBool("static");
  if (d.internal) d.files.emplace_back(std::string(symbol.file), isShared);
}

// A name that is not indexed or not internal is never hidden. An internal one is open to its own
// declaring files and, for a shared file, to callers whose directory reaches the directory of that
// file.
bool internalLinkage::hidden(std::string_view name, std::string_view file, includeVisibility& visibility) const {
  const auto it = byName_.find(name);
  if (it == byName_.end() || !it->second.internal) return false;
  const std::string from = base::path::dir(file);
  for (const auto& [declaredIn, shared] : it->second.files) {
    if (declaredIn == file || (shared && visibility.reaches(from, base::path::dir(declaredIn)))) return false;
  }
  return true;
}

internalLinkage indexInternalLinkage(const FactVec& facts, const std::function<bool(std::string_view)>& isShared) {
  const cppTexts& T = cppT();
  internalLinkage out;
  for (const facts::Fact& f : facts) {
    if (f.kind == T.symbol) out.add(f, isShared(f.file));
  }
  return out;
}

namespace {

// A capitalised free function called by its bare name (`Foo(x)`) reads like
// the construction of a type: where no type of that name is in reach and a
// free function of it is known, it is a call of that function, named as
// the walk names any other bare call.
facts::Relation callForConstruction(const facts::Relation& r, const std::string& from, const typeIndex& types,
                                    const functionIndexes& funcs, includeVisibility& visibility) {
  const cppTexts& T = cppT();
  if (r.kind != T.instantiates) return r;
  const std::string_view t = r.target.view();
  if (t.find('.') != std::string_view::npos || t.find("::") != std::string_view::npos) return r;
  // An empty result of resolve covers a type that is unknown, out of reach or ambiguous. In
  // directory "src/a", "Foo" then becomes a call of "src/a.Foo", which the caller goes on to
  // resolve as a call.
  if (!funcs.freeFunctions.contains(t) || !types.resolve(t, from, visibility).empty()) return r;
  return {T.calls, base::Str(from + "." + std::string(t))};
}

}  // namespace

declaredNames declaredNamesOf(const FactVec& facts) {
  const cppTexts& T = cppT();
  declaredNames names;
  for (const facts::Fact& f : facts) {
    if (f.kind != T.symbol) continue;
    names.symbols.insert(std::string(f.name));
    const base::Str& kind = f.PropString("symbol_kind");
    // A receiver marks a variable or constant as a member of a class; without one it is not listed
    // as a data member.
    if ((kind == "variable" || kind == "constant") && !f.PropString("receiver").empty()) {
      names.dataMembers.insert(std::string(qualifiedPartOf(f.name)));
    }
  }
  return names;
}

resolutionStats canonicalizeTargets(FactVec& facts, const typeIndex& types, const functionIndexes& funcs,
                                    includeVisibility& visibility, const internalLinkage& linkage) {
  return canonicalizeTargets(facts, types, funcs, visibility, linkage, declaredNamesOf(facts));
}

resolutionStats canonicalizeTargets(FactVec& facts, const typeIndex& types, const functionIndexes& funcs,
                                    includeVisibility& visibility, const internalLinkage& linkage,
                                    const declaredNames& names) {
  const cppTexts& T = cppT();
  resolutionStats total;
  const nameSet& symbolNames = names.symbols;
  const nameSet& dataMembers = names.dataMembers;
  // Rewrites the relations of one fact and adds to the counts of its range. Relations not pushed
  // to out are removed from the fact.
  const auto resolveRelations = [&](facts::Fact& f, resolutionStats& st) {
    if (f.Rels().empty()) return;
    const std::string from = sourceDir(f);
    // A bare name in a method that names a data member of its class is the
    // member, neither a call nor a function's address.
    const auto memberOfOwnClass = [&](std::string_view target) {
      // The target must be longer than the directory and have a "." right after it, which the
      // caller checks first; the substr below relies on that. In method "C::run", the target
      // "src/a.count" is looked up as "C::count".
      if (f.PropString("symbol_kind") != "method" || !target.starts_with(from) ||
          target.substr(from.size()).find("::") != std::string_view::npos) {
        return false;
      }
      const std::string_view own = qualifiedPartOf(f.name);
      const size_t leaf = own.rfind("::");
      return leaf != std::string_view::npos &&
             dataMembers.contains(std::string(own.substr(0, leaf + 2)) + std::string(target.substr(from.size() + 1)));
    };
    // A module fact holds what every file of its directory names outside
    // functions, so no one file is its caller.
    const auto hidden = [&](std::string_view name) {
      return f.kind != T.module && linkage.hidden(name, f.file, visibility);
    };
    const auto visible = [&](std::string_view name) { return visibility.allows(from, name) && !hidden(name); };
    facts::RelationList out;
    out.reserve(f.Rels().size());
    for (const facts::Relation& written : f.Rels()) {
      // This comes before the kinds are told apart, so a construction turned into a call is
      // resolved and counted as one.
      const facts::Relation r = callForConstruction(written, from, types, funcs, visibility);
      std::string t(r.target);
      // Among several directories declaring a type, prefer those that
      // declare the member named by the target.
      auto filter = [&](const std::string& d) {
        const std::string key = d + "." + t;
        // has is also true for an ambiguous suffix: here it is enough that the directory declares
        // such a member, even if several types share it. The lambda reads t when called, so t must
        // still be the target without a directory.
        return funcs.byDirSuffix.has(key) || symbolNames.contains(key);
      };
      if (r.kind == T.calls) {
        ++st.total;
        if (t.size() > from.size() && t[from.size()] == '.' && memberOfOwnClass(t)) {
          ++st.unresolved;
          continue;
        }
        // The mark stands between directory and name and is replaced with "." before any lookup.
        // Only freeByShort is asked after an exact miss, so a method cannot be chosen by its short
        // name.
        if (const size_t g = t.find(globalCallMark); g != std::string::npos) {
          // `::name(...)`: a free function, never a method of that name.
          const std::string name = t.substr(g + globalCallMark.size());
          t = t.substr(0, g) + "." + name;
          if (symbolNames.contains(t) && hidden(t)) {
            // Another file's own function of that name: the call reaches
            // one the repository does not declare.
            ++st.rejectedNoIncludePath;
            ++st.unresolved;
            continue;
          }
          if (symbolNames.contains(t)) {
            ++st.exact;
          } else if (const shortNameIndex::guess g = funcs.freeByShort.decide(name, f.file, visible); !g.name.empty()) {
            ++st.uniqueShort;
            t = std::string(g.name);
          } else {
            // A refused sole candidate counts both as rejected and as unresolved, so the counters
            // are not shares that add up to the total. The call stays in the list under its plain
            // name.
            if (g.candidates == 1) ++st.rejectedNoIncludePath;
            ++st.unresolved;
          }
          out.push_back({r.kind, base::Str(t)});
          continue;
        }
        // The exact name exists but is another file's own function, so the call is dropped rather
        // than linked to it.
        if (symbolNames.contains(t) && hidden(t)) {
          ++st.rejectedNoIncludePath;
          ++st.unresolved;
          continue;
        }
        if (symbolNames.contains(t)) {
          ++st.exact;
          out.push_back(r);
          continue;
        }
        const std::string written = t;
        bool resolved = false;
        // Takes a match found by suffix only if the caller can see it. On refusal t and resolved
        // stay as they were, so the later steps may still try.
        auto allowed = [&](std::string_view q, int64_t& counter) {
          if (visible(q)) {
            ++counter;
            t = std::string(q);
            resolved = true;
          } else {
            ++st.rejectedNoIncludePath;
          }
        };
        // Handles a scoped target without a directory. "C::run" with C resolved to "src/a" becomes
        // "src/a.C::run"; if no symbol has that name, t keeps the directory, and the lookup in
        // byDirSuffix below can still find "src/a.N::C::run".
        if (t.find('.') == std::string::npos && t.find("::") != std::string::npos) {
          const std::string dir = types.resolve(std::string_view(t).substr(0, t.find("::")), from, visibility, filter);
          if (!dir.empty()) {
            t = dir + "." + t;
            if (symbolNames.contains(t) && hidden(t)) {
              ++st.rejectedNoIncludePath;
              // The written form is restored so that the later steps do not start from the hidden
              // symbol's name.
              t = written;
            } else if (symbolNames.contains(t)) {
              ++st.typeScoped;
              resolved = true;
            }
          } else if (const std::string_view q = funcs.byQualifiedSuffix.find(t); !q.empty()) {
            allowed(q, st.qualifiedSuffix);
          }
        }
        if (!resolved && !symbolNames.contains(t)) {
          // The target already names the directory, so only linkage is tested here and not the
          // include path.
          if (const std::string_view d = funcs.byDirSuffix.find(t); !d.empty() && hidden(d)) {
            ++st.rejectedNoIncludePath;
          } else if (!d.empty()) {
            ++st.qualifiedSuffix;
            t = std::string(d);
            resolved = true;
          } else if (const size_t dot = symbolDirEnd(t);
                     dot != std::string::npos && t.find("::", dot + 1) != std::string::npos) {
            if (const std::string_view q = funcs.byQualifiedSuffix.find(std::string_view(t).substr(dot + 1));
                !q.empty()) {
              allowed(q, st.qualifiedSuffix);
            }
          }
          // A target in the caller's own directory may only have been placed there for want of a
          // better one. If "src/a.helper" is not declared, "helper" is looked up everywhere and
          // may become "src/b.helper" when the shared rule picks it. Module facts are left out
          // because the guess needs one calling file.
          if (!resolved && f.kind != T.module && t.starts_with(from + ".")) {
            const std::string rest = t.substr(from.size() + 1);
            if (rest.find("::") != std::string::npos) {
              if (const std::string_view q = funcs.byQualifiedSuffix.find(rest); !q.empty()) {
                allowed(q, st.qualifiedSuffix);
              }
            } else if (const shortNameIndex::guess g = funcs.byShort.decide(rest, f.file, visible); !g.name.empty()) {
              ++st.uniqueShort;
              t = std::string(g.name);
              resolved = true;
            } else if (g.candidates == 1) {
              ++st.rejectedNoIncludePath;
            }
          }
        }
        // An unresolved call is still emitted, with whatever form t reached.
        if (!resolved && !symbolNames.contains(t)) ++st.unresolved;
        out.push_back({r.kind, base::Str(t)});
      } else if (r.kind == T.implements || r.kind == T.instantiates) {
        if (t.find('.') == std::string::npos) {
          // A type keeps its directory with its short name when its full name is ambiguous there.
          // If no directory is found, an instantiation is dropped, while a base keeps the name as
          // written.
          const std::string dir = types.resolve(t, from, visibility);
          if (!dir.empty()) {
            const std::string key = dir + "." + t;
            const std::string_view full = types.full(key);
            t = full.empty() ? key : std::string(full);
          } else if (r.kind == T.instantiates) {
            continue;
          }
        }
        out.push_back({r.kind, base::Str(t)});
      } else if (r.kind == T.receiverCallCandidate) {
        ++st.total;
        const size_t colons = t.find("::");
        const std::string_view type =
            colons == std::string::npos ? std::string_view() : std::string_view(t).substr(0, colons);
        if (colons == std::string::npos || !types.declares(type)) {
          ++st.receiverRejected;
          continue;
        }
        const std::string dir = types.resolve(type, from, visibility, filter);
        if (!dir.empty()) {
          const std::string cand = dir + "." + t;
          // An exact symbol comes first, then a suffix within the same directory, which finds a
          // type nested in a namespace.
          const std::string found = symbolNames.contains(cand) ? cand : std::string(funcs.byDirSuffix.find(cand));
          if (!found.empty()) {
            ++st.receiverResolved;
            out.push_back({T.calls, base::Str(found)});
            continue;
          }
        }
        // The last resort is a suffix that is unique across all directories, taken only if the
        // include graph allows it.
        if (const std::string_view q = funcs.byQualifiedSuffix.find(t); !q.empty() && visibility.allows(from, q)) {
          ++st.receiverResolved;
          out.push_back({T.calls, base::Str(q)});
        } else {
          ++st.receiverRejected;
        }
      } else {
        out.push_back(r);
      }
    }
    f.relations.mut() = std::move(out);
  };
  // Each fact's relations are its own and read only what no fact's
  // resolution changes, so the facts are resolved in ranges on the
  // workers; the counts are sums, the same in any order.
  std::mutex statsMu;
  parallel::ForEachRange(facts.size(), kResolveRange, [&](size_t begin, size_t end) {
    // Counts are gathered per range and added once at its end, so the lock is taken once per range
    // and not for each fact.
    resolutionStats st;
    for (size_t i = begin; i < end; ++i) resolveRelations(facts[i], st);
    std::lock_guard lock(statsMu);
    total += st;
  });
  return total;
}

// A counter added to the struct must be added here as well, or the counts of the ranges are lost
// from the total.
resolutionStats& resolutionStats::operator+=(const resolutionStats& o) {
  total += o.total;
  exact += o.exact;
  typeScoped += o.typeScoped;
  uniqueShort += o.uniqueShort;
  qualifiedSuffix += o.qualifiedSuffix;
  receiverResolved += o.receiverResolved;
  receiverRejected += o.receiverRejected;
  rejectedNoIncludePath += o.rejectedNoIncludePath;
  unresolved += o.unresolved;
  return *this;
}

// total covers calls and receiver candidates together, and rejected_no_include_path overlaps with
// the outcomes, so the figures after total need not sum to it.
std::string resolutionStatsLine(const resolutionStats& s) {
  return "[cpp-extractor] call resolution: total=" + std::to_string(s.total) + " exact=" + std::to_string(s.exact) +
         " type_scoped=" + std::to_string(s.typeScoped) + " unique_short=" + std::to_string(s.uniqueShort) +
         " qualified_suffix=" + std::to_string(s.qualifiedSuffix) +
         " receiver_resolved=" + std::to_string(s.receiverResolved) +
         " receiver_rejected=" + std::to_string(s.receiverRejected) +
         " rejected_no_include_path=" + std::to_string(s.rejectedNoIncludePath) +
         " unresolved=" + std::to_string(s.unresolved);
}

}  // namespace tarvo::cppextractor
