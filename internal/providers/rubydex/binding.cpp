/*
 * Loads the Rubydex shared library, fills a table of its C functions and wraps one index handle in
 * an object that frees it. Open yields the table, newGraph makes a graph from it, and the graph's
 * methods call through the table with their handle. Lists pass through drain, strings through
 * ownedString, and single records through small helpers that copy the fields out. Each helper
 * pairs the library's memory with the release function bound for it, so callers hold only their
 * own copies. A graph points at its table, which must therefore outlive it.
 */
#include "internal/providers/rubydex/binding.h"

#include <dlfcn.h>

#include <memory>

#include <fmt/core.h>

namespace tarvo::rubydex {

namespace {

// Looks the symbols up in order and remembers the first one missing; later
// look-ups are skipped once one failed.
struct symbolBinder {
  void* handle;
  const char* missing = nullptr;

  template <class F>
  void operator()(F& slot, const char* name) {
    // Keeping the first failure lets Open check once, after the last look-up, and still name the
    // earliest missing symbol.
    if (missing != nullptr) return;
    void* sym = ::dlsym(handle, name);
    if (sym == nullptr) {
      missing = name;
      return;
    }
    // F is deduced from the table field, so the field's declared type alone decides the signature
    // the symbol is called with.
    slot = reinterpret_cast<F>(sym);
  }
};

// An iterator of the library, freed however the reading of it ends.
class ownedIterator {
 public:
  // The destructor frees without testing the handle, so it must not be 0; drain returns before
  // building one in that case.
  ownedIterator(Handle handle, capi::iter_free free) : handle_(handle), free_(free) {}
  ~ownedIterator() { free_(handle_); }
  ownedIterator(const ownedIterator&) = delete;
  ownedIterator& operator=(const ownedIterator&) = delete;

 private:
  Handle handle_;
  capi::iter_free free_;
};

// The records of an iterator, in the library's order, read through one
// out record. A handle of 0 is an empty list: nothing more is called.
template <class Record, class Next>
std::vector<Record> drain(Handle iter, Next next, capi::iter_free free) {
  std::vector<Record> records;
  if (iter == 0) return records;
  ownedIterator owned(iter, free);
  // One record is reused for each step: next overwrites it and push_back copies it, until next
  // returns false.
  Record out{};
  while (next(iter, &out)) records.push_back(out);
  return records;
}

}  // namespace

base::Result<Library> Open(const std::string& path) {
  // RTLD_NOW: a library missing one of its own dependencies fails here, not
  // in the middle of a run; RTLD_LOCAL: its symbols never satisfy another
  // library's. The handle is kept open for good.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror may return null, and a string cannot be built from that, hence the fallback text.
    const char* why = ::dlerror();
    return base::Error::wrap(fmt::format("loading {}", path), base::Error(why != nullptr ? why : "unknown error"));
  }
  Library lib;
  symbolBinder bind{handle};
  // Field and name are paired by hand. Several fields share a type, such as docsIterFree and
  // defsIterFree, so the compiler does not notice two of them swapped.
  bind(lib.graphNew, "rdx_graph_new");
  bind(lib.graphFree, "rdx_graph_free");
  bind(lib.indexAll, "rdx_index_all");
  bind(lib.resolve, "rdx_graph_resolve");
  bind(lib.diagnostics, "rdx_graph_diagnostics");
  bind(lib.diagnosticsFree, "rdx_diagnostics_free");
  bind(lib.docsIterNew, "rdx_graph_documents_iter_new");
  bind(lib.docsIterNext, "rdx_graph_documents_iter_next");
  bind(lib.docsIterFree, "rdx_graph_documents_iter_free");
  bind(lib.docURI, "rdx_document_uri");
  bind(lib.docDefsIterNew, "rdx_document_definitions_iter_new");
  bind(lib.docMethodRefsNew, "rdx_document_method_references_iter_new");
  bind(lib.defsIterNext, "rdx_definitions_iter_next");
  bind(lib.defsIterFree, "rdx_definitions_iter_free");
  bind(lib.defDecl, "rdx_definition_declaration");
  bind(lib.defLocation, "rdx_definition_location");
  bind(lib.locationFree, "rdx_location_free");
  bind(lib.declName, "rdx_declaration_name");
  bind(lib.declDefsIterNew, "rdx_declaration_definitions_iter_new");
  bind(lib.declAncestors, "rdx_declaration_ancestors");
  bind(lib.declsIterNext, "rdx_graph_declarations_iter_next");
  bind(lib.declsIterFree, "rdx_graph_declarations_iter_free");
  bind(lib.constRefsIterNew, "rdx_graph_constant_references_iter_new");
  bind(lib.constRefsIterNext, "rdx_constant_references_iter_next");
  bind(lib.constRefsIterFree, "rdx_constant_references_iter_free");
  bind(lib.constRefLocation, "rdx_constant_reference_location");
  bind(lib.constRefDocument, "rdx_constant_reference_document");
  bind(lib.constRefResolved, "rdx_resolved_constant_reference_declaration");
  bind(lib.constRefName, "rdx_constant_reference_name");
  bind(lib.methodRefsIterNext, "rdx_method_references_iter_next");
  bind(lib.methodRefsIterFree, "rdx_method_references_iter_free");
  bind(lib.methodRefName, "rdx_method_reference_name");
  bind(lib.methodRefLocation, "rdx_method_reference_location");
  bind(lib.methodRefReceiver, "rdx_method_reference_receiver_declaration");
  bind(lib.freeString, "free_c_string");
  bind(lib.freeStringArray, "free_c_string_array");
  bind(lib.freeDeclaration, "free_c_declaration");
  bind(lib.freeU64, "free_u64");
  // A table missing even one function is not handed out, so code holding a Library from Open can
  // call its fields without null checks.
  if (bind.missing != nullptr) {
    return base::Error(fmt::format(
        "{} does not export {}: the library is not the Rubydex build this tarvo was written against", path,
        bind.missing));
  }
  return lib;
}

