/*
 * Chooses where a history lives, from the configured directory when there is one and otherwise
 * from a workspace key under the home directory, and names the log and the marker inside it.
 */
#include "pkg/history/root.h"

#include <cstdlib>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/engine/receipts.h"

namespace tarvo::history {

base::Result<std::string> Root(std::string_view repo_path, std::string_view configured_dir,
                               const config::PathScope& scope) {
  if (!configured_dir.empty()) {
    auto repo = base::path::abs(repo_path);
    if (!repo) return base::Error::wrap("resolving repo path " + base::quote(repo_path), repo.error());
    return scope.Resolve("history.dir", configured_dir, *repo);
  }
  auto home = base::home_dir();
  if (!home) return home.error();
  // The key comes from the canonical path, so a repository reached through a link shares the
  // history of its target.
  const std::string key = engine::WorkspaceKey(engine::CanonicalRepoPath(repo_path));
  return base::path::join(*home, ".tarvo", "graphs", key, "history");
}

std::string LogPath(std::string_view root) { return base::path::join(root, "log.jsonl"); }
std::string FormatPath(std::string_view root) { return base::path::join(root, "format"); }

}  // namespace tarvo::history
