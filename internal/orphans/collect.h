// The gathering half of the dead-code finder: one input record per symbol
// name and an index of every name some fact refers to. References are
// unresolved names, so everything here matches by name and leans towards
// "used".
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/huge_pages.h"
#include "internal/base/str.h"
#include "internal/facts/fact.h"
#include "internal/orphans/refindex.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::orphans {

// One distinct symbol name. Facts of one name, from any repository, merge:
// position and repository come from the first, a flag is set when any fact
// sets it, and the first non-empty text wins.
struct symInput {
  base::Str Name;
  base::Str Kind;
  base::Str File;
  int32_t Line = 0;
  int32_t EndLine = 0;  // of that first fact, when its extractor records one
  base::Str Repo;
  base::Str Package;
  bool Exported = false;
  bool UsageOut = false;
  bool Claimed = false;
  // It overrides, implements or satisfies a supertype's member: a marker
  // says so (prop override, an override annotation) or overrides.cpp
  // finds it.
  bool Override = false;
  // The compiler finds it by its type, not its name: a Scala implicit
  // conversion, instance or class (prop implicit).
  bool Implicit = false;
  // It carries an annotation, attribute or decorator that registers it
  // with something (annotations.cpp).
  bool Annotated = false;
  bool DIProvider = false;
  base::Str AndroidComponent;
  base::Str IOSComponent;
  base::Str WebComponent;
  base::Str Language;
  bool CLICommand = false;
  bool FrameworkReg = false;
  bool ObjectMember = false;
  bool Generated = false;
  bool CompileTime = false;
  base::Str SpringComponent;
  bool DubboActivate = false;
  bool ScannedPlugin = false;
  // Its simple name is spelled as code in another file of its repository
  // (prop named_elsewhere, which the source guard writes).
  bool NamedElsewhere = false;
  // It is exported from a published library, whose users other
  // repositories hold (prop library_api, which the source guard writes).
  bool LibraryAPI = false;
  // An annotation makes it part of its library's binary interface though
  // it is not public (Kotlin's @PublishedApi, Swift's @usableFromInline).
  bool Published = false;
  // It declares an annotation type (prop annotation_class), and that type
  // is one of the repository's inert markers (prop inert_marker, which the
  // source guard writes; markers.h).
  bool AnnotationType = false;
  bool InertMarker = false;
  // It implements or extends a type that no symbol of the store declares
  // (and that is no core type of its language): a framework may discover
  // it by that type, with nothing in the repository naming it.
  bool OutsideBase = false;
};

// The source of references made by dynamic dispatch: it starts with a zero
// byte, so no symbol name equals it.
const base::Str& DynamicDispatchSource();

// The inputs in order of first appearance, the sources of references and
// the index. Input i's name is source i. `facts` keeps the store's texts
// that the sources and the index view alive, `names` the candidate names
// that are no substring of a symbol name (in the ranges that listed them).
// An `implements` relation of a type input: its index and the supertype
// as the relation writes it (a qualifier or type arguments allowed).
struct supertypeEdge {
  uint32_t type = 0;
  std::string_view super;
};

struct collected {
  collected() = default;
  ~collected();
  collected(collected&&) = default;
  collected& operator=(collected&&) = default;
  // A copy's index would view the original's names.
  collected(const collected&) = delete;
  collected& operator=(const collected&) = delete;

  base::HugeVector<symInput> inputs;
  refSources sources;
  refIndex index;
  // The index entries of input i's candidate names, in the order
  // candidateNames gives them, are keys[keyBegin[i]] to keys[keyBegin[i+1]]:
  // the finder reads them instead of hashing every name again.
  base::HugeVector<uint32_t> keyBegin;
  base::HugeVector<uint32_t> keys;
  facts::FactList facts;
  std::deque<std::deque<std::string>> names;
  // The types' supertypes; their texts view facts.
  std::vector<supertypeEdge> supertypes;
};

collected collect(const facts::Store& store);
// The same, with the simple names of annotation types the repository
// declares that register nothing, besides those its facts mark.
collected collect(const facts::Store& store, std::span<const std::string> inertMarkers);

// The inputs of the annotation types among the symbols, in input order,
// merged from all their facts as collect merges them (their flags, texts
// and position; no keys, references or index): what the inert markers are
// judged by, without the whole gathering.
collected collectAnnotationTypes(const facts::Store& store);

// The prop naming an inert marker annotation type (markers.h).
inline constexpr std::string_view kInertMarkerPropName = "inert_marker";

// Whether something other than the symbol itself references one of its
// candidate names; sources are those the index was given.
bool referencedByOther(const refIndex& index, const refSources& sources, const symInput& in);
// The same for input i of c, through its remembered entries.
bool referencedByOther(const collected& c, size_t i);

// The keys a symbol is looked up under.
std::vector<std::string> candidateNames(std::string_view name, std::string_view kind);

// The text after the last "." or "#", or the whole name.
std::string_view bareName(std::string_view name);

// The owner of a member and the member's own name: the texts around the
// last ".", "#" or "::"; no owner when there is none after the first byte.
std::pair<std::string_view, std::string_view> splitMember(std::string_view name);

// Whether the symbol is a program's entry point by its name: `main`, or
// C#'s and Visual Basic's `Main`.
bool isProgramEntry(const symInput& in);

// Base types of the languages themselves (Object, Exception, Hashable,
// IDisposable, …): extending one says nothing of a framework that would
// find the class.
bool isCoreBase(std::string_view base);

// Whether symbols of the kind declare members: any kind but a function's,
// a method's or a value's (a class, an enum, a Swift extension, …).
bool declaresMembers(std::string_view kind);

// The name a base type is declared under: its last segment, without type
// arguments (IRequestHandler<Ping, Pong> is IRequestHandler).
std::string_view baseSimpleName(std::string_view target);

// Keys a call such as Billing::Invoice.total adds for its constant
// receiver (Billing::Invoice and Invoice), and the member name a call on
// self, this or cls adds. Absent keys are empty views.
std::array<std::string_view, 2> constReceiverRefs(std::string_view target);
std::string_view selfReceiverRefs(std::string_view target);

}  // namespace tarvo::orphans
