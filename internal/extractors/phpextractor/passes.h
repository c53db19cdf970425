// What the PHP extractor's cross-file passes and its driver offer each
// other: the repository-wide class index (laravel_handlers.cpp, with the
// Eloquent test of eloquent.cpp), receiver-call binding (receivers.cpp),
// import resolution and directory edges (resolve.cpp), framework detection
// (framework.cpp) and the driver's steps (php.cpp), each callable alone so
// that the benchmark can time it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/phpextractor/grammar.h"

namespace tarvo::phpextractor {

// ---------------------------------------------------------------------------
// The class index of the merged facts.

using NameLists = std::unordered_map<std::string, StringList, base::StrHash, base::StrEq>;

struct classIndex {
  NameLists parents;      // class or trait to its "implements" targets; a key per known class or trait
  HashSet controllers;    // every class that is not a trait
  NameLists byShort;      // short name to the classes of controllers, in fact order
  HashSet methods;        // "Class::method"
  HashSet interfaces;
  NameLists implementers;  // interface to its direct non-trait implementers, each once

  // The full name of a parent as written in cls's parent list: a known class
  // or trait, tried as written and then in cls's namespace; else "".
  std::string resolve(std::string_view cls, std::string_view parentName) const;
  bool hasClass(std::string_view name) const { return parents.contains(name); }
  // "Class::method" of the nearest class, cls included, up to eight levels
  // of ancestors, that declares the method; else "".
  std::string declaringMethod(std::string_view cls, std::string_view method) const;
  // The class reaches an Eloquent base through its repository parents.
  bool extendsEloquent(std::string_view cls, HashSet& visited) const;
  // The "calls" targets of a typed call.
  StringList callTargets(std::string_view cls, std::string_view method) const;
  // The class a Laravel handler names: as written (backslashes trimmed),
  // under App\Http\Controllers\, or the one class of its short name; else "".
  std::string controller(std::string_view name) const;
  // The "eloquent_table" of the class or of the nearest class up its chain
  // of first non-trait parents; "" when none declares one.
  std::string declaredTable(std::string_view cls,
                            const std::unordered_map<std::string, const facts::Fact*, base::StrHash, base::StrEq>&
                                classFacts) const;
};
classIndex newClassIndex(const FactVec& facts);

// The derived table name of a model: snake case (each capital after the
// first byte preceded by "_"), then the English plural.
std::string snakeCase(std::string_view s);
std::string pluralize(std::string_view s);

// The namespace part of a class name, its last backslash included; "" when
// it has none.
std::string_view phpNamespacePrefix(std::string_view cls);

// ---------------------------------------------------------------------------
// Receiver calls to "calls" relations; removes every "receiver_calls" prop.
void bindReceiverCalls(FactVec& facts);

// The passes after the merge that read the class index. None of them adds
// or changes a symbol fact, so the driver builds one index for all three.
void bindReceiverCalls(FactVec& facts, const classIndex& idx);
void bindLaravelHandlers(FactVec& facts, const classIndex& idx);
FactVec eloquentFacts(const FactVec& facts, const classIndex& idx);

// ---------------------------------------------------------------------------
// Import resolution and directory edges.

// The target of the fact's first "declares" relation, else the directory of
// its file.
std::string declaresTarget(const facts::Fact& f);
// Marks the use dependencies "internal" or "external" and returns the
// synthetic coupling edges, sorted by name.
FactVec resolveImports(FactVec& facts, bool wordpress);

// ---------------------------------------------------------------------------
// Detection and the driver.

bool isPHPFile(std::string_view path);
bool isLaravelRouteFile(std::string_view rel);
// The path exists inside the root, file or directory; a link that leads out
// does not count.
bool fileExists(std::string_view root, std::string_view rel);
// A composer.json or a WordPress marker at the root itself.
bool phpRootMarker(std::string_view root);
bool detectWordPress(std::string_view root);
// The root composer.json's "require" and "require-dev": lower-cased package
// names to constraints, require-dev merged last. Not ok (every look-up
// fails) when the file is missing, is not JSON, or holds a value of another
// type there (a version written as a number voids the whole map).
struct composerRequirements {
  bool ok = false;
  std::unordered_map<std::string, std::string> packages;
  bool has(std::string_view name) const { return ok && packages.contains(std::string(name)); }
};
composerRequirements composerRequires(std::string_view root);
// The test_ref fact of one test file (testrefs.cpp): the calls, creations
// and class names of its code, its own declarations left out; none when it
// refers to nothing or the grammar is refused.
std::optional<facts::Fact> phpTestRefs(std::string_view src, std::string_view rel);

// "wordpress", "laravel", "symfony" or "plain".
std::string detectPHPFramework(std::string_view root);

struct phpFilePass {
  FactVec facts;
  std::vector<std::string> dirs;  // every selected file's directory, sorted, once
};
phpFilePass runFilePass(const base::Context& ctx, std::string_view root, const std::string& framework,
                        const std::vector<std::string>& phpFiles);
// Framework facts, module facts, bindings, import edges and IO propagation.
void runCrossFilePass(phpFilePass& pass, std::string_view root, const std::string& framework);

}  // namespace tarvo::phpextractor
