// The background update check as the dispatcher sees it: the refresh that
// subcommands start, the notice they print, and the one replaceable starter
// of the detached process. The check itself is internal/updatecheck; the
// detached child runs "hook update-check", whose handler calls
// updatecheck::Refresh and waits for it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/io.h"

namespace tarvo::updatecheck {
struct Settings;
}

namespace tarvo::command {

// A process prepared for a detached start: argv[0] is the program's path.
struct DetachedProcess {
  std::vector<std::string> argv;
};

// Starts the process and returns at once, without waiting for it.
using DetachedStarter = std::function<base::Status(const DetachedProcess&)>;

// The starter that SpawnUpdateRefresh uses; tests replace it. The default is
// StartDetached.
DetachedStarter& UpdateRefreshStarter();

// Starts the process in a new session with standard input, output and error
// on /dev/null, and returns without waiting for it to end. A thread of this
// process reaps it when it ends, so a long-lived caller (the dashboard)
// keeps no zombie.
base::Status StartDetached(const DetachedProcess& process);

// Starts "<self> hook update-check" through the starter when a check is
// due (updatecheck::Due); nothing when the executable cannot be located,
// and a start that fails is ignored.
void SpawnUpdateRefresh();
void SpawnUpdateRefreshWith(const updatecheck::Settings& settings);

// Writes a line break, the notice and a line break when a release newer
// than this build (extracting like extractor_version) is cached.
void FprintUpdateNotice(base::ByteSink& w, std::string_view extractor_version);

}  // namespace tarvo::command
