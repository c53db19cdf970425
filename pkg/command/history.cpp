// The history command: push this machine's revisions into a shared store
// directory, pull other machines' revisions into the local history, verify a
// store end to end, and apply a retention policy to it.
#include "pkg/command/history_cmd.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/config/config.h"
#include "pkg/command/flags.h"
#include "pkg/command/history_common.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"
#include "pkg/history/history.h"
#include "pkg/history/root.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kHistorySubcommand = "history";

// Separates items with a comma and a space and adds nothing at the ends; an empty list gives an
// empty string.
std::string historyJoined(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ", ";
    text += items[i];
  }
  return text;
}

// The flags of every verb; each verb defines only its own.
struct HistoryFlags {
  bool all = false;
  std::string repo;
  // Both limits of gc start out as not given: zero here, and an empty text for keep_since, which
  // historyGC parses only when it is filled.
  int64_t keep_last = 0;
  std::string keep_since;
  bool apply = false;
};

// What one verb needs to parse its arguments and explain itself.
struct HistoryVerb {
  // Must be lower case, because historyVerbNamed lowers the typed word and then compares it
  // exactly.
  std::string_view name;
  // Starts with a space, since the usage puts it directly after the program name.
  std::string_view synopsis;
  std::string_view description;
  // Its text and integer flags, which take the next argument as their value.
  std::vector<std::string_view> valued;
  // Null for a verb without flags, so it is checked before each call. As a plain function pointer
  // it accepts only lambdas that capture nothing.
  void (*define)(FlagSet&, HistoryFlags&);
};

// Its one flag is a boolean, which takes no separate value, so the valued list stays empty. Were
// "all" listed, flagsFirst would take the store directory after --all for its value.
const HistoryVerb kHistoryPushVerb{
    "push",
    " history push [flags] [store_dir] [repo_path|config_path]",
    "Copy this machine's recorded revisions into the shared store. Idempotent:\n"
    "a revision already recorded on this machine's chain is not pushed again,\n"
    "and an entry file already in the store is never rewritten — entries are\n"
    "content-addressed, so the same snapshot is the same file everywhere.\n",
    {},
    [](FlagSet& flags, HistoryFlags& f) {
      flags.BoolVar(&f.all, "all", false, "also push working revisions (snapshots of uncommitted trees)");
    },
};

// The repo flag has to appear both in valued and in define. Without the first, flagsFirst would
// turn --repo X store into --repo -- X store, and the parser would take the -- as the repository.
const HistoryVerb kHistoryPullVerb{
    "pull",
    " history pull [flags] [store_dir] [repo_path|config_path]",
    "Import revisions other machines pushed into this machine's local history.\n"
    "Idempotent: a revision already recorded locally is never imported twice.\n"
    "Imported revisions carry the machine that observed them as their origin.\n",
    {"repo"},
    [](FlagSet& flags, HistoryFlags& f) {
      flags.StringVar(&f.repo, "repo", "",
                      "repository identity to pull, e.g. github.com/acme/shop (default: the local history's own)");
    },
};

// With no define function it accepts no flags of its own, and its usage leaves out the Flags
// section; a help request still works.
const HistoryVerb kHistoryVerifyVerb{
    "verify",
    " history verify [store_dir] [repo_path|config_path]",
    "Walk every chain in the shared store and verify it end to end: each record\n"
    "must name its predecessor's hash, each payload must match the digest its\n"
    "record carries, and each payload's facts must match their recorded hash.\n"
    "A missing payload covered by a prune record is retention; one that is not\n"
    "is a gap. Exits 1 when anything is broken, naming each problem.\n",
    {},
    nullptr,
};

// The two keep flags take a value and are listed for flagsFirst; apply is a boolean and is not.
const HistoryVerb kHistoryGCVerb{
    "gc",
    " history gc [flags] [store_dir] [repo_path|config_path]",
    "Apply a retention policy to the shared store. Shared entries are never\n"
    "deleted silently: without --apply this only prints what would go, and an\n"
    "applied prune is recorded in the chain — so \"no data\" and \"pruned data\"\n"
    "stay distinguishable forever. Revisions satisfying ANY given keep policy\n"
    "are kept.\n",
    {"keep-last", "keep-since"},
    [](FlagSet& flags, HistoryFlags& f) {
      flags.IntVar(&f.keep_last, "keep-last", 0, "keep the newest N revisions per repository");
      flags.StringVar(&f.keep_since, "keep-since", "", "keep revisions after this time (RFC3339, or an age like 90d)");
      flags.BoolVar(&f.apply, "apply", false, "actually delete; without it the removal is only printed");
    },
};

