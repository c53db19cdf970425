// Path grounding: maps the path-valued targets of import edges (and of
// markup-declared depends_on edges) onto measured files of the repository
// holding the edge, and tells the targets that name nothing measured.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/explainers/constraints/records.h"

namespace tarvo::explainers::constraints {

using fileSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;

// ".ts", ".tsx", ".js", ".jsx", ".mjs", ".vue", ".svelte", ".gts", ".gjs",
// then the module files of the other languages whose imports name a module
// path without its extension: ".d.ts" (a declaration file imported for its
// side effects), ".py", ".pyi", ".rb".
const std::array<std::string_view, 13>& groundableSuffixes();

// The files that stand for their directory when an import names it:
// "/index" with each TypeScript-family suffix, then a Python package's
// "/__init__.py".
const std::vector<std::string>& packageIndexFiles();

// "imports", or "depends_on" on a fact whose resolution_level is
// "markup-declared".
bool pathTargetEdge(std::string_view kind, const Fact& fact);

class grounding {
 public:
  grounding() = default;
  grounding(const factIndex& facts, const ByComponent<FactRefs>& member_facts);
  // The same store-wide files, names and resolutions (shared, not copied)
  // with the member files of other components: one repository's evaluation
  // after another's.
  grounding withMembers(const ByComponent<FactRefs>& member_facts) const;

  // The measured file a target names under a label; memoised.
  std::optional<std::string> resolve(std::string_view target, std::string_view label) const;
  // For an import of a named class by a Java or Kotlin fact: the file
  // declaring the class and the directory it stands in, as recorded (empty
  // texts where not known); both empty for any other edge. The import
  // facts name the package directory or the class's path; a rule about
  // files reaches the class's own file through this.
  std::pair<std::string_view, std::string_view> importedClassPaths(std::string_view kind, std::string_view target,
                                                                  const Fact& fact) const;
  // The same answer, held by the memo (valid while the grounding lives).
  const std::optional<std::string>& resolvedRef(std::string_view target, std::string_view label) const;
  bool resolves(std::string_view kind, std::string_view target, const Fact& fact) const;
  bool ungroundable(std::string_view kind, std::string_view target, const Fact& fact) const;
  bool resolvedPathIn(std::string_view kind, std::string_view target,
                      const std::function<bool(std::string_view)>& accept, const Fact& fact) const;
  bool inComponent(std::string_view kind, std::string_view target, std::string_view component_name,
                   const ByComponent<component>& components, const Fact& fact) const;

  // The file sets of the index; null when absent.
  const fileSet* filesOf(std::string_view label) const;
  const fileSet* memberFilesOf(std::string_view component_name) const;
  bool hasName(std::string_view name) const;

 private:
  // What the store measures, and the resolutions asked so far keyed by
  // label, NUL, target; read-only but for the memo, and shared by every
  // grounding made from one store.
  struct storeFiles {
    std::unordered_map<std::string, fileSet, base::StrHash, base::StrEq> files;
    // Fact names are asked of the store's own name index.
    const facts::Store* store = nullptr;
    const factIndex* index = nullptr;
    std::unordered_map<std::string, std::optional<std::string>, base::StrHash, base::StrEq> resolved;
    // Qualified class name -> the file and directory declaring it, from the
    // Java symbols' fqn props; built on the first import of a named class.
    bool classes_indexed = false;
    std::unordered_map<std::string, std::pair<std::string, std::string>, base::StrHash, base::StrEq> classes;
    // The memo key under construction, kept so that a look-up that hits
    // allocates nothing.
    std::string key;
  };
  std::shared_ptr<storeFiles> store_;
  ByComponent<fileSet> member_files_;
};

grounding newGrounding(const factIndex& facts, const ByComponent<FactRefs>& member_facts);

// The names of the members standing at the file the target grounds onto,
// in member order.
std::vector<std::string> groundedMembers(std::string_view kind, std::string_view target, const FactRefs& members,
                                         const grounding& index, const Fact& fact);

struct groundDiagnosis {
  std::string phrase;
  std::array<std::string, 2> actions;
};
groundDiagnosis groundSkipDiagnosis(std::string_view via);
// The advisory for the ungroundable targets of one rule.
Insight groundSkipInsight(const rule& r, const std::set<std::string>& targets);

}  // namespace tarvo::explainers::constraints
