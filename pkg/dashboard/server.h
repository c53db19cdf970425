// The local read-only dashboard of one serving process: its own HTTP server
// on a loopback port the system picks, and the competition for the shared
// front-door port that every process of the user tries to hold. The MCP
// server mode starts it beside the protocol loop; the dashboard subcommand
// starts it for a standalone view of one repository.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/config/path_scope.h"

namespace tarvo::engine {
struct DashboardState;  // internal/engine/receipts.h
}
namespace tarvo::status {
class Tracker;
}

namespace tarvo::dashboard {

// The served graph as every page build reads it; the engine facade of the
// start-up code implements it.
class Engine {
 public:
  virtual ~Engine() = default;
  // The repository of the current published snapshot; "" when none.
  virtual std::string ActiveRepo() const = 0;
  // The published store, snapshot and graph receipt; each may be absent.
  virtual engine::DashboardState DashboardState() const = 0;
  // An artifact of the current snapshot ("receipt.json", "insights.json").
  virtual base::Result<std::string> GetArtifact(std::string_view name) const = 0;
  // The repository path joined with the configured output directory.
  virtual std::string OutputDir(std::string_view repo_path) const = 0;
};

// What Start is given, kept by the server by value.
struct Options {
  status::Tracker* Tracker = nullptr;  // the process's usage tracker; may be absent
  int64_t StablePort = 0;              // the shared port; 0 or less claims none
  // Called before every page build to let the caller load a newer
  // snapshot: whether it changed, or why a newer one could not be loaded.
  std::function<base::Result<bool>()> Refresh;
  std::string SnapshotPath;      // shown on the page; may be empty
  std::string GenerateCommand;   // the command line that regenerates it; may be empty
  // When set, a snapshot stamped with another extractor version gets a notice.
  std::string CurrentExtractorVersion;
  std::string HistoryDir;  // the configured history directory
  config::PathScope HistoryScope;  // where it may lead
};

// One running dashboard, shared by the requests of both listeners; it lives
// as long as the process.
class Server {
 public:
  Server(int port, Engine& eng, Options opts);
  // Stops the listeners of a started server and waits for their tasks; the
  // program keeps its server until it ends.
  ~Server();

  // The private loopback port.
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" of the private port.
  std::string URL() const;
  // Whether this process serves the shared port right now.
  bool FrontDoor() const { return front_door_.load(); }

 private:
  int port_ = 0;
  Engine& eng_;
  Options opts_;
  std::atomic<bool> front_door_{false};

  // The listeners, their tasks and the page builder; only Start makes them.
  struct Runtime;
  std::unique_ptr<Runtime> runtime_;
  friend base::Result<std::shared_ptr<Server>> Start(Engine& eng, Options opts);
};

// The shared port to claim, 0 for none: TARVO_DASHBOARD_PORT when it is set
// ("off" or "none" for none, a number as itself, a negative one as none;
// anything else is logged and ignored), else the configured port (negative
// for none, 0 for 7171).
int64_t ResolveStablePort(int64_t configured);

// Binds the private loopback listener and returns once it is bound;
// serving and the front-door competition go on in the background.
base::Result<std::shared_ptr<Server>> Start(Engine& eng, Options opts);

}  // namespace tarvo::dashboard
