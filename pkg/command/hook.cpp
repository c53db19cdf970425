// The hook subcommand's frame: the forms, the input and reply records, and
// the engine every form builds for its working directory. The session-start
// and stop forms are hook_session.cpp and hook_stop.cpp.
#include "pkg/command/hook.h"

#include <fmt/core.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>

#include "internal/base/executable.h"
#include "internal/base/json_reader.h"
#include "internal/base/json_writer.h"
#include "internal/base/path.h"
#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/hookstate/hookstate.h"
#include "internal/updatecheck/updatecheck.h"
#include "internal/workspace/workspace.h"
#include "pkg/command/flags.h"
#include "pkg/command/stdio.h"

namespace tarvo::command {
namespace {

// A member of the input: absent and null leave the field as it is; any
// other type than the field's fails the record.
base::Status decodeHookString(const base::ValueMap& m, std::string_view key, std::string& out) {
  const base::Value* v = m.find(key);
  // Both checks come before the type check, so a null cwd is accepted as if the key were missing,
  // while a number there is an error.
  if (v == nullptr || v->is_null()) return {};
  const base::Str* s = v->as_string();
  if (s == nullptr) return base::Error(fmt::format("hook input: {} is not a string", key));
  out = std::string(s->view());
  return {};
}

base::Status decodeHookBool(const base::ValueMap& m, std::string_view key, bool& out) {
  const base::Value* v = m.find(key);
  if (v == nullptr || v->is_null()) return {};
  const bool* b = v->as_bool();
  if (b == nullptr) return base::Error(fmt::format("hook input: {} is not a boolean", key));
  out = *b;
  return {};
}

}  // namespace

// Parses the whole document first, then picks out the four known members in turn; the first one of
// a wrong type ends the decoding, and no half-filled record is returned.
base::Result<hookInput> decodeHookInput(std::string_view bytes) {
  auto doc = base::parse_json(bytes);
  if (!doc) return base::Error::wrap("hook input", doc.error());
  hookInput in;
  // A bare null document counts as an empty record: every field keeps its default, as with {}.
  if (doc->is_null()) return in;
  const base::ValueMap* m = doc->as_map();
  if (m == nullptr) return base::Error("hook input: not a JSON object");
  if (auto st = decodeHookString(*m, "cwd", in.cwd); !st) return st.error();
  if (auto st = decodeHookBool(*m, "stop_hook_active", in.stop_hook_active); !st) return st.error();
  if (auto st = decodeHookString(*m, "session_id", in.session_id); !st) return st.error();
  if (auto st = decodeHookString(*m, "turn_id", in.turn_id); !st) return st.error();
  return in;
}

base::Result<hookInput> readHookInput(base::ByteSource& in) {
  std::string bytes;
  // The buffer gets its full size up front because Read writes straight into it; the loop ends at
  // that size without asking for more.
  bytes.resize(kMaxHookInput);
  size_t filled = 0;
  // A Read may deliver only part of the input, so reading goes on until it reports 0 bytes: 4096,
  // then 100, then 0 leaves filled at 4196. The client must therefore close its end, or fill the
  // limit, before the hook can go on.
  while (filled < bytes.size()) {
    auto got = in.Read(bytes.data() + filled, bytes.size() - filled);
    if (!got) return base::Error::wrap("reading hook input", got.error());
    if (*got == 0) break;
    filled += *got;
  }
  // Drops the unused zero bytes, which the decoder would otherwise meet as trailing bytes after
  // the JSON.
  bytes.resize(filled);
  return decodeHookInput(bytes);
}

base::Result<std::string> encodeStopHookOutput(const stopHookOutput& reply) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  w.field_omitempty("systemMessage", reply.systemMessage);
  w.field_omitempty("decision", reply.decision);
  w.field_omitempty("reason", reply.reason);
  // Unlike the members above, the two inside this object are written even when empty.
  if (reply.hookSpecificOutput) {
    w.key("hookSpecificOutput");
    w.begin_object();
    w.field("hookEventName", reply.hookSpecificOutput->hookEventName);
    w.field("additionalContext", reply.hookSpecificOutput->additionalContext);
    w.end_object();
  }
  w.end_object();
  // Writer errors are checked once, here; on failure the partial text in out is discarded.
  if (!w.ok()) return w.error();
  return out;
}

