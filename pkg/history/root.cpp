#include "pkg/history/root.h"

#include <cstdlib>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/engine/receipts.h"

namespace tarvo::history {

base::Result<std::string> Root(std::string_view repo_path, std::string_view configured_dir) {
  if (!configured_dir.empty()) {
    if (configured_dir.front() == '/') return base::path::clean(configured_dir);
    auto repo = base::path::abs(repo_path);
    if (!repo) return base::Error::wrap("resolving repo path " + base::quote(repo_path), repo.error());
    return base::path::join(*repo, configured_dir);
  }
  auto home = base::home_dir();
  if (!home) return home.error();
  const std::string key = engine::WorkspaceKey(engine::CanonicalRepoPath(repo_path));
  return base::path::join(*home, ".tarvo", "graphs", key, "history");
}

std::string LogPath(std::string_view root) { return base::path::join(root, "log.jsonl"); }
std::string FormatPath(std::string_view root) { return base::path::join(root, "format"); }

}  // namespace tarvo::history
