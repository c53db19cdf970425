/*
 * Looks up the handler names stored on Stimulus bindings in a table of controller members and
 * records the hits as "calls" relations and the misses as a property. Bind removes the earlier
 * coverage facts first, returns early if the store has no binding, and builds the member table
 * before the update pass that edits the bindings. Counts gathered per repository during that pass
 * become new coverage facts after it.
 */
#include "internal/linkers/binders/stimulusresolver/stimulusresolver.h"

#include <algorithm>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/extcoverage/extcoverage.h"
#include "internal/facts/store.h"
#include "internal/linkers/binders/scan.h"

namespace tarvo::binders::stimulusresolver {

namespace {

constexpr std::string_view kCoverageName = "stimulus:actions";
constexpr std::string_view kUnresolvedProp = "stimulus_unresolved";

bool IsStimulusBinding(const facts::Fact& f) {
  return f.kind == "dependency" && f.PropString("framework") == "stimulus";
}

// The handler names of a binding, split at white space; none when the prop
// is absent or no text.
std::vector<std::string_view> StimulusHandlers(const facts::Fact& f) {
  std::vector<std::string_view> names;
  const std::string_view text = f.PropString("stimulus_handlers").view();
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  // The min turns "no further space" into the end of the text, so a last name without trailing
  // space is kept. "  greet\tzap " gives greet from 2 to 7 and zap from 8 to 11; the search from
  // 11 then finds nothing and ends the loop.
  for (size_t at = text.find_first_not_of(kSpace); at != std::string_view::npos;) {
    const size_t end = std::min(text.find_first_of(kSpace, at), text.size());
    names.push_back(text.substr(at, end - at));
    at = text.find_first_not_of(kSpace, end);
  }
  return names;
}

// The first "depends_on" target is taken as the controller's file. Without one the result is
// empty, which matches no key of the table, so each handler of the binding ends up unresolved.
std::string_view ControllerTarget(const facts::Fact& f) {
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind == "depends_on") return r.target.view();
  }
  return {};
}

// The path of the fact's file inside its repository.
std::string_view RepoPath(const facts::Fact& f) {
  std::string_view path = f.file.view();
  // The path must be longer than the label before the character after it may be read. The test for
  // '/' keeps a label from matching part of a directory: with label "web", "web/app/x.js" becomes
  // "app/x.js", but "webx/x.js" stays whole.
  if (!f.repo.empty() && path.size() > f.repo.size() && path.starts_with(f.repo.view()) &&
      path[f.repo.size()] == '/') {
    path.remove_prefix(f.repo.size() + 1);
  }
  return path;
}

bool IsControllerMember(const facts::Fact& f) {
  if (f.kind != "symbol" || f.file.empty()) return false;
  const std::string_view path = RepoPath(f);
  return (path.ends_with("_controller.js") || path.ends_with("_controller.ts")) && !f.PropString("receiver").empty();
}

}  // namespace

MemberTable membersByFile(const facts::Store& store) {
  MemberTable table;
  const facts::FactList all = store.FactsRef();
  for (const size_t p : FactsWhere(all, IsControllerMember)) {
    const facts::Fact& f = all[p];
    const std::string_view path = RepoPath(f);
    ControllerMembers& members = table[base::pair_key(f.repo.view(), path)];
    // A name once emptied stays empty, since any later member differs from it and clears it again.
    // The same symbol met twice keeps its name.
    const auto [it, fresh] = members.try_emplace(std::string(facts::ShortName(f.name.view())), f.name.str());
    // Two members of one short name: nothing is guessed between them.
    if (!fresh && it->second != f.name.view()) it->second.clear();
  }
  return table;
}

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  // The name index tells whether an earlier run's count is there at all.
  if (store.HasName(kCoverageName)) {
    store.RemoveWhere([](const facts::Fact& f) { return f.kind == "extraction" && f.name == kCoverageName; });
  }
  // Every edit and count below is of a binding: without one there is
  // nothing to resolve, unmark or count.
  if (!AnyFact(store.FactsRef(), IsStimulusBinding)) return {};
  // The table holds its own copies of the names, so edits to the facts below cannot disturb it.
  const MemberTable table = membersByFile(store);

  extcoverage::ByRepo coverage;
  int64_t appended = 0;
  const ControllerMembers none;
  store.UpdateWhere([&](facts::Fact& f) {
    if (!IsStimulusBinding(f)) return;
    // A mark of an earlier run must not outlive the names it listed.
    f.DelProp(kUnresolvedProp);
    // This comes after the mark is removed, so without controller members old marks still go, but
    // nothing is counted.
    if (table.empty()) return;
    const std::vector<std::string_view> handlers = StimulusHandlers(f);
    if (handlers.empty()) return;
    // The binding's own repository is part of the key, so an equal path in another repository does
    // not match.
    const auto found = table.find(base::pair_key(f.repo.view(), ControllerTarget(f)));
    const ControllerMembers& members = found == table.end() ? none : found->second;
    extcoverage::Counts& counts = coverage.For(f.repo.view());
    std::vector<std::string_view> unresolved;
    for (std::string_view handler : handlers) {
      const auto member = members.find(handler);
      if (member == members.end() || member->second.empty()) {
        unresolved.push_back(handler);
        continue;
      }
      // Counted before the test for an existing relation: a rerun reports the same coverage but
      // appends nothing and logs nothing.
      ++counts.resolved;
      if (f.HasRelation("calls", member->second)) continue;
      f.AddRelation(base::Str("calls"), base::Str(member->second));
      ++appended;
    }
    if (unresolved.empty()) return;
    // Sorting makes the mark independent of the order in the template: "zap greet" is stored as
    // "greet zap". Repeated names stay and each counts as a miss.
    std::sort(unresolved.begin(), unresolved.end());
    std::string joined;
    for (std::string_view name : unresolved) {
      if (!joined.empty()) joined.push_back(' ');
      joined.append(name);
    }
    f.SetProp(kUnresolvedProp, std::move(joined));
    counts.unresolved += static_cast<int64_t>(unresolved.size());
    ++counts.with_misses;
  });
  if (appended > 0) base::logf("[binder:stimulus-resolver] bound {} Stimulus handler edge(s)", appended);

  std::vector<facts::Fact> facts =
      coverage.Facts(kCoverageName, "stimulus_handler", "unresolved_handler", "bindings_with_misses");
  if (!facts.empty()) store.Add(std::move(facts));
  return {};
}

}  // namespace tarvo::binders::stimulusresolver
