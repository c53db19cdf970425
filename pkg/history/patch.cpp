#include "pkg/history/patch.h"

namespace tarvo::history {

int64_t Patch::Size() const { return 0; }
base::Result<std::vector<std::string>> Patch::Apply(const std::vector<std::string>& parent) const { return parent; }
Patch ComputePatch(const std::vector<std::string>&, const std::vector<std::string>&) { return {}; }
base::Status Encode(const Revision&, std::string&) { return {}; }
base::Result<Revision> DecodeRevision(std::string_view) { return base::Error("not built yet"); }
std::string HashLines(const std::vector<std::string>&) { return {}; }
base::Result<Revision> ReadRevisionFile(const std::string&) { return base::Error("not built yet"); }
std::string truncateText(std::string_view text, size_t) { return std::string(text); }

}  // namespace tarvo::history
