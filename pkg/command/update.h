// The background update check as the dispatcher sees it: the refresh that
// subcommands start, the notice they print, and the one replaceable starter
// of the detached process. This build carries no update check yet: no check
// is ever due and no newer release is ever known, so the refresh starts
// nothing and the notice is empty.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/io.h"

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
// on /dev/null, and does not wait for it.
base::Status StartDetached(const DetachedProcess& process);

// Starts "<self> hook update-check" through the starter when a check is
// due; in this build none ever is, so it does nothing.
void SpawnUpdateRefresh();

// Writes a line break, the notice and a line break when a release newer
// than this build (extracting like extractor_version) is known; in this
// build none ever is, so it writes nothing.
void FprintUpdateNotice(base::ByteSink& w, std::string_view extractor_version);

}  // namespace tarvo::command
