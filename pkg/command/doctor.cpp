/*
 * Tells whether the agent hooks set up for a repository really run, and prints that with the
 * runtime, provider, update and baseline state as text or JSON. Run gathers the facts first, then
 * hands the same values either to text or to the JSON writer. Two sources meet here: client
 * configuration files, searched by hooksConfiguredIn, say whether hooks are set up, and the
 * hookstate record says whether they fired. For a configured repository doctorHooksBlock joins the
 * two and closes with diagnosis, which explains the combination found. A client file that can't be
 * read or parsed counts as not configured, not as an error.
 */
#include "pkg/command/doctor.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/json_reader.h"
#include "internal/base/json_writer.h"
#include "internal/base/path.h"
#include "internal/base/version.h"
#include "internal/diff/diff.h"
#include "internal/engine/cache.h"
#include "internal/engine/engine.h"
#include "internal/engine/output.h"
#include "internal/engine/restore.h"
#include "internal/hookstate/hookstate.h"
#include "internal/providerspec/spec.h"
#include "internal/updatecheck/updatecheck.h"
#include "pkg/check/render.h"
#include "pkg/check/verdict.h"
#include "pkg/cli/pad.h"
#include "pkg/command/flags.h"
#include "pkg/command/hook.h"
#include "pkg/command/install_cmd.h"
#include "pkg/command/providers.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kDoctorSubcommand = "doctor";

// A client's file is read only when it is a regular file of a sane size:
// a link in a repository could name a device or a FIFO.
constexpr off_t kMaxClientFileBytes = 16 << 20;

// stat follows links, so type and size are those of the target, and a FIFO or device is turned
// away before any open that could block. The limit is inclusive: 16 << 20 is 16777216 bytes, and a
// file of exactly that size is still read. Missing, unsuitable and unreadable files all give
// nullopt.
std::optional<std::string> readClientFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxClientFileBytes) {
    return std::nullopt;
  }
  auto text = base::read_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The Pi extension is the program's own file; written with hooks on it
// carries this line.
bool piExtensionHasHooks(const std::string& file) {
  // Searches for the exact text without parsing the JavaScript, so different spacing counts as
  // hooks off. Whatever writes the extension must keep this spelling.
  const std::optional<std::string> text = readClientFile(file);
  return text && text->find("const HOOKS = true") != std::string::npos;
}

struct hookPlace {
  std::string_view rel;
  bool pi;  // the Pi extension, else a JSON hooks file
};

// Each client's hook file, in the order they are looked at, in the
// repository and then under the home directory.
constexpr std::array<hookPlace, 3> kRepoHookPlaces = {{
    {".claude/settings.json", false},
    {".pi/extensions/tarvo.js", true},
    {".codex/hooks.json", false},
}};
// At home Codex comes before Pi, the reverse of the repository order, so with both set up there
// the report names Codex.
constexpr std::array<hookPlace, 3> kHomeHookPlaces = {{
    {".claude/settings.json", false},
    {".codex/hooks.json", false},
    {".pi/agent/extensions/tarvo.js", true},
}};

bool placeConfigured(const std::string& root, const hookPlace& place) {
  const std::string file = base::path::join(root, place.rel);
  return place.pi ? piExtensionHasHooks(file) : hooksConfigured(file);
}

std::string_view eventDescription(std::string_view event) {
  return event == hookstate::kSessionStart ? "pins the baseline your change is graded against"
                                           : "grades the change when the session ends";
}

// No record and a record with an empty outcome look the same here; diagnosis takes either as the
// sign to consult the other hook.
std::string lastOutcome(const hookstate::State& s, std::string_view event) {
  const hookstate::Record* r = s.Get(event);
  return r ? r->last_outcome : std::string();
}

