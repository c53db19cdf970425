/*
 * Judges declared constraint rules against a fact store and returns insights for breaches, plus
 * advisories for components or roles that could not be judged. Explain calls evaluate, which
 * builds the store-wide indexes once per evaluationContext and then takes the declaration sets in
 * turn. For each set, members are resolved first, rules that cannot be answered are set aside, and
 * the others pass through verdictsFor to verdictsOf, which picks the check for the rule's form.
 * The per-repository part of the shared index struct is refilled for each set, so evaluations on
 * one context must not overlap.
 */
#include "internal/explainers/constraints/evaluate.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/exemptions.h"
#include "internal/explainers/constraints/graphlaw_support.h"
#include "internal/explainers/constraints/members.h"
#include "internal/explainers/constraints/reach.h"
#include "internal/explainers/constraints/selectors.h"
#include "internal/explainers/constraints/unreachable.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

// Which store-wide indexes some rule's form reads.
struct indexNeeds {
  bool exported = false;
  bool measured = false;
  bool edges = false;
  bool defines = false;
  bool census = false;
  bool reach = false;
  bool cycles = false;
  bool captures = false;
};

// Flags are OR-ed over the rules, so one rule is enough to have its index built. Sets without
// components are passed over because evaluate never judges them. A rule form that starts reading
// another store-wide index in verdictsOf must also set its flag here, or it will be judged against
// an empty index.
indexNeeds evalNeeds(const std::vector<declarationSet>& decls) {
  indexNeeds n;
  for (const auto& d : decls) {
    if (d.components.empty()) continue;
    for (const rule& r : d.rules) {
      n.exported |= !r.private_.empty();
      n.measured |= !r.allow.empty();
      n.edges |= !r.protect.empty() || !r.private_.empty() || !r.forbid_reach.empty() || !r.require_edge.empty() ||
                 !r.protocol.empty();
      n.defines |= !r.require_defines.empty();
      n.census |= !r.require_edge.empty() || !r.protocol.empty();
      n.reach |= !r.forbid_reach.empty();
      n.cycles |= !r.forbid_cycles.empty();
      n.captures |= !r.cap_runtime.empty();
    }
  }
  return n;
}

// Fills the part of idx that does not depend on components or on an exclusion filter, which is why
// it can be kept across evaluations. An index whose flag is off stays empty.
void evalBuildStoreIndexes(const factIndex& facts, const indexNeeds& needs, evaluationIndexes& idx) {
  if (needs.exported) {
    for (const Fact& f : facts.all()) {
      if (f.PropBool("exported") && !f.file.empty()) idx.exportedFiles.insert(std::string(f.file));
    }
  }
  if (needs.measured) {
    idx.measuredNames = kindNames(facts, {"module", "symbol", "route", "storage", "service"});
  }
  if (needs.edges || needs.census) {
    size_t count = 0;
    for (std::string_view kind : {"module", "symbol", "route", "storage", "dependency", "service"}) {
      count += facts.ofKind(kind).size();
    }
    // The count still includes the summary edges dropped below, so it is an upper bound and the
    // appends never reallocate.
    idx.edgeFacts.reserve(count);
    for (std::string_view kind : {"module", "symbol", "route", "storage", "dependency", "service"}) {
      const FactRefs& of = facts.ofKind(kind);
      // A rolled-up module edge restates symbol edges judged where they
      // stand: judging it too would report one breach twice.
      if (kind == "dependency") {
        std::copy_if(of.begin(), of.end(), std::back_inserter(idx.edgeFacts),
                     [](const Fact* f) { return !summaryEdgeFact(*f); });
      } else {
        idx.edgeFacts.insert(idx.edgeFacts.end(), of.begin(), of.end());
      }
    }
    // The census is a set per edge class, so it reads the facts in store
    // order, where they lie one after another, before they are sorted.
    if (needs.census) idx.census = edgeClassCensus(idx.edgeFacts);
    sortFactsByNameThenFile(idx.edgeFacts);
  }
  if (needs.defines) {
    idx.symbolNames = kindNames(facts, {"symbol"});
    // A symbol counts as an implementer under its own name as soon as one implements relation is
    // found; further ones would add nothing.
    for (const Fact* f : facts.ofKind("symbol")) {
      for (const auto& rel : f->Rels()) {
        if (rel.kind == "implements") {
          idx.implementers.insert(f->name);
          break;
        }
      }
    }
    for (const Fact* f : facts.ofKind("dependency")) {
      const std::string_view name = f->name;
      for (const auto& rel : f->Rels()) {
        if (rel.kind != "implements") continue;
        // The implementer is cut out of the edge's name: for "Circle -> Shape" with target
        // "Shape", the ending " -> Shape" is removed and "Circle" is stored. A name that does not
        // end in its relation's target adds nothing.
        const std::string ending = " -> " + std::string(rel.target);
        if (name.size() >= ending.size() && name.ends_with(ending)) {
          idx.implementers.insert(base::Str(name.substr(0, name.size() - ending.size())));
        }
      }
    }
  }
  if (needs.captures) idx.captures = runtimeCaptures(facts);
  if (needs.cycles) {
    // The call also fills moduleSites, which verdictForbidCycles takes together with this graph
    // and the rollups.
    idx.modules = common::BuildModuleGraphExcluding(facts.store(), {"association"}, &idx.moduleSites);
    idx.rollups = rollupEdges(facts.store());
  }
}

