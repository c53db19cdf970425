// Fact builders shared by the resolver's tests.
#pragma once

#include <string_view>

#include "internal/facts/fact.h"

namespace tarvo::resolve::testutil {

// Builds a fact from the fields that ranking reads. An empty symbol_kind leaves the property unset
// rather than storing an empty text, and the line keeps its default until the caller sets it.
inline facts::Fact MakeFact(std::string_view kind, std::string_view name, std::string_view file = "",
                            std::string_view repo = "", std::string_view symbol_kind = "") {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.repo = repo;
  if (!symbol_kind.empty()) f.SetProp("symbol_kind", symbol_kind);
  return f;
}

}  // namespace tarvo::resolve::testutil
