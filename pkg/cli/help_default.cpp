/*
 * Supplies the built-in help model that RenderHelp lays out. The wording sits in constant tables
 * and bodies, with %s where the program name goes. DefaultHelp passes usage lines, command
 * descriptions, example commands and four section bodies through WithName, and copies flag
 * descriptions, the config path and example comments unchanged. The resulting HelpSpec owns its
 * strings, so a caller can extend it. The BUILD section has no fixed body: BuildBody assembles it
 * from the Binary fields, which is why DefaultHelp fills h.binary first.
 */
#include <string>
#include <string_view>

#include "pkg/cli/help.h"

namespace tarvo::cli {
namespace {

// The texts name the program as "%s"; the product word that is part of a
// file name, a directory or an environment variable stays as written.
std::string WithName(std::string_view text, const std::string& name) {
  std::string out;
  // Headroom for the expansion. Each placeholder grows the text by the length of the name minus
  // the two characters of %s, so "tarvo" adds 3 bytes each time and five placeholders fit in the
  // 16. A longer result is still correct; the string then simply grows again.
  out.reserve(text.size() + 16);
  // One pass from left to right over the template. The inserted name goes straight to the output
  // and is not scanned again, so a name that itself holds %s is printed as it is and cannot expand
  // a second time.
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound is tested before the next character is read, so a % at the very end of the text is
    // copied like any other character. There is no escape for a literal %s: "%%s" with the name
    // acme comes out as "%acme".
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      out.append(name);
      // Steps over the s, since the loop's own increment accounts only for the %. With the name
      // acme, "%s check" becomes "acme check"; without this step it would become "acmes check".
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// "./cmd/tarvo" -> "cmd/tarvo": the directory as the build tool names it.
std::string_view BuildDir(std::string_view cmd_package) {
  // Drops a single leading "./"; a path without one, such as "cmd/tarvo", comes back unchanged.
  // The result is a view into the caller's characters and must not outlive them. BuildBody appends
  // it at once, while the Binary it came from is still alive.
  if (cmd_package.starts_with("./")) cmd_package.remove_prefix(2);
  return cmd_package;
}

// Each entry is one line without indentation or line feed, because RenderHelp adds the two leading
// blanks and the line end. The order here is the order on screen. Every entry opens with the
// placeholder, so "%s doctor [flags] [repo_path]" is shown as "  acme doctor [flags] [repo_path]"
// for a program called acme. A new command needs a line here and a row in kCommands, as neither
// table is derived from the other.
constexpr std::string_view kUsage[] = {
    "%s [flags] [repo_path|config_path]",
    "%s dashboard [--open] [repo_path|config_path]",
    "%s cluster init [--dry-run] [dir]",
    "%s baseline <pin|show|clear> [repo_path|config_path]",
    "%s check [flags] [repo_path|config_path]",
    "%s constraints <lint|mine|ledger> [flags] [repo_path|config_path]",
    "%s constraints init [--recipe NAME] [--dry-run] [repo_path]",
    "%s constraints explain [--json] [--no-radius] <path|part> [repo_path]",
    "%s plan [flags] [path...] [repo_path|config_path]",
    "%s coverage [flags] [repo_path|config_path]",
    "%s endpoint [flags] <endpoint> [repo_path|config_path]",
    "%s impact [flags] <target> [repo_path|config_path]",
    "%s doctor [flags] [repo_path]",
    "%s providers <list|fetch <name>>",
    "%s log [flags] [repo_path|config_path]",
    "%s show [flags] [<revision>] [repo_path|config_path]",
    "%s diff [flags] <revA>..<revB> [repo_path|config_path]",
    "%s blame [flags] <pattern> [repo_path|config_path]",
    "%s gc [flags] [repo_path|config_path]",
    "%s history <push|pull|verify|gc> [flags] [store_dir] [repo_path|config_path]",
    "%s install [--hooks] [--global] [--targets=…] [repo_path]",
    "%s uninstall [--global] [--targets=…] [repo_path]",
};

// The constant counterpart of FlagDoc. Its views point into string literals, which live as long as
// the program, so the tables can be constexpr. DefaultHelp copies both fields into std::string
// when it fills the model.
struct Row {
  std::string_view flag;
  std::string_view desc;
};

// Descriptions are broken by hand, and RenderHelp does no wrapping: each "\n" starts a new row
// behind 22 blanks. Blanks after a break are kept, so the "  --hooks" line under install starts
// after 24. A description must not end in a line feed, or the table shows an extra row of blanks.
// Descriptions may hold %s, but the command column is copied as written. The exit codes under
// check are repeated in kGateBody, so the two texts have to change together.
constexpr Row kCommands[] = {
    {"dashboard",
     "Explore the latest snapshot in a read-only local web dashboard,\n"
     "without starting an MCP server. Add --open to launch the browser.\n"
     "Stays attached to the terminal; stop with Ctrl-C."},
    {"cluster",
     "Write a cluster config for a folder that holds several git\n"
     "repositories. \"init\" lists every immediate subfolder that is a\n"
     "repository in cluster.yaml, refusing to overwrite; pass that file\n"
     "to --generate to index them as one linked graph."},
    {"install",
     "Write %s's instructions into the files your coding\n"
     "agents read (Claude Code, Cursor, Copilot, Codex, Pi, opencode,\n"
     "AGENTS.md). Previews every change and asks before writing.\n"
     "  --hooks   also run the loop automatically, instead of leaving\n"
     "            the agent to remember. In Claude Code, Codex and Pi:\n"
     "            pin a baseline at session start and report the\n"
     "            architectural delta at the end, but only if the\n"
     "            change introduced a regression. In opencode, which\n"
     "            has no hooks of that shape: a plugin that points the\n"
     "            session's first searches at the index instead.\n"
     "            Opt-in, because both run code. Pi always gets its\n"
     "            extension, which serves the tools; --hooks only adds\n"
     "            the session hooks to it.\n"
     "  --targets a comma-separated subset, for narrowing a run. The\n"
     "            default is every target, and a target whose agent is\n"
     "            not installed skips itself and says so.\n"
     "  --global  configure this user rather than this repository.\n"
     "  --dry-run show what would change and write nothing."},
    {"uninstall",
     "Remove everything \"install\" wrote, leaving the rest of each\n"
     "file byte-for-byte as it was."},
    {"baseline",
     "Manage the diff baseline — the \"before\" your changes are graded\n"
     "against. \"pin\" snapshots the repository and freezes it (no separate\n"
     "--generate needed), \"show\" reports what the current baseline\n"
     "describes, \"clear\" removes it. The baseline is stored per-repository,\n"
     "in that repo's output dir, so several repos each keep their own."},
    {"check",
     "Grade what a change did to the architecture against the pinned\n"
     "baseline, and exit with a code CI can act on:\n"
     "  0 clean · 1 regression · 2 error · 3 declined (not comparable)\n"
     "Read-only by default — nothing is written, and the baseline stays\n"
     "put, so it can be run as often as you like. Run\n"
     "\"%s check --help\" for the flags."},
    {"constraints",
     "Author the declared constraint vocabulary. \"lint\" parses each repo's\n"
     "tarvo-intent.yaml (and any cluster-config intent override), reports\n"
     "every validation problem with its file context, and resolves each\n"
     "declared component against the current snapshot if one exists —\n"
     "so a selector that matches nothing is caught while authoring, not\n"
     "by a vacuously-passing rule. Exits 1 on validation problems.\n"
     "\"mine\" searches the snapshot's fact store for near-invariants and\n"
     "reports candidate rules with their evidence and named exceptions —\n"
     "proposals for review, never self-adopting law.\n"
     "\"ledger\" reports how much of the law you already declared is being\n"
     "EXCUSED rather than obeyed — each rule's breaches beside the\n"
     "suppressions and exemptions that signed them away, with every\n"
     "excuse's owner and age. Evidence for judging a rule, never a gate."},
    {"plan",
     "The pre-edit contract: which declared constraints govern an\n"
     "intended change (--paths, --symbols), its blast radius over the\n"
     "current snapshot, and — for a --patch — the constraint verdicts\n"
     "that WOULD appear, evaluated over a scratch copy BEFORE any edit\n"
     "lands in the tree. Nothing is written; a report, never a gate.\n"
     "Run \"%s plan --help\" for the flags."},
    {"coverage",
     "Report which cross-repo edges were resolved and which were not,\n"
     "per service — telling a genuinely isolated service apart from one\n"
     "whose outbound edges could not be followed. Needs two or more\n"
     "repositories in one graph. A report, not a gate: always exits 0."},
    {"endpoint",
     "Report what changing an HTTP endpoint reaches: the controller\n"
     "serving it, the models that controller touches, the models\n"
     "associated with those, the tables behind them, and the callers,\n"
     "including the frontend screen a calling route module implements.\n"
     "Use impact when you have a symbol; use this when what you have\n"
     "is a URL."},
    {"impact",
     "Report the blast radius of changing a symbol, type or module:\n"
     "everything that transitively depends on it, by hop depth, with an\n"
     "exact total. --list names the dependents, --json emits\n"
     "the raw graph with each one's file and line. The impact_analysis\n"
     "tool, without a session. Exits 2 when nothing was traversed\n"
     "because the target matched nothing or too many nodes, so an empty\n"
     "answer is never an unasked question.\n"
     "Run \"%s impact --help\" for the flags."},
    {"log",
     "EXPERIMENTAL. Show what this repository's architecture has done over\n"
     "time — one line per recorded snapshot, with what changed since the\n"
     "one before it. Read-only: it reports what was observed and never\n"
     "snapshots to fill a gap. Every snapshot is recorded as a revision\n"
     "(~450 bytes, outside the repo); set `history.enabled: false` to stop."},
    {"show",
     "EXPERIMENTAL. Show what ONE recorded revision did to the architecture\n"
     "— \"log\" says a revision added twelve facts, this says which twelve.\n"
     "Reconstructs the revision and its predecessor out of\n"
     "the stored history and compares them, so a past change is described in the same words it\n"
     "was described in at the time. A revision is a snapshot id or prefix, a\n"
     "git commit, HEAD~N, @<seq>, a ref name, or `latest` (the default)."},
    {"diff",
     "EXPERIMENTAL. Show the architecture delta between any two recorded\n"
     "revisions — the question a week of work produces, where \"show\" answers\n"
     "for a single one. Either side of the range may be empty, meaning the\n"
     "oldest or newest recorded revision."},
    {"blame",
     "EXPERIMENTAL. Show when something entered the architecture and when\n"
     "it left — \"when did this module start importing that one?\", which a\n"
     "snapshot cannot answer however good it is, because it is a question\n"
     "about the past. Matches a name, a path, or both ends of an edge\n"
     "against the recorded facts; --findings searches findings instead,\n"
     "and --first stops at the introduction."},
    {"gc",
     "EXPERIMENTAL. Report what the architecture history holds — how many\n"
     "revisions, how many can still be replayed, how much disk — and remove\n"
     "what it no longer needs. With no flags it removes only garbage;\n"
     "--thin-older-than and --prune-working discard things a reader could\n"
     "still reach, so each has to be asked for."},
    {"history",
     "EXPERIMENTAL. Share the architecture history between machines through\n"
     "a directory store — a git repository, a shared mount, an S3-synced\n"
     "folder. Plain files, content-addressed, tamper-evident. \"push\" copies\n"
     "local revisions in, \"pull\" imports what other machines pushed,\n"
     "\"verify\" walks every chain and names gaps and tampering, \"gc\" applies\n"
     "retention — printed first, deleted only with --apply, recorded in the\n"
     "chain. Point it with history.shared_dir or the first argument."},
    {"doctor",
     "Report whether the session hooks are actually FIRING in this\n"
     "repository, not merely configured. `install --hooks` can write a\n"
     "configuration your agent silently ignores — it reports success\n"
     "either way — so this asks the only question that settles it: when\n"
     "did each hook last run, and what did it conclude? A report, not a\n"
     "gate: always exits 0."},
    {"providers",
     "The fact providers this binary carries itself. `providers list`\n"
     "names each and whether it is ready; `providers fetch rubydex`\n"
     "downloads the pinned Rubydex engine library, verifies its published\n"
     "digest, and caches it, after which a `providers:` entry named\n"
     "rubydex with no command runs in-process. The only network access a\n"
     "provider ever makes, and never at snapshot time."},
};

// Unlike command descriptions, these are copied without WithName, so a %s written here would reach
// the screen as it is. Flags are padded to 20 columns, and one of 20 or more gets no blank before
// its description. "--allow-provider-commands" has 25 characters, which is why its description
// opens with a line feed: the flag then stands alone on its row and the text starts on the next
// one, in the usual column. The longest of the others have 16.
constexpr Row kFlags[] = {
    {"--generate", "Generate a snapshot and exit (do not start MCP server)"},
    {"--refresh",
     "With --generate on a cluster config: re-read ONE configured repository\n"
     "into the union the last full generate produced, replacing its slice,\n"
     "and write the result to that repository and to the union's home. The\n"
     "other repositories are not re-read. Needs a prior full --generate."},
    {"--explain [path]",
     "Print a human-readable repository statistics report and exit.\n"
     "A directory is a repository; a file is a config, so a `repos:`\n"
     "config reports over the whole cluster."},
    {"--list", "List the MCP tools this build can serve"},
    {"--status",
     "Show MCP server status: uptime, tool usage and estimated value,\n"
     "aggregated across every repo the server has served. While the server\n"
     "is running this also prints the dashboard URL."},
    {"--status --all", "Show the per-repo breakdown instead (from ~/.tarvo/usage/)"},
    {"--no-dashboard", "Do not start the localhost dashboard alongside the MCP server"},
    {"--no-cluster",
     "With --generate on a folder that holds several git repositories:\n"
     "index it as one repository instead of as a cluster"},
    {"--allow-provider-commands",
     "\nRun the provider programs that a skelda.yaml found in the repository\n"
     "names, and Bundler for its built-in Ruby provider (or set\n"
     "TARVO_ALLOW_PROVIDER_COMMANDS=1). Without it they are skipped, since\n"
     "whoever can change the repository could run anything; a config named\n"
     "on the command line runs its providers."},
    {"--version", "Print version information"},
    {"--version --json",
     "Print the version and the extractor version as JSON, on stdout.\n"
     "This is the release manifest: what a build is called, and what it\n"
     "EXTRACTS LIKE. See UPDATES."},
    {"--help, -h", "Show this help message"},
};

// RenderHelp indents the first line by two blanks and adds the final line feed. The later lines
// get nothing, so they carry their own two blanks here, and the last one has no line feed; with
// one, an empty line too many would follow. The text is not passed through WithName and so cannot
// hold a placeholder.
constexpr std::string_view kConfigPath =
    "Path to the config file (default: skelda.yaml). Set `repos:` in it to\n"
    "  name a multi-repo cluster; entries resolve relative to the config file, so\n"
    "  a checked-in cluster config means the same thing wherever it is run from.";

// The two halves are treated differently: the command goes through WithName, the comment is copied
// as written. A comment that mentions tarvo therefore keeps that word under any program name.
struct ExampleText {
  std::string_view comment;
  std::string_view command;
};

// Both strings must stay on one line, since RenderHelp puts "  # " or "  " in front just once and
// a line feed inside would start an unindented line. Order matters beyond looks: comments that
// open with "…" continue the example before them, as "install --hooks" follows "install", so such
// pairs have to move together. A bare "%s" is a complete command, the program run without
// arguments.
constexpr ExampleText kExamples[] = {
    {"Start the dashboard and open it (Ctrl-C to stop)", "%s dashboard --open"},
    {"Start MCP server with default config", "%s"},
    {"Start MCP server with custom config", "%s my-config.yaml"},
    {"Generate a snapshot and exit", "%s --generate"},
    {"Index a whole cluster from one config (see CONFIG_PATH)", "%s --generate cluster.yaml"},
    {"Re-read one repository of that cluster into the existing union",
     "%s --generate --refresh ../service-a cluster.yaml"},
    {"Print a statistics report for a repository and exit", "%s --explain /path/to/repo"},
    {"Report over a whole cluster", "%s --explain cluster.yaml"},
    {"Generate snapshot with custom config", "%s --generate my-config.yaml"},
    {"Freeze another repo's architecture before editing it (see THE GATE)", "%s baseline pin /path/to/repo"},
    {"Report what your changes did to it (reports everything, fails nothing)", "%s check /path/to/repo"},
    {"Report what the pinned baseline describes", "%s baseline show /path/to/repo"},
    {"Tell your agents tarvo is here (instructions only)", "%s install"},
    {"…and close the loop automatically at the end of a session", "%s install --hooks"},
    {"Preview what install would change, writing nothing", "%s install --hooks --dry-run"},
    {"Remove it all again", "%s uninstall"},
    {"Fail on a violation of a layer order you declared", "%s check --fail-on=layers"},
    {"Enforce a policy you set, but only warn this time", "%s check --fail-on=layers --warn-only"},
    {"See which cross-repo edges resolved, and which did not", "%s coverage cluster.yaml"},
    {"Just the blind spots", "%s coverage --unresolved cluster.yaml"},
    {"Are the session hooks actually firing?", "%s doctor"},
    {"Compare against the preceding snapshot instead of the pin", "%s check --baseline=previous"},
    {"Fail on a layer order tarvo only INFERRED (never reaches 1.00)",
     "%s check --fail-on=layers --min-confidence=0.8"},
    {"Opt into the cycle check as well", "%s check --fail-on=layers,cycles"},
    {"Did the change stay where you said it would?", "%s check --target=internal/auth"},
    {"…and fail if it reached anywhere else", "%s check --target=internal/auth --max-spillover=0"},
    {"Check MCP server status", "%s --status"},
    {"Show usage broken down per repo", "%s --status --all"},
    {"Check version", "%s --version"},
};

// Section bodies are printed exactly as stored, so each line of text brings its two-blank indent
// and the last line its line feed. Without that final line feed the next title would follow with
// no empty line between. Only the first command names the program through %s; the others are
// quoted as bare flags or subcommands and read the same for any name.
constexpr std::string_view kDashboardBody =
    "  Run \"%s dashboard [repo_path|config_path]\" to serve the latest snapshot\n"
    "  without starting an MCP server; add --open to launch the browser. It stays attached\n"
    "  to the terminal until Ctrl-C. The normal MCP\n"
    "  server also exposes the same read-only dashboard. Data refresh is explicit, so an\n"
    "  investigation is never interrupted. Run \"--status\" to find its URL, or pass\n"
    "  \"--no-dashboard\" to disable it.\n"
    "\n"
    "  In an interactive terminal, \"--generate\", \"--refresh\", and \"check --write\"\n"
    "  each print an \"Explore this snapshot\" command using \"dashboard --open\". CI,\n"
    "  redirected output, hooks, and TARVO_NO_PROMPTS=1 suppress the hint.\n";

// The numbered commands hold one placeholder each, ahead of the "#" remarks. A longer or shorter
// name therefore shifts both remarks equally: "%s baseline pin /path/to/repo" has 29 characters
// plus 5 blanks, "%s check /path/to/repo" has 22 plus 12, so both remarks start after 34. Keep
// that sum when editing either line. Exit codes 0 to 3 also appear in the check row of kCommands
// and must agree with it.
constexpr std::string_view kGateBody =
    "  Tests tell you whether behaviour still works. This tells you whether a change\n"
    "  altered the STRUCTURE of the system in a way nobody asked for — a layer crossed the\n"
    "  wrong way, coupling between modules that had no business knowing about each other.\n"
    "\n"
    "  It needs a \"before\" to compare against, so the order matters:\n"
    "\n"
    "    1.  %s baseline pin /path/to/repo     # freeze how it looks NOW, before editing\n"
    "    2.  …make your changes…\n"
    "    3.  %s check /path/to/repo            # grade what they did\n"
    "\n"
    "  Step 1 snapshots the repository and freezes it — no separate --generate needed.\n"
    "  Omit the path to act on the current directory.\n"
    "\n"
    "  The baseline lives in that repository's own output dir (.tarvo/baseline), so each\n"
    "  repo keeps its own and you can hold baselines for several at once. \"baseline show\"\n"
    "  reports what the current one describes; \"baseline clear\" removes it.\n"
    "\n"
    "  Step 3 is read-only: it writes nothing and leaves the baseline in place, so it can\n"
    "  be run as often as you like and re-run after a fix. It exits 0 when clean, 1 on a\n"
    "  structural regression, 2 when it could not run, and 3 when it declined to grade\n"
    "  because the baseline is not comparable — 3 is never a statement about your change.\n"
    "\n"
    "  Step 3 fails nothing on its own. It reports every finding the change introduced and\n"
    "  exits 0; \"--fail-on=<explainer,…>\" names the ones that should break the build, and\n"
    "  \"--max-spillover=N\" bounds how far outside \"--target\" the change may reach. A run\n"
    "  with neither says so in its output rather than printing a bare PASS.\n"
    "\n"
    "  A path that names a DIRECTORY is a repository; one that names a FILE is a config.\n";

// Mixes fixed and replaced names on purpose of the text: "tarvo" in the prose, the cache path and
// the environment variable stay for every build, while the doctor and upgrade commands use %s.
// Both placeholders share one line, which WithName handles in the same pass, giving "acme doctor"
// and "acme upgrade" for acme.
constexpr std::string_view kUpdatesBody =
    "  tarvo checks at most once every 12 hours, in the background, whether a newer\n"
    "  release exists, and caches the answer in ~/.tarvo/update.json. No command ever\n"
    "  waits on the network for it: the notice you see is a read of that file. When\n"
    "  a newer release is found, \"%s doctor\" reports it and \"%s upgrade\"\n"
    "  installs it.\n"
    "\n"
    "  The notice says whether the EXTRACTORS changed, not what else did. That single\n"
    "  bit is the one that matters for your data: it means snapshots from your build\n"
    "  are missing facts a current tarvo would extract.\n"
    "\n"
    "  It is silent for a dev build, and disabled entirely by:\n"
    "\n"
    "    export TARVO_NO_UPDATE_CHECK=1\n"
    "\n"
    "  It also never runs when CI is set.\n";

// The install command is the build tool's own, so the line names CMake.
constexpr std::string_view kMcpBody =
    "  Add to your MCP client's config (e.g., Cursor mcp.json):\n"
    "\n"
    "    {\n"
    "      \"mcpServers\": {\n"
    "        \"tarvo\": {\n"
    "          \"command\": \"%s\",\n"
    "          \"args\": [\"skelda.yaml\"]\n"
    "        }\n"
    "      }\n"
    "    }\n"
    "\n"
    "  Or if installed globally via \"cmake --install build\":\n"
    "\n"
    "    {\n"
    "      \"mcpServers\": {\n"
    "        \"tarvo\": {\n"
    "          \"command\": \"%s\"\n"
    "        }\n"
    "      }\n"
    "    }\n";

// Builds the section from the Binary fields and not from a template, so WithName plays no part and
// a % in a field is printed as it is. Like the fixed bodies, it supplies its own indentation and
// closing line feed.
std::string BuildBody(const Binary& b) {
  std::string body = "  The version can be set at build time through a CMake cache variable:\n\n";
  // For the name "tarvo", the package "./cmd/tarvo", the variable "TARVO_VERSION" and no output
  // name, the line ends in "-DTARVO_VERSION=0.1.0 -DTARVO_OUTPUT_NAME=tarvo && cmake --build build
  // --target cmd/tarvo/all". The variable follows -D with no blank, output() falls back to the
  // program name, and BuildDir strips the "./" before "/all" is added. The 0.1.0 is a fixed
  // sample, not the version of the running build.
  body.append("    cmake -S . -B build -G Ninja -D")
      .append(b.version_var)
      .append("=0.1.0 -DTARVO_OUTPUT_NAME=")
      .append(b.output())
      .append(" && cmake --build build --target ")
      .append(BuildDir(b.cmd_package))
      .append("/all\n");
  return body;
}

}  // namespace

HelpSpec DefaultHelp(const std::string& name, const std::string& cmd_package, const std::string& version_var,
                     const std::string& build_output, const std::string& version) {
  HelpSpec h;
  // The values are matched to the members of Binary by position. All five are strings, so a
  // swapped pair or a reordered struct would still compile and put the wrong text in the help.
  // This has to come before the sections are built, because BuildBody reads h.binary.
  h.binary = Binary{name, cmd_package, version_var, build_output, version};
  h.tagline = "MCP server for architectural snapshots";
  h.summary = "Give your AI agent a map of the codebase before it starts exploring.";
  for (auto line : kUsage) h.usage.push_back(WithName(line, name));
  // Only the description is expanded; the command name is the same for every program name.
  for (const auto& row : kCommands) h.commands.push_back({std::string(row.flag), WithName(row.desc, name)});
  for (const auto& row : kFlags) h.flags.push_back({std::string(row.flag), std::string(row.desc)});
  h.config_path = std::string(kConfigPath);
  for (const auto& e : kExamples) h.examples.push_back({std::string(e.comment), WithName(e.command, name)});
  // This order is the printed order. Other texts point to these titles by name: an example says
  // "see THE GATE" and the "--version --json" flag says "See UPDATES", so renaming a title means
  // changing those too. BuildBody returns finished text and needs no WithName.
  h.sections = {
      {"DASHBOARD", WithName(kDashboardBody, name)},
      {"THE GATE — grading a change", WithName(kGateBody, name)},
      {"UPDATES", WithName(kUpdatesBody, name)},
      {"MCP CONFIGURATION", WithName(kMcpBody, name)},
      {"BUILD", BuildBody(h.binary)},
  };
  return h;
}

}  // namespace tarvo::cli