// Ignores case, so PUSH finds push. It returns the address of one of the four constants, and
// Runner::History compares those addresses to choose the handler; null means the word names no
// verb.
const HistoryVerb* historyVerbNamed(std::string_view word) {
  std::string lower(word);
  // std::tolower is undefined for negative values, and a plain char may be negative for bytes
  // above 127, hence the unsigned parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const HistoryVerb* verb : {&kHistoryPushVerb, &kHistoryPullVerb, &kHistoryVerifyVerb, &kHistoryGCVerb}) {
    if (verb->name == lower) return verb;
  }
  return nullptr;
}

// A verb's arguments after parsing: its flags and up to two positionals.
struct HistoryArgs {
  HistoryFlags flags;
  std::string store;
  std::string target;
};

// Parses a verb's arguments; nullopt after a help request or a flag error,
// whose message and usage are already on standard error, with the status
// the command ends with in status.
std::optional<HistoryArgs> parseHistoryArgs(const Runner& r, const HistoryVerb& verb,
                                            const std::vector<std::string>& args, int& status) {
  // Declared before the flag set, because the registered flags hold pointers into parsed.flags and
  // parsing writes through them.
  HistoryArgs parsed;
  FlagSet flags(fmt::format("history {}", verb.name), *r.err);
  if (verb.define) verb.define(flags, parsed.flags);
  // The Flags heading and the list depend on the same test, so a verb without flags shows neither.
  flags.usage = [&] {
    std::string text = fmt::format("Usage: {}{}\n\n{}", r.Name(), verb.synopsis, verb.description);
    if (verb.define) text += "\nFlags:\n";
    (void)r.err->Write(text);
    if (verb.define) flags.PrintDefaults();
  };
  // FlagSet refuses a flag that follows a positional argument, while these verbs allow it, so the
  // arguments are reordered first: store --all becomes --all -- store.
  if (auto stop = flags.ParseOrStatus(flagsFirst(args, verb.valued))) {
    status = *stop;
    return std::nullopt;
  }
  // The separator that flagsFirst inserted is consumed by the parser, so the first element is the
  // store and the second the repository or configuration path. Whatever is missing stays empty and
  // is settled in historyTarget.
  const auto& positionals = flags.Args();
  if (!positionals.empty()) parsed.store = positionals[0];
  if (positionals.size() > 1) parsed.target = positionals[1];
  return parsed;
}

// The store a verb works on, with the repository and configuration around it.
struct HistoryTarget {
  // An absolute path by the time historyTarget returns it.
  std::string store;
  std::string repo_path;
  config::Config config;
};

// Resolves the store argument (else the configured history.shared_dir, taken
// from the repository root when relative) and the target. nullopt after a
// fatal message.
std::optional<HistoryTarget> historyTarget(const Runner& r, std::string_view store_arg, std::string_view target_arg) {
  // Resolved before the store, even if a store was given, because the default store comes from
  // this target's configuration and the callers need its repository path.
  auto target = logTarget(r, kHistorySubcommand, target_arg);
  if (!target) return std::nullopt;
  std::string store(store_arg);
  if (store.empty()) {
    auto configured = target->config.SharedDir(target->repo_path);
    if (!configured) {
      cmdFatal(r, kHistorySubcommand, "{}", configured.error());
      return std::nullopt;
    }
    store = std::move(*configured);
  }
  // Reached when the argument was empty and the configuration lookup succeeded but gave no
  // directory either, which is a different case from the lookup failing above.
  if (store.empty()) {
    cmdFatal(r, kHistorySubcommand,
             "no store directory given and history.shared_dir is not set — pass the store as the first argument, "
             "e.g. `{} history push /mnt/arch-history`",
             r.Name());
    return std::nullopt;
  }
  auto absolute = base::path::abs(store);
  if (!absolute) {
    cmdFatal(r, kHistorySubcommand, "resolving store path {}: {}", base::quote(store), absolute.error());
    return std::nullopt;
  }
  // The path and configuration are moved out, so target must not be read after this line.
  return HistoryTarget{*absolute, std::move(target->repo_path), std::move(target->config)};
}

// Writes its own fatal message, so a caller that gets nullopt only has to return the fatal status
// and must not report again.
std::optional<std::string> localHistoryRoot(const Runner& r, const HistoryTarget& t) {
  auto root = history::Root(t.repo_path, t.config.history.dir, t.config.Paths());
  if (!root) {
    cmdFatal(r, kHistorySubcommand, "cannot locate the local history: {}", root.error());
    return std::nullopt;
  }
  return *root;
}

