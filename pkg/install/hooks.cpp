// The session hooks of Claude Code and Codex: the two entries, how they are
// merged into a user's own hook configuration and taken out again, and the
// preview lines that describe them. An entry is the program's exactly when
// it carries "source": "tarvo"; nothing else about an entry is looked at.
#include <nlohmann/json.hpp>

#include "pkg/install/targets.h"

namespace tarvo::install {
namespace {

using nlohmann::json;

struct HookSpec {
  std::string_view event;
  std::string_view args;
  std::string_view matcher;
  std::string_view summary;
};

const HookSpec kHookSpecs[] = {
    {"SessionStart", "hook session-start", "startup|resume",
     "at the start of a session the architecture is frozen as a baseline, in the background — session start is "
     "never delayed, and a baseline you pinned yourself is never replaced"},
    {"Stop", "hook stop", "",
     "at the end of a turn, the architectural delta is reported only if the change introduced a regression or a "
     "finding no policy enforces, or that the baseline was not comparable so nothing could be graded at all. Said "
     "once per distinct report per session, never repeated at every stop"},
};

constexpr int kHookTimeoutSeconds = 60;

constexpr std::string_view kGateSummary =
    "in opencode, the first grep/glob/list of a session is refused with the tarvo tool that answers it from the "
    "index instead — bounded to two refusals, and dropped as soon as any tarvo tool is called";

bool isTarvoEntry(const json& v) {
  if (!v.is_object()) return false;
  auto s = v.find("source");
  return s != v.end() && s->is_string() && s->get_ref<const std::string&>() == "tarvo";
}

json hookEntry(HookClient client, const std::string& command) {
  if (client == HookClient::Claude) {
    return json{{"type", "command"}, {"command", command}, {"timeout", kHookTimeoutSeconds}, {"source", "tarvo"}};
  }
  return json{{"type", "command"},
              {"command", command},
              {"async", false},
              {"timeoutSec", kHookTimeoutSeconds},
              {"source", "tarvo"}};
}

std::string matcherOf(const json& group) {
  auto m = group.find("matcher");
  return m != group.end() && m->is_string() ? m->get<std::string>() : "";
}

// One event's groups with the program's entries taken out and, on install,
// the entry put into every group of the row's matcher (a new group at the
// end when there is none).
json mergeMatcher(const json& current, std::string_view matcher, const json& entry, bool remove) {
  json out = json::array();
  bool placed = false;
  if (current.is_array()) {
    for (const json& group : current) {
      if (!group.is_object()) {
        out.push_back(group);
        continue;
      }
      auto hooks = group.find("hooks");
      if (hooks == group.end()) {
        // An entry standing directly in the event's list.
        if (!isTarvoEntry(group)) out.push_back(group);
        continue;
      }
      json kept = json::array();
      if (hooks->is_array()) {
        for (const json& e : *hooks) {
          if (!isTarvoEntry(e)) kept.push_back(e);
        }
      }
      if (!remove && matcherOf(group) == matcher) {
        kept.push_back(entry);
        placed = true;
      }
      if (kept.empty()) continue;
      json copy = group;
      copy["hooks"] = std::move(kept);
      out.push_back(std::move(copy));
    }
  }
  if (!remove && !placed) {
    json group = {{"hooks", json::array({entry})}};
    if (!matcher.empty()) group["matcher"] = std::string(matcher);
    out.push_back(std::move(group));
  }
  return out;
}

void mutateHooks(json& doc, const Options& opts, HookClient client, bool remove) {
  json hooks = json::object();
  if (auto it = doc.find("hooks"); it != doc.end() && it->is_object()) {
    hooks = *it;
  } else if (remove) {
    return;
  }
  for (const HookSpec& spec : kHookSpecs) {
    const std::string event(spec.event);
    const json current = hooks.contains(event) ? hooks[event] : json();
    hooks[event] = mergeMatcher(current, spec.matcher, hookEntry(client, opts.HookCommand() + " " + std::string(spec.args)),
                                remove);
  }
  for (const HookSpec& spec : kHookSpecs) {
    const std::string event(spec.event);
    if (hooks[event].is_array() && hooks[event].empty()) hooks.erase(event);
  }
  if (hooks.empty()) {
    doc.erase("hooks");
  } else {
    doc["hooks"] = std::move(hooks);
  }
}

}  // namespace

std::vector<std::string> HookSummary(const Options& opts) {
  std::vector<std::string> out;
  if (!opts.hooks) return out;
  if (opts.InstallsSessionHooks()) {
    for (const HookSpec& spec : kHookSpecs) out.emplace_back(spec.summary);
  }
  if (opts.InstallsOpencodePlugin()) out.emplace_back(kGateSummary);
  return out;
}

base::Result<Result> writeHooksAt(const Run& run, const std::string& path, const std::string& stop,
                                  HookClient client) {
  if (!run.remove) {
    if (std::string unsafe = ShellUnsafeReason(run.opts.HookCommand()); !unsafe.empty()) {
      return Result{path, std::string(kSkipped), unsafe};
    }
  }
  const bool remove = run.remove;
  const Options& opts = run.opts;
  return run.files.MutateJSON(path, stop, [&](json& doc) { mutateHooks(doc, opts, client, remove); });
}

}  // namespace tarvo::install
