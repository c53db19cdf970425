// The check command: snapshots the working tree, compares it with a
// baseline, grades the delta under the policy the flags build, and prints
// the verdict in the chosen format. The report alone goes to standard
// output; every other line goes to standard error.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/format.h"
#include "internal/base/git.h"
#include "internal/base/utf8.h"
#include "internal/config/config.h"
#include "internal/conformance/conformance.h"
#include "internal/diff/diff.h"
#include "internal/engine/engine.h"
#include "internal/engine/output.h"
#include "internal/engine/restore.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "pkg/check/blame.h"
#include "pkg/check/census.h"
#include "pkg/check/intersection.h"
#include "pkg/check/ledger.h"
#include "pkg/check/output.h"
#include "pkg/check/package_metrics.h"
#include "pkg/check/render.h"
#include "pkg/check/reviewers.h"
#include "pkg/check/ruledates.h"
#include "pkg/check/sources.h"
#include "pkg/check/suppressions.h"
#include "pkg/check/verdict.h"
#include "pkg/cli/hint.h"
#include "pkg/command/agent_sessions.h"
#include "pkg/command/check_cmd.h"
#include "pkg/command/flags.h"
#include "pkg/command/revision_at.h"
#include "pkg/command/runner.h"
#include "pkg/command/stdio.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kCheckSubcommand = "check";
// The version a SARIF log names when the build carries none.
constexpr std::string_view kCheckFallbackVersion = "0.4.29";

struct CheckOptions {
  std::string baseline;
  std::string fail_on;
  double min_confidence = 0;
  bool warn_only = false;
  bool json = false;
  std::string format;
  std::string host;
  std::string link;
  std::string focus;
  bool detail = false;
  bool write = false;
  std::string target;
  std::string expected;
  int64_t max_spillover = -1;
  bool reviewers = false;
  int64_t reviewer_window = 500;
  std::string author;
  bool allow_provider_commands = false;
};

std::string checkUsageText(std::string_view program) {
  std::string text = fmt::format("Usage: {} check [flags] [config_path]\n\n", program);
  text +=
      "Grade what a change did to the architecture, against a pinned baseline.\n\n"
      "Nothing fails until you say what should: with no --fail-on and no --max-spillover\n"
      "every finding is reported and the run exits 0. The names --fail-on accepts are\n"
      "exactly these, and are case-sensitive:\n  ";
  text += fmt::format("{}", fmt::join(config::DefaultExplainers(), ", "));
  text +=
      "\n\n"
      "Exit codes:\n"
      "  0  clean      nothing the policy enforces\n"
      "  1  regression the policy was violated\n"
      "  2  error      the gate could not run (no baseline, bad flag, inverted pair)\n"
      "  3  declined   the baseline is not comparable; refusing to grade\n\nFlags:\n";
  return text;
}

