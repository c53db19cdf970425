// Cross-file passes over the folded facts: function-pointer candidates
// turned into calls, one fact per symbol name, and call, base and
// instantiation targets rewritten to full symbol names where one can be
// chosen without ambiguity and is visible through the include graph.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/includes.h"

namespace tarvo::cppextractor {

// The text after the first "." (all of it without one), then after the
// last "::" of that.
std::string lastScopeComponent(std::string_view name);
// A module fact's name, else the slash directory of the fact's file.
std::string sourceDir(const facts::Fact& f);
// The name after its directory part (see symbolDirEnd).
std::string_view qualifiedPartOf(std::string_view name);

// A map in which a key claimed by two different names holds "" from then
// on; a lookup that gives "" counts as not found.
class ambiguityMap {
 public:
  void record(std::string_view key, std::string_view name);
  // The name under the key; "" when absent or ambiguous.
  std::string_view find(std::string_view key) const;
  bool has(std::string_view key) const { return map_.contains(key); }

 private:
  std::unordered_map<std::string, std::string, base::StrHash, base::StrEq> map_;
};

class typeIndex {
 public:
  void add(const std::string& shortName, const std::string& dir, const std::string& full);
  std::string resolve(std::string_view name, const std::string& from, includeVisibility& visibility,
                      const std::function<bool(const std::string&)>& filter = {}) const;
  bool declares(std::string_view name) const;
  std::string_view full(std::string_view dirAndName) const { return fullByDirName_.find(dirAndName); }

 private:
  std::unordered_map<std::string, std::vector<std::string>, base::StrHash, base::StrEq> dirsByName_;
  ambiguityMap fullByDirName_;
};

// The functions of each short name, for a call that names one by its short
// name alone: a guess, which the shared rule decides
// (calltarget::DecideGuess). Each full name is one candidate, filed at its
// definition, and test code where every file declaring it is.
class shortNameIndex {
 public:
  void add(std::string_view shortName, std::string_view name, std::string_view file, bool definition);
  struct guess {
    std::string_view name;  // "" where the rule leaves none or several
    size_t candidates = 0;
  };
  // sees: whether the caller's file can reach a candidate.
  guess decide(std::string_view shortName, std::string_view callerFile,
               const std::function<bool(std::string_view name)>& sees) const;

 private:
  struct entry {
    std::string name, file;
    bool definition = false;
    bool testCode = true;
  };
  std::unordered_map<std::string, std::vector<entry>, base::StrHash, base::StrEq> byShort_;
};

struct functionIndexes {
  shortNameIndex byShort;
  ambiguityMap byQualifiedSuffix, byDirSuffix;
  // Free functions (not methods) by short name.
  shortNameIndex freeByShort;
  // The short names of free functions (not methods).
  nameSet freeFunctions;
};

// The free functions of internal linkage (`static` in every declaration)
// and the files declaring them. Such a function is no other file's to
// call, unless a header or a source another file includes declares it.
class internalLinkage {
 public:
  // isShared: the file is read into the files that include it.
  void add(const facts::Fact& symbol, bool isShared);
  // The function is of internal linkage and none of its declarations is in
  // the file or reaches it through an include of its directory.
  bool hidden(std::string_view name, std::string_view file, includeVisibility& visibility) const;

 private:
  struct declarations {
    bool internal = true;
    std::vector<std::pair<std::string, bool>> files;  // the file, and whether it is shared
  };
  std::unordered_map<std::string, declarations, base::StrHash, base::StrEq> byName_;
};

// Every function and method symbol of the facts, merged or not.
internalLinkage indexInternalLinkage(const FactVec& facts, const std::function<bool(std::string_view)>& isShared);

struct resolutionStats {
  int64_t total = 0, exact = 0, typeScoped = 0, uniqueShort = 0, qualifiedSuffix = 0, receiverResolved = 0,
          receiverRejected = 0, rejectedNoIncludePath = 0, unresolved = 0;
  resolutionStats& operator+=(const resolutionStats& o);
};

void resolveFuncPtrRefs(FactVec& facts, const nameSet& knownFuncNames);
FactVec dedupeSymbols(FactVec facts);
// The facts may hold a name several times (before dedupeSymbols): a name is
// a method's when one of its facts is.
functionIndexes indexFunctionNames(const FactVec& facts);
// Each relation is resolved from the file of its own fact, so the calls of
// a name defined in several files (one per platform) are each the
// callers' file's before dedupeSymbols folds them.
resolutionStats canonicalizeTargets(FactVec& facts, const typeIndex& types, const functionIndexes& funcs,
                                    includeVisibility& visibility, const internalLinkage& linkage = {});
// The names the pass looks targets up in: every symbol's, and the data
// members of the classes by qualified name without directory
// (`libebml::EbmlMaster::Context`: declared in a header, they are in scope
// in the methods a source defines).
struct declaredNames {
  nameSet symbols, dataMembers;
};
declaredNames declaredNamesOf(const FactVec& facts);
// The same, with the names of the facts read before.
resolutionStats canonicalizeTargets(FactVec& facts, const typeIndex& types, const functionIndexes& funcs,
                                    includeVisibility& visibility, const internalLinkage& linkage,
                                    const declaredNames& names);
// The statistics line the driver logs once per run.
std::string resolutionStatsLine(const resolutionStats& s);

}  // namespace tarvo::cppextractor
