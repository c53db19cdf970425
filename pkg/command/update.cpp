/*
 * Starts the update check's refresh, when one is due, as a detached run of this same executable,
 * and prints the update notice.
 */
#include "pkg/command/update.h"

#include "internal/base/executable.h"
#include "internal/base/process.h"
#include "internal/updatecheck/updatecheck.h"

namespace tarvo::command {

DetachedStarter& UpdateRefreshStarter() {
  // Returned by reference, so assigning to it replaces the starter that later refreshes use.
  static DetachedStarter starter = StartDetached;
  return starter;
}

base::Status StartDetached(const DetachedProcess& process) {
  if (process.argv.empty()) return base::Error("start detached process: no program");
  return base::spawn_detached(process.argv, /*new_session=*/true, "start");
}

void SpawnUpdateRefresh() { SpawnUpdateRefreshWith(updatecheck::BuildSettings()); }

void SpawnUpdateRefreshWith(const updatecheck::Settings& settings) {
  if (!updatecheck::Due(settings)) return;
  auto self = base::executable_path();
  // Without its own path there is nothing to start, so the refresh is skipped silently.
  if (!self) return;
  (void)UpdateRefreshStarter()({{*self, "hook", "update-check"}});
}

void FprintUpdateNotice(base::ByteSink& w, std::string_view extractor_version) {
  updatecheck::Fprint(w, extractor_version);
}

}  // namespace tarvo::command