// The graph keeps the address of this Library, so the table must stay in place, neither moved nor
// destroyed, while the graph is in use.
graph Library::newGraph() const { return graph(*this, graphNew()); }

// The returned string is built before the owner releases the C string, and the release also
// happens if that copy throws.
std::string Library::ownedString(char* s) const {
  if (s == nullptr) return {};
  std::unique_ptr<char, capi::free_string> owned(s, freeString);
  return std::string(s);
}

std::string Library::borrowedString(const char* s) { return s == nullptr ? std::string() : std::string(s); }

// Copies the uri before the record that holds it is released. Positions are widened before 1 is
// added, so a narrower type's largest value does not wrap; columns 4 to 7 become 5 to 8, still
// three wide. For null, out is left as it was.
bool Library::location(cLocation* loc, Location& out) const {
  if (loc == nullptr) return false;
  std::unique_ptr<cLocation, capi::location_free> owned(loc, locationFree);
  out.uri = borrowedString(loc->uri);
  out.start_line = int64_t{loc->start_line} + 1;
  out.end_line = int64_t{loc->end_line} + 1;
  out.start_column = int64_t{loc->start_column} + 1;
  out.end_column = int64_t{loc->end_column} + 1;
  return true;
}

// A handle of 0 marks a graph that is closed or moved from, so the destructor can follow an
// explicit close without freeing twice.
void graph::close() {
  if (handle_ == 0) return;
  lib_->graphFree(handle_);
  handle_ = 0;
}

size_t graph::index(const std::vector<std::string>& paths) {
  if (paths.empty()) return 0;
  // The strings own their zero-terminated copies; the array points into them.
  std::vector<const char*> argv;
  // The pointers stay valid because paths is neither changed nor destroyed during the call.
  argv.reserve(paths.size());
  for (const std::string& p : paths) argv.push_back(p.c_str());
  size_t count = 0;
  // The count serves twice: it is the length needed to release the error array, and the result. It
  // starts at 0 in case the library leaves it unset.
  char** errors = lib_->indexAll(handle_, argv.data(), argv.size(), &count);
  if (errors != nullptr) lib_->freeStringArray(errors, count);
  return count;
}

// The handle is passed on unchecked, here and in the queries below, so call them before close()
// and not on a graph that was moved from.
void graph::resolve() { lib_->resolve(handle_); }

size_t graph::diagnosticCount() {
  cDiagnosticArray* d = lib_->diagnostics(handle_);
  if (d == nullptr) return 0;
  // The length is read for the return value before the owner releases the array.
  std::unique_ptr<cDiagnosticArray, capi::diagnostics_free> owned(d, lib_->diagnosticsFree);
  return d->len;
}

