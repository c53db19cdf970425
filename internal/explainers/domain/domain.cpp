/*
 * Turns a store of facts about repositories into ranked insights about their domain model. One
 * pass sorts the facts into per-repository slices of pointers and, alongside, counts populations
 * over the whole store. Four finders then read each slice: hubs, unresolved handlers, shared
 * tables and outbound calls. Their insights are sorted by confidence and capped after that, so the
 * cut falls on the lowest ranks. When no finder reports anything, the counts decide whether to say
 * that the Rails findings do not apply. Slices and intermediate containers hold pointers and views
 * into the facts, so the fact list must outlive them.
 */
#include "internal/explainers/domain/domain.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/base/utf8.h"
#include "internal/explainers/common/cap.h"
#include "internal/facts/lower.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::explainers::domain {
namespace {

using facts::Fact;
using facts::Insight;

constexpr size_t kDomainEvidenceCap = 8;
// Compared with the number of associations, not of distinct models, so five models with two
// associations each reach it.
constexpr size_t kDomainHubMinimum = 10;
constexpr size_t kDomainHubCap = 15;
// Exactly 20 missing controllers are still reported one by one; 21 collapse into a single insight.
constexpr size_t kDomainSummaryAbove = 20;
constexpr size_t kDomainIntegrationCap = 20;

// The facts one repository contributes to the four findings, in store
// order. Pointers into the store's list, which the caller keeps alive.
struct domainFacts {
  std::vector<const Fact*> associations;
  std::vector<const Fact*> classes;  // symbols of symbol_kind "class"
  // Served and client routes together; unresolvedHandlers skips the client ones, and
  // outboundIntegrations uses the served ones to rule out client calls.
  std::vector<const Fact*> routes;
  std::vector<const Fact*> models;  // storage facts of storage_kind "model"
};

// What the "do not apply" insight counts, over the whole store.
struct domainPopulations {
  size_t associations = 0;
  size_t handlers = 0;
  size_t model_tables = 0;
  bool any_route_or_storage = false;
};

// Takes its argument by value, so callers can pass a list they still need with its repeats. The
// sort has to come first because std::unique drops only adjacent equals.
std::vector<std::string_view> dedupeSorted(std::vector<std::string_view> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

// Cuts each name at its last ::, so Api::V1::Order gives Api::V1. A top-level name gives the empty
// string, which counts as a namespace of its own: User and Admin::User make two.
std::set<std::string_view> namespacesOf(const std::vector<std::string_view>& names) {
  std::set<std::string_view> out;
  for (std::string_view n : names) {
    const size_t at = n.rfind("::");
    out.insert(at == std::string_view::npos ? std::string_view() : n.substr(0, at));
  }
  return out;
}

// Prefers the target of the first declares relation and falls back to the directory of the file:
// lib/clients/a.rb gives lib/clients. For a.rb and /b.rb there is no directory to name, and the
// empty result makes outboundIntegrations drop the call.
std::string_view callingComponent(const Fact& route) {
  for (const facts::Relation& r : route.Rels()) {
    if (r.kind == "declares") return r.target.view();
  }
  const std::string_view file = route.file.view();
  const size_t at = file.rfind('/');
  if (at == std::string_view::npos || at == 0) return {};
  return file.substr(0, at);
}

// Joins method and path as written, without the normalising of endpointKey, so GET /v1/x and get
// /v1/x are two labels. Trimming removes the leading blank that a missing method would leave.
std::string clientLabel(const Fact& route) {
  const std::string label = fmt::format("{} {}", route.PropString("method").view(), route.name.view());
  return std::string(base::trim_space(label));
}

facts::Evidence domainEvidence(std::string_view fact, std::string_view detail) {
  facts::Evidence ev;
  ev.fact = fact;
  ev.detail = detail;
  return ev;
}

struct domainHub {
  std::string_view model;
  std::vector<std::string_view> sources;
};

std::vector<Insight> modelHubs(const domainFacts& in) {
  // One entry per association, repeats included; the mean, the threshold and the minimum work on
  // these raw counts, and dedupeSorted reduces them to distinct models just for reporting.
  std::unordered_map<std::string_view, std::vector<std::string_view>> pointing;
  for (const Fact* f : in.associations) {
    // A superclass link and an association of a model with itself say nothing about other models
    // depending on the target, so neither may raise its count.
    if (f->PropString("macro") == "inherits") continue;
    const std::string_view target = f->PropString("target").view();
    const std::string_view model = f->PropString("model").view();
    if (target.empty() || model.empty() || target == model) continue;
    pointing[target].push_back(model);
  }
  // Without this return the mean below would divide by zero.
  if (pointing.empty()) return {};

  // Sorted, so the sums do not depend on the hash order.
  std::vector<double> lengths;
  lengths.reserve(pointing.size());
  for (const auto& [target, models] : pointing) lengths.push_back(static_cast<double>(models.size()));
  std::sort(lengths.begin(), lengths.end());
  double sum = 0;
  for (double x : lengths) sum += x;
  const double mean = sum / static_cast<double>(lengths.size());
  // With one target at 12, six at 1 and six at 2, the mean is 30 / 13 = 2.31 and the deviation
  // about 2.95, which puts the threshold near 8.2.
  const double threshold = mean + 2 * stdDev(lengths);

  std::vector<domainHub> hubs;
  for (const auto& [target, models] : pointing) {
    const double n = static_cast<double>(models.size());
    // Reaching the threshold is enough. A repository with a single target has deviation 0 and a
    // threshold equal to that target's own count, so a strict comparison would never report it.
    // The fixed minimum keeps small applications, where 3 may already stand out, from producing
    // hubs.
    if (models.size() < kDomainHubMinimum || n < threshold) continue;
    hubs.push_back({target, dedupeSorted(models)});
  }
  // The hash map yields hubs in no fixed order. Model names are its keys and thus unique, so the
  // name settles every tie, including which hubs the cap below removes.
  std::sort(hubs.begin(), hubs.end(), [](const domainHub& a, const domainHub& b) {
    if (a.sources.size() != b.sources.size()) return a.sources.size() > b.sources.size();
    return a.model < b.model;
  });
  if (hubs.size() > kDomainHubCap) hubs.resize(kDomainHubCap);

  std::vector<Insight> out;
  for (const domainHub& h : hubs) {
    const size_t n = h.sources.size();
    Insight in;
    in.title = fmt::format("{} is referenced by {} other models", h.model, n);
    in.description = fmt::format(
        "{} models declare an association pointing at {}, against a mean of {:.1f} across this "
        "application. A hub like this is usually correct rather than wrong — a tenant or an "
        "account that everything belongs to looks exactly like this — so read it as a "
        "concentration of change risk: a migration or a validation added here reaches {} other "
        "models.",
        n, h.model, mean, n);
    in.confidence = 1.0;
    std::vector<facts::Evidence> evidence;
    for (size_t i = 0; i < n && i < kDomainEvidenceCap; ++i) {
      evidence.push_back(domainEvidence(h.sources[i], "declares an association pointing here"));
    }
    in.evidence = std::move(evidence);
    in.actions = {"Before changing this model's schema or validations, check what the associated models assume."};
    out.push_back(std::move(in));
  }
  return out;
}

// Compares the controller part of served routes' handlers with the classes of the same repository.
// Both sides go through railsnames::ControllerKey; a change to the key on one side alone would
// make resolved handlers look missing.
std::vector<Insight> unresolvedHandlers(const domainFacts& in) {
  std::unordered_set<std::string> keys;
  for (const Fact* f : in.classes) keys.insert(railsnames::ControllerKey(f->name.view()));
  // With no class facts at all nothing could resolve and every handler would be reported, so the
  // finder stays silent.
  if (keys.empty()) return {};

  // Keyed by the controller as the handler writes it, so equal lengths
  // come out in ascending order after the stable sort below.
  std::map<std::string_view, std::vector<std::string_view>> missing;
  for (const Fact* f : in.routes) {
    const std::string_view handler = f->PropString("handler").view();
    if (handler.empty() || f->PropString("role") == "client") continue;
    const size_t hash = handler.find('#');
    // ghosts and #index both name no controller; admin/users#index names admin/users.
    if (hash == std::string_view::npos || hash == 0) continue;
    const std::string_view controller = handler.substr(0, hash);
    if (keys.contains(railsnames::ControllerKey(controller))) continue;
    // A route name is stored once per declaration, so one name declared for two methods appears
    // twice. The ranking and the total use these repeats, while the per-controller insight drops
    // them.
    missing[controller].push_back(f->name.view());
  }
  if (missing.empty()) return {};

  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> ordered(missing.begin(), missing.end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  size_t total = 0;
  for (const auto& [controller, routes] : ordered) total += routes.size();
  const size_t distinct = ordered.size();

  std::vector<Insight> out;
  if (distinct > kDomainSummaryAbove) {
    Insight in;
    in.title = fmt::format("{} routes name a controller this repository does not define", total);
    in.description = fmt::format(
        "{} distinct controllers are named by routes and not found among this repository's "
        "classes. At that scale it is one cause rather than {} problems — an engine, a directory "
        "this extractor does not read, or a naming convention it does not follow — and it should "
        "be diagnosed before any individual route is investigated.",
        distinct, distinct);
    in.confidence = 0.6;
    std::vector<facts::Evidence> evidence;
    for (size_t i = 0; i < distinct && i < kDomainEvidenceCap; ++i) {
      evidence.push_back(domainEvidence(ordered[i].first, "named by a route, not defined here"));
    }
    in.evidence = std::move(evidence);
    out.push_back(std::move(in));
    return out;
  }
  for (const auto& [controller, routes] : ordered) {
    const std::vector<std::string_view> names = dedupeSorted(routes);
    Insight in;
    in.title = fmt::format("No controller named {}, but {} route(s) point at it", controller, names.size());
    in.description = fmt::format(
        "{} route(s) are declared with a handler on {}, and no class by that name exists in this "
        "repository. Either the endpoint is dead and the declaration outlived its controller, or "
        "the class was renamed and the route was not.",
        names.size(), controller);
    in.confidence = 0.8;
    std::vector<facts::Evidence> evidence;
    for (size_t i = 0; i < names.size() && i < kDomainEvidenceCap; ++i) {
      evidence.push_back(domainEvidence(names[i], "declared with this handler"));
    }
    in.evidence = std::move(evidence);
    in.actions = {"Check whether the endpoint still serves anything before deleting either side."};
    out.push_back(std::move(in));
  }
  return out;
}

std::vector<Insight> tablesSharedAcrossNamespaces(const domainFacts& in) {
  std::map<std::string_view, std::vector<std::string_view>> tables;
  for (const Fact* f : in.models) {
    const std::string_view table = f->PropString("table").view();
    if (!table.empty()) tables[table].push_back(f->name.view());
  }
  std::vector<Insight> out;
  for (const auto& [table, mapped] : tables) {
    // Counts namespaces, not models: Admin::Staff and Admin::Member on one table give 1 and are
    // passed over, while Admin::User and User give 2.
    const size_t namespaces = namespacesOf(mapped).size();
    if (namespaces <= 1) continue;
    const std::vector<std::string_view> models = dedupeSorted(mapped);
    Insight in;
    in.title = fmt::format("Table {} is mapped by models in {} namespaces", table, namespaces);
    in.description = fmt::format(
        "{} is reached through {}. Rails permits this and it is often deliberate — one table "
        "behind an API resource and an admin resource, or a single-table hierarchy — but it also "
        "means a validation or a callback added in one namespace does not run for writes made "
        "through the other.",
        table, fmt::join(models, ", "));
    in.confidence = 0.7;
    std::vector<facts::Evidence> evidence;
    for (size_t i = 0; i < models.size() && i < kDomainEvidenceCap; ++i) {
      evidence.push_back(domainEvidence(models[i], "maps this table"));
    }
    in.evidence = std::move(evidence);
    out.push_back(std::move(in));
  }
  return out;
}

// The outbound calls of one component.
struct domainIntegration {
  std::vector<std::string> endpoints;  // one label per call, repeats kept
  std::unordered_map<std::string, const Fact*> by_label;  // the first call of each label
  std::set<std::string_view> hints;
};

std::vector<facts::Evidence> outboundEvidence(const std::vector<std::string_view>& labels,
                                              const domainIntegration& in) {
  std::vector<facts::Evidence> out;
  for (size_t i = 0; i < labels.size() && i < kDomainEvidenceCap; ++i) {
    const auto it = in.by_label.find(std::string(labels[i]));
    if (it == in.by_label.end()) continue;
    const Fact& f = *it->second;
    const std::string_view method = f.PropString("method").view();
    facts::Evidence ev;
    ev.fact = f.name;
    ev.file = f.file;
    ev.line = f.line;
    ev.detail = method.empty() ? std::string("called from here") : fmt::format("{} called from here", method);
    out.push_back(std::move(ev));
  }
  return out;
}

// Finds the client calls that no served route answers and groups them by calling component. The
// served keys are collected in a full pass beforehand, because a client route may precede the
// route that serves it in store order.
std::vector<Insight> outboundIntegrations(const domainFacts& in) {
  std::unordered_set<std::string> served;
  for (const Fact* f : in.routes) {
    if (f->PropString("role") == "client") continue;
    served.insert(endpointKey(f->PropString("method").view(), f->name.view()));
  }
  // Keyed by component name, so equal lengths come out ascending after the
  // stable sort below.
  std::map<std::string_view, domainIntegration> components;
  for (const Fact* f : in.routes) {
    if (f->PropString("role") != "client") continue;
    // Test stubs are no real dependency. PropBool reads a boolean; the text true does not count,
    // and such a call is kept.
    if (f->PropBool("test_double")) continue;
    if (f->PropString("type") == "graphql") continue;
    // Matching uses the normalised key, so a call to /users/{id} is answered by /users/:id,
    // whereas counting below uses the label as written.
    if (served.contains(endpointKey(f->PropString("method").view(), f->name.view()))) continue;
    const std::string_view component = callingComponent(*f);
    if (component.empty()) continue;
    domainIntegration& integration = components[component];
    std::string label = clientLabel(*f);
    // Copies the label as the map key and must therefore run before the label is moved into
    // endpoints. try_emplace leaves an existing entry alone, which is what keeps the first call.
    integration.by_label.try_emplace(label, f);
    integration.endpoints.push_back(std::move(label));
    const std::string_view hint = f->PropString("target_hint").view();
    if (!hint.empty()) integration.hints.insert(hint);
  }

  struct reported {
    std::string_view component;
    // Points into components, which must not change while the list is in use; the labels likewise
    // view strings held in its endpoints.
    const domainIntegration* integration;
    std::vector<std::string_view> labels;
  };
  std::vector<reported> list;
  for (const auto& [component, integration] : components) {
    std::vector<std::string_view> labels(integration.endpoints.begin(), integration.endpoints.end());
    labels = dedupeSorted(std::move(labels));
    if (labels.size() < 2) continue;
    list.push_back({component, &integration, std::move(labels)});
  }
  std::stable_sort(list.begin(), list.end(), [](const reported& a, const reported& b) {
    // Ranks by calls, not by labels: three calls to two endpoints come before two calls to two.
    return a.integration->endpoints.size() > b.integration->endpoints.size();
  });
  if (list.size() > kDomainIntegrationCap) list.resize(kDomainIntegrationCap);

  std::vector<Insight> out;
  for (const reported& r : list) {
    const std::string hint_text =
        r.integration->hints.empty() ? std::string() : fmt::format(" It names {}.", fmt::join(r.integration->hints, ", "));
    Insight in;
    in.title = fmt::format("{} calls {} outbound endpoint(s)", r.component, r.labels.size());
    in.description = fmt::format(
        "{} issues HTTP calls to {} distinct endpoint(s) that no route in this repository serves, "
        "so they go to a third party or a sibling service.{} This is the dependency that breaks "
        "when the other side changes, and it is not visible from this repository's own routes.",
        r.component, r.labels.size(), hint_text);
    in.confidence = 0.9;
    in.evidence = outboundEvidence(r.labels, *r.integration);
    out.push_back(std::move(in));
  }
  return out;
}

// Called when no finder reported anything. It stays silent if the store holds some Rails
// declaration, since then the findings ran and found nothing, or if it holds neither routes nor
// storage.
std::vector<Insight> examinedPopulations(const domainPopulations& p) {
  if (p.associations + p.handlers + p.model_tables != 0 || !p.any_route_or_storage) return {};
  Insight in;
  in.title = "Domain findings do not apply to this repository";
  in.description =
      "Three of this explainer's four findings read declarations only Rails writes — "
      "associations, controller#action handlers, and a model's table — and this repository "
      "declares none of them. That is not a clean result on those three; they were not asked. "
      "Outbound integrations, the fourth, is language-agnostic and did run.";
  in.confidence = 1.0;
  facts::Evidence ev;
  ev.detail = fmt::format("examined: {} associations, {} controller handlers, {} model tables", p.associations,
                          p.handlers, p.model_tables);
  in.evidence = std::vector<facts::Evidence>{std::move(ev)};
  return {std::move(in)};
}

Insight domainOverflow(size_t n) {
  Insight in;
  in.title = fmt::format("Additional domain observations: {} more", n);
  in.description = fmt::format(
      "{} further observations about this repository's models, handlers, shared tables and "
      "outbound integrations are not listed individually. They rank below those above.",
      n);
  in.confidence = 0.5;
  in.informational = true;
  return in;
}

}  // namespace

// Walks the path segment by segment. For get and /users/{id}/ the segments are empty, users, {id}
// and empty, which builds GET /users/:param/ and, after the final slash is dropped, GET
// /users/:param.
std::string endpointKey(std::string_view method, std::string_view path) {
  std::string key = facts::ToUpper(method);
  key += ' ';
  const size_t start = key.size();
  size_t from = 0;
  while (true) {
    const size_t slash = path.find('/', from);
    const std::string_view seg =
        path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    // Braces have to close within the segment: {x without its partner is copied literally.
    const bool param = seg == "{}" || seg.starts_with(':') || seg.starts_with('*') ||
                       (seg.starts_with('{') && seg.ends_with('}'));
    key += param ? std::string_view(":param") : seg;
    if (slash == std::string_view::npos) break;
    key += '/';
    from = slash + 1;
  }
  if (key.size() > start && key.back() == '/') key.pop_back();
  return key;
}

double stdDev(const std::vector<double>& values) {
  const size_t n = values.size();
  // Also keeps n - 1 from being zero, or from wrapping around for an empty list, since n is
  // unsigned.
  if (n < 2) return 0;
  double sum = 0;
  for (double x : values) sum += x;
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (double x : values) squares += (x - mean) * (x - mean);
  const double v = squares / static_cast<double>(n - 1);
  double x = v;
  // The test for zero avoids v / x when the variance is 0. For v = 4 the steps give 2.5, 2.05 and
  // 2.0006, closing in on 2.
  for (int step = 0; step < 40 && x != 0; ++step) x = (x + v / x) / 2;
  return x;
}

base::Result<plugin::InsightList> Explainer::Explain(const base::Context&, facts::Store& store) {
  // Has to stay alive to the end of the function, since the slices hold pointers to its elements
  // and views of their text.
  const facts::FactList all = store.FactsRef();
  // By repository label, ascending; consecutive facts mostly share one, so
  // the last bucket is kept at hand.
  std::map<std::string_view, domainFacts> repos;
  domainPopulations populations;
  std::string_view last_repo;
  domainFacts* bucket = nullptr;
  auto bucketOf = [&](const Fact& f) -> domainFacts& {
    // The null test handles a first fact with an empty repository label, which would equal the
    // initial last_repo. The kept pointer stays valid because inserting into a std::map does not
    // move its other elements.
    if (bucket == nullptr || f.repo.view() != last_repo) {
      last_repo = f.repo.view();
      bucket = &repos[last_repo];
    }
    return *bucket;
  };
  for (const Fact& f : all) {
    if (f.kind == "symbol") {
      if (f.PropString("symbol_kind") == "class") bucketOf(f).classes.push_back(&f);
    } else if (f.kind == "route") {
      populations.any_route_or_storage = true;
      if (f.PropString("handler").contains("#")) ++populations.handlers;
      bucketOf(f).routes.push_back(&f);
    } else if (f.kind == "association") {
      ++populations.associations;
      bucketOf(f).associations.push_back(&f);
    } else if (f.kind == "storage") {
      populations.any_route_or_storage = true;
      if (f.PropString("storage_kind") == "model") {
        ++populations.model_tables;
        bucketOf(f).models.push_back(&f);
      }
    }
  }

  std::vector<Insight> out;
  auto append = [&out](std::vector<Insight> more) {
    for (Insight& in : more) out.push_back(std::move(in));
  };
  // The order of repositories and of finders matters: it decides between insights of equal
  // confidence in the stable sort below.
  for (const auto& [repo, slice] : repos) {
    append(modelHubs(slice));
    append(unresolvedHandlers(slice));
    append(tablesSharedAcrossNamespaces(slice));
    append(outboundIntegrations(slice));
  }
  if (out.empty()) return examinedPopulations(populations);

  std::stable_sort(out.begin(), out.end(),
                   [](const Insight& a, const Insight& b) { return a.confidence > b.confidence; });
  return common::Cap(std::move(out), common::kDefaultCap, domainOverflow);
}

}  // namespace tarvo::explainers::domain