// Whether the rule names a component of the set.
bool evalNamesAny(const rule& r, const NameSet& set) {
  if (set.empty()) return false;
  for (const auto& name : r.namedComponents()) {
    if (set.contains(name)) return true;
  }
  return false;
}

// Shared shape of the component advisories: low confidence, and a single piece of evidence taken
// from the component's declaration, since there is no offending fact to point at.
Insight evalComponentAdvisory(const component& c, std::string title, std::string description,
                              std::vector<std::string> actions) {
  Insight in;
  in.title = std::move(title);
  in.description = std::move(description);
  in.confidence = 0.4;
  in.evidence = std::vector<facts::Evidence>{componentEvidence(c)};
  in.actions = std::move(actions);
  return in;
}

// The text promises that no rule naming the component gave a verdict. That holds because
// evaluateRepository skips such rules before judging them, and the two must stay in step.
Insight unaskedServiceAdvisory(const component& c) {
  return evalComponentAdvisory(
      c, fmt::format("Constraint component {} names service {} not present in this snapshot", c.name, c.service),
      fmt::format("No loaded fact carries the repo label {}, so the snapshot cannot answer for the service and every "
                  "rule naming {} emitted no verdict — unasked, never failed. Either the repo was left out of this "
                  "multi-repo snapshot or the label is wrong; this advisory exists so that silence cannot be read as "
                  "compliance.{}",
                  c.service, c.name, componentRecipeProvenance(c)),
      {"Append the missing repo to the snapshot if the rule should verdict here",
       "Fix the service label on the declaring file if it names the wrong repo"});
}

// Unlike an unasked service, an empty component does not stop its rules from being judged, hence
// the wording about rules that hold vacuously.
Insight noMemberAdvisory(const component& c) {
  return evalComponentAdvisory(
      c, fmt::format("Constraint component {} matches nothing", c.name),
      fmt::format("The component's selector ({}) selects no measured fact, so every rule naming it holds vacuously — "
                  "a dead selector enforcing nothing. Either the code moved out from under the selector or it never "
                  "matched; this advisory exists so that silence cannot be read as compliance.{}",
                  selectorSummary(c), componentRecipeProvenance(c)),
      {"Fix the match patterns if the code moved",
       "Remove the component and the rules naming it if the decision is retired"});
}

// A null context means the evaluation cannot be cancelled. Cancellation leaves as an exception,
// carrying the context's own error if it has one.
void evalCheckCancelled(const base::Context* ctx) {
  if (ctx != nullptr && ctx->cancelled()) throw ctx->err().value_or(base::Error("context canceled"));
}

