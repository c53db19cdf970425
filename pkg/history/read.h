// Reading a history's log, ordering it by time and resolving revision specs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "pkg/history/history.h"

namespace tarvo::history {

// The entries in log order; kErrNoHistory when there is no log, the
// unknown-format error when the marker declares another format.
base::Result<std::vector<Entry>> Read(const std::string& root);
// The entries of log bytes; path names the file in messages. An unterminated
// malformed last line (an interrupted append) is skipped; any other
// malformed line refuses the whole log.
base::Result<std::vector<Entry>> Parse(std::string_view bytes, std::string_view path);
// A copy stably sorted by the instants of `at` (bytewise where either does
// not parse).
std::vector<Entry> SortedByTime(const std::vector<Entry>& entries);
// "latest", "HEAD", "HEAD~n", "@seq", a ref, an id prefix or a commit prefix;
// entries sorted by time, newest last.
base::Result<Entry> Resolve(const std::vector<Entry>& entries, std::string_view spec);
// The last entry, or null for an empty list.
const Entry* Last(const std::vector<Entry>& entries);

}  // namespace tarvo::history
