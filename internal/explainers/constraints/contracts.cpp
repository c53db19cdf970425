/*
 * Answers questions about declared components and their rules from one fact store, and writes the
 * answers as JSON. A query wraps the store in a factIndex, reads the declaration sets from it and
 * walks them in the order given, pairing a component with the rules of its own set. For the
 * contract of a path, cheap string tests come first, and the membership is resolved when the facts
 * found at that path could be members. The exemplar index is built once per query and shared by
 * its loops. It holds a pointer to the factIndex and views into the fact texts, so both must
 * outlive it.
 */
#include "internal/explainers/constraints/contracts.h"

#include <algorithm>

#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/guide.h"
#include "internal/explainers/constraints/selectors.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {

namespace {

// A caller's path is only ever compared, but one that is empty, absolute or
// climbs out with ".." names no place inside a repository.
bool contractOutsidePath(std::string_view path) {
  // The empty test has to come first, since front() on an empty view is undefined.
  if (path.empty() || path.front() == '/') return true;
  size_t start = 0;
  // The bound is <= so that the piece after a trailing slash is still looked at. For "src/.." the
  // pieces are "src" and "..", which refuses the path; for "src/..a.ts" the second piece is
  // "..a.ts", an ordinary name.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (path.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

// The rest of the path after "dir/", when the path begins so.
std::optional<std::string_view> contractBelowDir(std::string_view path, std::string_view dir) {
  // The size test guards the index into path[dir.size()]. With dir "billing", "billingx/app" fails
  // because byte 7 is 'x', and "billing" itself fails because nothing follows it. The result is a
  // view into path and lives no longer than that text.
  if (path.size() <= dir.size() || !path.starts_with(dir) || path[dir.size()] != '/') return std::nullopt;
  return path.substr(dir.size() + 1);
}

// The file of a fact below its own repository label, as membership matches it.
std::optional<std::string_view> contractFileBelowRepo(const Fact& f) {
  // Without this test an empty label would turn "/x" into "x", as every path starts with the empty
  // text.
  if (f.repo.empty()) return std::nullopt;
  return contractBelowDir(f.file.view(), f.repo.view());
}

constexpr std::string_view kContractBasenamePrefix = "**/";
constexpr std::string_view kContractSubtreeSuffix = "/**";

// The braces fill RuleBinding by position, so reordering its fields in the header would silently
// swap texts of the same type. Exemptions keep the order of the rule.
RuleBinding contractRuleBinding(const rule& r) {
  RuleBinding b{r.id, statement(r), r.because, r.mode, r.source, {}};
  b.Exemptions.reserve(r.exempt.size());
  for (const auto& e : r.exempt) b.Exemptions.push_back(ExemptionBinding{e.witness, e.owner, e.because, e.since});
  return b;
}

GuidanceBinding contractGuidanceBinding(const rule& r, exemplarIndex& exemplars) {
  return GuidanceBinding{r.id, r.message, r.mode, r.because, r.source, exemplarStatuses(exemplars, r.exemplars)};
}

// Looks inside each set, because a set that carries rules alone declares no component.
bool contractAnyComponent(const std::vector<declarationSet>& decls) {
  return std::any_of(decls.begin(), decls.end(), [](const declarationSet& d) { return !d.components.empty(); });
}

// The emptiness test precedes the key, since a key once written needs a value after it.
template <class T>
void contractListOmitEmpty(base::JsonWriter& w, std::string_view key, const std::vector<T>& items) {
  if (items.empty()) return;
  w.key(key);
  base::write_list(w, items, true);
}

}  // namespace

// Expands one word for display; the JSON writer below keeps the bare Presence, so readers of the
// JSON see "unmeasured" alone.
std::string ExemplarStatus::Label() const {
  if (Presence == "unmeasured") return "unmeasured — no snapshot";
  return Presence;
}

void WriteJSON(base::JsonWriter& w, const ExemptionBinding& e) {
  w.begin_object();
  w.field("witness", e.Witness);
  w.field("owner", e.Owner);
  w.field("because", e.Because);
  w.field("since", e.Since);
  w.end_object();
}

// The order of the calls is the order of the keys in the output, and the tests compare that text
// exactly.
void WriteJSON(base::JsonWriter& w, const RuleBinding& r) {
  w.begin_object();
  w.field("rule", r.Rule);
  w.field("statement", r.Statement);
  w.field("because", r.Because);
  w.field("mode", r.Mode);
  w.field_omitempty("source", r.Source);
  contractListOmitEmpty(w, "exemptions", r.Exemptions);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const ExemplarStatus& s) {
  w.begin_object();
  w.field("exemplar", s.Exemplar);
  w.field("presence", s.Presence);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const GuidanceBinding& g) {
  w.begin_object();
  w.field("rule", g.Rule);
  w.field("message", g.Message);
  w.field("mode", g.Mode);
  w.field("because", g.Because);
  w.field_omitempty("source", g.Source);
  contractListOmitEmpty(w, "exemplars", g.Exemplars);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const ComponentBinding& c) {
  w.begin_object();
  w.field("component", c.Component);
  w.field_omitempty("source", c.Source);
  // Written even when no rule names the component: the list then becomes null, unlike "guidance",
  // whose key disappears.
  w.key("rules");
  base::write_list(w, c.Rules, false);
  contractListOmitEmpty(w, "guidance", c.Guidance);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const GuidanceMatch& m) {
  w.begin_object();
  w.field("rule", m.Rule);
  w.field("component", m.Component);
  w.field("message", m.Message);
  w.field("mode", m.Mode);
  w.field("because", m.Because);
  w.field_omitempty("source", m.Source);
  contractListOmitEmpty(w, "exemplars", m.Exemplars);
  w.key("matched_files");
  base::write_strings(w, m.MatchedFiles, false);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const ComponentCount& c) {
  w.begin_object();
  w.field("component", c.Component);
  w.field("members", c.Members);
  w.field_omitempty("selector", c.Selector);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const ExemplarNote& n) {
  w.begin_object();
  w.field("rule", n.Rule);
  w.field("exemplar", n.Exemplar);
  w.end_object();
}

bool exemplarIndex::named(std::string_view name) const {
  // The name index holds no empty name.
  if (!name.empty()) return facts_->store().HasName(name);
  // The empty name needs a walk over all facts; present() remembers the answer, so one index pays
  // for it once.
  const auto& all = facts_->all();
  return std::any_of(all.begin(), all.end(), [](const Fact& f) { return f.name.empty(); });
}

const std::vector<std::string_view>& exemplarIndex::paths() {
  if (paths_) return *paths_;
  std::vector<std::string_view> out;
  // Facts of one file come together: skipping a repeat of the last file
  // keeps the list near the number of distinct files before the sort.
  const Fact* last = nullptr;
  for (const Fact& f : facts_->all()) {
    if (f.file.empty()) continue;
    // The label is compared too, because the same file under another label can yield a different
    // shortened path. Repeats that are not neighbours get through here and are removed after the
    // sort.
    if (last != nullptr && f.file.view() == last->file.view() && f.repo.view() == last->repo.view()) continue;
    last = &f;
    out.push_back(f.file.view());
    // A file "billing/app/pay.rb" labelled "billing" is listed twice, as recorded and as
    // "app/pay.rb", so either spelling is found.
    if (auto below = contractFileBelowRepo(f)) out.push_back(*below);
  }
  // The sort must come before unique(), which drops neighbouring repeats alone, and the binary
  // searches in matched() and measuredPath() rely on the same order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  paths_ = std::move(out);
  return *paths_;
}

const std::vector<std::string_view>& exemplarIndex::basenames() {
  if (basenames_) return *basenames_;
  std::vector<std::string_view> out;
  for (std::string_view p : paths()) {
    const size_t slash = p.rfind('/');
    // A path without a slash is its own base name; one that ends in a slash, such as "billing/",
    // gives the empty name.
    out.push_back(slash == std::string_view::npos ? p : p.substr(slash + 1));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  basenames_ = std::move(out);
  return *basenames_;
}

// The name look-up goes first, so an exemplar that is a fact's name does not cause the path sets
// to be built. Both outcomes are remembered, under an owned copy of the text, so the caller's view
// may end after the call.
bool exemplarIndex::present(std::string_view exemplar) {
  if (const auto it = answered_.find(exemplar); it != answered_.end()) return it->second;
  const bool found = named(exemplar) || matched(exemplar);
  answered_.emplace(std::string(exemplar), found);
  return found;
}

bool exemplarIndex::matched(std::string_view exemplar) {
  // The same three pattern shapes matchConstraintPath tells apart, each
  // asked of the sorted paths instead of every fact.
  if (exemplar.size() >= 3 && exemplar.starts_with(kContractBasenamePrefix)) {
    const std::string_view glob = exemplar.substr(kContractBasenamePrefix.size());
    // A base name the glob matches begins with the glob's text before its
    // star (all of it when it has none).
    const std::string_view head = glob.substr(0, glob.find('*'));
    const std::vector<std::string_view>& names = basenames();
    // Names sharing a prefix stand together in sorted order, so the walk starts at the first name
    // not below the head and stops at the first one without it. "p*.rb" has the head "p" and
    // visits the names starting with p; "*.rb" has an empty head and visits them all.
    for (auto it = std::lower_bound(names.begin(), names.end(), head); it != names.end() && it->starts_with(head);
         ++it) {
      // The head merely narrows the range; "inde*.rb" still reaches "index.ts" and is turned down
      // here.
      if (matchConstraintBasename(*it, glob)) return true;
    }
    return false;
  }
  const std::vector<std::string_view>& all = paths();
  if (exemplar.size() >= 3 && exemplar.ends_with(kContractSubtreeSuffix)) {
    const std::string_view prefix = exemplar.substr(0, exemplar.size() - kContractSubtreeSuffix.size());
    if (std::binary_search(all.begin(), all.end(), prefix)) return true;
    // Paths below the prefix sort from "prefix/" up to "prefix0", '0' being
    // the byte after '/'.
    const std::string from = std::string(prefix) + '/';
    const std::string to = std::string(prefix) + '0';
    const auto it = std::lower_bound(all.begin(), all.end(), std::string_view(from));
    return it != all.end() && *it < std::string_view(to);
  }
  return measuredPath(exemplar);
}

bool exemplarIndex::measuredPath(std::string_view path) {
  const std::vector<std::string_view>& all = paths();
  return std::binary_search(all.begin(), all.end(), path);
}

bool exemplarPresent(exemplarIndex& index, std::string_view exemplar) { return index.present(exemplar); }

std::vector<ExemplarStatus> exemplarStatuses(exemplarIndex& index, const std::vector<std::string>& exemplars) {
  // The rule is const and shared, so its list is copied before sorting; repeats stay in.
  std::vector<std::string> sorted = exemplars;
  std::sort(sorted.begin(), sorted.end());
  const bool measured = index.facts().measured();
  std::vector<ExemplarStatus> out;
  out.reserve(sorted.size());
  for (auto& e : sorted) {
    // An unmeasured store is settled first, which also spares building the path sets.
    std::string presence = !measured ? "unmeasured" : exemplarPresent(index, e) ? "present" : "absent";
    // The text is moved out here, after the look-up above has read it.
    out.push_back(ExemplarStatus{std::move(e), std::move(presence)});
  }
  return out;
}

// A component with neither service nor patterns holds no path. With a service, the path must lie
// below it, and empty patterns then mean the whole service.
bool pathInComponent(std::string_view path, const component& c) {
  if (contractOutsidePath(path)) return false;
  if (c.service.empty()) return matchConstraintPath(path, c.match);
  const auto below = contractBelowDir(path, c.service);
  if (!below) return false;
  if (c.match.empty()) return true;
  return matchConstraintPath(path, c.match) || matchConstraintPath(*below, c.match);
}

// Differs from pathInComponent in that the change's label can stand in for the service prefix:
// "app/x.rb" labelled "billing" lies in service "billing", while without a label the path itself
// must start with "billing/".
bool fileInComponent(std::string_view path, std::string_view repo, const component& c) {
  if (contractOutsidePath(path)) return false;
  if (!c.service.empty()) {
    if (!repo.empty() && repo != c.service) return false;
    if (repo.empty() && !contractBelowDir(path, c.service)) return false;
    if (c.match.empty()) return true;
  }
  if (matchConstraintPath(path, c.match)) return true;
  // When both a label and a service are set they are equal by now, so the fallback matters just
  // for an unlabelled change.
  const std::string_view label = repo.empty() ? std::string_view(c.service) : repo;
  if (label.empty()) return false;
  const auto below = contractBelowDir(path, label);
  return below && matchConstraintPath(*below, c.match);
}

targetFacts factsAtTarget(const factIndex& facts, std::string_view target) {
  targetFacts out;
  // In facts::Store the name before :: is looked up among namespaces and types, so the parameter
  // called facts does not hide the namespace.
  const facts::Store& store = facts.store();
  if (!target.empty()) out.named = store.ByName(target);
  out.at_file = store.ByFile(target);
  for (const std::string& label : facts.repoLabels()) {
    for (Fact& f : store.ByFile(label + "/" + std::string(target))) {
      // The label must be the fact's own. A file below "shop/" recorded under a different label is
      // not "src/x" of shop.
      if (f.repo.view() == label) out.at_file.push_back(std::move(f));
    }
  }
  return out;
}

bool containsTarget(const factIndex& facts, std::string_view target, const component& c, selectorIndexes& indexes,
                    const targetFacts& sight) {
  if (contractOutsidePath(target)) return false;
  const bool predicated = c.predicated();
  // Patterns alone settle a component without predicates, so a file that has no facts yet can
  // still belong to it.
  if (!predicated && pathInComponent(target, c)) return true;
  // A member passes the service and file tests of the selector: a component
  // admitting none of the target's facts needs no membership to say no.
  const auto admits = [&](const Fact& f) {
    return (c.service.empty() || f.repo.view() == c.service) && matchMemberFile(f, c);
  };
  const bool maybe_member = std::any_of(sight.named.begin(), sight.named.end(), admits);
  // Facts found by file matter just for a predicated component; the others have had their path
  // tested above.
  const bool maybe_file = predicated && std::any_of(sight.at_file.begin(), sight.at_file.end(), admits);
  if (!maybe_member && !maybe_file) return false;
  const membership m = resolveMembership(facts, c, indexes);
  if (maybe_member && m.names.contains(target)) return true;
  if (!predicated) return false;
  // Reached with predicates only. A file counts when one of its facts is a member, not because the
  // patterns select it.
  return std::any_of(m.facts.begin(), m.facts.end(), [&](const Fact* f) {
    if (f->file.view() == target) return true;
    const auto below = contractFileBelowRepo(*f);
    return below && *below == target;
  });
}

Contract ContractFor(const facts::Store& store, std::string_view path) {
  const factIndex facts(store);
  const std::vector<declarationSet> decls = declarations(facts);
  Contract out;
  if (!contractAnyComponent(decls)) return out;
  out.Declared = true;
  selectorIndexes indexes(facts);
  exemplarIndex exemplars(facts);
  // A refused path skips the look-ups and gets no component, yet Declared stays true because
  // components exist.
  const targetFacts sight = contractOutsidePath(path) ? targetFacts{} : factsAtTarget(facts, path);
  for (const declarationSet& d : decls) {
    for (const auto& [name, c] : d.components) {
      if (!containsTarget(facts, path, c, indexes, sight)) continue;
      ComponentBinding binding{name, c.source, {}, {}};
      for (const rule& r : d.rules) {
        if (!r.names(name)) continue;
        if (!r.guide.empty()) {
          binding.Guidance.push_back(contractGuidanceBinding(r, exemplars));
        } else {
          binding.Rules.push_back(contractRuleBinding(r));
        }
      }
      // Added even when no rule names the component, so the reader learns that the path belongs to
      // it.
      out.Components.push_back(std::move(binding));
    }
  }
  return out;
}

std::vector<GuidanceMatch> GuidanceForFiles(const facts::Store& store, const std::vector<ChangedFile>& files) {
  std::vector<GuidanceMatch> out;
  if (files.empty()) return out;
  const factIndex facts(store);
  const std::vector<declarationSet> decls = declarations(facts);
  if (!contractAnyComponent(decls)) return out;
  exemplarIndex exemplars(facts);
  for (const declarationSet& d : decls) {
    for (const rule& r : d.rules) {
      if (r.guide.empty()) continue;
      const auto it = d.components.find(r.guide);
      // A guide naming a component that its own set does not declare is skipped.
      if (it == d.components.end()) continue;
      std::vector<std::string> matched;
      for (const ChangedFile& f : files) {
        // The label is dropped here, so the same path changed in two repositories is reported once
        // after the unique() below.
        if (fileInComponent(f.Path, f.Repo, it->second)) matched.push_back(f.Path);
      }
      if (matched.empty()) continue;
      std::sort(matched.begin(), matched.end());
      matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
      out.push_back(GuidanceMatch{r.id, r.guide, r.message, r.mode, r.because, r.source,
                                  exemplarStatuses(exemplars, r.exemplars), std::move(matched)});
    }
  }
  return out;
}

std::vector<ComponentCount> MemberCounts(const facts::Store& store) {
  const factIndex facts(store);
  const std::vector<declarationSet> decls = declarations(facts);
  std::vector<ComponentCount> out;
  selectorIndexes indexes(facts);
  for (const declarationSet& d : decls) {
    for (const auto& [name, c] : d.components) {
      const membership m = resolveMembership(facts, c, indexes);
      // Counts distinct names, not facts: a symbol and a module both called "Order" add one.
      out.push_back(ComponentCount{name, static_cast<int64_t>(m.names.size()), selectorSummary(c)});
    }
  }
  return out;
}

// Does not ask whether the store is measured, and does not ask whether the guided component is
// declared, so an exemplar can be reported here that a contract shows as "unmeasured".
std::vector<ExemplarNote> AbsentExemplars(const facts::Store& store) {
  const factIndex facts(store);
  const std::vector<declarationSet> decls = declarations(facts);
  std::vector<ExemplarNote> out;
  exemplarIndex exemplars(facts);
  for (const declarationSet& d : decls) {
    for (const rule& r : d.rules) {
      if (r.guide.empty()) continue;
      std::vector<std::string> sorted = r.exemplars;
      std::sort(sorted.begin(), sorted.end());
      for (auto& e : sorted) {
        if (!exemplarPresent(exemplars, e)) out.push_back(ExemplarNote{r.id, std::move(e)});
      }
    }
  }
  return out;
}

}  // namespace tarvo::explainers::constraints