// Picks one message, and the order of the tests decides which. The folder case goes first: with
// session-start at not_a_repository and no stop record, last falls back to the session-start
// outcome, and the folder message wins over the one about a stop hook that has not run.
std::string diagnosis(std::string_view program, const hookstate::State& s) {
  std::string last = lastOutcome(s, hookstate::kStop);
  if (last.empty()) last = lastOutcome(s, hookstate::kSessionStart);
  const bool stop_fired = s.Fired(hookstate::kStop);
  const bool start_fired = s.Fired(hookstate::kSessionStart);
  if (last == hookstate::kOutcomeNotARepository) {
    return fmt::format(
        "  The hooks are firing and doing nothing, on purpose: this is a folder of\n"
        "  repositories, not a repository, and grading it would snapshot all of them as\n"
        "  one. Install the hooks inside each repository instead (`{} install --hooks`\n"
        "  run there).\n",
        program);
  }
  if (!stop_fired && !start_fired) {
    return "  NEITHER HOOK HAS EVER RUN.\n"
           "  The configuration exists but nothing is invoking it. Start a session in this\n"
           "  repository and re-run; if it still says this, the agent is not reading the\n"
           "  hooks — a shape tarvo writes that your agent version ignores would look\n"
           "  exactly like this. Please report it.\n";
  }
  // Read again from stop alone, because last may hold the session-start outcome, which must not be
  // explained as something the stop hook did.
  const std::string stop_outcome = lastOutcome(s, hookstate::kStop);
  if (stop_fired && stop_outcome == hookstate::kOutcomeDeclined) {
    return fmt::format(
        "  The stop hook is running, but last declined to grade: the baseline was not\n"
        "  comparable to the current snapshot. It stays silent in-session when this\n"
        "  happens, so it looks identical to a clean run. Re-pin with\n"
        "  `{0} baseline pin` and check `{0} check` for the reason.\n",
        program);
  }
  if (stop_fired && stop_outcome == hookstate::kOutcomeUnavailable) {
    return fmt::format(
        "  The stop hook is running but has nothing to grade against — usually no\n"
        "  baseline yet. `{} baseline pin` fixes it; the session-start hook will\n"
        "  also do it on the next session.\n",
        program);
  }
  if (stop_fired) return "  Both hooks are firing. The loop is closed.\n";
  // Reached only when session start has fired and stop has not; the returns above took the other
  // cases.
  return "  THE STOP HOOK HAS NEVER RUN — the half that reports regressions.\n"
         "  A baseline is being pinned and nothing is grading against it.\n";
}

// One doctor call around the Runner, which supplies the streams, the program name and the seams.
// Nothing is kept between calls.
class DoctorCommand {
 public:
  explicit DoctorCommand(Runner& r) : r_(r) {}
  int Run(const std::vector<std::string>& args);

 private:
  void usage(const FlagSet& flags);
  // The decline reason of the pinned baseline against the working tree;
  // "" when it can be graded against or cannot be judged.
  std::string baselineUsability(const std::string& repo, const std::string& output_dir);
  std::string text(const std::string& repo, const hookstate::State& state, const std::string& configured_in,
                   const std::string& unusable, const MemoryLimitReading& memory, const updatecheck::Notice& notice,
                   const updatecheck::Settings& settings);

  Runner& r_;
};

void DoctorCommand::usage(const FlagSet& flags) {
  (void)r_.err->Write(
      fmt::format("Usage: {} doctor [flags] [repo_path]\n\n"
                  "Report whether tarvo's agent hooks are actually firing in this repository.\n\n"
                  "`install --hooks` can write a configuration the agent ignores — it reports\n"
                  "success either way. This asks the only question that settles it: when did the\n"
                  "hooks last run?\n\nFlags:\n",
                  r_.Name()));
  flags.PrintDefaults();
}

// Compares metadata only: the pinned snapshot is loaded, but the engine is asked just for the
// SnapshotMeta of the repository as it is now. Each failure on the way returns the empty string,
// so a repository without a baseline still gets its report.
std::string DoctorCommand::baselineUsability(const std::string& repo, const std::string& output_dir) {
  auto baseline = engine::LoadSnapshotDir(engine::ResolveBaselineDir(output_dir, "pinned"));
  if (!baseline) return "";
  auto target = hookEngine(r_, repo);
  if (!target) return "";
  const std::optional<facts::SnapshotMeta> current = target->engine->CurrentMeta(repo);
  if (!current) return "";
  // Only Comparability is filled in. With empty lists and a default policy beside it, a decline
  // reason comes from the metadata, not from findings.
  auto delta = std::make_shared<diff::SnapshotDiff>();
  delta->Comparability = diff::CompareMeta((*baseline)->meta, *current);
  const check::Verdict v = check::EvaluateCurrent(std::move(delta), {}, {}, check::Policy{});
  return check::DeclineReason(v);
}

