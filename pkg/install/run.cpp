// A run: scope and directory checks, then each selected target in order.
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "pkg/install/targets.h"

namespace tarvo::install {
namespace {

// Install and Uninstall share this path and differ in the remove flag. The options are checked in
// full before a target is called, so a bad scope, directory or target name returns an error with
// no file changed.
Results run(const Options& given, bool remove) {
  Options opts = given;
  if (opts.scope.empty()) opts.scope = kScopeLocal;
  if (opts.scope != kScopeLocal && opts.scope != kScopeGlobal) {
    return base::Error(fmt::format("unknown scope \"{}\" (want \"{}\" or \"{}\")", opts.scope, kScopeLocal,
                                   kScopeGlobal));
  }
  if (opts.scope == kScopeLocal && opts.repo_dir.empty()) {
    return base::Error("local scope needs a repository directory");
  }
  if (opts.scope == kScopeGlobal && opts.home_dir.empty()) {
    return base::Error("global scope needs a home directory");
  }
  // A mistyped name would otherwise select nothing and report success.
  for (const std::string& name : opts.targets) {
    if (std::find(AllTargets().begin(), AllTargets().end(), name) == AllTargets().end()) {
      return base::Error(fmt::format("unknown target {} (valid targets: {})", base::quote(name),
                                     fmt::join(AllTargets(), ", ")));
    }
  }
  const std::string root = opts.scope == kScopeGlobal ? opts.home_dir : opts.repo_dir;
  // Run takes the copy whose scope has been filled in, because Run::Global compares it directly.
  // The same root and flags go to Files, so paths built by Under and the confinement of file
  // operations agree.
  const Run r{opts, remove, Files(root, opts.dry_run, remove)};

  using Target = Results (*)(const Run&);
  // Each name in AllTargets needs a row here: the loop below passes over a selected name without a
  // match and reports nothing for it.
  static const std::pair<std::string_view, Target> kTargets[] = {
      {"claude", claudeTarget}, {"cursor", cursorTarget}, {"agents", agentsTarget},     {"codex", codexTarget},
      {"copilot", copilotTarget}, {"pi", piTarget},       {"opencode", opencodeTarget},
  };
  std::vector<Result> out;
  for (const std::string& name : opts.SelectedTargets()) {
    for (const auto& [target_name, target] : kTargets) {
      if (target_name != name) continue;
      auto results = target(r);
      // The first target to fail ends the run, and its error is returned in place of the results
      // gathered so far.
      if (!results) return results.error();
      out.insert(out.end(), results->begin(), results->end());
    }
  }
  // Best effort: without the record a later uninstall prunes as before.
  (void)r.files.SaveKeptRecord(remove && opts.targets.empty());
  return out;
}

}  // namespace

std::string Run::Under(std::string_view rel) const { return base::path::join(Root(), rel); }

bool Run::Selects(std::string_view target) const {
  const auto selected = opts.SelectedTargets();
  return std::find(selected.begin(), selected.end(), target) != selected.end();
}

// stat follows links, so a link to a directory counts as one; a missing path or a failed lookup
// gives false.
bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing client is a skip and not an error, so a global run over many targets carries on. The
// path is the file that would have been written.
Result notInstalled(const std::string& path, std::string_view dir_name, std::string_view client) {
  return Result{path, std::string(kSkipped),
                fmt::format("{} not found in your home directory, so {} does not appear to be installed", dir_name,
                            client)};
}

Results Install(const Options& opts) { return run(opts, false); }
Results Uninstall(const Options& opts) { return run(opts, true); }

}  // namespace tarvo::install