// One repository's declarations judged against the whole store; the
// store-wide fields of idx are filled already and shared.
void evaluateRepository(const factIndex& facts, const declarationSet& decl, const FactFilter& exclude,
                        bool recover_failures, const base::Context* ctx, const ruleTimer& timer,
                        selectorIndexes& selectors, methodIndex& methods, flatEdgesSlot& flat,
                        evaluationIndexes& idx, evaluation& out) {
  const ByComponent<component>& comps = decl.components;
  std::vector<std::string> names;
  names.reserve(comps.size());
  for (const auto& [name, c] : comps) names.push_back(name);

  // Unasked components are found first because the selector check takes them as input.
  const NameSet unasked = unaskedComponents(facts, comps);
  const std::vector<UnevaluableSelector> bad_selectors = unevaluableSelectors(facts, comps, unasked);
  NameSet unevaluable;
  for (const auto& s : bad_selectors) unevaluable.insert(base::Str(s.Component));

  idx.members.clear();
  idx.memberFacts.clear();
  idx.carriers.clear();
  idx.sourceFacts.clear();
  for (const auto& [name, c] : comps) {
    membership m = resolveMembership(facts, c, selectors);
    // The filter applies to members and carriers only, not to the store-wide indexes. Names are
    // rebuilt from the surviving facts, so if two facts share a name and one is excluded, the name
    // remains a member.
    if (exclude) {
      std::erase_if(m.facts, [&](const Fact* f) { return exclude(*f); });
      NameSet kept;
      for (const Fact* f : m.facts) kept.insert(f->name);
      m.names = std::move(kept);
    }
    FactRefs carriers = carrierFacts(facts, c, selectors);
    if (exclude) std::erase_if(carriers, [&](const Fact* f) { return exclude(*f); });
    sortFactsByNameThenFile(carriers);
    // The merge has to come before the moves below, which empty both inputs. Carriers are sorted
    // beforehand so that they enter it in name-then-file order.
    FactRefs sources = mergeByNameThenFile(m.facts, carriers);
    idx.members.emplace(name, std::move(m.names));
    idx.memberFacts.emplace(name, std::move(m.facts));
    idx.carriers.emplace(name, std::move(carriers));
    idx.sourceFacts.emplace(name, std::move(sources));
  }

  // The require index, grounding and resolver all read the member maps, so they are built only
  // after the loop has filled them for every component.
  idx.requireCache = newRequireIndex(idx.memberFacts, idx.members);
  const grounding ground = newGrounding(facts, idx.memberFacts);
  resolver res(comps, idx.members, idx.memberFacts, idx.sourceFacts, ground, methods);
  res.shareFlatEdges(flat);
  // verdictsOf reaches the resolver and grounding through idx. Both are locals of this function,
  // so the pointers are valid only while it runs and are reset at the end.
  idx.res = &res;
  idx.ground = &ground;

  const std::vector<UnreachableRole> roles = unreachableRoles(facts, decl.rules, res, ground, {&unasked, &unevaluable});
  // The map points into roles, which must therefore stay unchanged until the rule loop is done.
  std::map<std::string, std::vector<const UnreachableRole*>, std::less<>> roles_by_rule;
  std::set<std::string, std::less<>> blocked;
  for (const auto& role : roles) {
    roles_by_rule[role.Rule].push_back(&role);
    // A partial role is reported but its rule is still judged. One role that is not partial is
    // enough to withhold the rule's verdict, though all its roles are still reported.
    if (!role.Partial) blocked.insert(role.Rule);
  }

  for (const rule& r : decl.rules) {
    // Checked between rules and outside verdictsFor, so a cancellation ends the whole evaluation
    // even when failures are being recovered, instead of being filed as one rule's cause.
    evalCheckCancelled(ctx);
    // Comes before the role reports, so a rule naming such a component yields nothing here; the
    // component's own advisory further down explains the silence.
    if (evalNamesAny(r, unasked) || evalNamesAny(r, unevaluable)) continue;
    if (auto it = roles_by_rule.find(r.id); it != roles_by_rule.end()) {
      for (const UnreachableRole* role : it->second) {
        out.insights.push_back(unreachableRoleInsight(*role, comps.at(role->Component), r));
      }
    }
    if (blocked.contains(r.id)) continue;
    const auto started = std::chrono::steady_clock::now();
    auto [verdicts, cause] = verdictsFor(r, recover_failures, [&] { return verdictsOf(idx, r); });
    // The timer also hears of rules whose failure was recovered. Rules skipped above are not
    // timed.
    if (timer) timer(r, std::chrono::steady_clock::now() - started);
    if (!cause.empty()) {
      out.notComputed.push_back(NotComputed{r.id, std::move(cause)});
      continue;
    }
    // Stamping works on the raw verdicts and must precede the exemption step, which takes them
    // over by move. Only the insights are moved, so skipped_sources is still intact for the same
    // call.
    if (!r.since.empty()) stampSince(verdicts.insights, r);
    std::vector<Insight> final = exemptVerdicts(std::move(verdicts.insights), r, verdicts.skipped_sources);
    // Added after exemptions, so every insight that step returns carries the trace.
    if (!r.recipe.empty()) {
      const std::string trace =
          fmt::format(" This verdict traces to rule {} (recipe {}, instantiated in {}).", r.id, r.recipe, r.source);
      for (auto& in : final) in.description += trace;
    }
    // The entry is created even when there are no verdicts, which tells a rule that was judged
    // without findings from one that was skipped or failed. Sets that reuse a rule id append to
    // the same entry.
    auto& filed = out.verdictsByRule[r.id];
    // The copy must come before the move into out.insights, which leaves the elements of final
    // emptied.
    filed.insert(filed.end(), final.begin(), final.end());
    out.insights.insert(out.insights.end(), std::make_move_iterator(final.begin()),
                        std::make_move_iterator(final.end()));
  }

  // From here on the advisories concern components rather than rules, so they go to insights alone
  // and not to verdictsByRule.
  for (const auto& s : bad_selectors) out.insights.push_back(unevaluableSelectorInsight(s, comps.at(s.Component)));
  auto superclass = oneLevelSuperclassAdvisories(facts, names, comps, idx.members, unasked, unevaluable);
  out.insights.insert(out.insights.end(), std::make_move_iterator(superclass.begin()),
                      std::make_move_iterator(superclass.end()));
  for (const auto& [name, c] : comps) {
    if (unasked.contains(name)) {
      out.insights.push_back(unaskedServiceAdvisory(c));
    } else if (!unevaluable.contains(name) && idx.members.at(name).empty()) {
      out.insights.push_back(noMemberAdvisory(c));
    }
  }
  idx.res = nullptr;
  idx.ground = nullptr;
}

}  // namespace

