// A stand-in for the Rubydex index library, built by the tests as a
// loadable module with the library's 38 C functions. It indexes nothing:
// each new graph serves the graph scripted last through
// standin_use_graph() (a JSON text, format in standin_control.h), or, in
// a process that never calls it, the file RUBYDEX_STANDIN_GRAPH names. Every
// block it hands out is counted while it lives, so that a test can check
// that the binding released everything, and a release of a block it does
// not know is counted apart instead of crashing. Linked twice more with
// symbols that the loader cannot see (CMakeLists.txt), to test its messages.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/providers/rubydex/c_api.h"

using tarvo::rubydex::cConstantReference;
using tarvo::rubydex::cDeclaration;
using tarvo::rubydex::cDefinition;
using tarvo::rubydex::cDiagnosticArray;
using tarvo::rubydex::cLocation;
using tarvo::rubydex::cMethodReference;
using tarvo::rubydex::Handle;

namespace {

struct span {
  std::string uri;
  uint32_t start_line = 0, start_column = 0, end_line = 0, end_column = 0;
};

struct document {
  uint64_t id = 0;
  std::string uri;
};

struct declaration {
  uint32_t kind = 0;
  std::string name;
  std::optional<std::vector<uint64_t>> ancestors;  // absent: no iterator
};

struct definition {
  uint64_t id = 0;
  uint32_t kind = 0;
  std::optional<uint64_t> decl;
  uint64_t doc = 0;
  std::optional<span> at;
};

struct constantRef {
  uint64_t id = 0;
  std::optional<uint64_t> doc;
  std::optional<span> at;
  std::string name;
  std::optional<uint64_t> resolves;
};

struct methodRef {
  uint64_t id = 0;
  uint64_t doc = 0;
  std::optional<span> at;
  std::string name;
  std::optional<uint64_t> receiver;
};

struct script {
  std::vector<document> documents;
  std::map<uint64_t, declaration> declarations;
  std::vector<definition> definitions;
  std::vector<constantRef> constant_refs;
  std::vector<methodRef> method_refs;
  size_t diagnostics = 0;
  size_t index_errors = 0;
  // Positions by id, so that a large script is served in linear time.
  std::unordered_map<uint64_t, size_t> definition_at, constant_ref_at, method_ref_at;
  std::unordered_map<uint64_t, std::vector<cDefinition>> definitions_of;  // by declaration
};

struct graphState {
  script s;
  bool indexed = false;
  bool resolved = false;
};

// An iterator over a list of records made when it was created.
struct iterState {
  std::vector<cDefinition> defs;
  std::vector<cDeclaration> decls;
  std::vector<cConstantReference> const_refs;
  std::vector<cMethodReference> method_refs;
  std::vector<uint64_t> docs;
  size_t next = 0;
};

std::mutex mu;
std::unordered_set<const void*> live;
long bad_frees = 0;
std::map<std::string, long> calls;
std::string scripted = "{}";
bool scripted_by_test = false;
std::string last_indexed;

template <class T>
T* track(T* p) {
  std::lock_guard lock(mu);
  live.insert(p);
  return p;
}

// Whether p was live; it is not any more.
bool untrack(const void* p) {
  std::lock_guard lock(mu);
  if (live.erase(p) == 1) return true;
  ++bad_frees;
  return false;
}

void called(const char* fn) {
  std::lock_guard lock(mu);
  ++calls[fn];
}

char* newString(const std::string& s) {
  char* p = new char[s.size() + 1];
  std::memcpy(p, s.c_str(), s.size() + 1);
  return track(p);
}

std::optional<span> readSpan(const nlohmann::json& j, const std::string& uri) {
  if (!j.contains("at") || j["at"].is_null()) return std::nullopt;
  const auto& a = j["at"];
  span s;
  s.uri = j.value("uri", uri);
  s.start_line = a.at(0);
  s.start_column = a.at(1);
  s.end_line = a.at(2);
  s.end_column = a.at(3);
  return s;
}

template <class T>
std::optional<T> optionalField(const nlohmann::json& j, const char* key) {
  if (!j.contains(key) || j[key].is_null()) return std::nullopt;
  return j[key].get<T>();
}

script parseScript(const std::string& text) {
  const nlohmann::json j = nlohmann::json::parse(text);
  script s;
  std::map<uint64_t, std::string> uris;
  for (const auto& d : j.value("documents", nlohmann::json::array())) {
    document doc{d.at("id"), d.at("uri")};
    uris[doc.id] = doc.uri;
    s.documents.push_back(doc);
  }
  for (const auto& d : j.value("declarations", nlohmann::json::array())) {
    declaration decl;
    decl.kind = d.value("kind", 0u);
    decl.name = d.value("name", "");
    decl.ancestors = optionalField<std::vector<uint64_t>>(d, "ancestors");
    s.declarations[d.at("id")] = decl;
  }
  for (const auto& d : j.value("definitions", nlohmann::json::array())) {
    definition def;
    def.id = d.at("id");
    def.kind = d.value("kind", 0u);
    def.decl = optionalField<uint64_t>(d, "declaration");
    def.doc = d.value("doc", uint64_t{0});
    def.at = readSpan(d, uris[def.doc]);
    s.definitions.push_back(def);
  }
  for (const auto& r : j.value("constant_references", nlohmann::json::array())) {
    constantRef ref;
    ref.id = r.at("id");
    ref.doc = optionalField<uint64_t>(r, "doc");
    ref.at = readSpan(r, ref.doc ? uris[*ref.doc] : std::string());
    ref.name = r.value("name", "");
    ref.resolves = optionalField<uint64_t>(r, "resolves");
    s.constant_refs.push_back(ref);
  }
  for (const auto& r : j.value("method_references", nlohmann::json::array())) {
    methodRef ref;
    ref.id = r.at("id");
    ref.doc = r.value("doc", uint64_t{0});
    ref.at = readSpan(r, uris[ref.doc]);
    ref.name = r.value("name", "");
    ref.receiver = optionalField<uint64_t>(r, "receiver");
    s.method_refs.push_back(ref);
  }
  for (size_t i = 0; i < s.definitions.size(); ++i) {
    const definition& d = s.definitions[i];
    s.definition_at.emplace(d.id, i);
    if (d.decl) s.definitions_of[*d.decl].push_back(cDefinition{d.id, d.kind, 0});
  }
  for (size_t i = 0; i < s.constant_refs.size(); ++i) s.constant_ref_at.emplace(s.constant_refs[i].id, i);
  for (size_t i = 0; i < s.method_refs.size(); ++i) s.method_ref_at.emplace(s.method_refs[i].id, i);
  s.diagnostics = j.value("diagnostics", size_t{0});
  s.index_errors = j.value("index_errors", size_t{0});
  return s;
}

// For a program that cannot call standin_use_graph (the stand-in loaded by
// tarvo itself in an end-to-end test): the file RUBYDEX_STANDIN_GRAPH names,
// with "{root}" replaced by RUBYDEX_STANDIN_ROOT; an empty graph without it.
std::string scriptFromEnvironment() {
  const char* path = std::getenv("RUBYDEX_STANDIN_GRAPH");
  if (path == nullptr) return "{}";
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  const char* root_env = std::getenv("RUBYDEX_STANDIN_ROOT");
  const std::string root = root_env == nullptr ? "" : root_env;
  for (size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at + root.size())) {
    text.replace(at, 6, root);
  }
  return text;
}

