#include "internal/history/write.h"

namespace tarvo::history {

base::Result<bool> Append(const std::string&, Entry, const Options&, const std::optional<Contents>&, int64_t) {
  return false;
}
base::Status RewriteSummary(const std::string&, std::string_view, int64_t, const Summary&) { return {}; }
base::Status stampFormat(const std::string&) { return {}; }
base::Status rewrite(const std::string&, const std::vector<Entry>&) { return {}; }
void setCrashPointForTesting(CrashPoint) {}
void crashPoint(std::string_view) {}

}  // namespace tarvo::history
