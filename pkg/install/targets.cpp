// The five targets of instruction files: claude, cursor, agents, codex and
// copilot.
#include <sys/stat.h>

#include "internal/base/path.h"
#include "pkg/install/targets.h"
#include "pkg/install/texts.h"

namespace tarvo::install {
namespace {

// Stands in where there is no single file to name: the label cursor becomes the path "(cursor)".
Result skippedLabel(std::string_view label, std::string_view reason) {
  return Result{"(" + std::string(label) + ")", std::string(kSkipped), std::string(reason)};
}

// An owned file of a local-only target.
Results localOwnedFile(const Run& run, std::string_view label, std::string_view global_reason, std::string_view rel,
                       const std::string& content) {
  // Install and uninstall both get this skip, as a local-only target has nothing in the home
  // directory to remove.
  if (run.Global()) return std::vector<Result>{skippedLabel(label, global_reason)};
  const std::string path = run.Under(rel);
  // Removal ignores the content and passes the repository directory as the place where pruning of
  // emptied directories stops.
  auto r = run.remove ? run.files.RemoveOwned(path, run.opts.repo_dir) : run.files.WriteOwned(path, content);
  if (!r) return r.error();
  return std::vector<Result>{*r};
}

}  // namespace

// Unlike the codex and pi targets, this one does not ask whether the client's directory exists: a
// global install creates .claude when it is missing.
Results claudeTarget(const Run& run) {
  const std::string dir = run.Under(".claude");
  const std::string rules = base::path::join(dir, "rules/tarvo.md");
  std::vector<Result> out;
  auto r = run.remove ? run.files.RemoveOwned(rules, run.Root()) : run.files.WriteOwned(rules, claudeRule(run.opts.hooks));
  if (!r) return r.error();
  out.push_back(*r);
  // Uninstall looks for hook entries whatever the hooks option says, since an earlier install may
  // have written them. An install without hooks leaves existing entries as they are.
  if (run.remove || run.opts.hooks) {
    auto hooks = writeHooksAt(run, base::path::join(dir, "settings.json"), run.Root(), HookClient::Claude);
    if (!hooks) return hooks.error();
    out.push_back(*hooks);
  }
  return out;
}

Results cursorTarget(const Run& run) {
  return localOwnedFile(run, "cursor", "Cursor has no user-level rules directory; install locally instead",
                        ".cursor/rules/tarvo.mdc", cursorRule(run.opts.hooks));
}

Results copilotTarget(const Run& run) {
  return localOwnedFile(run, "copilot",
                        "Copilot's user-level instructions live in IDE/account settings, not a file tarvo can write",
                        ".github/instructions/tarvo.instructions.md", copilotInstructions(run.opts.hooks));
}

Results agentsTarget(const Run& run) {
  if (run.Global()) {
    return std::vector<Result>{skippedLabel(
        "agents", "AGENTS.md is a per-repository convention; see the codex and pi targets for their user-level files")};
  }
  const std::string path = run.Under("AGENTS.md");
  // Removal is handled ahead of the existence check, so an uninstall never gets the advice to
  // create the file.
  if (run.remove) {
    auto r = run.files.RemoveSection(path, run.opts.repo_dir);
    if (!r) return r.error();
    return std::vector<Result>{*r};
  }
  struct stat st;
  // Only a missing file is skipped here; another stat failure goes on to UpsertSection. stat
  // follows links, so a link to nothing counts as missing too.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    return std::vector<Result>{Result{
        path, std::string(kSkipped),
        "does not exist; tarvo will not create it. Creating it would configure Codex, Copilot, Pi, opencode and "
        "other AGENTS.md-aware agents at once — worth doing deliberately, so create it yourself and re-run"}};
  }
  auto r = run.files.UpsertSection(path, sectionBlock(run.opts.hooks));
  if (!r) return r.error();
  return std::vector<Result>{*r};
}

base::Result<Result> globalAgentsSection(const Run& run, std::string_view client, std::string_view rel) {
  if (!run.Global()) {
    return skippedLabel(client, "locally, " + std::string(client) +
                                    " reads the repository's AGENTS.md, which the `agents` target already writes");
  }
  const std::string path = run.Under(rel);
  // For ".pi/agent/AGENTS.md" this is ".pi". That directory serves twice: its presence means the
  // client is installed, and removal stops pruning at it, so the client's own directory outlives
  // the section.
  const std::string first(rel.substr(0, rel.find('/')));
  const std::string probe = run.Under(first);
  // Removal comes before the probe, so an uninstall reports on the file itself and not on whether
  // the client is installed.
  if (run.remove) return run.files.RemoveSection(path, probe);
  if (!isDirectory(probe)) return notInstalled(path, first, client);
  return run.files.UpsertSection(path, sectionBlock(run.opts.hooks));
}

Results codexTarget(const Run& run) {
  std::vector<Result> out;
  auto section = globalAgentsSection(run, "codex", ".codex/AGENTS.md");
  if (!section) return section.error();
  out.push_back(*section);

  const std::string dir = run.Under(".codex");
  const std::string hooks_file = base::path::join(dir, "hooks.json");
  // The hooks file gets its own skip next to the section's, on install and uninstall alike, even
  // when hooks were not asked for.
  if (run.Global() && !isDirectory(dir)) {
    out.push_back(notInstalled(hooks_file, ".codex", "codex"));
    return out;
  }
  if (!run.remove && !run.opts.hooks) return out;
  // Globally pruning stops at .codex, which belongs to the client. Locally it stops at the
  // repository, so a .codex directory emptied by the uninstall can go as well.
  auto hooks = writeHooksAt(run, hooks_file, run.Global() ? dir : run.opts.repo_dir, HookClient::Codex);
  if (!hooks) return hooks.error();
  out.push_back(*hooks);
  return out;
}

}  // namespace tarvo::install