void WriteJSON(base::JsonWriter& w, const NotComputed& nc) {
  w.begin_object();
  w.field("rule", nc.Rule);
  w.field("cause", nc.Cause);
  w.end_object();
}

// Runs without recovery, so one failing rule fails the whole call. A base::Error, cancellation
// included, is returned unchanged; other exceptions get a prefix saying where they arose.
base::Result<plugin::InsightList> Explainer::Explain(const base::Context& ctx, facts::Store& store) {
  try {
    return evaluate(store, {}, false, &ctx).insights;
  } catch (const base::Error& e) {
    return e;
  } catch (const std::exception& e) {
    return base::Error(fmt::format("evaluating constraints: {}", e.what()));
  } catch (...) {
    return base::Error("evaluating constraints: unknown failure");
  }
}

// What evaluations on one context share. The order of fields matters: decls is computed from
// facts, so facts must be declared, and thus initialised, first.
struct evaluationContext::state {
  explicit state(const facts::Store& store) : facts(store), decls(declarations(facts)) {}

  const factIndex facts;
  const std::vector<declarationSet> decls;
  // Built by the first evaluation that has components to resolve.
  bool built = false;
  std::optional<selectorIndexes> selectors;
  std::optional<methodIndex> methods;
  evaluationIndexes idx;
  // Kept here because idx.reach points at it, so it has to live as long as idx.
  std::optional<reachGraphs> reach;
  flatEdgesSlot flat;
};

evaluationContext::evaluationContext(const facts::Store& store) : state_(std::make_unique<state>(store)) {}
// Defined here, where state is complete, because unique_ptr needs the full type to destroy it.
evaluationContext::~evaluationContext() = default;

