// The coverage command: which cross-repository edges the linker resolved
// and which it could not, per service, and what the declared in-house
// clients matched. Every target is indexed here into one linked graph,
// since only the union holds the service facts.
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/format.h"
#include "internal/clientspec/notice.h"
#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "pkg/command/flags.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"
#include "pkg/coverage/coverage.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kCoverageSubcommand = "coverage";

struct CoverageOptions {
  std::string repo;
  bool unresolved = false;
  bool json = false;
};

std::string coverageUsageText(std::string_view program) {
  return fmt::format(
      "Usage: {} coverage [flags] [repo_path|config_path]\n\n"
      "Report which cross-repo edges tarvo resolved and which it could not, per service.\n"
      "Tells a genuinely isolated service apart from one whose outbound edges tarvo simply\n"
      "failed to follow — a distinction the graph alone cannot express.\n\n"
      "Needs two or more repositories in one graph; point it at a config with `repos:`.\n\n"
      "Flags:\n",
      program);
}

}  // namespace

// Only the finished report goes to out, while the usage, the target label and failures go to err,
// so JSON output can be piped unmixed. A run that fails leaves out empty.
int Runner::Coverage(const base::Context& ctx, const std::vector<std::string>& args) {
  FlagSet flags(std::string(kCoverageSubcommand), *err);
  CoverageOptions o;
  flags.StringVar(&o.repo, "repo", "", "report on one service instead of all of them");
  flags.BoolVar(&o.unresolved, "unresolved", false, "list only services with unresolved outbound call sites");
  flags.BoolVar(&o.json, "json", false, "emit the report as JSON");
  // Set before parsing, because a bad flag or -h prints this text from inside ParseOrStatus.
  flags.usage = [&] {
    (void)err->Write(coverageUsageText(Name()));
    flags.PrintDefaults();
  };
  if (auto status = flags.ParseOrStatus(args)) return *status;
  const std::vector<std::string>& words = flags.Args();

  auto target = resolveTarget(*this, kCoverageSubcommand, words.empty() ? std::string() : words[0]);
  if (!target) return kFatalStatus;
  (void)err->Write(fmt::format("{} coverage: {}\n", Name(), target->label));
  engine::Engine& eng = *target->engine;
  // Comes before the loop so that it holds for every repository snapshotted below.
  eng.SetPersistCache(false);

  // The first member starts the graph and every later one joins it, so the
  // linker sees all of them at once.
  const std::vector<std::string>& paths = target->repoPaths;
  // The last argument is false for index 0 and true afterwards, so two paths give false, then
  // true. One failing repository ends the command, since a partial graph would show edges to it as
  // unresolved.
  for (size_t i = 0; i < paths.size(); ++i) {
    if (auto generated = eng.GenerateSnapshot(ctx, paths[i], i > 0); !generated) {
      return cmdFatal(*this, kCoverageSubcommand, "snapshot generation failed for {}: {}", paths[i],
                      generated.error());
    }
  }

  const std::shared_ptr<facts::Store> store = eng.Store();
  coverage::Report report = coverage::Build(*store, o.repo);
  // Must run before the --unresolved filter: a service whose edges all resolved would otherwise be
  // dropped first and then reported as missing from the graph.
  if (!o.repo.empty() && report.Services.empty()) {
    return cmdFatal(*this, kCoverageSubcommand, "no service named {} in this graph", base::quote(o.repo));
  }
  if (o.unresolved) {
    std::erase_if(report.Services, [](const coverage::Service& s) { return s.UnresolvedTotal <= 0; });
  }

  // Returns before the client section, which exists only in the text form. With no services the
  // document is null, not an empty list.
  if (o.json) {
    std::string doc = report.JSON();
    doc += '\n';
    (void)out->Write(doc);
    return 0;
  }
  std::string text = report.RenderText();
  // BuildClients counts over the whole store and takes no service name, so its table is left out
  // once --repo or --unresolved narrows the report.
  if (o.repo.empty() && !o.unresolved) {
    text += coverage::RenderClientsText(coverage::BuildClients(*store));
    // An empty notice adds nothing, not even the separating blank line.
    if (const std::string notice = clientspec::UnsupportedNotice(eng.Config().clients); !notice.empty()) {
      text += '\n';
      text += notice;
    }
  }
  (void)out->Write(text);
  return 0;
}

}  // namespace tarvo::command
