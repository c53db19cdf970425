// The binding of the Rubydex index library: the library is opened at run
// time from a file, each of its 38 C functions is bound by name, and the
// collector reads one index through `graph`. Every list comes back whole
// and every string copied out, with the library's memory released before
// the call returns; only the graph itself outlives a call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/providers/rubydex/c_api.h"

namespace tarvo::rubydex {

// Kinds the collector relies on; every other value is the library's own.
inline constexpr std::uint32_t kDefinitionClass = 0;
inline constexpr std::uint32_t kDefinitionModule = 2;
inline constexpr std::uint32_t kDefinitionMethod = 7;  // "Owner#name" or "Owner.name"
inline constexpr std::uint32_t kDeclarationClass = 0;
inline constexpr std::uint32_t kDeclarationModule = 1;
inline constexpr std::uint32_t kDeclarationConstantAlias = 4;

// The URI of the library's own core definitions.
inline constexpr std::string_view kBuiltInURI = "rubydex:built-in";

// A source range, 1-based (lines and columns alike); the end column is
// exclusive.
struct Location {
  std::string uri;
  int64_t start_line = 0;
  int64_t end_line = 0;
  int64_t start_column = 0;
  int64_t end_column = 0;
};

class graph;

// The bound functions, in the order they are looked up.
struct Library {
  capi::graph_new graphNew = nullptr;
  capi::graph_free graphFree = nullptr;
  capi::index_all indexAll = nullptr;
  capi::graph_resolve resolve = nullptr;
  capi::graph_diagnostics diagnostics = nullptr;
  capi::diagnostics_free diagnosticsFree = nullptr;
  capi::graph_iter_new docsIterNew = nullptr;
  capi::documents_iter_next docsIterNext = nullptr;
  capi::iter_free docsIterFree = nullptr;
  capi::id_string docURI = nullptr;
  capi::id_iter_new docDefsIterNew = nullptr;
  capi::id_iter_new docMethodRefsNew = nullptr;
  capi::definitions_iter_next defsIterNext = nullptr;
  capi::iter_free defsIterFree = nullptr;
  capi::id_declaration defDecl = nullptr;
  capi::id_location defLocation = nullptr;
  capi::location_free locationFree = nullptr;
  capi::id_string declName = nullptr;
  capi::id_iter_new declDefsIterNew = nullptr;
  capi::id_iter_new declAncestors = nullptr;
  capi::declarations_iter_next declsIterNext = nullptr;
  capi::iter_free declsIterFree = nullptr;
  capi::graph_iter_new constRefsIterNew = nullptr;
  capi::constant_references_iter_next constRefsIterNext = nullptr;
  capi::iter_free constRefsIterFree = nullptr;
  capi::id_location constRefLocation = nullptr;
  capi::id_u64 constRefDocument = nullptr;
  capi::id_declaration constRefResolved = nullptr;
  capi::id_string constRefName = nullptr;
  capi::method_references_iter_next methodRefsIterNext = nullptr;
  capi::iter_free methodRefsIterFree = nullptr;
  capi::id_string methodRefName = nullptr;
  capi::id_location methodRefLocation = nullptr;
  capi::id_declaration methodRefReceiver = nullptr;
  capi::free_string freeString = nullptr;
  capi::free_string_array freeStringArray = nullptr;
  capi::free_declaration freeDeclaration = nullptr;
  capi::free_u64 freeU64 = nullptr;

  // A new, empty graph of this library.
  graph newGraph() const;
  // The bytes up to the terminating zero, the C string then released;
  // null is the empty string and releases nothing.
  std::string ownedString(char* s) const;
  // The bytes, not released: the string belongs to a record released whole.
  static std::string borrowedString(const char* s);
  // The record as a 1-based Location, released; false for null.
  bool location(cLocation* loc, Location& out) const;
};

// Loads the library file, resolving every symbol now and keeping them local
// to this handle, and binds the table. The handle is never closed, so the
// bound functions stay valid for the life of the process; opening the file
// again answers the library already loaded. Errors: "loading %s: %w", and
// "%s does not export %s: …" naming the first missing symbol in table order.
base::Result<Library> Open(const std::string& path);

// One index of one workspace, closed when it goes out of scope. Used by one
// task at a time.
class graph {
 public:
  graph(const Library& lib, Handle handle) : lib_(&lib), handle_(handle) {}
  ~graph() { close(); }
  graph(graph&& other) noexcept : lib_(other.lib_), handle_(other.handle_) { other.handle_ = 0; }
  graph& operator=(graph&&) = delete;
  graph(const graph&) = delete;
  graph& operator=(const graph&) = delete;

  // Frees the graph; later calls do nothing.
  void close();

  // Indexes the files and directories; the number of indexing errors (their
  // texts are released unread). An empty list calls nothing.
  size_t index(const std::vector<std::string>& paths);
  void resolve();
  size_t diagnosticCount();

  std::vector<std::uint64_t> documents();
  std::vector<cDefinition> definitions(std::uint64_t document);
  std::vector<cDefinition> declarationDefinitions(std::uint64_t declaration);
  std::vector<cDeclaration> ancestors(std::uint64_t declaration);
  // Every constant reference of the graph.
  std::vector<cConstantReference> constantReferences();
  std::vector<cMethodReference> methodReferences(std::uint64_t document);

  std::string documentURI(std::uint64_t document);
  std::string declarationName(std::uint64_t declaration);
  std::string constantReferenceName(std::uint64_t reference);  // as written
  std::string methodReferenceName(std::uint64_t reference);

  bool definitionLocation(std::uint64_t definition, Location& out);
  bool constantReferenceLocation(std::uint64_t reference, Location& out);
  bool methodReferenceLocation(std::uint64_t reference, Location& out);

  bool definitionDeclaration(std::uint64_t definition, cDeclaration& out);
  // False for an unresolved reference.
  bool resolvedConstantReference(std::uint64_t reference, cDeclaration& out);
  // False when the receiver resolves to no declaration.
  bool methodReferenceReceiver(std::uint64_t reference, cDeclaration& out);
  bool constantReferenceDocument(std::uint64_t reference, std::uint64_t& document);

 private:
  bool declaration(cDeclaration* d, cDeclaration& out);

  const Library* lib_;
  Handle handle_;
};

}  // namespace tarvo::rubydex
