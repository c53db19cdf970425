#include "pkg/history/read.h"

namespace tarvo::history {

base::Result<std::vector<Entry>> Read(const std::string&) { return kErrNoHistory; }
base::Result<std::vector<Entry>> Parse(std::string_view, std::string_view) { return std::vector<Entry>{}; }
std::vector<Entry> SortedByTime(const std::vector<Entry>& entries) { return entries; }
base::Result<Entry> Resolve(const std::vector<Entry>&, std::string_view) { return kErrNoHistory; }
const Entry* Last(const std::vector<Entry>& entries) { return entries.empty() ? nullptr : &entries.back(); }

}  // namespace tarvo::history