// Needs both ends, the store and the local history. Once a report comes back the status is 0, even
// if it lists revisions that were skipped or failed; those show up only in the printed text.
int historyPush(const Runner& r, const HistoryArgs& args) {
  auto target = historyTarget(r, args.store, args.target);
  if (!target) return kFatalStatus;
  auto root = localHistoryRoot(r, *target);
  if (!root) return kFatalStatus;
  auto report = history::Push(*root, target->store, "", args.flags.all);
  if (!report) return cmdFatal(r, kHistorySubcommand, "{}", report.error());
  (void)r.out->Write(renderPush(*report));
  return 0;
}

// Pulled revisions enter the local history under the limits it is
// configured with, as revisions recorded here do.
history::PullOptions historyPullOptions(const config::Config& cfg) {
  // Begins with the library's defaults and replaces the limits on working revisions, all revisions
  // and blobs, and whether blobs are kept, with the local configuration's values.
  history::PullOptions opts;
  opts.Keep.WorkingKeep = cfg.history.working_keep;
  opts.Keep.RevisionKeep = cfg.history.revision_keep;
  opts.BlobKeep = cfg.history.blob_keep;
  opts.Blobs = cfg.HistoryBlobsEnabled();
  return opts;
}

int historyPull(const Runner& r, const HistoryArgs& args) {
  auto target = historyTarget(r, args.store, args.target);
  if (!target) return kFatalStatus;
  auto root = localHistoryRoot(r, *target);
  if (!root) return kFatalStatus;
  // An empty repo is passed on as it is; by the flag's help it stands for the local history's own
  // identity.
  auto report = history::Pull(*root, target->store, args.flags.repo, historyPullOptions(target->config));
  if (!report) return cmdFatal(r, kHistorySubcommand, "{}", report.error());
  (void)r.out->Write(renderPull(*report));
  return 0;
}

// Reads only the store, so unlike push and pull it never looks up the local history root. Broken
// chains are a result and go to standard output with status 1; a check that could not be carried
// out is a fatal error.
int historyVerify(const Runner& r, const HistoryArgs& args) {
  auto target = historyTarget(r, args.store, args.target);
  if (!target) return kFatalStatus;
  auto report = history::VerifyShare(target->store);
  if (!report) return cmdFatal(r, kHistorySubcommand, "{}", report.error());
  (void)r.out->Write(renderVerify(*report));
  return verifyExitCode(*report);
}

// Acts on the shared store, not on the local history that Runner::GC collects, and so does not
// look up a local root.
int historyGC(const Runner& r, const HistoryArgs& args) {
  auto target = historyTarget(r, args.store, args.target);
  if (!target) return kFatalStatus;
  history::SharedGCOptions opts;
  opts.KeepLast = args.flags.keep_last;
  opts.Apply = args.flags.apply;
  // Parsed before SharedGC is called, so a mistyped time with --apply ends the command while the
  // store is still untouched. If the text is empty, KeepSince keeps the value SharedGCOptions
  // gives it.
  if (!args.flags.keep_since.empty()) {
    auto since = parseKeepSince(args.flags.keep_since, std::chrono::system_clock::now());
    if (!since) return cmdFatal(r, kHistorySubcommand, "{}", since.error());
    opts.KeepSince = *since;
  }
  auto report = history::SharedGC(target->store, opts);
  if (!report) return cmdFatal(r, kHistorySubcommand, "{}", report.error());
  (void)r.out->Write(renderSharedGC(*report));
  return 0;
}

std::string verifyProblemLine(const history::ShareProblem& p) {
  if (!p.ID.empty()) return fmt::format("  {:<11} {} — {}\n", p.Kind, history::ShortID(p.ID), p.Detail);
  if (p.Line < 1) return fmt::format("  {:<11} {}\n", p.Kind, p.Detail);
  return fmt::format("  {:<11} {}.jsonl:{} — {}\n", p.Kind, p.Source, p.Line, p.Detail);
}

}  // namespace

std::string historyUsage(std::string_view program) {
  return fmt::format(
      "Usage: {} history <push|pull|verify|gc> [store_dir] [flags] [repo_path|config_path]\n\n"
      "Share the architecture history through a directory store — a git repository, a\n"
      "shared mount, an S3-synced folder. Plain files, no daemon, no database.\n\n"
      "  push    copy local revisions into the store, and record them on this\n"
      "          machine's chain\n"
      "  pull    import revisions other machines pushed into the local history\n"
      "  verify  walk every chain and report gaps and tampering by name\n"
      "  gc      apply a retention policy to the store; prints what it would remove\n"
      "          and deletes nothing without --apply\n\n"
      "The store directory is the first argument, or `history.shared_dir` in the config.\n",
      program);
}

