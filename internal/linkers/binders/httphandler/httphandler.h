// The HTTP handler binder: extractors often know a route's handler only as
// text (a Go handler name, a .NET or JVM type and member). This binder gives
// each HTTP route a `handled_by` relation to the symbol fact that serves it,
// first by the exact name the route records (`handler_target`, or a type's
// qualified name plus a member), then by the handler's short name among the
// symbols that have an HTTP handler signature (`http_handler`). Every table
// is keyed by repository label: a route binds only to a symbol of its own
// repository, and a name two candidates share binds nothing.
#pragma once

#include <string>
#include <unordered_map>

#include "internal/base/str.h"
#include "internal/facts/fact.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::binders::httphandler {

// Keyed by shared texts taken from the facts, searched by string_view.
template <class V>
using NameMap = std::unordered_map<base::Str, V, base::StrHash, base::StrEq>;

// Repository label -> fully qualified type name (`fqn`) -> the name of the
// symbol that carries it; empty once two differently named symbols carry it.
using QualifiedIndex = NameMap<NameMap<base::Str>>;

// Candidate key -> the resolved symbol name, empty when no symbol qualifies.
using ExactTable = NameMap<base::Str>;

struct ExactCandidate {
  std::string key;   // empty when the fact has no exact candidate
  std::string name;  // the symbol name the route asks for
  std::string kind;  // "function" or "method"
};

// The symbol a route names exactly: its `handler_target` as a function, else
// a `handler` "Q.m" whose Q is a known `fqn` of the route's repository, as
// the method of that type's symbol. Facts other than routes have none.
ExactCandidate exactCandidate(const QualifiedIndex& qualified, const facts::Fact& fact);

// Every distinct exact candidate of the store, resolved once against the
// symbols of the route's repository with the candidate's `symbol_kind`.
ExactTable resolveExactHandlers(const facts::Store& store, const QualifiedIndex& qualified);

class Binder : public plugin::Binder {
 public:
  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "http-handler"; }
  plugin::BindStage Stage() override { return plugin::kBindPostLink; }
};

}  // namespace tarvo::binders::httphandler
