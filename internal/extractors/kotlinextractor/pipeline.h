// The Kotlin extractor's project probes (probes.cpp), its cross-file pass
// (typedcalls.cpp) and the pipeline that strings them together
// (kotlin.cpp), each step callable alone so the benchmark can time it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/extractors/kotlinextractor/walker.h"

namespace tarvo::kotlinextractor {

// ---------------------------------------------------------------------------
// Probes (probes.cpp).

bool detectByBuild(std::string_view root);
bool detectAndroidProject(std::string_view root);
bool isKotlinTestSource(std::string_view path);
// One file's source root: the directory with the package path removed
// (trailing slash kept), "" when the package does not end the directory;
// not found without a package line. readError is set when the scan ended
// on a read error.
// head is the package clauses the package layout reads from the same
// lines, for a file that could be opened.
struct fileSourceRoot {
  std::string root;
  bool found = false;
  std::string readError;
  std::optional<std::pair<std::string, bool>> head;
};
fileSourceRoot kotlinFileSourceRoot(std::string_view repoRoot, std::string_view file);
// The most counted root of the non-test sources (ties to the bytewise
// smaller), else the first root of any source, else "". With heads, the
// package clauses of every source opened are added to it for the layout.
std::string detectKotlinSourceRoot(std::string_view root, const std::vector<std::string>& files,
                                   jvmsrc::KnownPackages* heads = nullptr);
std::string detectKotlinBasePackage(std::string_view root);
// (target, external): through the package index (or, with the layout, the
// package directory an importer in fromDir sees), else under the source root
// for an import below the base package, else the import itself.
std::pair<std::string, bool> resolveKotlinImport(std::string_view import, const jvmsrc::PackageIndex& index,
                                                 std::string_view sourceRoot, std::string_view basePackage,
                                                 const jvmsrc::PackageLayout* layout = nullptr,
                                                 std::string_view fromDir = {});

// ---------------------------------------------------------------------------
// The cross-file pass (typedcalls.cpp).

void resolveTypedCalls(FactVec& facts, std::vector<typedCallsOf>& typed, std::vector<superCandidatesOf>& supers);

// ---------------------------------------------------------------------------
// The pipeline (kotlin.cpp).

struct kotlinFilePass {
  FactVec facts;
  std::vector<typedCallsOf> typed;
  std::vector<superCandidatesOf> supers;
  std::vector<importOf> internalImports;
  std::set<std::string> dirs;
};

// sourceRoot: what detectKotlinSourceRoot gave, when the caller has it.
kotlinProbes probeProject(std::string_view root, const std::vector<std::string>& files,
                          const jvmsrc::PackageIndex& index, const std::string* sourceRoot = nullptr);
kotlinFilePass runFilePass(const base::Context& ctx, std::string_view root, const std::vector<std::string>& kotlinFiles,
                           const kotlinProbes& probes);
// The imports grounded on the directories that declare their names, the
// typed calls, IO propagation and module facts, in byte order of the
// directories.
void runCrossFilePass(kotlinFilePass& pass, const jvmsrc::PackageLayout& layout);
// Each internal import whose directory does not declare the imported name
// moves to the package's directory that does (of those its file sees, in
// the order it sees them), or becomes external when none does. The calls,
// typed calls and supertypes its file's walk named through the import move
// with it.
void groundKotlinImports(kotlinFilePass& pass, const jvmsrc::PackageLayout& layout);

}  // namespace tarvo::kotlinextractor