base::Result<hookTarget> hookEngine(const Runner& r, const std::string& dir) {
  if (!r.new_engine) return base::Error("no engine factory");
  auto abs = base::path::abs(dir);
  if (!abs) return abs.error();
  const std::string local = base::path::join(*abs, "skelda.yaml");
  // Without a local file the bare name is passed, not the joined path, which leaves finding the
  // configuration to the factory.
  auto eng = r.new_engine(FileExists(local) ? local : std::string("skelda.yaml"), config::Origin::kFound);
  if (!eng) return eng.error();
  config::Config& cfg = (*eng)->Config();
  cfg.repo = *abs;
  // Repositories listed in the configuration are dropped, so a file naming several still yields
  // just this directory. cfg is a reference into the engine, so this must happen before RepoPaths
  // and OutputDir are asked.
  cfg.repos.clear();
  auto paths = cfg.RepoPaths();
  if (!paths) return paths.error();
  // Guards the front() below and the callers' use of repo_paths.front().
  if (paths->empty()) return base::Error("no repository");
  hookTarget t;
  // Has to be computed before the engine and the paths are moved into the result.
  t.output_dir = (*eng)->OutputDir(paths->front());
  t.engine = std::move(*eng);
  t.repo_paths = std::move(*paths);
  return t;
}

std::string outputDirFor(const Runner& r, const std::string& dir) {
  if (!IsDirectory(dir)) return "";
  auto target = hookEngine(r, dir);
  return target ? target->output_dir : std::string();
}

bool skipFolderOfRepos(const Runner& r, const std::string& dir, std::string_view event) {
  if (!workspace::IsFolderOfRepos(dir)) return false;
  // The directory may be "" here when no engine can be built; the answer is still true, so the
  // caller stops either way.
  hookstate::RecordFired(outputDirFor(r, dir), event, hookstate::kOutcomeNotARepository);
  return true;
}

HookEnv ProcessHookEnv() {
  HookEnv env;
  env.input = &Stdin();
  env.executable = [] { return base::executable_path(); };
  env.start_detached = StartDetached;
  env.refresh_update_check = [](const base::Context& ctx) { updatecheck::Refresh(ctx); };
  return env;
}

// The first argument picks the form, but a help flag counts in any position. No arguments or an
// unknown form do nothing and still answer 0.
int RunHook(Runner& r, const base::Context& ctx, const std::vector<std::string>& args, const HookEnv& env) {
  if (args.empty()) return 0;
  // Help never runs a form: a stop form would wait on standard input and
  // grade the working directory.
  if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return isHelpFlag(a); })) {
    (void)r.err->Write(fmt::format(
        "Usage: {} hook <stop|session-start|update-check>\n\n"
        "The forms the agents' session hooks run (\"install --hooks\" writes them). Each\n"
        "reads its event on standard input and always exits 0.\n",
        r.Name()));
    return 0;
  }
  const std::string& form = args.front();
  if (form == "stop") {
    runStopHook(r, ctx, env);
  } else if (form == "session-start") {
    // The form's own name is cut off: "session-start --detached-run /w 42" hands on
    // "--detached-run", "/w" and "42".
    runSessionStartHook(r, ctx, std::vector<std::string>(args.begin() + 1, args.end()), env);
  } else if (form == "update-check") {
    // Calling an empty std::function would throw, so an environment may leave this one unset.
    if (env.refresh_update_check) env.refresh_update_check(ctx);
  }
  return 0;
}

int Runner::Hook(const base::Context& ctx, const std::vector<std::string>& args) {
  // A client that stopped reading must not turn the reply into a death by
  // signal: the hook's status is 0 whatever happens.
  std::signal(SIGPIPE, SIG_IGN);
  return RunHook(*this, ctx, args, ProcessHookEnv());
}

}  // namespace tarvo::command
