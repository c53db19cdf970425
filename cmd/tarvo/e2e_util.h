// How the end-to-end tests run the built program over a copy of a fixture,
// and what they read back from the snapshot: facts by kind and name, a
// fact's relation targets and flags, and the insight titles by explainer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/json_reader.h"
#include "internal/base/process.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd::e2e {

// Copies the fixture directory to dest and gives dest back. The
// expected.jsonl an extractor's fixture carries for its own tests is left
// out: in the copy it would be one more file to index.
inline std::string CopyFixture(const std::string& fixture, const std::string& dest) {
  std::filesystem::copy(fixture, dest, std::filesystem::copy_options::recursive);
  std::filesystem::remove(dest + "/expected.jsonl");
  return dest;
}

// One run of the built program: its exit code (-1, with a failure, when it
// could not be started), its standard error and its standard output.
struct Generated {
  int exit_code = -1;
  std::string log;
  std::string out;
};

// Runs the shell script with TARVO_BIN as $0 and args after it, HOME at home
// (made when missing) and CI set; standard error goes to a file beside
// home, read back as the log.
inline Generated RunTarvoScript(const std::string& script, std::vector<std::string> args, const std::string& home) {
  std::filesystem::create_directories(home);
  const std::string err_file = home + ".stderr.txt";
  std::vector<std::string> argv = {"/bin/sh", "-c", script, TARVO_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = base::run_process(argv, {"TARVO_E2E_STDERR=" + err_file, "HOME=" + home, "CI=1"});
  Generated g;
  if (!run.ok()) {
    ADD_FAILURE() << "cannot run " << TARVO_BIN << ": " << run.error().message();
    return g;
  }
  g.exit_code = run->exit_code;
  g.log = engine::testing::Slurp(err_file);
  g.out = std::move(run->out);
  return g;
}

// An MCP session on standard input that starts and asks for one
// generate_snapshot.
inline constexpr const char* kGenerateSnapshotRequests =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\","
    "\"capabilities\":{},\"clientInfo\":{\"name\":\"test\",\"version\":\"1\"}}}\n"
    "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"generate_snapshot\","
    "\"arguments\":{}}}\n";

// How often what occurs in text, not overlapping.
inline size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// `tarvo --generate <repo>`: the named directory indexed as one repository.
inline Generated Generate(const std::string& repo, const std::string& home) {
  return RunTarvoScript("exec \"$0\" \"$@\" 2>\"$TARVO_E2E_STDERR\"", {"--generate", repo}, home);
}

// `tarvo --generate` started in dir, so that the configuration there (a
// skelda.yaml listing repositories) decides what is indexed.
inline Generated GenerateIn(const std::string& dir, const std::string& home) {
  return RunTarvoScript("cd \"$1\" && exec \"$0\" --generate 2>\"$TARVO_E2E_STDERR\"", {dir}, home);
}

// True when the fact's prop is the boolean true.
inline bool Flag(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  return v != nullptr && v->as_bool() != nullptr && *v->as_bool();
}

// Every fact of the kind and name, in store order.
inline std::vector<facts::Fact> FactsOf(const facts::Store& store, std::string_view kind, std::string_view name) {
  std::vector<facts::Fact> found;
  for (facts::Fact& f : store.ByName(name)) {
    if (f.kind == kind) found.push_back(std::move(f));
  }
  return found;
}

// The one fact of the kind and name; none (and a failure) when there are
// none or several.
inline std::optional<facts::Fact> OneFact(const facts::Store& store, std::string_view kind, std::string_view name) {
  std::vector<facts::Fact> found = FactsOf(store, kind, name);
  EXPECT_EQ(found.size(), 1u) << kind << " " << name;
  if (found.size() != 1) return std::nullopt;
  return std::move(found.front());
}

// The targets of the fact's relations of the kind, in order.
inline std::vector<std::string> Targets(const facts::Fact& f, std::string_view kind) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind == kind) out.push_back(r.target.str());
  }
  return out;
}

// The titles of insights.json by the explainer that wrote them.
inline std::map<std::string, std::vector<std::string>> InsightTitlesBySource(const std::string& json) {
  std::map<std::string, std::vector<std::string>> out;
  auto doc = base::parse_json(json);
  EXPECT_TRUE(doc.ok()) << "insights.json does not parse";
  if (!doc.ok() || doc->as_list() == nullptr) return out;
  for (const base::Value& v : *doc->as_list()) {
    const base::ValueMap* m = v.as_map();
    const base::Value* source = m == nullptr ? nullptr : m->find("source");
    const base::Value* title = m == nullptr ? nullptr : m->find("title");
    if (source == nullptr || title == nullptr || !source->as_string() || !title->as_string()) continue;
    out[source->as_string()->str()].push_back(title->as_string()->str());
  }
  return out;
}

inline std::vector<std::string> InsightTitles(const std::string& json, std::string_view source) {
  auto by = InsightTitlesBySource(json);
  auto it = by.find(std::string(source));
  return it == by.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace tarvo::cmd::e2e
