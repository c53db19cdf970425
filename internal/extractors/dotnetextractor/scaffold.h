// What one C# file's walk collects for the repository-wide route, storage
// and client steps, and its merge: one aspnetScaffold per file, merged by
// the driver in file order (generated files left out).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::dotnetextractor {

// One ASP.NET controller class.
struct controllerDecl {
  std::string Fact;      // the class's symbol name
  std::string Type;      // the class's own name as written
  std::vector<std::string> Templates;  // its [Route] arguments in order, "" for one without
  bool HasRoute = false;
};

// One HTTP verb attribute of an action.
struct verbAttr {
  std::string HTTPMethod;
  std::string Template;
};

// One action method carrying at least one HTTP verb attribute.
struct actionDecl {
  std::string Controller;
  std::string Symbol;
  std::string Method;
  std::string File;
  int64_t Line = 0;
  std::vector<verbAttr> Verbs;
};

// One minimal-API endpoint.
struct minimalRoute {
  std::string Method;
  std::string Path;
  std::string Handler;
  std::string File;
  std::string Dir;
  int64_t Line = 0;
  // The extension method whose route-group parameter the endpoint is
  // mapped on, its path relative to that group; empty for none.
  std::string Group{};
};

// A call of a method on a route group (`app.MapGroup("/rules").MapRuleEndpoints()`):
// the extension method it may name, the group's prefix, and the extension
// method whose group parameter that prefix is relative to (empty for none).
struct minimalGroupCall {
  std::string Callee;
  std::string Prefix;
  std::string Caller;
};

// One outgoing HTTP call or Refit method.
struct clientCall {
  std::string Method;
  std::string Path;
  std::string File;
  std::string Dir;
  int64_t Line = 0;
};

// One resolved conventional route registration.
struct conventionalRoute {
  std::string Path;
  std::string Controller;
  std::string Action;
  std::string File;
  std::string Dir;
  int64_t Line = 0;
};

// Where a type name is written: the enclosing namespace and the file's
// using directives, which decide the type a simple name means.
struct csNameScope {
  std::string ns;                   // dotted; empty at the top level
  std::vector<std::string> usings;  // the namespaces of the file's plain using directives
  bool operator==(const csNameScope&) const = default;
};

// One EF Core context or migration class.
struct storageDecl {
  std::string name;
  std::string dir;
  std::string file;
  int line = 0;
  std::string kind;  // "context" or "migration"
  std::vector<std::string> entities;
  csNameScope scope;
};

// What one place (a directory and the scope it names the type in) tells of
// an entity type.
struct entityEvidence {
  std::string framework;  // "efcore", "mongo" or "dapper"
  std::string table;
  std::string fromDir;
  csNameScope fromScope;  // where fromDir's evidence names it
};

// At least two characters, an ASCII capital first, not a generic parameter
// shape (T and a capital), not a Razor keyword: the names storage evidence
// accepts as entity types.
bool isEntityName(std::string_view name);

// Per simple name, the evidence of each place that names it, in the order
// met: two contexts of two projects may mean two types of one name.
using entityMap = std::map<std::string, std::vector<entityEvidence>, std::less<>>;

struct storageScaffold {
  std::vector<storageDecl> decls;
  entityMap entities;

  // Records the evidence for one entity name, or completes that of the same
  // place: its first framework and first non-empty table stay.
  void noteEntity(std::string_view name, std::string_view framework, std::string_view table,
                  std::string_view dir, const csNameScope& scope = {});
  // Appends the other file's decls and merges its entity evidence.
  void merge(const std::vector<storageDecl>& otherDecls, const entityMap& otherEntities);
};

struct aspnetScaffold {
  std::vector<controllerDecl> controllers;
  std::vector<actionDecl> actions;
  std::vector<minimalRoute> minimal;
  std::vector<minimalGroupCall> minimalCalls;
  storageScaffold storage;
  std::vector<clientCall> clients;
  std::vector<conventionalRoute> conventional;
  int64_t conventionalSkipped = 0;

  // Appends every list of the other scaffold in order, merges the storage
  // parts and adds its skipped count.
  void merge(const aspnetScaffold& other);
};

}  // namespace tarvo::dotnetextractor
