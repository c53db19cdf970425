// The repository-wide steps of the Java extractor, run by the driver once
// every file is walked: target canonicalisation and import resolution,
// table constants, typed-call resolution with the IO evidence it writes,
// service-provider files and module facts (crossfile.cpp, typedcalls.cpp,
// spi.cpp), and the pipeline that strings them together (java.cpp), each
// step callable alone so the benchmark can time it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/javaextractor/walker.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"

namespace tarvo::javaextractor {

// Symbol name to the targets of its "implements" relations, in order. The
// views point into the facts' names and relation targets, which outlive
// the pass that builds the map.
using SupertypeMap = std::unordered_map<std::string_view, std::vector<std::string_view>>;

// ---------------------------------------------------------------------------
// Canonicalisation and imports (crossfile.cpp).


// Rewrites "injects", "implements" and "instantiates" targets that name a
// repository class to its symbol name and resolves every import; returns
// the fully-qualified-name index (fqn to class symbol name).
HashMap canonicalizeTargets(FactVec& facts, const jvmsrc::PackageLayout& layout);
void resolveImport(facts::Fact& dependency, const HashMap& classDir, const HashMap& packageDir,
                   const jvmsrc::PackageLayout* layout = nullptr);
// A storage table named by a string constant takes the constant's value
// when every constant of that simple name has one value.
void resolveTableConstants(FactVec& facts);

// ---------------------------------------------------------------------------
// Typed calls (typedcalls.cpp).

// Turns the typed calls into "calls" relations and IO and pure-call props;
// the table is consumed.
void resolveTypedCalls(FactVec& facts, TypedCallTable& typed, const HashMap& declared);
// Marks interfaces whose every implementation is an IO type.
void liftIOTypes(FactVec& facts, const SupertypeMap& supertypes, HashSet& ioTypes);
// Symbol names shared by several facts (overloads) of which not all
// perform IO; directIO holds the positions of direct IO callers. With only,
// just those names are counted.
HashSet overloadedWithoutIO(const FactVec& facts, const std::unordered_set<size_t>& directIO,
                            const std::unordered_set<std::string_view>* only = nullptr);

// ---------------------------------------------------------------------------
// Service-provider files (spi.cpp).

bool spiServiceFile(std::string_view path);
FactVec extractSPIRefs(std::string_view root, const std::vector<std::string>& files, const HashMap& fqnIndex);

// ---------------------------------------------------------------------------
// The pipeline (java.cpp).

// The merged per-file results: the facts in file order, the typed calls by
// fact position, and the directory of every Java file, read or not.
struct javaFilePass {
  FactVec facts;
  TypedCallTable typed;
  std::set<std::string> dirs;
  // The package clauses of the files read, by path (views into the list
  // the pass was given).
  jvmsrc::KnownPackages packages;
};

// Reads, parses and walks the Java files on every core; failed reads are
// logged in file order.
javaFilePass runFilePass(const base::Context& ctx, std::string_view root, const std::vector<std::string>& javaFiles);
// Canonicalisation, table constants, typed calls, IO propagation and the
// service-provider references, over the merged facts.
void runCrossFilePasses(javaFilePass& pass, std::string_view root, const std::vector<std::string>& files,
                        const jvmsrc::PackageLayout& layout);
// One module fact per directory, in byte order of the directories.
void appendModuleFacts(FactVec& facts, const std::set<std::string>& dirs);
// Puts each Spring route below the context path its service is configured
// with (service directory to path, jvmsrc::SpringContextPaths).
void applySpringContextPaths(FactVec& facts, const std::map<std::string, std::string, std::less<>>& contexts);

}  // namespace tarvo::javaextractor
