// install and uninstall: show what would change (a dry run), ask, apply,
// record or clear the installation in the hook state file, and say what
// the touched clients need next. The dialogue goes to standard output, the
// usage and fatal lines to standard error.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "internal/base/executable.h"
#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/config/config.h"
#include "internal/hookstate/hookstate.h"
#include "internal/workspace/workspace.h"
#include "pkg/command/flags.h"
#include "pkg/command/install_cmd.h"
#include "pkg/command/stdio.h"
#include "pkg/command/target.h"
#include "pkg/install/install.h"

namespace tarvo::command {
namespace {

// Counted in bytes, as wrapWords does. The heading indents each piece by 14 columns, so a full
// line of plain ASCII ends at column 80; an em dash takes three bytes and makes its line break a
// little earlier.
constexpr size_t kSummaryWidth = 66;
// readLine accepts an answer of up to 4096 bytes before its line break and gives up once it has
// stored a 4097th.
constexpr size_t kMaxAnswerBytes = 4096;

// The answer's line, without its line break; nullopt at the end of input,
// on a read error, or for a line too long to be an answer.
std::optional<std::string> readLine(base::ByteSource& in) {
  std::string line;
  char c;
  while (line.size() <= kMaxAnswerBytes) {
    auto n = in.Read(&c, 1);
    // Text cut off by the end of input is dropped, so a bare "y" without a line break is no
    // answer.
    if (!n || *n == 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return std::nullopt;
}

// Agreement is y or yes, in either case and with blanks around it. An answer that cannot be read
// counts as a refusal, so a closed standard input changes no files.
bool confirm(base::ByteSink& out, base::ByteSource& in) {
  (void)out.Write("\nApply these changes? [y/N] ");
  auto line = readLine(in);
  if (!line) return false;
  // The trim also removes the carriage return that readLine leaves from "yes\r\n".
  const std::string answer = base::ascii_lower(base::trim_ascii_space(*line));
  return answer == "y" || answer == "yes";
}

void printPlan(base::ByteSink& out, const std::vector<install::Result>& plan) {
  std::string text;
  for (const install::Result& r : plan) {
    // Two blanks, the action padded to nine columns and one more blank make twelve, which is the
    // indent of the reason on the line below, so path and reason line up.
    text += fmt::format("  {:<9} {}\n", r.action, r.path);
    if (!r.reason.empty()) text += fmt::format("            {}\n", r.reason);
  }
  (void)out.Write(text);
}

// Results with another action, such as skipped, are listed in the plan but not counted. A preview
// without a counted result ends Run before the question.
bool changes(const install::Result& r) {
  return r.action == install::kCreated || r.action == install::kUpdated || r.action == install::kRemoved;
}

size_t countChanged(const std::vector<install::Result>& plan) {
  return static_cast<size_t>(std::count_if(plan.begin(), plan.end(), changes));
}

// Whether a file was created or updated whose path matches. The path is
// tested with a slash ahead, so that a repository given as "." (whose paths
// start with ".opencode/") matches as an absolute one does.
bool touched(const std::vector<install::Result>& plan, const std::function<bool(std::string_view)>& path_matches) {
  return std::any_of(plan.begin(), plan.end(), [&](const install::Result& r) {
    // An absolute path becomes "//tmp/..." here, which does no harm because the predicates look
    // for an inner part or an ending.
    return (r.action == install::kCreated || r.action == install::kUpdated) && path_matches("/" + r.path);
  });
}

bool touchedOpencode(const std::vector<install::Result>& plan) {
  return touched(plan, [](std::string_view p) {
    return p.find("/.opencode/") != std::string_view::npos || p.find("/.config/opencode/") != std::string_view::npos;
  });
}

bool touchedCodexHooks(const std::vector<install::Result>& plan) {
  // The slash at the start of the pattern ties it to a whole directory name, so
  // "my.codex/hooks.json" does not match.
  return touched(plan, [](std::string_view p) { return p.ends_with("/.codex/hooks.json"); });
}

bool touchedPi(const std::vector<install::Result>& plan) {
  return touched(plan, [](std::string_view p) { return p.ends_with("/.pi/extensions/tarvo.js"); });
}

// Run calls this twice, for the preview and for the real pass, so both take the same path and
// differ only in opts.dry_run.
base::Result<std::vector<install::Result>> act(bool removing, const install::Options& opts) {
  return removing ? install::Uninstall(opts) : install::Install(opts);
}

// Deletes the hook state and then the output directory when that leaves
// it empty (never the repository itself).
void clearHookHeartbeat(const std::string& repo_dir, const std::string& output_dir) {
  // The state has to go first: rmdir removes only an empty directory. Its failure is ignored, so a
  // directory that still holds other files simply stays.
  hookstate::Clear(output_dir);
  if (base::path::clean(output_dir) == base::path::clean(repo_dir)) return;
  (void)::rmdir(output_dir.c_str());
}

// Carries one run of either subcommand; removing_ selects which. It keeps references to the runner
// and the environment, so both must outlive it.
class InstallCommand {
 public:
  InstallCommand(Runner& r, bool removing, const InstallEnv& env) : r_(r), removing_(removing), env_(env) {}

  int Run(const std::vector<std::string>& args);

 private:
  // Answers 2 so that callers can write "return fatal(...)". The message is formatted first and
  // then passed as an argument, so braces in a path or an error text are not taken for
  // placeholders. The prefix says install for both subcommands.
  template <class... Args>
  int fatal(fmt::format_string<Args...> format, Args&&... args) {
    (void)r_.err->Write(fmt::format("{} install: {}\n", r_.Name(), fmt::format(format, std::forward<Args>(args)...)));
    return 2;
  }
  void usage(const FlagSet& flags);
  void printHeading(const install::Options& opts, bool path_given, bool folder_notice);
  void printNextSteps(const install::Options& opts, const std::vector<install::Result>& applied);
  void write(std::string_view text) { (void)r_.out->Write(text); }

  Runner& r_;
  bool removing_;
  const InstallEnv& env_;
};

void InstallCommand::usage(const FlagSet& flags) {
  const std::string name = r_.Name();
  std::string text = fmt::format("Usage: {} {} [flags] [repo_path]\n\n", name, removing_ ? "uninstall" : "install");
  if (removing_) {
    text += fmt::format("Remove everything `{} install` wrote, leaving the rest of each file untouched.\n\n", name);
  } else {
    text +=
        "Write tarvo's instructions into the files your coding agents read.\n"
        "\n"
        "By default this writes INSTRUCTIONS ONLY: inert context that tells the agent\n"
        "the tools exist. --hooks also runs the loop automatically: a baseline pinned\n"
        "at session start, and the architectural delta reported at the end if the\n"
        "change introduced a regression. Hooks run commands, so they are opt-in.\n"
        "\n";
  }
  text += "Flags:\n";
  (void)r_.err->Write(text);
  // The flag set writes to the same error stream itself, so the text above must already be out
  // when the list follows.
  flags.PrintDefaults();
}

// Expects opts as Run finally settled them: for a folder of repositories hooks is already off, and
// folder_notice is what tells that case from a run without --hooks.
void InstallCommand::printHeading(const install::Options& opts, bool path_given, bool folder_notice) {
  std::string text = removing_ ? "Uninstall\n" : "Install\n";
  if (opts.scope == install::kScopeGlobal) {
    text += fmt::format("Target:     {}   (this user, all projects)\n", opts.home_dir);
  } else {
    text += fmt::format("Target:     {}   ({})\n", opts.repo_dir, path_given ? "from the path you gave" : "current directory");
    if (!path_given) text += "            Pass a path to configure a different repository.\n";
  }
  if (!removing_) {
    if (opts.hooks) {
      text += "Hooks:      yes\n";
      for (const std::string& line : install::HookSummary(opts)) {
        const auto pieces = wrapWords(line, kSummaryWidth);
        for (size_t i = 0; i < pieces.size(); i++) {
          // The first piece gets the bullet, later ones 14 blanks, so that the text of a wrapped
          // entry stays in one column.
          text += (i == 0 ? "            · " : "              ") + pieces[i] + "\n";
        }
      }
      // The promise belongs to the session hooks, so it is left out when the chosen targets bring
      // only opencode's plugin.
      if (opts.InstallsSessionHooks()) text += "            Never blocks, and never interrupts on failure.\n";
    } else if (opts.InstallsOpencodePlugin() && !opts.InstallsSessionHooks()) {
      text +=
          "Hooks:      no — instructions only, which an agent is free to ignore.\n"
          "            Re-run with --hooks for opencode's plugin, which points a\n"
          "            session's first searches at the index instead.\n";
    } else if (folder_notice) {
      text += "Hooks:      no — a folder of repositories (see above).\n";
    } else {
      text += "Hooks:      no — instructions only. Re-run with --hooks to automate the loop.\n";
    }
  }
  write(text);
}

// Works from the results of the real pass, so advice about a client's files appears only if this
// run wrote them.
void InstallCommand::printNextSteps(const install::Options& opts, const std::vector<install::Result>& applied) {
  std::string text;
  if (opts.hooks) {
    text += "\nRestart your agent session for the hooks to take effect.\n";
    if (opts.InstallsSessionHooks()) {
      text += fmt::format("Then `{} doctor` will tell you whether they are actually firing.\n", r_.Name());
    }
    // Tied to the hooks file being written, since an unchanged file brings no new hook to approve.
    if (touchedCodexHooks(applied)) {
      text += "Codex also requires you to approve a new hook once before it runs — inside Codex, run `/hooks`.\n";
    }
  }
  // Outside the hooks branch because opencode's configuration is also written by a run without
  // --hooks.
  if (touchedOpencode(applied)) {
    text += "\nopencode loads its configuration once at startup — quit and restart it for these to take effect.\n";
  }
  if (opts.InstallsPiExtension() && touchedPi(applied)) {
    text +=
        "\nPi loads a project's extensions only once the project is trusted: start Pi here and\n"
        "accept the trust prompt, run `/trust` inside it, or start it with `pi --approve`.\n";
  }
  write(text);
}

// Settles the options, previews them as a dry run, asks, and repeats the same action for real. The
// hook state is touched only after that second pass succeeds, so a declined or failed run leaves
// it as it was.
int InstallCommand::Run(const std::vector<std::string>& args) {
  FlagSet flags(removing_ ? "uninstall" : "install", *r_.err);
  bool global = false, hooks = false, dry_run = false, yes = false;
  std::string targets;
  std::string target_names;
  // Joined before the flag is declared, because the names become part of its help text.
  for (const std::string& t : install::AllTargets()) target_names += (target_names.empty() ? "" : ", ") + t;
  flags.BoolVar(&global, "global", false, "configure this user (all projects) instead of this repository");
  flags.BoolVar(&hooks, "hooks", false, "also install the session-start and stop hooks (install only)");
  flags.BoolVar(&dry_run, "dry-run", false, "show what would change, write nothing");
  flags.StringVar(&targets, "targets", "", "comma-separated subset of: " + target_names);
  flags.BoolVar(&yes, "yes", false, "skip the confirmation prompt");
  flags.usage = [&] { usage(flags); };
  // Help and flag errors both end here: -h answers 0, an unknown flag 2.
  if (auto status = flags.ParseOrStatus(args)) return *status;

  auto wd = env_.working_dir();
  if (!wd) return fatal("cannot determine the working directory: {}", wd.error());
  const bool path_given = !flags.Args().empty();
  std::string repo = *wd;
  if (path_given) {
    // Kept as typed, not made absolute, so "." leads to results such as ".pi/extensions/tarvo.js".
    repo = flags.Args().front();
    if (!IsDirectory(repo)) return fatal("{} is not a directory", base::quote(repo));
  }
  std::string home;
  // A missing home directory is fatal only for --global; a local run goes on with an empty home.
  if (auto h = env_.home_dir(); h) {
    home = *h;
  } else if (global) {
    return fatal("cannot determine the home directory: {}", h.error());
  }

  install::Options opts;
  opts.scope = std::string(global ? install::kScopeGlobal : install::kScopeLocal);
  opts.repo_dir = repo;
  opts.home_dir = home;
  // Uninstall accepts --hooks, but the flag has no effect on it.
  opts.hooks = hooks && !removing_;
  opts.command = env_.hook_binary();
  opts.dry_run = dry_run;

  bool folder_notice = false;
  // Switched off before the preview, so that the heading, the preview and the real pass all agree.
  // Under --global the repository is not the target and is not examined.
  if (opts.hooks && !global && workspace::IsFolderOfRepos(repo)) {
    opts.hooks = false;
    folder_notice = true;
    write(fmt::format(
        "Not installing hooks: {} is a folder of repositories, not a repository, and\n"
        "the hooks would snapshot all of them as one. Run `install --hooks` inside each\n"
        "repository you want graded. Instructions and the MCP setup are still installed.\n\n",
        repo));
  }
  opts.targets = splitList(targets);

  install::Options preview_opts = opts;
  // Set on a copy: opts must keep the user's own choice for the real pass. The preview runs before
  // the heading is printed, so if it fails no heading is left without a plan.
  preview_opts.dry_run = true;
  auto preview = act(removing_, preview_opts);
  if (!preview) return fatal("{}", preview.error());

  printHeading(opts, path_given, folder_notice);
  write("\n");
  printPlan(*r_.out, *preview);
  if (dry_run) {
    write("\nDry run — nothing was written.\n");
    return 0;
  }
  // Comes before the question, so a repeated install ends with 0 without waiting for input.
  if (countChanged(*preview) == 0) {
    write("\nNothing to do.\n");
    return 0;
  }
  // With --yes the right side is not evaluated: no prompt is written and the input is not read.
  if (!yes && !confirm(*r_.out, *env_.input)) {
    write("Aborted; nothing was written.\n");
    return 1;
  }

  // Computed afresh from the files as they are now, not replayed from the preview, because they
  // may have changed while the question waited.
  auto applied = act(removing_, opts);
  if (!applied) return fatal("{}", applied.error());
  write("\n");
  const size_t changed = countChanged(*applied);
  // The results must match entry by entry. If AGENTS.md appeared during the prompt, "created" has
  // become "updated", and the full list is printed instead of the short line.
  if (changed > 0 && *applied == *preview) {
    write(fmt::format("{} — {} as previewed.\n", removing_ ? "Removed" : "Written",
                      base::plural(static_cast<int64_t>(changed), "file", "files")));
  } else {
    write("Applied (differs from the preview):\n");
    printPlan(*r_.out, *applied);
  }

  // The hook state lives in a repository's output directory, so a global run leaves it alone. An
  // empty directory name means the configuration did not normalise, and the step is skipped.
  if (!global) {
    if (const std::string out_dir = hookOutputDir(repo); !out_dir.empty()) {
      if (removing_) {
        clearHookHeartbeat(repo, out_dir);
      } else if (opts.InstallsSessionHooks()) {
        hookstate::RecordInstalled(out_dir, opts.HookCommand());
      }
    }
  }
  if (!removing_) printNextSteps(opts, *applied);
  return 0;
}

}  // namespace

// Fills greedily. With width 6, "a bb  ccc\tdddd" starts with "a"; "bb" fits (1+1+2=4), "ccc" does
// not (4+1+3=8), nor does "dddd" after it (3+1+4=8), which gives three lines.
std::vector<std::string> wrapWords(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
    // Reached after trailing blanks. Without it an empty word would follow, adding a blank to the
    // last line or, for a text of blanks alone, an empty line.
    if (i == text.size()) break;
    size_t end = i;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) end++;
    const std::string_view word = text.substr(i, end - i);
    if (!lines.empty() && lines.back().size() + 1 + word.size() <= width) {
      lines.back().append(" ").append(word);
    } else {
      lines.emplace_back(word);
    }
    i = end;
  }
  return lines;
}

std::string hookBinary() {
  auto exe = base::executable_path();
  if (!exe) return "tarvo";
  return install::HookCommandFor(*exe);
}

std::string hookOutputDir(const std::string& repo_dir) {
  config::Config cfg = config::Default();
  const std::string file = base::path::join(repo_dir, "skelda.yaml");
  struct stat st;
  // stat follows links, so a link to a regular file counts, while a directory of this name is
  // passed over.
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // cfg is replaced only on success, so a file that fails to load leaves the defaults in force.
    if (auto loaded = config::LoadFound(file); loaded) cfg = std::move(*loaded);
  }
  if (!cfg.Normalize()) return "";
  return base::path::join(repo_dir, cfg.output.dir);
}

InstallEnv ProcessInstallEnv() {
  InstallEnv env;
  // Read without buffering, so nothing after the answer's line is taken.
  env.input = &Stdin();
  // These are functions so that the lookup happens inside Run, which can report a failure in its
  // own way.
  env.working_dir = [] { return base::path::abs("."); };
  env.home_dir = [] { return base::home_dir(); };
  env.hook_binary = hookBinary;
  return env;
}

int RunInstall(Runner& r, const std::vector<std::string>& args, bool removing, const InstallEnv& env) {
  return InstallCommand(r, removing, env).Run(args);
}

// The temporary environment lives until RunInstall returns, which is as long as the command refers
// to it.
int Runner::Install(const std::vector<std::string>& args, bool removing) {
  return RunInstall(*this, args, removing, ProcessInstallEnv());
}

}  // namespace tarvo::command
