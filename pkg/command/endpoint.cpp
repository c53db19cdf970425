// The endpoint command: what changing one HTTP endpoint reaches, from the
// routes that match it through controllers, models and tables to the files
// that call it. The targets are indexed here, as one linked graph, and the
// chain itself is the endpoint analysis the MCP tool serves too.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/base/utf8.h"
#include "internal/config/config.h"
#include "internal/endpoint/endpoint.h"
#include "internal/engine/engine.h"
#include "internal/linkers/crossrepo/signals/http/endpoint.h"
#include "pkg/command/endpoint_cmd.h"
#include "pkg/command/flags.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kEndpointSubcommand = "endpoint";

// BoolVar and IntVar store their own defaults in these fields when the flags are defined, so the
// 25 given to IntVar is the one in force and this one should match it.
struct EndpointOptions {
  bool json = false;
  int64_t max_routes = 25;
};

// The text ends with "Flags:" because the caller prints the flag list straight after it. It is a
// format string, so a literal brace added here must be doubled.
std::string endpointUsageText(std::string_view program) {
  return fmt::format(
      "Usage: {} endpoint [flags] <endpoint> [repo_path|config_path]\n\n"
      "Report what changing an HTTP endpoint reaches: the controller serving it, the\n"
      "models that controller touches, the models associated with those, the tables\n"
      "behind them, and the callers — including the frontend screen a calling route\n"
      "module implements.\n"
      "\n"
      "The endpoint is matched as a substring of the path, optionally prefixed with a\n"
      "verb: 'GET /v1/candidates' or just '/v1/candidates'.\n"
      "\n"
      "Client call sites and mock-server routes are excluded: this answers about what\n"
      "the application serves.\n"
      "\n"
      "Flags:\n",
      program);
}

// A section of the text form: a blank line, the title and one indented line
// per item; nothing for an empty list.
void appendEndpointSection(std::string& out, std::string_view title, const std::vector<std::string>& items) {
  if (items.empty()) return;
  out += '\n';
  out += title;
  out += ":\n";
  for (const auto& item : items) {
    out += "  ";
    out += item;
    out += '\n';
  }
}

std::string endpointRouteLine(const endpoint::Route& route) {
  // A route without a method would start with the joining blank, which trimming removes: "" and
  // "/v1/candidates/:id" give just the path.
  std::string line(base::trim_space(route.method + " " + route.path));
  if (!route.handler.empty()) line += "  -> " + route.handler;
  return line;
}

std::string endpointCallerLine(const endpoint::Caller& caller) {
  if (caller.screen.empty()) return caller.file;
  return caller.file + "  (screen " + caller.screen + ")";
}

}  // namespace

// Routes and callers are first flattened to strings, since a section takes only those. The order
// of the calls is the order of the report, and with every list empty the summary and its newline
// remain.
std::string renderEndpointText(const endpoint::Impact& impact) {
  std::string out = impact.summary;
  out += '\n';
  std::vector<std::string> routes;
  routes.reserve(impact.routes.size());
  for (const auto& route : impact.routes) routes.push_back(endpointRouteLine(route));
  std::vector<std::string> callers;
  callers.reserve(impact.callers.size());
  for (const auto& caller : impact.callers) callers.push_back(endpointCallerLine(caller));
  appendEndpointSection(out, "routes", routes);
  appendEndpointSection(out, "controllers", impact.controllers);
  appendEndpointSection(out, "models", impact.models);
  appendEndpointSection(out, "associated models", impact.associated);
  appendEndpointSection(out, "tables", impact.tables);
  appendEndpointSection(out, "callers", callers);
  return out;
}

// Diagnostics and the target's label go to err and the finished report alone goes to out, so out
// can be parsed under -json. A step that fails ends the run before anything reaches out.
int Runner::Endpoint(const base::Context& ctx, const std::vector<std::string>& args) {
  FlagSet flags(std::string(kEndpointSubcommand), *err);
  EndpointOptions o;
  flags.BoolVar(&o.json, "json", false, "emit the result as JSON");
  flags.IntVar(&o.max_routes, "max-routes", 25, "how many matched endpoints to follow");
  // Set before parsing, because Parse calls it for help and for mistakes; the check for a missing
  // endpoint uses it too.
  flags.usage = [&] {
    (void)err->Write(endpointUsageText(Name()));
    flags.PrintDefaults();
  };
  if (auto status = flags.ParseOrStatus(args)) return *status;
  const std::vector<std::string>& words = flags.Args();
  if (words.empty()) {
    flags.usage();
    return kFatalStatus;
  }
  const std::string& query = words[0];

  auto target = resolveTarget(*this, kEndpointSubcommand, words.size() > 1 ? words[1] : std::string());
  if (!target) return kFatalStatus;
  (void)err->Write(fmt::format("{} endpoint: {}\n", Name(), target->label));
  // The engine is reached through the target, which stays in scope to the end. Persisting is
  // turned off before the first snapshot, as the run is to leave no cache in the repositories.
  engine::Engine& eng = *target->engine;
  eng.SetPersistCache(false);

  // Every member joins one graph, so a caller in one repository finds the
  // route another serves.
  const std::vector<std::string>& paths = target->repoPaths;
  for (size_t i = 0; i < paths.size(); ++i) {
    // The last argument is false for the first repository and true for the later ones, so two
    // members give false, then true. One failure ends the run rather than reporting on part of the
    // graph.
    if (auto generated = eng.GenerateSnapshot(ctx, paths[i], i > 0); !generated) {
      (void)err->Write(fmt::format("snapshot generation failed for {}: {}\n", paths[i], generated.error()));
      return kFatalStatus;
    }
  }

  auto vocabulary = eng.Config().LinkingVocab();
  if (!vocabulary) {
    (void)err->Write(fmt::format("invalid linking vocabulary: {}\n", vocabulary.error()));
    return kFatalStatus;
  }
  const std::shared_ptr<facts::Store> store = eng.Store();
  const endpoint::Impact impact =
      signals::http::AnalyzeEndpoint(*store, *vocabulary, query, static_cast<int>(o.max_routes));

  if (o.json) {
    std::string doc;
    base::JsonWriter w(doc, base::JsonStyle::Indented);
    endpoint::WriteJSON(w, impact);
    doc += '\n';
    (void)out->Write(doc);
  } else {
    (void)out->Write(renderEndpointText(impact));
  }
  // A query that matches no route ends here too, with a summary that says so.
  return 0;
}

}  // namespace tarvo::command