std::vector<std::uint64_t> graph::documents() {
  return drain<std::uint64_t>(lib_->docsIterNew(handle_), lib_->docsIterNext, lib_->docsIterFree);
}

// Shares its step and release functions with declarationDefinitions; only the call that creates
// the iterator differs.
std::vector<cDefinition> graph::definitions(std::uint64_t document) {
  return drain<cDefinition>(lib_->docDefsIterNew(handle_, document), lib_->defsIterNext, lib_->defsIterFree);
}

std::vector<cDefinition> graph::declarationDefinitions(std::uint64_t declaration) {
  return drain<cDefinition>(lib_->declDefsIterNew(handle_, declaration), lib_->defsIterNext, lib_->defsIterFree);
}

// The ancestors arrive as declaration records, so they are read with the declaration iterator's
// functions.
std::vector<cDeclaration> graph::ancestors(std::uint64_t declaration) {
  return drain<cDeclaration>(lib_->declAncestors(handle_, declaration), lib_->declsIterNext, lib_->declsIterFree);
}

// Takes no document, unlike methodReferences; constantReferenceDocument tells which document a
// reference belongs to.
std::vector<cConstantReference> graph::constantReferences() {
  return drain<cConstantReference>(lib_->constRefsIterNew(handle_), lib_->constRefsIterNext,
                                   lib_->constRefsIterFree);
}

std::vector<cMethodReference> graph::methodReferences(std::uint64_t document) {
  return drain<cMethodReference>(lib_->docMethodRefsNew(handle_, document), lib_->methodRefsIterNext,
                                 lib_->methodRefsIterFree);
}

// As in the name look-ups below, null from the library becomes an empty string, so a caller cannot
// tell a missing text from an empty one.
std::string graph::documentURI(std::uint64_t document) { return lib_->ownedString(lib_->docURI(handle_, document)); }

std::string graph::declarationName(std::uint64_t declaration) {
  return lib_->ownedString(lib_->declName(handle_, declaration));
}

std::string graph::constantReferenceName(std::uint64_t reference) {
  return lib_->ownedString(lib_->constRefName(handle_, reference));
}

std::string graph::methodReferenceName(std::uint64_t reference) {
  return lib_->ownedString(lib_->methodRefName(handle_, reference));
}

// Library::location takes over the returned record and releases it; on false, out keeps its
// earlier value.
bool graph::definitionLocation(std::uint64_t definition, Location& out) {
  return lib_->location(lib_->defLocation(handle_, definition), out);
}

bool graph::constantReferenceLocation(std::uint64_t reference, Location& out) {
  return lib_->location(lib_->constRefLocation(handle_, reference), out);
}

bool graph::methodReferenceLocation(std::uint64_t reference, Location& out) {
  return lib_->location(lib_->methodRefLocation(handle_, reference), out);
}

// The common end of the three declaration look-ups below: it takes ownership of d, copies its id
// and kind, and frees it on return. Null means no declaration and leaves out unchanged.
bool graph::declaration(cDeclaration* d, cDeclaration& out) {
  if (d == nullptr) return false;
  std::unique_ptr<cDeclaration, capi::free_declaration> owned(d, lib_->freeDeclaration);
  out.id = d->id;
  out.kind = d->kind;
  return true;
}

bool graph::definitionDeclaration(std::uint64_t definition, cDeclaration& out) {
  return declaration(lib_->defDecl(handle_, definition), out);
}

bool graph::resolvedConstantReference(std::uint64_t reference, cDeclaration& out) {
  return declaration(lib_->constRefResolved(handle_, reference), out);
}

bool graph::methodReferenceReceiver(std::uint64_t reference, cDeclaration& out) {
  return declaration(lib_->methodRefReceiver(handle_, reference), out);
}

// The id comes back through a pointer, so null can mean no document without reserving an id for
// it. The value is copied before the owner frees it.
bool graph::constantReferenceDocument(std::uint64_t reference, std::uint64_t& document) {
  std::uint64_t* doc = lib_->constRefDocument(handle_, reference);
  if (doc == nullptr) return false;
  std::unique_ptr<std::uint64_t, capi::free_u64> owned(doc, lib_->freeU64);
  document = *doc;
  return true;
}

}  // namespace tarvo::rubydex
