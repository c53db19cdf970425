// explore: the first tool an agent calls after generate_snapshot. One free
// focus (a module name, a file path, a directory prefix or a symbol name)
// becomes a Markdown page about that part of the served graph. The focus is
// offered to five views in a fixed order (module, module by substring, file,
// symbol, directory) and the first that recognises it writes the page; the
// focus "." is the directory view of the whole graph.
//
// The tool only reads: each call works on the store published when it began.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/facts/store.h"
#include "internal/mcp/mcp.h"

namespace tarvo::server {

class Server;

mcp::Tool ExploreTool(Server& s);

// The orders every view shares, all ascending with texts compared bytewise.
// Source position: file, line, name, kind.
bool BySourcePosition(const facts::Fact& a, const facts::Fact& b);
// Name, repository label, then source position.
bool ByName(const facts::Fact& a, const facts::Fact& b);
// A sorted copy of the fact's relations: by kind, then target.
std::vector<facts::Relation> SortedRelations(const facts::Fact& f);
// Every match of the options (no offset, no limit) in source-position order.
std::vector<facts::Fact> AllMatching(const facts::Store& store, facts::QueryOpts opts);
// The text of a prop that holds text; null when it is absent or not text.
const base::Str* TextProp(const facts::Fact& f, std::string_view key);
// The grouping a name belongs to: the part before its last "/", else before
// its last ".", when that separator is not the first byte; else the name.
std::string ModuleForName(std::string_view name);

// One explore call: the store read for it and the page the views append to.
// A view returns whether it handled the focus; one that did not wrote
// nothing.
class Explorer {
 public:
  Explorer(const Server& s, const facts::Store& store, std::string& out) : s_(s), store_(store), out_(out) {}

  // Tries the views in order; false when none handled the focus (already
  // normalised; depth clamped to 1 or 2; mode resolved).
  bool Explore(std::string_view focus, int depth, std::string_view mode);

  // The module a name designates: an exact name, else a name behind a
  // served repository label ("<label>/<module>").
  std::optional<facts::Fact> LookupModule(std::string_view name) const;

  bool ExploreModule(std::string_view name, int depth, std::string_view mode);
  bool ExploreModuleSubstring(std::string_view focus, int depth, std::string_view mode);
  bool ExploreFile(std::string_view focus, int depth);
  bool ExploreSymbol(std::string_view focus);
  bool ExploreDirectory(std::string_view focus);

 private:
  // Relation kind -> its targets, each sorted.
  using DependencyMap = std::map<std::string, std::vector<std::string>>;

  void WriteNestedModules(std::string_view module, size_t declared);
  void WriteSymbolRelations(const std::vector<facts::Fact>& symbols);
  void WriteModuleInsights(std::string_view module, const std::vector<facts::Fact>& symbols,
                           const DependencyMap& deps, const std::vector<facts::Fact>& dependents);
  // The facts of a file tried under the served labels and the common source
  // extensions; the path they were found under.
  std::vector<facts::Fact> FindFile(std::string_view focus, std::string& shown) const;

  const Server& s_;
  const facts::Store& store_;
  std::string& out_;
};

}  // namespace tarvo::server
