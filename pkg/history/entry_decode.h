// Decoders of the records a log entry holds, for the other decoders of the
// history that carry the same records (the shared store's chain lines).
// Reads simdjson's types: include it from .cpp files only.
#pragma once

#include <simdjson.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/json_simd.h"
#include "internal/facts/snapshot.h"
#include "pkg/history/history.h"

namespace tarvo::history {

// Members are matched by their exact keys; unknown ones are skipped, and a
// null leaves the field as it was (an empty list, an absent record).

// Calls member(key, value) for each member of the object e names.
template <class F>
base::Status EachEntryMember(simdjson::dom::element e, std::string_view field, F&& member) {
  if (e.is_null()) return {};
  simdjson::dom::object o;
  if (e.get(o)) return base::json_type_error(e, field, "object");
  for (auto [k, x] : o) {
    if (base::Status st = member(k, x); !st) return st;
  }
  return {};
}

// Calls item(value) for each element of the array e names.
template <class F>
base::Status EachEntryItem(simdjson::dom::element e, std::string_view field, F&& item) {
  if (e.is_null()) return {};
  simdjson::dom::array a;
  if (e.get(a)) return base::json_type_error(e, field, "array");
  for (simdjson::dom::element x : a) {
    if (base::Status st = item(x); !st) return st;
  }
  return {};
}

inline base::Status DecodeEntryStrings(simdjson::dom::element e, std::string_view field, std::vector<std::string>& out) {
  out.clear();
  return EachEntryItem(e, field, [&](simdjson::dom::element x) { return base::decode_field(x, field, out.emplace_back()); });
}


// The "git" object of an entry into g; unknown keys are skipped.
base::Status DecodeEntryGitJSON(simdjson::dom::element e, facts::GitInfo& g);
// The "summary" object of an entry into s; unknown keys are skipped.
base::Status DecodeEntrySummaryJSON(simdjson::dom::element e, Summary& s);

}  // namespace tarvo::history