void defineCheckFlags(FlagSet& flags, CheckOptions& o) {
  flags.StringVar(&o.baseline, "baseline", "pinned",
                  "what to compare against: pinned, previous, or a path to a directory holding facts.jsonl");
  flags.StringVar(&o.fail_on, "fail-on", "",
                  "comma-separated explainer names whose new findings fail (default: none — the run reports and "
                  "exits 0)");
  flags.FloatVar(&o.min_confidence, "min-confidence", 0,
                 "confidence floor within --fail-on explainers (default: 1.00)");
  flags.BoolVar(&o.warn_only, "warn-only", false,
                "downgrade a --fail-on / --max-spillover policy to warnings (blocking/usage errors still apply)");
  flags.BoolVar(&o.json, "json", false, "emit the verdict as JSON instead of text (an alias of -format json)");
  flags.StringVar(&o.format, "format", "text", "how to write the verdict: text, json, sarif, or annotations");
  flags.StringVar(&o.host, "host", "", "with -format annotations, the CI that shows them: buildkite or github");
  flags.StringVar(&o.link, "link", "", "with -host buildkite, the pull request's files view to link each line into");
  flags.StringVar(&o.focus, "focus", "", "narrow the delta to entries referencing this module/file/symbol");
  flags.BoolVar(&o.detail, "detail", false, "print the full delta (changed edges and facts) under the verdict");
  flags.BoolVar(&o.write, "write", false,
                "persist snapshot artifacts to .tarvo/ (default: read-only, nothing is written)");
  flags.StringVar(&o.target, "target", "",
                  "the symbol, type or package you INTENDED to change; packages reached outside its predicted blast "
                  "radius are reported as spillover");
  flags.StringVar(&o.expected, "expected", "",
                  "comma-separated packages you expected to touch, in addition to the predicted radius");
  flags.IntVar(&o.max_spillover, "max-spillover", -1,
               "fail when more than N packages are reached outside the declared scope (default: report only, never "
               "fail)");
  flags.BoolVar(&o.reviewers, "reviewers", false,
                "report who owns the modules this change touched, and who should review it (reads git author names)");
  flags.IntVar(&o.reviewer_window, "reviewer-window", 500,
               "with --reviewers, how many recent commits authorship is measured over");
  flags.StringVar(&o.author, "author", "", "with --reviewers, whose change this is (default: git config user.name)");
  flags.BoolVar(&o.allow_provider_commands, std::string(config::kAllowProviderCommandsFlag), false,
                "run the provider programs a skelda.yaml found in the repository names, and Bundler for its "
                "built-in Ruby provider (or set " +
                    std::string(config::kAllowProviderCommandsEnv) + "=1); a named config runs its own");
}

