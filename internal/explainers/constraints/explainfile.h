// What the declared architecture says about one file (its facts, the
// components holding them, its edges out and the edges landing on it) and
// about one component (its selector, member files, public face, fan-in and
// fan-out by component, and the laws naming it). Read-only views: they judge
// no rule; the caller attaches the snapshot's origin and a file's blast
// radius.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/explainers/constraints/radius.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::base {
class JsonWriter;
}

namespace tarvo::explainers::constraints {

// Where the explained snapshot came from.
struct Origin {
  std::string commit;
  bool dirty = false;
  std::string generated_at;
  friend bool operator==(const Origin&, const Origin&) = default;
};

// A component with members in the explained file.
struct FileMembership {
  std::string component;
  std::string selector;
  std::string source;
  // The names of its member facts in the file, ascending, one per fact.
  std::vector<std::string> members;
  friend bool operator==(const FileMembership&, const FileMembership&) = default;
};

// A relation of a fact in the file; the line is the fact's.
struct OutgoingEdge {
  std::string from;
  std::string kind;
  std::string target;
  int32_t line = 0;
  friend bool operator==(const OutgoingEdge&, const OutgoingEdge&) = default;
};

// The relations of one kind landing on the file from one component (or
// "(no part)"): how many, and the first three distinct source names.
struct IncomingGroup {
  std::string kind;
  std::string component;
  int64_t count = 0;
  std::vector<std::string> sources;
  friend bool operator==(const IncomingGroup&, const IncomingGroup&) = default;
};

struct FileExplanation {
  std::string file;  // as the caller passed it
  std::optional<Origin> origin;
  std::vector<std::string> facts;  // "kind name", ascending
  std::vector<FileMembership> memberships;
  std::vector<OutgoingEdge> outgoing;
  std::vector<IncomingGroup> incoming;
  std::optional<BlastRadius> radius;
};

struct PartFile {
  std::string file;
  std::vector<std::string> members;  // ascending, repeats kept
  friend bool operator==(const PartFile&, const PartFile&) = default;
};

struct PartEdges {
  std::string component;  // or "(no part)"
  int64_t count = 0;
  friend bool operator==(const PartEdges&, const PartEdges&) = default;
};

struct PartLaw {
  std::string rule;
  std::string mode;  // "ratchet" when the rule names none
  std::string statement;
  std::string because;
  friend bool operator==(const PartLaw&, const PartLaw&) = default;
};

struct PartExplanation {
  std::string part;
  std::optional<Origin> origin;
  std::string selector;
  std::string source;
  std::vector<PartFile> files;
  std::vector<std::string> public_face;
  std::vector<PartEdges> fan_in;
  std::vector<PartEdges> fan_out;
  std::vector<PartLaw> laws;
};

// The component of no declared part, in incoming groups and fan counts.
inline constexpr std::string_view kNoPart = "(no part)";

// Keys in field order. An Origin leaves out an empty commit and generation
// time. A file explanation writes facts, memberships and outgoing as null
// when empty, incoming as a list always, and leaves out an absent origin or
// radius; a part explanation writes every list as a list.
void WriteJSON(base::JsonWriter& w, const Origin& o);
void WriteJSON(base::JsonWriter& w, const FileMembership& m);
void WriteJSON(base::JsonWriter& w, const OutgoingEdge& e);
void WriteJSON(base::JsonWriter& w, const IncomingGroup& g);
void WriteJSON(base::JsonWriter& w, const FileExplanation& x);
void WriteJSON(base::JsonWriter& w, const PartFile& f);
void WriteJSON(base::JsonWriter& w, const PartEdges& e);
void WriteJSON(base::JsonWriter& w, const PartLaw& l);
void WriteJSON(base::JsonWriter& w, const PartExplanation& x);

// The explanation of a repository-relative path (a leading "./" allowed),
// over the components of every declaring repository. Never fails: a path no
// fact lies in gives no facts, memberships or edges.
FileExplanation ExplainFile(const facts::Store& store, std::string_view path);

// The explanation of the component of that name and true; an empty record
// and false when none is declared. A name declared by several repositories
// explains the first in label order, with the laws of its own repository.
std::pair<PartExplanation, bool> ExplainPart(const facts::Store& store, std::string_view name);

}  // namespace tarvo::explainers::constraints
