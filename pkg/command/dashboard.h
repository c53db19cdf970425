// What the dashboard subcommand needs from outside this package: loading
// the snapshot into an engine and the usage tracker's view of the graph,
// which live with the assembly (the entry point sets them), and the two
// actions a test replaces: starting the dashboard server and starting the
// browser opener.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "pkg/dashboard/server.h"
#include "pkg/status/instances.h"

namespace tarvo::config {
struct Config;
}
namespace tarvo::engine {
class Engine;
}

namespace tarvo::command {

// The argument vector that opens url in the default browser: "open -u" on
// macOS, "xdg-open" elsewhere.
std::vector<std::string> BrowserCommand(std::string_view url);

// Starts argv (argv[0] looked up on the search path) with standard input,
// output and error on /dev/null and does not wait for it; the error is the
// start's own.
base::Status StartOpener(const std::vector<std::string>& argv);

struct DashboardSeams {
  // Restores the configured repository's snapshot into the engine; whether
  // one was loaded.
  std::function<bool(engine::Engine&, const config::Config&)> load_snapshot;
  // The graph state the usage tracker reports for the engine.
  std::function<status::GraphFunc(const engine::Engine&)> graph_state;
  std::function<base::Result<std::shared_ptr<dashboard::Server>>(dashboard::Engine&, dashboard::Options)> start =
      dashboard::Start;
  std::function<base::Status(const std::vector<std::string>& argv)> start_opener = StartOpener;
};

}  // namespace tarvo::command
