// Readers of fact lists for tests: the facts as facts.jsonl lines, and the
// first fact of a kind and name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/facts/fact.h"
#include "internal/facts/fact_json.h"

namespace tarvo::facts::testing {

// Each fact as one JSON line, in list order: the text golden files hold.
inline std::string FactLines(const std::vector<Fact>& facts) {
  std::string out;
  for (const Fact& f : facts) {
    base::JsonWriter w(out);
    WriteFact(w, f);
    out += '\n';
  }
  return out;
}

// The first fact of the kind and name; nullptr when there is none.
inline const Fact* FindFact(const std::vector<Fact>& facts, std::string_view kind, std::string_view name) {
  for (const Fact& f : facts) {
    if (f.kind == kind && f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace tarvo::facts::testing
