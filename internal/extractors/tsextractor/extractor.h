// The TypeScript/JavaScript extractor: modules, symbols with their metrics
// and calls, imports, file and test references and file-system routes of the
// TypeScript-family files of a repository.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/clientspec/spec.h"
#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/nest_app.h"
#include "internal/extractors/tsutil/kinds.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"
#include "internal/extractors/tsutil/syntax_errors.h"

namespace tarvo::tsextractor {


// What every file of one run shares, computed before the per-file pass and
// only read by the workers.
struct tsRunContext {
  bool nextjs = false;
  NameSet next_projects;  // detectNextProjects
  bool vue = false;
  bool nuxt = false;
  bool sveltekit = false;
  bool ember = false;
  bool react_navigation = false;
  bool angular = false;
  ormFlags orm;
  graphqlServerContext graphql;
  std::vector<tsAliasRoot> alias_roots;
  NameSet ts_files;
  const tsFileIndex* file_index = nullptr;
  NameMap nuxt_components;
  const grpcStubIndex* grpc_stubs = nullptr;
};

// One file's part of a run; empty for a file that yields nothing.
struct tsFileResult {
  std::vector<facts::Fact> facts;
  std::optional<routerFile> routers;
  std::optional<nestApp> nest;  // the NestJS application a bootstrap file configures
  // For a file that may declare routes: the symbol each local or imported
  // name stands for, so a route naming its handler can be bound to it.
  NameMap handler_scope;
  // The local name of the file's default export ("" for none), and the
  // default imports whose targets wait for it (ImportBindings).
  std::string default_export;
  std::vector<std::pair<std::string, std::string>> default_imports;
  angularCounts angular;
  std::optional<angularRouterFile> angularRouter;
  AngularTemplates angularInline;
  std::optional<angularHTTPFile> angularHTTP;
  clientCounts clients;
  // The file reference's file-symbol references still to confirm.
  std::vector<FileSymbolRef> file_symbols;
  // The tree held an error or a missing node: what the grammar could not
  // place may be missing from facts.
  tsutil::Damage syntax_errors;
};

class TSExtractor : public plugin::Extractor,
                    public plugin::FileListDetector,
                    public plugin::FileOwner,
                    public plugin::KeyDependent,
                    public plugin::ConfigKeyed,
                    public plugin::TestRefExtractor,
                    public plugin::Consumer {
 public:
  std::string Name() override { return "typescript"; }
  void SetClientSpecs(const clientspec::SpecList& specs) override;
  std::string ConfigKey() override;
  base::Result<bool> Detect(std::string_view root) override;
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  // The project files the extraction reads besides its sources (package and
  // tsconfig files, the Prisma schema, Angular workspaces): editing one
  // changes aliases, detection or package names, so it re-runs extraction.
  bool AffectsKey(std::string_view path) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
  base::Result<plugin::FactList> ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                 const plugin::FileList& test_files,
                                                 const plugin::FileList& files) override;

  // One TypeScript-family file of a run, past the minified-file guard:
  // every field of the result but `routers`. aliases may be null.
  tsFileResult extractFile(std::string_view src, const std::string& file, const tsRunContext& run,
                           const AliasTable* aliases) const;

  // The file-level reference fact of kind fact_kind ("file_ref" or
  // "test_ref"), or none when the file refers to nothing. With
  // file_symbols, default imports name their target file's symbol, and
  // the references to file symbols that only a look at the target files'
  // symbols can confirm are appended there (confirmFileSymbols); without
  // it they are left out.
  std::optional<facts::Fact> collectTSFileRefs(const tsutil::KindTable& kinds, TSNode root,
                                               const tsFileContext& ctx, const AliasTable* aliases,
                                               std::string_view fact_kind,
                                               std::vector<FileSymbolRef>* file_symbols = nullptr) const;
  // The "test_ref" fact of one test file, parsed here; imports resolve
  // against ts_files when given.
  std::optional<facts::Fact> testRefsFromFile(std::string_view src, const std::string& file,
                                              const AliasTable* aliases, const NameSet* ts_files = nullptr) const;

  const clientspec::SpecList& clients() const { return clients_; }

 private:
  clientspec::SpecList clients_;
};

// Detection and the project root.
inline constexpr std::string_view kTSSkipDirs[] = {"node_modules", "dist", ".next", "build", "out", "target", "vendor"};
bool tsSkipDirs(std::string_view name);
// The directory that roots the TypeScript project: the root itself or a
// directory below it.
std::optional<std::string> findTSRoot(std::string_view root);
bool isDeepNestedProject(std::string_view root);
bool hasTSMarkers(std::string_view dir);
bool packageJSONDeclaresPackage(std::string_view dir);
bool javaScriptLeads(const plugin::FileList& files);
// Whether dir/package.json lists the package under "dependencies" or
// "devDependencies".
bool hasPkgDependency(std::string_view dir, std::string_view package);
// The names of the subdirectories of dir, sorted; nullopt when dir cannot
// be listed. Symbolic links are not directories here.
std::optional<std::vector<std::string>> subdirectories(const std::string& dir);
const tsutil::KindTable& tsKindsFor(bool tsx);
const TSLanguage* tsGrammarLanguage(bool tsx);
// The grammar choice of a file: TSX exactly for names ending in ".tsx" or
// ".jsx".
bool tsxFile(std::string_view file);

}  // namespace tarvo::tsextractor