graphState& state(Handle g) { return *reinterpret_cast<graphState*>(g); }

Handle newIter(iterState* it) { return reinterpret_cast<Handle>(track(it)); }

iterState& iter(Handle h) { return *reinterpret_cast<iterState*>(h); }

void freeIter(Handle h) {
  auto* it = reinterpret_cast<iterState*>(h);
  if (untrack(it)) delete it;
}

cLocation* newLocation(const std::optional<span>& at) {
  if (!at) return nullptr;
  auto* loc = new cLocation{newString(at->uri), at->start_line, at->end_line, at->start_column, at->end_column};
  return track(loc);
}

cDeclaration* newDeclaration(graphState& g, std::optional<uint64_t> id) {
  if (!id || !g.resolved) return nullptr;
  auto found = g.s.declarations.find(*id);
  if (found == g.s.declarations.end()) return nullptr;
  return track(new cDeclaration{*id, found->second.kind, 0});
}

template <class Record>
const Record* find(const std::vector<Record>& records, const std::unordered_map<uint64_t, size_t>& at, uint64_t id) {
  auto found = at.find(id);
  return found == at.end() ? nullptr : &records[found->second];
}

const definition* findDefinition(graphState& g, uint64_t id) {
  return find(g.s.definitions, g.s.definition_at, id);
}
const constantRef* findConstantRef(graphState& g, uint64_t id) {
  return find(g.s.constant_refs, g.s.constant_ref_at, id);
}
const methodRef* findMethodRef(graphState& g, uint64_t id) { return find(g.s.method_refs, g.s.method_ref_at, id); }