// Builds a context for this one call. To evaluate the same store several times, for instance with
// different filters, keep a context and use the other overload, which reuses the indexes.
evaluation evaluate(const facts::Store& store, const FactFilter& exclude, bool recover_failures,
                    const base::Context* ctx, const ruleTimer& timer) {
  evaluationContext context(store);
  return evaluate(context, exclude, recover_failures, ctx, timer);
}

evaluation evaluate(evaluationContext& context, const FactFilter& exclude, bool recover_failures,
                    const base::Context* ctx, const ruleTimer& timer) {
  evaluationContext::state& st = *context.state_;
  const factIndex& facts = st.facts;
  const std::vector<declarationSet>& decls = st.decls;
  evaluation out;
  // Rules are listed before the early return, so the result names them even when no set has
  // components and nothing is judged.
  for (const auto& d : decls) out.rules.insert(out.rules.end(), d.rules.begin(), d.rules.end());

  // Every repository's rules resolve the components of its own declaration,
  // against the whole store and the same store-wide indexes.
  const bool any_components =
      std::any_of(decls.begin(), decls.end(), [](const declarationSet& d) { return !d.components.empty(); });
  if (!any_components) return out;
  if (!st.built) {
    st.selectors.emplace(facts);
    st.methods.emplace(facts);
    st.idx.facts = &facts;
    const indexNeeds needs = evalNeeds(decls);
    evalBuildStoreIndexes(facts, needs, st.idx);
    // Needs the edge facts already collected and sorted. emplace returns a reference to the stored
    // graphs, and its address is what verdictsOf later uses.
    if (needs.reach) st.idx.reach = &st.reach.emplace(st.idx.edgeFacts);
    st.built = true;
  }
  for (const auto& d : decls) {
    if (d.components.empty()) continue;
    evaluateRepository(facts, d, exclude, recover_failures, ctx, timer, *st.selectors, *st.methods, st.flat, st.idx,
                       out);
  }
  // Insights with equal titles keep the order in which they were filed. The lists in
  // verdictsByRule are separate copies and stay in the order of judging.
  std::stable_sort(out.insights.begin(), out.insights.end(),
                   [](const Insight& a, const Insight& b) { return a.title < b.title; });
  return out;
}

// Returns the verdicts with an empty cause, or, when recovering, an empty list with the reason for
// the failure. Without recovery the exception passes through to the caller.
std::pair<verdictList, std::string> verdictsFor(const rule&, bool recover,
                                                const std::function<verdictList()>& compute) {
  if (!recover) return {compute(), {}};
  try {
    return {compute(), {}};
  } catch (const std::exception& e) {
    return {verdictList{}, e.what()};
  } catch (...) {
    return {verdictList{}, "unknown failure"};
  }
}

