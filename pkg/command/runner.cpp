/*
 * Maps the first argument of a command line to its handler and answers with the handler's exit
 * status. One table holds the names and the handlers, and both the dispatch and the list of known
 * names are drawn from it, so the two cannot drift apart. The runner's own commands are added to
 * the known names, but Dispatch does not look at them. Two helpers at the end examine paths on
 * disk.
 */
#include "pkg/command/runner.h"

#include <sys/stat.h>

#include <algorithm>

#include "internal/engine/cache.h"
#include "pkg/command/stdio.h"
#include "pkg/command/update.h"

namespace tarvo::command {
namespace {

using Handler = int (*)(Runner&, const base::Context&, const std::vector<std::string>&);

// The handler is a plain function pointer, so a lambda in the table must capture nothing; what it
// needs reaches it through the Runner it is given.
struct Entry {
  std::string_view name;
  Handler run;
};

// The subcommands in their fixed order, with their handlers. "check",
// "impact" and "hook" answer their own verdicts; every other handler
// answers 0 when it ends normally.
const Entry kTable[] = {
    {"check", [](Runner& r, const base::Context& c, const std::vector<std::string>& a) { return r.Check(c, a); }},
    {"cluster", [](Runner& r, const base::Context&, const std::vector<std::string>& a) { return r.Cluster(a); }},
    {"constraints",
     [](Runner& r, const base::Context&, const std::vector<std::string>& a) { return r.Constraints(a); }},
    {"plan", [](Runner& r, const base::Context& c, const std::vector<std::string>& a) { return r.Plan(c, a); }},
    {"coverage",
     [](Runner& r, const base::Context& c, const std::vector<std::string>& a) { return r.Coverage(c, a); }},
    {"endpoint",
     [](Runner& r, const base::Context& c, const std::vector<std::string>& a) { return r.Endpoint(c, a); }},
    {"impact", [](Runner& r, const base::Context& c, const std::vector<std::string>& a) { return r.Impact(c, a); }},
    {"doctor", [](Runner& r, const base::Context&, const std::vector<std::string>& a) { return r.Doctor(a); }},
    {"providers",
     [](Runner& r, const base::Context& c, const std::vector<std::string>& a) { return r.Providers(c, a); }},
    {"dashboard",
     [](Runner& r, const base::Context& c, const std::vector<std::string>& a) { return r.Dashboard(c, a); }},
    {"baseline", [](Runner& r, const base::Context&, const std::vector<std::string>& a) { return r.Baseline(a); }},
    {"log", [](Runner& r, const base::Context& ctx, const std::vector<std::string>& a) { return r.Log(ctx, a); }},
    {"show", [](Runner& r, const base::Context&, const std::vector<std::string>& a) { return r.Show(a); }},
    {"diff", [](Runner& r, const base::Context&, const std::vector<std::string>& a) { return r.Diff(a); }},
    {"blame", [](Runner& r, const base::Context&, const std::vector<std::string>& a) { return r.Blame(a); }},
    {"gc", [](Runner& r, const base::Context&, const std::vector<std::string>& a) { return r.GC(a); }},
    {"history", [](Runner& r, const base::Context&, const std::vector<std::string>& a) { return r.History(a); }},
    {"install",
     [](Runner& r, const base::Context&, const std::vector<std::string>& a) { return r.Install(a, false); }},
    {"uninstall",
     [](Runner& r, const base::Context&, const std::vector<std::string>& a) { return r.Install(a, true); }},
    {"hook", [](Runner& r, const base::Context& c, const std::vector<std::string>& a) { return r.Hook(c, a); }},
};

}  // namespace

// Built from kTable on the first call and kept for the life of the process, so callers may hold on
// to the reference.
const std::vector<std::string>& Subcommands() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& e : kTable) v.emplace_back(e.name);
    return v;
  }();
  return names;
}

// The sinks are borrowed: whoever replaces them must keep the new ones alive while handlers write.
// new_engine and restore_snapshot stay empty until they are set.
Runner::Runner() : out(&Stdout()), err(&Stderr()), spawn_update_refresh(SpawnUpdateRefresh) {}

std::optional<int> Runner::Dispatch(const base::Context& ctx, const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& first = args.front();
  const Entry* entry = nullptr;
  // No name occurs twice in kTable, so running on after a match does not change the result.
  for (const auto& e : kTable) {
    if (e.name == first) entry = &e;
  }
  // Returning ahead of the refresh means that a mistyped name starts nothing in the background.
  if (entry == nullptr) return std::nullopt;
  // The hook is what the refresh itself runs, so it never starts another.
  if (first != "hook" && spawn_update_refresh) spawn_update_refresh();
  // Drops the subcommand's name: for {"plan", "--json", "a.ts"} the handler gets {"--json",
  // "a.ts"}.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  return entry->run(*this, ctx, rest);
}

std::string Runner::Name() const { return bin.name.empty() ? "tarvo" : bin.name; }

std::vector<std::string> Runner::KnownSubcommands() const {
  // A copy, so that adding the runner's own commands leaves the shared list as it is.
  std::vector<std::string> names = Subcommands();
  names.insert(names.end(), own.begin(), own.end());
  return names;
}

bool Runner::SelfUpgrades() const { return std::find(own.begin(), own.end(), "upgrade") != own.end(); }

void Runner::UpdateNotice(base::ByteSink& w) const {
  if (SelfUpgrades()) FprintUpdateNotice(w, engine::kExtractorVersion);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  // st is filled in when stat succeeds, so the result has to be tested before the mode.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Not the opposite of IsDirectory: for a missing path both answer false. Anything that exists and
// is no directory passes, a pipe or a device as well as a regular file.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace tarvo::command