std::string DoctorCommand::text(const std::string& repo, const hookstate::State& state,
                                const std::string& configured_in, const std::string& unusable,
                                const MemoryLimitReading& memory, const updatecheck::Notice& notice,
                                const updatecheck::Settings& settings) {
  const std::string name = r_.Name();
  const std::string version = r_.bin.version.empty() ? std::string(base::kProductVersion) : r_.bin.version;
  std::string out = fmt::format("{} doctor: {}\n\n", name, repo);

  out +=
      fmt::format("Runtime\n  {}\n  {} {} (extractors {})\n\n", memory.line, name, version, engine::kExtractorVersion);

  out += "Providers carried by this binary\n";
  std::vector<std::string> providers = providerspec::BuiltinNames();
  std::sort(providers.begin(), providers.end());
  for (const std::string& p : providers) out += fmt::format("  {}: {}\n", p, builtInStatus(p));
  out += "\n";

  out += "Updates\n";
  // This test must come first: for a program that does not upgrade itself Run passes a default
  // Notice, which holds no result and must not be read as one.
  if (!r_.SelfUpgrades()) {
    out += fmt::format("  not checked ({} ships through its own release path)\n", name);
  } else if (updatecheck::Suppressed(settings)) {
    out += "  not checked (disabled, or this is a dev build)\n";
  } else if (notice.available) {
    out += fmt::format("  v{} is available — you have v{}\n", notice.latest, notice.current);
    if (notice.extractor_moved) {
      out +=
          "  Extractors changed since your build, so snapshots taken with it are\n"
          "  missing facts a current tarvo would extract.\n";
    }
    out += fmt::format("      {} upgrade\n", name);
  } else {
    out += "  up to date, as far as the last check knows\n";
  }
  out += "\n";

  out += "Baseline\n";
  if (!unusable.empty()) {
    out += fmt::format(
        "  NOT COMPARABLE: {}\n"
        "  Nothing will be graded against it until it is re-pinned:\n"
        "      {} baseline pin\n",
        unusable, name);
  } else {
    out += "  comparable — the gate can grade against it\n";
  }
  out += "\n";

  out += "Session hooks\n";
  // Clock() yields a replaceable function, which the second parentheses call. Passing the time
  // down measures each age in the block from one instant.
  out += doctorHooksBlock(name, configured_in, state, hookstate::Clock()());
  return out;
}

// Status 0 means a report was produced, whatever it says: missing hooks or an unusable baseline do
// not change it. Argument errors and failures leave through ParseOrStatus or cmdFatal.
int DoctorCommand::Run(const std::vector<std::string>& args) {
  FlagSet flags(std::string(kDoctorSubcommand), *r_.err);
  bool json = false;
  flags.BoolVar(&json, "json", false, "machine-readable output");
  flags.usage = [&] { usage(flags); };
  if (auto status = flags.ParseOrStatus(args)) return *status;

  auto wd = base::path::abs(".");
  if (!wd) return cmdFatal(r_, kDoctorSubcommand, "cannot determine the working directory: {}", wd.error());
  std::string repo = *wd;
  if (!flags.Args().empty()) {
    repo = flags.Args().front();
    // Checked before the path is made absolute, so the message quotes what the user typed.
    if (!IsDirectory(repo)) return cmdFatal(r_, kDoctorSubcommand, "{} is not a directory", base::quote(repo));
    if (auto abs = base::path::abs(repo)) repo = std::move(*abs);
  }

  const std::string output_dir = hookOutputDir(repo);
  const hookstate::State state = hookstate::Load(output_dir);
  std::string home;
  // Having no home directory is not an error: home stays empty and hooksConfiguredIn searches the
  // repository alone.
  if (auto h = base::home_dir()) home = std::move(*h);
  const std::string configured_in = hooksConfiguredIn(repo, home);
  const std::string unusable = output_dir.empty() ? std::string() : baselineUsability(repo, output_dir);
  const MemoryLimitReading memory =
      r_.doctor_seams.memory_limit ? r_.doctor_seams.memory_limit() : MemoryLimitReading{};
  // The const reference keeps a temporary from this expression alive until Run ends, as both the
  // notice and the text report use it later.
  const updatecheck::Settings& settings =
      r_.doctor_seams.update_settings ? *r_.doctor_seams.update_settings : updatecheck::BuildSettings();
  const updatecheck::Notice notice =
      r_.SelfUpgrades() ? updatecheck::For(engine::kExtractorVersion, settings) : updatecheck::Notice{};

  if (!json) {
    (void)r_.out->Write(text(repo, state, configured_in, unusable, memory, notice, settings));
    return 0;
  }
  // The report is built in a string and sent only after w.ok(), so a failed encoding leaves no
  // partial JSON on the output.
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  w.begin_object();
  w.field("baseline_unusable", unusable);
  w.key("hooks_configured");
  w.boolean(!configured_in.empty());
  w.key("memory_limit");
  w.integer(memory.limit);
  w.field("memory_limit_from", memory.from);
  w.field("repo", repo);
  w.key("state");
  hookstate::WriteJSON(w, state);
  w.key("update");
  updatecheck::WriteNotice(w, notice);
  w.end_object();
  if (!w.ok()) return cmdFatal(r_, kDoctorSubcommand, "encoding the report: {}", w.error());
  out += '\n';
  (void)r_.out->Write(out);
  return 0;
}

}  // namespace

