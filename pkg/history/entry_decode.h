// Decoders of the records a log entry holds, for the other decoders of the
// history that carry the same records (the shared store's chain lines).
// Names simdjson's element by a declaration only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/snapshot.h"
#include "pkg/history/history.h"

namespace simdjson::dom {
class element;
}

namespace tarvo::history {

// Members are matched by their exact keys; unknown ones are skipped, and a
// null leaves the field as it was (an empty list, an absent record).

using EntryMemberFn = std::function<base::Status(std::string_view key, const simdjson::dom::element& value)>;
// Calls member(key, value) for each member of the object e names (field
// names it in a type error).
base::Status EachEntryMember(const simdjson::dom::element& e, std::string_view field, const EntryMemberFn& member);
// The strings of the array e names into out.
base::Status DecodeEntryStrings(const simdjson::dom::element& e, std::string_view field, std::vector<std::string>& out);

// The "git" object of an entry into g; unknown keys are skipped.
base::Status DecodeEntryGitJSON(const simdjson::dom::element& e, facts::GitInfo& g);
// The "summary" object of an entry into s; unknown keys are skipped.
base::Status DecodeEntrySummaryJSON(const simdjson::dom::element& e, Summary& s);

}  // namespace tarvo::history