// Moves the flags, with their values, ahead of the positional arguments and keeps the order within
// each group. With keep-last in valued, store --keep-last 5 repo becomes --keep-last 5 -- store
// repo. Unknown flags are passed along too, so that the parser can report them.
std::vector<std::string> flagsFirst(const std::vector<std::string>& args, const std::vector<std::string_view>& valued) {
  std::vector<std::string> flags;
  std::vector<std::string> positionals;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Everything after the separator is positional, even if it looks like a flag. The separator
    // itself is dropped here, as one is put back before the positionals at the end.
    if (arg == "--") {
      positionals.insert(positionals.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    // An empty argument and a lone dash count as positional, as the parser also treats the dash.
    if (arg.size() < 2 || arg.front() != '-') {
      positionals.push_back(arg);
      continue;
    }
    flags.push_back(arg);
    std::string_view name(arg);
    // Strips the dashes, so --keep-last is looked up as keep-last. For an argument made of dashes
    // alone, such as ---, the search finds nothing and returns npos; limiting it to the length
    // keeps remove_prefix within the text.
    name.remove_prefix(std::min(name.find_first_not_of('-'), name.size()));
    // A flag written as --repo=x carries its value already, so the argument after it must not be
    // taken as well.
    bool takes_next = name.find('=') == std::string_view::npos &&
                      std::find(valued.begin(), valued.end(), name) != valued.end();
    // Advancing i keeps the value next to its flag and stops the loop from looking at it again, so
    // even a value that begins with a dash is not mistaken for a flag.
    if (takes_next && i + 1 < args.size()) flags.push_back(args[++i]);
  }
  // The separator protects a positional such as -x, which came after the user's own --, from being
  // read as a flag. With no positionals it is not needed and is left out.
  if (!positionals.empty()) {
    flags.emplace_back("--");
    flags.insert(flags.end(), positionals.begin(), positionals.end());
  }
  return flags;
}

// Tries an exact time first and an age second. The current time is a parameter, so a test can fix
// it: 72h gives the instant three days before now, and an age of zero gives now itself.
base::Result<std::chrono::system_clock::time_point> parseKeepSince(std::string_view text,
                                                                  std::chrono::system_clock::time_point now) {
  if (auto instant = base::parse_rfc3339(text)) return *instant;
  // A negative age would put the cutoff in the future and keep nothing.
  if (auto age = parseAge(text); age && age->count() >= 0) {
    // The cast brings the age to the clock's own tick, so that the difference has the type this
    // function returns.
    return now - std::chrono::duration_cast<std::chrono::system_clock::duration>(*age);
  }
  return base::Error(fmt::format("--keep-since {} is neither a time (2026-08-01T00:00:00Z) nor an age (90d, 720h)",
                                 base::quote(text)));
}

// The pushed line is printed even for zero, so a repeated push still gives an answer; the other
// lines appear only when they have something to count. Each failure gets its own line with its
// text unchanged.
std::string renderPush(const history::PushReport& report) {
  std::string text = fmt::format("{} (source {})\n", report.Dir, report.Source);
  text += fmt::format("  pushed        {} revision(s), {} payload file(s) new\n", report.Pushed, report.NewPayloads);
  if (report.AlreadyThere > 0) text += fmt::format("  already there {}\n", report.AlreadyThere);
  if (report.SkippedWorking > 0) {
    text += fmt::format("  skipped       {} working revision(s) (uncommitted trees; --all pushes them)\n",
                        report.SkippedWorking);
  }
  if (!report.HeaderOnly.empty()) {
    text += fmt::format("  skipped       {} header-only revision(s), contents no longer stored locally: {}\n",
                        report.HeaderOnly.size(), historyJoined(report.HeaderOnly));
  }
  for (const auto& failed : report.Failed) text += fmt::format("  skipped       {}\n", failed);
  return text;
}

// The pulled line is likewise unconditional. Revisions pruned by retention and gaps are kept on
// separate lines, because only a gap means that something the store claims is absent without a
// record.
std::string renderPull(const history::PullReport& report) {
  std::string text = fmt::format("{} (repo {})\n", report.Dir, report.Repo);
  text += fmt::format("  pulled        {} revision(s)\n", report.Pulled);
  if (report.AlreadyLocal > 0) text += fmt::format("  already local {}\n", report.AlreadyLocal);
  if (report.BeyondKeep > 0) {
    text += fmt::format("  beyond keep   {} older revision(s) left in the store (history.revision_keep)\n",
                        report.BeyondKeep);
  }
  if (!report.Pruned.empty()) {
    text += fmt::format(
        "  pruned        {} revision(s) removed from the store by retention (recorded, not lost silently): {}\n",
        report.Pruned.size(), historyJoined(report.Pruned));
  }
  if (!report.Gaps.empty()) {
    text += fmt::format("  gaps          {} revision(s) the store claims but does not hold: {} — run `verify`\n",
                        report.Gaps.size(), historyJoined(report.Gaps));
  }
  if (!report.SkippedSources.empty()) {
    text += fmt::format("  skipped       {} source(s) whose chain does not read — run `verify`\n",
                        report.SkippedSources.size());
  }
  return text;
}

// Problems come before the summary and are set off by a blank line. Clean() decides both whether
// that list is printed and whether the closing sentence is, so a report never shows the two
// together.
std::string renderVerify(const history::ShareVerifyReport& report) {
  std::string text;
  if (!report.Clean()) {
    text += fmt::format("{} problem(s):\n", report.Problems.size());
    for (const auto& problem : report.Problems) text += verifyProblemLine(problem);
    text += "\n";
  }
  text += report.Dir + "\n";
  text += fmt::format("  sources    {} ({})\n", report.Sources.size(), historyJoined(report.Sources));
  text += fmt::format("  revisions  {} — {} verified, {} pruned by retention\n", report.Revisions, report.Verified,
                      report.Pruned);
  if (report.Clean()) text += "\nEvery chain verifies: no gaps, no tampering.\n";
  return text;
}

std::string renderSharedGC(const history::SharedGCReport& report) {
  std::string text = report.Dir + "\n";
  text += fmt::format("  revisions  {} — {} kept under policy {}\n", report.Revisions, report.Kept, report.Policy);
  // Placed ahead of the early return below, so leftover files are mentioned even when no revision
  // is to be removed.
  if (report.StaleTemps != 0) {
    text += fmt::format("  removed {} temporary file(s) a stopped push left\n", report.StaleTemps);
  }
  if (report.Removals.empty()) return text + "\nNothing to remove.\n";
  // Applied chooses this heading and the closing sentence alike, and both must agree on whether
  // anything was deleted.
  text += fmt::format("\n{} {} revision(s) ({}):\n", report.Applied ? "Removed" : "Would remove",
                      report.Removals.size(), humanBytes(report.Bytes));
  for (const auto& removal : report.Removals) {
    // IDs are padded to seven characters, which keeps the date column straight for shorter ones.
    text += fmt::format("  {:<7}  {}  {}  (pushed by {})\n", history::ShortID(removal.ID), shortDate(removal.At),
                        removal.Repo, removal.Source);
  }
  text += report.Applied ? "\nThe prune is recorded in the chain: readers see these as pruned, never as missing.\n"
                         : "\nNothing was deleted. Re-run with --apply to prune, which records the removal in the "
                           "chain.\n";
  return text;
}

// Problems found give 1, apart from the fatal status 2, so a script can tell a broken store from a
// check that did not run.
int verifyExitCode(const history::ShareVerifyReport& report) { return report.Clean() ? 0 : 1; }

// The verb has to be the first argument. If it is missing or unknown, the general usage is
// printed, and the status depends on whether the arguments ask for help.
int Runner::History(const std::vector<std::string>& args) {
  const HistoryVerb* verb = args.empty() ? nullptr : historyVerbNamed(args.front());
  if (verb == nullptr) {
    (void)err->Write(historyUsage(Name()));
    return asksForHelp(args) ? kHelpStatus : kFatalStatus;
  }
  int status = kFatalStatus;
  // Skipping the first element is valid here because a verb was found, so args is not empty. On
  // nullopt the status has been set by parseHistoryArgs and its message already written.
  auto parsed = parseHistoryArgs(*this, *verb, std::vector<std::string>(args.begin() + 1, args.end()), status);
  if (!parsed) return status;
  if (verb == &kHistoryPushVerb) return historyPush(*this, *parsed);
  if (verb == &kHistoryPullVerb) return historyPull(*this, *parsed);
  if (verb == &kHistoryVerifyVerb) return historyVerify(*this, *parsed);
  // With push, pull and verify handled above, gc is the one verb left. A verb added to
  // historyVerbNamed needs its own line before this, or it would run the retention policy.
  return historyGC(*this, *parsed);
}

}  // namespace tarvo::command