// Walks the value with an explicit stack, so deep nesting costs heap and not call depth. The stack
// holds pointers into v, which must stay unchanged meanwhile. For
// `[{"hooks":[{"source":"tarvo"}]}]` it pops list, object, list, object, and the last one matches.
// An object with another source is still searched further down.
bool containsTarvoMarker(const base::Value& v) {
  std::vector<const base::Value*> todo = {&v};
  while (!todo.empty()) {
    const base::Value* at = todo.back();
    todo.pop_back();
    if (const base::ValueMap* m = at->as_map()) {
      if (const base::Value* source = m->find("source")) {
        if (const base::Str* s = source->as_string(); s && s->view() == "tarvo") return true;
      }
      for (const auto& member : *m) todo.push_back(&member.second);
    } else if (const base::ValueList* l = at->as_list()) {
      for (const base::Value& element : *l) todo.push_back(&element);
    }
  }
  return false;
}

// Only what lies below the events counts: a `source` of tarvo at the top level of the file, next
// to hooks of another program, gives false. So does an array or null under `hooks`.
bool hooksConfigured(const std::string& file) {
  const std::optional<std::string> text = readClientFile(file);
  if (!text) return false;
  auto doc = base::parse_json(*text);
  if (!doc) return false;
  const base::ValueMap* top = doc->as_map();
  if (top == nullptr) return false;
  const base::Value* hooks = top->find("hooks");
  if (hooks == nullptr || hooks->is_null()) return false;
  const base::ValueMap* events = hooks->as_map();
  if (events == nullptr) return false;
  for (const auto& [event, entries] : *events) {
    if (containsTarvoMarker(entries)) return true;
  }
  return false;
}

// The result is a text to show, not a path to open: it leaves out the repository root, and `~` is
// not expanded.
std::string hooksConfiguredIn(const std::string& repo, const std::string& home) {
  for (const hookPlace& place : kRepoHookPlaces) {
    if (placeConfigured(repo, place)) return std::string(place.rel);
  }
  if (home.empty()) return "";
  for (const hookPlace& place : kHomeHookPlaces) {
    if (placeConfigured(home, place)) return "~/" + std::string(place.rel);
  }
  return "";
}

// Remainders are dropped: 90 minutes gives `1 hour(s)`, and 50 hours give 50 / 24 = 2, so `2
// day(s)`. A t later than now makes the difference negative, which the first test turns into `less
// than a minute`.
std::string humanSince(std::chrono::system_clock::time_point t, std::chrono::system_clock::time_point now) {
  const auto d = now - t;
  if (d < std::chrono::minutes(1)) return "less than a minute";
  if (d < std::chrono::hours(1)) {
    return fmt::format("{} minute(s)", std::chrono::duration_cast<std::chrono::minutes>(d).count());
  }
  const int64_t hours = std::chrono::duration_cast<std::chrono::hours>(d).count();
  if (hours >= 24) return fmt::format("{} day(s)", hours / 24);
  return fmt::format("{} hour(s)", hours);
}

std::string doctorHooksBlock(std::string_view program, std::string_view configured_in, const hookstate::State& state,
                             std::chrono::system_clock::time_point now) {
  // Without a configuration the firing record is left out, even if it holds earlier runs.
  if (configured_in.empty()) {
    return fmt::format(
        "  not configured for this repository.\n"
        "  Run `{} install --hooks` to have the loop run itself: a baseline pinned\n"
        "  at session start, and the change graded when the session ends.\n",
        program);
  }
  std::string out = fmt::format("  configured in {}\n", configured_in);
  if (!state.installed_at.IsZero()) {
    out += fmt::format("  installed        {} ({} ago)\n", state.installed_at.Text(),
                       humanSince(state.installed_at.at, now));
  }
  if (!state.hook_command.empty()) out += fmt::format("  hook command     {}\n", state.hook_command);
  out += "\n";
  // `session-start` has 13 characters and gets two spaces of padding. Two of indent, 15 of name
  // and one separator put the description after 18 characters, and blank brings the row below it
  // to the same column.
  constexpr size_t kEventWidth = 15;
  const std::string blank(kEventWidth, ' ');
  for (std::string_view event : {hookstate::kSessionStart, hookstate::kStop}) {
    out += "  ";
    cli::append_padded(out, event, kEventWidth);
    out += fmt::format(" {}\n", eventDescription(event));
    const hookstate::Record* r = state.Get(event);
    // A record with a zero count is shown like a missing one, so its time and outcome are not
    // passed off as a run.
    if (r != nullptr && r->count != 0) {
      out += fmt::format("  {} last ran {} ago · {} run(s) · last outcome: {}\n", blank,
                         humanSince(r->last_fired.at, now), r->count, r->last_outcome);
    } else {
      out += fmt::format("  {} NEVER FIRED\n", blank);
    }
  }
  out += "\n";
  out += diagnosis(program, state);
  return out;
}

int Runner::Doctor(const std::vector<std::string>& args) { return DoctorCommand(*this).Run(args); }

}  // namespace tarvo::command
