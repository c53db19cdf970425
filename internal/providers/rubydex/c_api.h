// The C interface of the Rubydex index library, as far as tarvo uses it:
// the records that cross the boundary, laid out as the platform's C
// compiler lays them out, and the signature of every function it binds.
// The library is an outside component loaded at run time; nothing here
// comes from a header of it, so the layouts are pinned by the assertions
// below, and a build on a platform where they do not hold fails to compile
// rather than misread the library's memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo::rubydex {

// A graph or iterator handle: an opaque pointer-sized integer. An
// iterator handle of 0 is no iterator, read as an empty sequence.
using Handle = std::uintptr_t;

extern "C" {

struct cDeclaration {
  std::uint64_t id;
  std::uint32_t kind;  // declaration kind
  std::uint32_t reserved;
};

struct cDefinition {
  std::uint64_t id;
  std::uint32_t kind;  // definition kind
  std::uint32_t reserved;
};

struct cConstantReference {
  std::uint64_t id;
  std::uint64_t reserved;  // copied, never read
};

struct cMethodReference {
  std::uint64_t id;
};

// 0-based; the end column is exclusive. The uri belongs to the record.
struct cLocation {
  const char* uri;
  std::uint32_t start_line;
  std::uint32_t end_line;
  std::uint32_t start_column;
  std::uint32_t end_column;
};

struct cDiagnosticArray {
  const void* items;  // never read
  std::size_t len;
};

}  // extern "C"

static_assert(sizeof(void*) == 8, "the library is published for 64-bit platforms only");
static_assert(sizeof(Handle) == 8);
static_assert(sizeof(cDeclaration) == 16 && offsetof(cDeclaration, id) == 0 && offsetof(cDeclaration, kind) == 8);
static_assert(sizeof(cDefinition) == 16 && offsetof(cDefinition, id) == 0 && offsetof(cDefinition, kind) == 8);
static_assert(sizeof(cConstantReference) == 16 && offsetof(cConstantReference, id) == 0 &&
              offsetof(cConstantReference, reserved) == 8);
static_assert(sizeof(cMethodReference) == 8 && offsetof(cMethodReference, id) == 0);
static_assert(sizeof(cLocation) == 24 && offsetof(cLocation, uri) == 0 && offsetof(cLocation, start_line) == 8 &&
              offsetof(cLocation, end_line) == 12 && offsetof(cLocation, start_column) == 16 &&
              offsetof(cLocation, end_column) == 20);
static_assert(sizeof(cDiagnosticArray) == 16 && offsetof(cDiagnosticArray, items) == 0 &&
              offsetof(cDiagnosticArray, len) == 8);
static_assert(sizeof(bool) == 1, "the library's booleans are one byte");

// The signatures, one per bound function, named after the C symbol.
namespace capi {
using graph_new = Handle (*)();
using graph_free = void (*)(Handle graph);
using index_all = char** (*)(Handle graph, const char* const* paths, std::size_t count, std::size_t* out_count);
using graph_resolve = void (*)(Handle graph);
using graph_diagnostics = cDiagnosticArray* (*)(Handle graph);
using diagnostics_free = void (*)(cDiagnosticArray* diagnostics);
using graph_iter_new = Handle (*)(Handle graph);
using id_iter_new = Handle (*)(Handle graph, std::uint64_t id);
using iter_free = void (*)(Handle iter);
using documents_iter_next = bool (*)(Handle iter, std::uint64_t* out);
using definitions_iter_next = bool (*)(Handle iter, cDefinition* out);
using declarations_iter_next = bool (*)(Handle iter, cDeclaration* out);
using constant_references_iter_next = bool (*)(Handle iter, cConstantReference* out);
using method_references_iter_next = bool (*)(Handle iter, cMethodReference* out);
using id_string = char* (*)(Handle graph, std::uint64_t id);
using id_location = cLocation* (*)(Handle graph, std::uint64_t id);
using id_declaration = cDeclaration* (*)(Handle graph, std::uint64_t id);
using id_u64 = std::uint64_t* (*)(Handle graph, std::uint64_t id);
using location_free = void (*)(cLocation* location);
using free_string = void (*)(char* s);
using free_string_array = void (*)(char** array, std::size_t count);
using free_declaration = void (*)(cDeclaration* declaration);
using free_u64 = void (*)(std::uint64_t* value);
}  // namespace capi

}  // namespace tarvo::rubydex