// A rule is judged by the first non-empty form in this chain, so the order decides if several are
// set. A rule with no known form gives an empty list. The resolver, grounding and facts pointers
// must be set before the call, as they are dereferenced at once.
verdictList verdictsOf(const evaluationIndexes& x, const rule& r) {
  verdictList out;
  resolver& res = *x.res;
  const grounding& ground = *x.ground;
  const factIndex& facts = *x.facts;
  if (!r.forbid.empty()) {
    out.insights = verdictForbid(r, res, ground, out.skipped_sources);
  } else if (!r.forbid_reach.empty()) {
    // The shared graphs spare each rule from building its own. If the index has none, they are
    // built from the same edge facts for this call alone.
    if (x.reach != nullptr) {
      out.insights = verdictForbidReach(r, x.edgeFacts, res, x.members, *x.reach);
    } else {
      reachGraphs graphs(x.edgeFacts);
      out.insights = verdictForbidReach(r, x.edgeFacts, res, x.members, graphs);
    }
  } else if (!r.allow.empty()) {
    out.insights = verdictAllowOnly(r, res, x.measuredNames, ground, out.skipped_sources);
  } else if (!r.protect.empty()) {
    out.insights = verdictProtect(r, x.edgeFacts, res);
  } else if (!r.private_.empty()) {
    out.insights = verdictPrivate(r, x.edgeFacts, res, x.memberFacts, x.exportedFiles);
  } else if (!r.forbid_fact.empty()) {
    out.insights = verdictForbidFact(r, x.memberFacts, x.members);
  } else if (!r.cap.empty()) {
    out.insights = verdictCap(r, x.memberFacts, x.members);
  } else if (!r.require.empty()) {
    out.insights = verdictRequire(r, x.memberFacts, x.members, x.requireCache.get());
  } else if (!r.require_defines.empty()) {
    out.insights = verdictRequireDefines(r, x.memberFacts, x.members, x.symbolNames, x.implementers);
  } else if (!r.forbid_cycles.empty()) {
    out.insights = verdictForbidCycles(r, facts, x.memberFacts, x.modules, &x.moduleSites, &x.rollups);
  } else if (!r.independent.empty()) {
    out.insights = verdictIndependent(r, facts, x.memberFacts, x.sourceFacts);
  } else if (!r.require_name.empty()) {
    out.insights = verdictRequireName(r, x.memberFacts, x.members);
  } else if (!r.forbid_name.empty()) {
    out.insights = verdictForbidName(r, x.memberFacts, x.members);
  } else if (!r.require_edge.empty()) {
    out.insights = verdictRequireEdge(r, x.edgeFacts, x.memberFacts, x.carriers, x.members, x.census, res, ground);
  } else if (!r.protocol.empty()) {
    out.insights = verdictProtocol(r, x.memberFacts, x.carriers, x.members, x.census, res);
  } else if (!r.guide.empty()) {
    out.insights = verdictGuide(r);
  } else if (!r.storage_stays_home.empty()) {
    out.insights = verdictStorageStaysHome(r, facts, x.memberFacts, x.members, res);
  } else if (!r.cap_runtime.empty()) {
    out.insights = verdictCapRuntime(r, x.captures, facts, x.members);
  } else if (!r.require_consumer.empty()) {
    out.insights = verdictRequireConsumer(r, facts, x.memberFacts);
  } else if (!r.unique_across.empty()) {
    out.insights = verdictUniqueAcross(r, x.memberFacts);
  } else if (!r.require_governed.empty()) {
    out.insights = verdictRequireGoverned(r, facts, x.memberFacts);
  }
  return out;
}

// Merges insights of equal title into the first one, which keeps its other fields; later ones
// contribute only evidence. Titles A, B, A give A and B, with the third item's evidence added to
// the first, in order of first appearance.
std::vector<Insight> dedupVerdicts(std::vector<Insight> insights) {
  std::vector<Insight> out;
  std::unordered_map<std::string, size_t> first_of;
  for (auto& in : insights) {
    // The position is stored rather than a pointer, since out may reallocate as it grows. It
    // equals the index the insight gets if the title is new. The title is copied as the key before
    // the insight is moved away.
    auto [it, fresh] = first_of.emplace(in.title, out.size());
    if (fresh) {
      out.push_back(std::move(in));
      continue;
    }
    if (!in.evidence) continue;
    auto& into = out[it->second].evidence;
    if (!into) into.emplace();
    into->insert(into->end(), in.evidence->begin(), in.evidence->end());
  }
  // Past file, symbol and fact the order runs over every field, so that an
  // item of another detail between two equal ones cannot keep them apart.
  const auto key = [](const facts::Evidence& e) {
    return std::tie(e.file, e.symbol, e.fact, e.detail, e.line, e.end_line, e.column, e.end_column);
  };
  // Applies to every insight with evidence, merged or not. Sorting comes first because unique
  // removes only neighbouring equal items.
  for (auto& in : out) {
    if (!in.evidence) continue;
    auto& ev = *in.evidence;
    std::stable_sort(ev.begin(), ev.end(), [&](const facts::Evidence& a, const facts::Evidence& b) {
      return key(a) < key(b);
    });
    ev.erase(std::unique(ev.begin(), ev.end()), ev.end());
  }
  return out;
}

}  // namespace tarvo::explainers::constraints