// Only full object ids reach git: a commit recorded in a metadata file
// could otherwise be read as an option or a revision expression.
bool checkIsCommitID(std::string_view id) {
  if (id.size() != 40 && id.size() != 64) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// git's "-z" listing: names end with a NUL and may hold any other byte.
void checkAppendNulSeparated(std::string_view text, std::vector<std::string>& into) {
  while (!text.empty()) {
    const size_t nul = text.find('\0');
    std::string_view name = text.substr(0, nul);
    if (!name.empty()) into.emplace_back(name);
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
}

// The three lines that refuse a --fail-on list naming something that is no
// explainer, so that a typo cannot pass for an enforcing policy.
std::string checkRefusal(std::string_view program, const std::vector<std::string>& rejected) {
  const auto& names = config::DefaultExplainers();
  return fmt::format(
      "{} check: --fail-on names what {}: {}\n"
      "The {} names it accepts are: {}\n"
      "Refusing to run: a policy that enforces nothing must not look like a passing one.\n",
      program, rejected.size() == 1 ? "no explainer is called" : "no explainers are called",
      fmt::join(rejected, ", "), names.size(), fmt::join(names, ", "));
}

check::Policy checkPolicy(const CheckOptions& o, std::vector<std::string>& rejected) {
  check::Policy policy;
  policy.MinConfidence = o.min_confidence;
  policy.WarnOnly = o.warn_only;
  if (o.max_spillover >= 0) {
    policy.Thresholds.push_back(check::Threshold{std::string(conformance::kSpilloverMeasurement), 0, o.max_spillover + 1});
  }
  if (!o.fail_on.empty()) {
    FailOn parsed = parseFailOn(o.fail_on);
    policy.FailExplainers = std::move(parsed.accepted);
    rejected = std::move(parsed.rejected);
  }
  return policy;
}

std::string checkTrimLineEnds(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  text += '\n';
  return text;
}

}  // namespace

FailOn parseFailOn(std::string_view value) {
  FailOn result;
  const auto& names = config::DefaultExplainers();
  while (true) {
    const size_t comma = value.find(',');
    std::string_view piece = base::trim_space(value.substr(0, comma));
    if (!piece.empty()) {
      bool known = false;
      for (const auto& name : names) known = known || name == piece;
      (known ? result.accepted : result.rejected).emplace_back(piece);
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return result;
}

std::optional<std::vector<std::string>> changedFilesBetween(const std::string& repo,
                                                            const std::optional<facts::GitInfo>& baseline,
                                                            const std::optional<facts::GitInfo>& current) {
  if (!baseline || !current || baseline->commit.empty() || current->commit.empty()) return std::nullopt;
  if (!checkIsCommitID(baseline->commit) || !checkIsCommitID(current->commit)) return std::nullopt;
  // --relative: the paths below the repository, as its facts name them,
  // when it sits below its git top level.
  // A name-only diff needs no diff driver, text conversion or filter: none
  // of the programs a repository's .gitattributes can pick is started.
  auto between = base::RunGitRaw(repo,
                                 {"diff", "--name-only", "--no-ext-diff", "--no-textconv", "-z", "--relative",
                                  "--end-of-options", baseline->commit, current->commit},
                                 {.opens = base::kGitOpensCommits});
  if (!between) return std::nullopt;
  std::vector<std::string> files;
  checkAppendNulSeparated(*between, files);
  // A status git could not be asked (a file it opens is no regular file)
  // left the work tree's state unknown, and its reads fail as that one did.
  if (current->dirty || base::IrregularGitFile(repo, base::kGitOpensWorkTree)) {
    // A list without the work tree's changes would pass them as unchanged:
    // without either read there is no list.
    auto worktree =
        base::RunGitRaw(repo, {"diff", "--name-only", "--no-ext-diff", "--no-textconv", "-z", "--relative", "HEAD"},
                        {.no_filters = true, .opens = base::kGitOpensWorkTree});
    if (!worktree) return std::nullopt;
    checkAppendNulSeparated(*worktree, files);
    auto untracked = base::RunGitRaw(repo, {"ls-files", "-z", "--others", "--exclude-standard"},
                                     {.opens = base::kGitOpensWorkTree});
    if (!untracked) return std::nullopt;
    checkAppendNulSeparated(*untracked, files);
  }
  return files;
}

diff::FileRenames renamesBetween(const std::string& repo, const std::optional<facts::GitInfo>& baseline,
                                 const std::optional<facts::GitInfo>& current) {
  diff::FileRenames renames;
  if (!baseline || !current || baseline->commit.empty() || current->commit.empty()) return renames;
  if (!checkIsCommitID(baseline->commit) || !checkIsCommitID(current->commit)) return renames;
  std::vector<std::string> words{"diff", "-M", "--name-status", "-z", "--relative", "--end-of-options",
                                 baseline->commit};
  // A dirty tree is compared as it stands, so a rename not yet committed
  // counts too.
  if (!current->dirty) words.push_back(current->commit);
  auto listed = base::RunGitRaw(repo, words);
  if (!listed) return renames;
  std::vector<std::string> fields;
  checkAppendNulSeparated(*listed, fields);
  // Each entry is its status, then one path, or two for a rename or copy.
  for (size_t i = 0; i < fields.size();) {
    const std::string& status = fields[i];
    const bool two = !status.empty() && (status.front() == 'R' || status.front() == 'C');
    if (status.starts_with('R') && i + 2 < fields.size()) renames.insert_or_assign(fields[i + 1], fields[i + 2]);
    i += two ? 3 : 2;
  }
  return renames;
}

std::string baselineHelp(std::string_view program, std::string_view mode, std::string_view dir,
                         std::string_view repo, std::string_view load_error) {
  const std::string choice = base::ascii_lower(base::trim_ascii_space(mode));
  if (choice.empty() || choice == "pinned") {
    return fmt::format(
        "no pinned baseline at {0}\n\n"
        "The gate needs a \"before\" to compare against, pinned BEFORE you edit:\n"
        "    {1} baseline pin {2}\n"
        "    …make your change…\n"
        "    {1} check {2}\n\n"
        "Or compare against the immediately-preceding snapshot with --baseline=previous.",
        dir, program, repo);
  }
  if (choice == "previous") {
    return fmt::format(
        "no previous snapshot at {0} — that requires at least two snapshots written with `{1} --generate` "
        "(note `{1} check` is read-only by default and does not rotate it).\n\n"
        "For a stable baseline across several rounds of edits, prefer:\n"
        "    {1} baseline pin {2}",
        dir, program, repo);
  }
  return fmt::format("could not load baseline from {}: {}", base::quote(dir), load_error);
}

int Runner::Check(const base::Context& ctx, const std::vector<std::string>& args) {
  // 1. Flags.
  FlagSet flags(std::string(kCheckSubcommand), *err);
  CheckOptions o;
  defineCheckFlags(flags, o);
  flags.usage = [&] {
    (void)err->Write(checkUsageText(Name()));
    flags.PrintDefaults();
  };
  if (auto status = flags.ParseOrStatus(args)) return *status;
  const std::string arg = flags.Args().empty() ? "" : flags.Args().front();

  // 2. Format and host.
  auto format = check::ParseFormat(o.json ? "json" : o.format);
  if (!format) return cmdFatal(*this, kCheckSubcommand, "{}", format.error());
  auto host = check::ParseHost(o.host);
  if (!host) return cmdFatal(*this, kCheckSubcommand, "{}", host.error());
  if (*format == "annotations" && host->empty()) {
    return cmdFatal(*this, kCheckSubcommand,
                    "-format annotations needs -host buildkite or -host github: the host is named, never detected");
  }

  // 3. The policy, refused before any snapshot work when it names an
  // explainer that does not exist.
  std::vector<std::string> rejected;
  check::Policy policy = checkPolicy(o, rejected);
  if (!rejected.empty()) {
    (void)err->Write(checkRefusal(Name(), rejected));
    return kFatalStatus;
  }

  // 4. The target.
  auto target = resolveTarget(*this, kCheckSubcommand, arg);
  if (!target) return kFatalStatus;
  (void)err->Write(fmt::format("{} check: {}\n", Name(), target->label));
  engine::Engine& eng = *target->engine;
  if (o.allow_provider_commands) eng.Config().provider_commands_allowed = true;
  const std::vector<std::string>& paths = target->repoPaths;

  // 5-7. The current snapshot, read-only unless asked to write.
  if (!o.write) eng.SetPersistCache(false);
  for (size_t i = 0; i < paths.size(); ++i) {
    auto generated = eng.GenerateSnapshot(ctx, paths[i], i > 0);
    if (!generated) {
      return cmdFatal(*this, kCheckSubcommand, "snapshot generation failed for {}: {}", paths[i], generated.error());
    }
  }
  if (o.write) {
    for (const auto& path : paths) {
      if (auto st = eng.WriteArtifacts(path); !st) {
        return cmdFatal(*this, kCheckSubcommand, "failed to write artifacts for {}: {}", path, st.error());
      }
    }
  }

  // 8-9. The current snapshot as the engine serves it: every member's facts.
  auto bundle = eng.Current();
  if (!bundle || !bundle->snapshot || !bundle->store || bundle->store->Count() == 0) {
    return cmdFatal(*this, kCheckSubcommand, "snapshot produced no facts for {}", fmt::join(paths, ", "));
  }
  const std::string& repo = paths.front();
  const facts::Snapshot current = servedSnapshot(eng, *bundle, repo);
  const std::vector<facts::Insight>& findings = *current.insights;

  // 10. The baseline.
  const std::string baseline_dir = engine::ResolveBaselineDir(eng.OutputDir(repo), o.baseline);
  auto baseline = engine::LoadSnapshotDir(baseline_dir);
  if (!baseline) {
    return cmdFatal(*this, kCheckSubcommand, "{}",
                    baselineHelp(Name(), o.baseline, baseline_dir, repo, fmt::format("{}", baseline.error())));
  }

  // 11. The signed excuses.
  auto suppressions = check::LoadSuppressions(repo);
  if (!suppressions) return cmdFatal(*this, kCheckSubcommand, "{}", suppressions.error());
  policy.Suppressions = std::move(*suppressions);

  // 12-14. The delta.
  const auto changed = changedFilesBetween(repo, (*baseline)->meta.git, current.meta.git);
  diff::SnapshotDiff delta = diff::ComputeChanged(baseline->get(), &current, changed,
                                                  renamesBetween(repo, (*baseline)->meta.git, current.meta.git));
  if (!o.focus.empty()) delta = delta.Focused(o.focus);
  const int64_t agent = AgentPID();
  const std::string other_session = otherSessionBefore(baseline_dir, o.baseline, agent);
  if (!other_session.empty()) {
    delta.AddWarningKind(diff::kOtherSession, other_session);
    delta.Comparability.Comparable = false;
  }

  // 15-16. The baseline store, and conformance to the declared scope: the
  // packages the change reached beyond what its target predicts.
  facts::Store baseline_store;
  if ((*baseline)->facts) {
    baseline_store.Add(std::vector<facts::Fact>((*baseline)->facts->begin(), (*baseline)->facts->end()));
  }
  std::vector<check::Measurement> measurements;
  std::optional<conformance::Report> scope;
  if (!o.target.empty() || !o.expected.empty()) {
    conformance::Options scope_options;
    scope_options.Target = o.target;
    scope_options.ExpectedPackages = splitList(o.expected);
    scope = conformance::Compute(&baseline_store, bundle->store.get(), &delta, std::move(scope_options));
    measurements.push_back(check::Measurement{std::string(conformance::kSpilloverMeasurement),
                                              std::string(conformance::kSpilloverLabel),
                                              static_cast<int64_t>(scope->Spillover.size())});
  }

  // 17. Grading.
  check::Verdict verdict = check::EvaluateCurrent(std::make_shared<const diff::SnapshotDiff>(std::move(delta)),
                                                  findings, measurements, policy);

  // 18. A decline over different producer sets is graded again over the
  // producers both sides share. It builds its verdict afresh, so the rule
  // dates apply after it, or a partial verdict would fail a breach older
  // than its rule again; and it carries the other-session warning over.
  const check::FileOwnership ownership = check::OwnershipFromExtractors(eng.ExtractorRegistry().All());
  verdict = check::RegradeIntersection(std::move(verdict), baseline->get(), &current, ownership, findings, o.focus,
                                       policy, measurements, other_session);
  // 19. Rule dates and allowed growth: a breach older than its rule is
  // reported, not graded. The blame cache is written whenever the run
  // looked up new lines, also without -write.
  {
    check::BlameReader blame = check::NewBlameReader(repo, eng.OutputDir(repo));
    blame.PrimeHashes(verdict);
    verdict = check::ApplyTime(std::move(verdict), baseline->get(), revisionAt(repo, target->historyDir, target->historyScope),
                               blame.AgeLookup());
    if (auto st = blame.Save(); !st) (void)err->Write(fmt::format("tarvo: blame cache not written: {}\n", st.error()));
  }
  verdict = check::AttachGuidance(std::move(verdict), bundle->store.get());
  verdict = check::AttachPackageMetrics(std::move(verdict), &baseline_store, bundle->store.get(), baseline->get(),
                                        &current, ownership, o.focus);
  if (o.reviewers) {
    const check::Authorship authorship = check::ReadAuthorship(repo, o.reviewer_window, bundle->store.get());
    const std::string actor = check::Actor(repo, o.author);
    verdict = check::AttachReviewers(bundle->store.get(), &authorship, actor, std::move(verdict));
  }
  verdict = check::AttachCensus(std::move(verdict), current.meta, findings, policy);
  verdict = check::AttachLedger(bundle->store.get(), findings, std::chrono::system_clock::now(), std::move(verdict),
                                policy);
  verdict = check::AttachSources(std::move(verdict), paths,
                                 [&eng](std::string_view path) { return eng.MetaFor(path); });

  // 20. The report.
  if (*format == "text") {
    std::string text = scope ? scope->Render() : std::string();
    text += check::Render(verdict);
    if (o.detail) {
      text += '\n';
      if (verdict.Diff) text += verdict.Diff->RenderCompact();
      text += '\n';
    }
    (void)out->Write(text);
  } else {
    const std::string version = bin.version.empty() ? std::string(kCheckFallbackVersion) : bin.version;
    auto encoded = check::Write(verdict, check::Output{*format, *host, o.link, check::Tool{Name(), version, ""}});
    if (!encoded) return cmdFatal(*this, kCheckSubcommand, "failed to encode verdict: {}", encoded.error());
    (void)out->Write(checkTrimLineEnds(std::move(*encoded)));
  }

  // 21-23. Hints, the update notice and the verdict's status.
  if (o.write && err == &Stderr() && cli::ShowDashboardHint(stderr)) {
    (void)err->Write(cli::DashboardHint(Name(), arg));
  }
  UpdateNotice(*err);
  return verdict.ExitCode();
}

}  // namespace tarvo::command