template <class Record>
bool nextOf(Handle h, const std::vector<Record>& (*list)(iterState&), Record* out) {
  iterState& it = iter(h);
  const auto& records = list(it);
  if (it.next >= records.size()) return false;
  *out = records[it.next++];
  return true;
}

}  // namespace

extern "C" {

// The control surface of the tests (not part of the library's interface).

// The graph the next rdx_graph_new serves; null on success, else the
// reason the text was refused (valid until the next call).
const char* standin_use_graph(const char* json) {
  static std::string error;
  try {
    (void)parseScript(json);
  } catch (const std::exception& e) {
    error = e.what();
    return error.c_str();
  }
  std::lock_guard lock(mu);
  scripted = json;
  scripted_by_test = true;
  return nullptr;
}

long standin_live_allocations() {
  std::lock_guard lock(mu);
  return static_cast<long>(live.size());
}

long standin_bad_frees() {
  std::lock_guard lock(mu);
  return bad_frees;
}

long standin_calls(const char* function) {
  std::lock_guard lock(mu);
  auto found = calls.find(function);
  return found == calls.end() ? 0 : found->second;
}

// The paths the last rdx_index_all call was given, one a line.
const char* standin_indexed() {
  std::lock_guard lock(mu);
  return last_indexed.c_str();
}

void standin_reset() {
  std::lock_guard lock(mu);
  calls.clear();
  bad_frees = 0;
  last_indexed.clear();
}

// The library's interface.

Handle rdx_graph_new() {
  called("rdx_graph_new");
  std::string text;
  {
    std::lock_guard lock(mu);
    text = scripted_by_test ? scripted : scriptFromEnvironment();
  }
  auto* g = new graphState{parseScript(text)};
  return reinterpret_cast<Handle>(track(g));
}

void rdx_graph_free(Handle g) {
  called("rdx_graph_free");
  auto* s = reinterpret_cast<graphState*>(g);
  if (untrack(s)) delete s;
}

char** rdx_index_all(Handle g, const char* const* paths, size_t count, size_t* out_count) {
  called("rdx_index_all");
  std::string joined;
  for (size_t i = 0; i < count; ++i) joined.append(paths[i]).push_back('\n');
  {
    std::lock_guard lock(mu);
    last_indexed = joined;
  }
  graphState& s = state(g);
  s.indexed = true;
  *out_count = s.s.index_errors;
  if (s.s.index_errors == 0) return nullptr;
  char** errors = track(new char*[s.s.index_errors]);
  for (size_t i = 0; i < s.s.index_errors; ++i) errors[i] = newString("index error " + std::to_string(i));
  return errors;
}

void rdx_graph_resolve(Handle g) {
  called("rdx_graph_resolve");
  state(g).resolved = true;
}

cDiagnosticArray* rdx_graph_diagnostics(Handle g) {
  called("rdx_graph_diagnostics");
  const size_t n = state(g).s.diagnostics;
  if (n == 0) return nullptr;
  return track(new cDiagnosticArray{nullptr, n});
}

void rdx_diagnostics_free(cDiagnosticArray* d) {
  called("rdx_diagnostics_free");
  if (untrack(d)) delete d;
}

Handle rdx_graph_documents_iter_new(Handle g) {
  called("rdx_graph_documents_iter_new");
  auto* it = new iterState;
  if (state(g).indexed) {
    for (const auto& d : state(g).s.documents) it->docs.push_back(d.id);
  }
  return newIter(it);
}

bool rdx_graph_documents_iter_next(Handle h, uint64_t* out) {
  called("rdx_graph_documents_iter_next");
  iterState& it = iter(h);
  if (it.next >= it.docs.size()) return false;
  *out = it.docs[it.next++];
  return true;
}

void rdx_graph_documents_iter_free(Handle h) {
  called("rdx_graph_documents_iter_free");
  freeIter(h);
}

char* rdx_document_uri(Handle g, uint64_t doc) {
  called("rdx_document_uri");
  for (const auto& d : state(g).s.documents) {
    if (d.id == doc) return newString(d.uri);
  }
  return nullptr;
}

Handle rdx_document_definitions_iter_new(Handle g, uint64_t doc) {
  called("rdx_document_definitions_iter_new");
  auto* it = new iterState;
  for (const auto& d : state(g).s.definitions) {
    if (d.doc == doc) it->defs.push_back(cDefinition{d.id, d.kind, 0});
  }
  return newIter(it);
}

Handle rdx_document_method_references_iter_new(Handle g, uint64_t doc) {
  called("rdx_document_method_references_iter_new");
  std::vector<cMethodReference> refs;
  for (const auto& r : state(g).s.method_refs) {
    if (r.doc == doc) refs.push_back(cMethodReference{r.id});
  }
  // The library answers 0 for a document without method references.
  if (refs.empty()) return 0;
  auto* it = new iterState;
  it->method_refs = std::move(refs);
  return newIter(it);
}

bool rdx_definitions_iter_next(Handle h, cDefinition* out) {
  called("rdx_definitions_iter_next");
  return nextOf<cDefinition>(h, [](iterState& it) -> const std::vector<cDefinition>& { return it.defs; }, out);
}

void rdx_definitions_iter_free(Handle h) {
  called("rdx_definitions_iter_free");
  freeIter(h);
}

cDeclaration* rdx_definition_declaration(Handle g, uint64_t def) {
  called("rdx_definition_declaration");
  const definition* d = findDefinition(state(g), def);
  if (d == nullptr || !d->decl) return nullptr;
  auto found = state(g).s.declarations.find(*d->decl);
  if (found == state(g).s.declarations.end()) return nullptr;
  return track(new cDeclaration{*d->decl, found->second.kind, 0});
}

cLocation* rdx_definition_location(Handle g, uint64_t def) {
  called("rdx_definition_location");
  const definition* d = findDefinition(state(g), def);
  return d == nullptr ? nullptr : newLocation(d->at);
}

void rdx_location_free(cLocation* loc) {
  called("rdx_location_free");
  if (!untrack(loc)) return;
  if (untrack(loc->uri)) delete[] loc->uri;
  delete loc;
}

char* rdx_declaration_name(Handle g, uint64_t decl) {
  called("rdx_declaration_name");
  auto found = state(g).s.declarations.find(decl);
  return found == state(g).s.declarations.end() ? nullptr : newString(found->second.name);
}

Handle rdx_declaration_definitions_iter_new(Handle g, uint64_t decl) {
  called("rdx_declaration_definitions_iter_new");
  auto found = state(g).s.definitions_of.find(decl);
  if (found == state(g).s.definitions_of.end()) return 0;
  auto* it = new iterState;
  it->defs = found->second;
  return newIter(it);
}

Handle rdx_declaration_ancestors(Handle g, uint64_t decl) {
  called("rdx_declaration_ancestors");
  auto found = state(g).s.declarations.find(decl);
  if (found == state(g).s.declarations.end() || !found->second.ancestors) return 0;
  auto* it = new iterState;
  for (uint64_t a : *found->second.ancestors) {
    auto ancestor = state(g).s.declarations.find(a);
    it->decls.push_back(cDeclaration{a, ancestor == state(g).s.declarations.end() ? 0 : ancestor->second.kind, 0});
  }
  return newIter(it);
}

bool rdx_graph_declarations_iter_next(Handle h, cDeclaration* out) {
  called("rdx_graph_declarations_iter_next");
  return nextOf<cDeclaration>(h, [](iterState& it) -> const std::vector<cDeclaration>& { return it.decls; }, out);
}

void rdx_graph_declarations_iter_free(Handle h) {
  called("rdx_graph_declarations_iter_free");
  freeIter(h);
}

Handle rdx_graph_constant_references_iter_new(Handle g) {
  called("rdx_graph_constant_references_iter_new");
  auto* it = new iterState;
  if (state(g).indexed) {
    for (const auto& r : state(g).s.constant_refs) it->const_refs.push_back(cConstantReference{r.id, r.id * 7});
  }
  return newIter(it);
}

bool rdx_constant_references_iter_next(Handle h, cConstantReference* out) {
  called("rdx_constant_references_iter_next");
  return nextOf<cConstantReference>(
      h, [](iterState& it) -> const std::vector<cConstantReference>& { return it.const_refs; }, out);
}

void rdx_constant_references_iter_free(Handle h) {
  called("rdx_constant_references_iter_free");
  freeIter(h);
}

cLocation* rdx_constant_reference_location(Handle g, uint64_t ref) {
  called("rdx_constant_reference_location");
  const constantRef* r = findConstantRef(state(g), ref);
  return r == nullptr ? nullptr : newLocation(r->at);
}

uint64_t* rdx_constant_reference_document(Handle g, uint64_t ref) {
  called("rdx_constant_reference_document");
  const constantRef* r = findConstantRef(state(g), ref);
  if (r == nullptr || !r->doc) return nullptr;
  return track(new uint64_t{*r->doc});
}

cDeclaration* rdx_resolved_constant_reference_declaration(Handle g, uint64_t ref) {
  called("rdx_resolved_constant_reference_declaration");
  const constantRef* r = findConstantRef(state(g), ref);
  return r == nullptr ? nullptr : newDeclaration(state(g), r->resolves);
}

char* rdx_constant_reference_name(Handle g, uint64_t ref) {
  called("rdx_constant_reference_name");
  const constantRef* r = findConstantRef(state(g), ref);
  return r == nullptr ? nullptr : newString(r->name);
}

bool rdx_method_references_iter_next(Handle h, cMethodReference* out) {
  called("rdx_method_references_iter_next");
  return nextOf<cMethodReference>(
      h, [](iterState& it) -> const std::vector<cMethodReference>& { return it.method_refs; }, out);
}

void rdx_method_references_iter_free(Handle h) {
  called("rdx_method_references_iter_free");
  freeIter(h);
}

char* rdx_method_reference_name(Handle g, uint64_t ref) {
  called("rdx_method_reference_name");
  const methodRef* r = findMethodRef(state(g), ref);
  return r == nullptr ? nullptr : newString(r->name);
}

cLocation* rdx_method_reference_location(Handle g, uint64_t ref) {
  called("rdx_method_reference_location");
  const methodRef* r = findMethodRef(state(g), ref);
  return r == nullptr ? nullptr : newLocation(r->at);
}

cDeclaration* rdx_method_reference_receiver_declaration(Handle g, uint64_t ref) {
  called("rdx_method_reference_receiver_declaration");
  const methodRef* r = findMethodRef(state(g), ref);
  return r == nullptr ? nullptr : newDeclaration(state(g), r->receiver);
}

void free_c_string(char* s) {
  called("free_c_string");
  if (untrack(s)) delete[] s;
}

void free_c_string_array(char** array, size_t count) {
  called("free_c_string_array");
  if (!untrack(array)) return;
  for (size_t i = 0; i < count; ++i) {
    if (untrack(array[i])) delete[] array[i];
  }
  delete[] array;
}

void free_c_declaration(cDeclaration* d) {
  called("free_c_declaration");
  if (untrack(d)) delete d;
}

void free_u64(uint64_t* v) {
  called("free_u64");
  if (untrack(v)) delete v;
}

}  // extern "C"
