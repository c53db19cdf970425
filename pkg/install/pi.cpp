// The Pi target. Pi has no MCP client, so the program installs the
// extension that is one: it starts tarvo as an MCP server and registers its
// tools with Pi, and with hooks it runs the two session hooks through Pi's
// events. Globally the program's section also goes into Pi's user-level
// AGENTS.md; locally Pi reads the repository's, which `agents` writes.
#include "internal/base/path.h"
#include "pkg/install/targets.h"
#include "pkg/install/texts.h"

namespace tarvo::install {
namespace {

// The extension root and the directory removals stop pruning at.
struct PiRoot {
  std::string root;
  std::string stop;
};

PiRoot piRoot(const Run& run) {
  if (run.Global()) return {run.Under(".pi/agent"), run.Under(".pi")};
  return {run.Under(".pi"), run.opts.repo_dir};
}

}  // namespace

Results piTarget(const Run& run) {
  std::vector<Result> out;
  auto section = globalAgentsSection(run, "pi", ".pi/agent/AGENTS.md");
  if (!section) return section.error();
  if (run.Global()) out.push_back(*section);

  const PiRoot where = piRoot(run);
  const std::string extension = base::path::join(where.root, "extensions/tarvo.js");
  if (run.remove) {
    auto r = run.files.RemoveOwned(extension, where.stop);
    if (!r) return r.error();
    out.push_back(*r);
    return out;
  }
  if (run.Global() && !isDirectory(run.Under(".pi"))) return out;
  auto r = run.files.WriteOwned(extension, piExtensionSource(run.opts));
  if (!r) return r.error();
  out.push_back(*r);
  return out;
}

}  // namespace tarvo::install
