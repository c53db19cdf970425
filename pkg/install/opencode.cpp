// The opencode target: an instruction file, the program's two entries in
// opencode's JSON configuration (its element of `instructions` and its
// local MCP server under `mcp`), and with hooks the plugin that points a
// session's first searches at the index.
#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/base/path.h"
#include "pkg/install/targets.h"
#include "pkg/install/texts.h"

namespace tarvo::install {
namespace {

using nlohmann::json;

constexpr std::string_view kOpencodeSchema = "https://opencode.ai/config.json";
constexpr std::string_view kJsoncRefusal =
    "opencode.jsonc holds comments this installer cannot preserve; add the entries by hand";

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string opencodeDir(const Run& run) {
  return run.Global() ? run.Under(".config/opencode") : run.Under(".opencode");
}

std::string opencodePruneStop(const Run& run) { return run.Global() ? opencodeDir(run) : run.opts.repo_dir; }

// The configuration file to edit, or (in refused) the opencode.jsonc that
// makes it impossible.
struct ConfigPath {
  std::string path;
  std::string refused;
};

ConfigPath opencodeConfigPath(const Run& run) {
  if (run.Global()) {
    const std::string dir = opencodeDir(run);
    if (exists(base::path::join(dir, "opencode.jsonc"))) return {"", base::path::join(dir, "opencode.jsonc")};
    return {base::path::join(dir, "opencode.json"), ""};
  }
  for (const char* rel : {"opencode.json", ".opencode/opencode.json"}) {
    if (exists(run.Under(rel))) return {run.Under(rel), ""};
  }
  if (exists(run.Under("opencode.jsonc"))) return {"", run.Under("opencode.jsonc")};
  return {run.Under(".opencode/opencode.json"), ""};
}

// A base name with a final ".exe" cut off.
std::string exeStem(std::string_view path) {
  std::string name = base::path::base(path);
  if (name.size() >= 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

std::string opencodeServerName(const Options& opts) {
  std::string name = exeStem(BarePath(opts.HookCommand()));
  if (name.empty() || name == "." || name == "/") return "tarvo";
  return name;
}

json opencodeMCPEntry(const Options& opts) {
  return json{{"type", "local"}, {"command", json::array({BarePath(opts.HookCommand())})}, {"enabled", true}};
}

bool opencodeOwnsServer(const json& v, const std::string& name) {
  if (!v.is_object() || v.size() != 3) return false;
  auto type = v.find("type");
  auto enabled = v.find("enabled");
  auto command = v.find("command");
  if (type == v.end() || !type->is_string() || type->get_ref<const std::string&>() != "local") return false;
  if (enabled == v.end() || !enabled->is_boolean() || !enabled->get<bool>()) return false;
  if (command == v.end() || !command->is_array() || command->size() != 1) return false;
  const json& first = (*command)[0];
  if (!first.is_string() || first.get_ref<const std::string&>().empty()) return false;
  return exeStem(first.get_ref<const std::string&>()) == name;
}

// What mcp.<name> now holds; null when the file cannot be read or parsed or
// holds no object there.
json opencodeExistingServer(const Run& run, const std::string& path, const std::string& name) {
  auto text = run.files.ReadInside(path);
  if (!text) return nullptr;
  std::string why;
  auto parsed = parseJSONObject(*text, &why);
  if (!parsed) return nullptr;
  const json& doc = *parsed;
  auto mcp = doc.find("mcp");
  if (mcp == doc.end() || !mcp->is_object()) return nullptr;
  auto entry = mcp->find(name);
  if (entry == mcp->end() || !entry->is_object()) return nullptr;
  return *entry;
}

// Why the instruction file would repeat what AGENTS.md already tells
// opencode; empty when it would not. The run's own `agents` target is asked
// about first: it runs before this one, so testing the file first would
// give the preview and the applied run different reasons, and every first
// install would report that it differed from its preview.
std::string agentsMdServesOpencode(const Run& run) {
  auto text = run.files.ReadInside(run.Under("AGENTS.md"));
  if (!text) return "";
  if (run.Selects("agents")) {
    return "opencode reads this repository's AGENTS.md, where the `agents` target in this run writes the same text";
  }
  if (text->find(kBeginMarker) != std::string::npos) {
    return "opencode reads this repository's AGENTS.md, which already carries tarvo's block";
  }
  return "";
}

Results opencodeInstructionResults(const Run& run) {
  const std::string path = base::path::join(opencodeDir(run), "tarvo.md");
  if (run.remove) {
    auto r = run.files.RemoveOwned(path, opencodePruneStop(run));
    if (!r) return r.error();
    return std::vector<Result>{*r};
  }
  if (!run.Global()) {
    if (std::string reason = agentsMdServesOpencode(run); !reason.empty()) {
      return std::vector<Result>{Result{path, std::string(kSkipped), reason}};
    }
  }
  auto r = run.files.WriteOwned(path, opencodeInstructions(run.opts.hooks));
  if (!r) return r.error();
  return std::vector<Result>{*r};
}

Results opencodeConfigResults(const Run& run) {
  const ConfigPath config = opencodeConfigPath(run);
  if (!config.refused.empty()) {
    return std::vector<Result>{Result{config.refused, std::string(kSkipped), std::string(kJsoncRefusal)}};
  }
  const std::string name = opencodeServerName(run.opts);
  const json entry = opencodeMCPEntry(run.opts);
  const json existing = opencodeExistingServer(run, config.path, name);
  const bool foreign = !existing.is_null() && !opencodeOwnsServer(existing, name);
  const bool stale = !existing.is_null() && !foreign && !sameJSON(existing, entry);
  const bool is_new = !exists(config.path);
  const std::string instruction_ref = run.Global() ? "~/.config/opencode/tarvo.md" : ".opencode/tarvo.md";
  const bool remove = run.remove;
  // The configuration names the instruction file only while there is one:
  // when AGENTS.md already serves opencode, the file is not written.
  const bool refer = !remove && (run.Global() || agentsMdServesOpencode(run).empty() ||
                                 exists(base::path::join(opencodeDir(run), "tarvo.md")));

  auto edit = run.files.MutateJSON(config.path, opencodePruneStop(run), [&](json& doc) {
    if (!remove && is_new) doc["$schema"] = std::string(kOpencodeSchema);

    json instructions = json::array();
    if (auto it = doc.find("instructions"); it != doc.end() && it->is_array()) {
      for (const json& e : *it) {
        if (!(e.is_string() && e.get_ref<const std::string&>() == instruction_ref)) instructions.push_back(e);
      }
    }
    if (refer) instructions.push_back(instruction_ref);
    if (instructions.empty()) {
      doc.erase("instructions");
    } else {
      doc["instructions"] = std::move(instructions);
    }

    json mcp = json::object();
    if (auto it = doc.find("mcp"); it != doc.end() && it->is_object()) mcp = *it;
    if (!foreign) {
      if (remove) {
        mcp.erase(name);
      } else {
        mcp[name] = entry;
      }
    }
    if (mcp.empty()) {
      doc.erase("mcp");
    } else {
      doc["mcp"] = std::move(mcp);
    }

    if (doc.size() == 1 && doc.contains("$schema")) doc.erase("$schema");
  });
  if (!edit) return edit.error();

  std::vector<Result> out{*edit};
  const std::string label = "(opencode mcp: " + name + ")";
  if (foreign) {
    out.push_back(Result{label, std::string(kSkipped),
                         "already registered with settings tarvo did not write; left exactly as it is"});
  } else if (stale && !remove) {
    const json& old_command = existing["command"][0];
    out.push_back(Result{label, std::string(kUpdated),
                         fmt::format("now points at {}, was {}", BarePath(run.opts.HookCommand()),
                                     old_command.get<std::string>())});
  }
  return out;
}

Results opencodePluginResults(const Run& run) {
  const std::string path = base::path::join(opencodeDir(run), "plugin/tarvo.js");
  if (run.remove) {
    auto r = run.files.RemoveOwned(path, opencodePruneStop(run));
    if (!r) return r.error();
    return std::vector<Result>{*r};
  }
  if (!run.opts.hooks) return std::vector<Result>{};
  auto r = run.files.WriteOwned(path, opencodePluginSource());
  if (!r) return r.error();
  return std::vector<Result>{*r};
}

}  // namespace

Results opencodeTarget(const Run& run) {
  if (run.Global() && !run.remove && !isDirectory(opencodeDir(run))) {
    return std::vector<Result>{notInstalled(opencodeDir(run), ".config/opencode", "opencode")};
  }
  std::vector<Result> out;
  for (auto step : {opencodeInstructionResults, opencodeConfigResults, opencodePluginResults}) {
    auto results = step(run);
    if (!results) return results.error();
    out.insert(out.end(), results->begin(), results->end());
  }
  return out;
}

}  // namespace tarvo::install
