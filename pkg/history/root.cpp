#include "pkg/history/root.h"

namespace tarvo::history {

base::Result<std::string> Root(std::string_view, std::string_view) { return base::Error("not built yet"); }
std::string LogPath(std::string_view root) { return std::string(root) + "/log.jsonl"; }
std::string FormatPath(std::string_view root) { return std::string(root) + "/format"; }

}  // namespace tarvo::history
