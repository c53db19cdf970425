// Small stand-ins for the linker's input and sink, fact builders and the
// default matcher, for the signal's and the verdicts' tests.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "internal/linkers/vocab/vocab.h"
#include "pkg/plugin/signals.h"

namespace tarvo::signals::http::httptest {

// A matcher over the default vocabulary.
inline routeindex::Matcher DefaultMatcher() { return routeindex::Matcher(vocab::Default()); }

// An empty method leaves the property unset, which is how tests build a call without one. The
// props are applied after the method, so an entry named "method" would replace the argument.
// Without a file the fact gets "<repo>/routes.ts".
inline facts::Fact Route(std::string_view repo, std::string_view name, std::string_view method,
                         std::initializer_list<std::pair<std::string_view, facts::Value>> props = {},
                         std::string_view file = "", int32_t line = 0) {
  facts::Fact f;
  f.kind = "route";
  f.repo = repo;
  f.name = name;
  f.file = file.empty() ? std::string(repo) + "/routes.ts" : std::string(file);
  f.line = line;
  if (!method.empty()) f.SetProp("method", method);
  for (const auto& [k, v] : props) f.SetProp(k, v);
  return f;
}

// The role is set after Route has applied the props, so a "role" entry among them cannot turn the
// result into a server route. The default file differs from Route's, "<repo>/api.ts" instead of
// "<repo>/routes.ts".
inline facts::Fact Client(std::string_view repo, std::string_view name, std::string_view method,
                          std::initializer_list<std::pair<std::string_view, facts::Value>> props = {},
                          std::string_view file = "", int32_t line = 0) {
  facts::Fact f = Route(repo, name, method, props, file.empty() ? std::string(repo) + "/api.ts" : file, line);
  f.SetProp("role", "client");
  return f;
}

// Carries the kind, intent_kind and via that soleDeclaredHTTPTargets filters on; change one of
// them and the declaration is skipped there.
inline facts::Fact ConsumesIntent(std::string_view repo, std::string_view target) {
  facts::Fact f;
  f.kind = "intent";
  f.repo = repo;
  f.name = std::string("consumes ") + std::string(target);
  f.SetProp("intent_kind", "consumes");
  f.SetProp("target", target);
  f.SetProp("via", "http-client");
  return f;
}

// Only the facts are real. The other queries answer with empty or false, so a signal that came to
// depend on sources, scopes or repository names would see nothing here.
class FakeInput : public plugin::SignalInput {
 public:
  explicit FakeInput(std::vector<facts::Fact> facts) : facts_(std::move(facts)) {}
  const plugin::FactList& Facts() override { return facts_; }
  bool HasSource() override { return false; }
  std::vector<std::string> ModuleNames(std::string_view) override { return {}; }
  plugin::StringSet OwnScopes(std::string_view) override { return {}; }
  std::string PrimaryLanguage(std::string_view) override { return ""; }
  std::pair<std::string, bool> ReadSource(const facts::Fact&) override { return {"", false}; }
  std::vector<std::string> Repos() override { return {}; }
  std::pair<std::string, bool> ResolveRepo(std::string_view) override { return {"", false}; }
  plugin::StringSet TopDirs(std::string_view) override { return {}; }

 private:
  plugin::FactList facts_;
};

// Records what a signal reports about one consumer and provider pair. Vias and samples are sets,
// so repeats collapse and tests cannot count calls through them.
struct FakeEdge : plugin::EdgeEvidence {
  std::string confidence;
  std::set<std::string> vias;
  std::map<std::string, std::set<std::string>> samples;  // bucket name → samples
  void Confidence(std::string_view level) override {
    // "verified" sticks, and otherwise the first level stays unless "verified" arrives: "probable"
    // then "verified" ends verified, and so does the reverse order.
    if (confidence == "verified") return;
    if (level == "verified" || confidence.empty()) confidence = level;
  }
  void Sample(const plugin::Bucket& b, std::string_view value) override { samples[b.name].emplace(value); }
  void Unverified(const plugin::Bucket&, int64_t) override {}
  void Via(std::string_view name) override { vias.emplace(name); }
};

// Accepts coupling evidence and drops it, so the sink has something to return by reference.
struct FakeCoupling : plugin::CouplingEvidence {
  void Sample(const plugin::Bucket&, std::string_view) override {}
  void Unverified(const plugin::Bucket&, int64_t) override {}
  void Via(std::string_view) override {}
};

// Entries appear on first access, so the presence of a key shows that the signal asked for it.
// References handed out stay valid while more pairs are added, because std::map does not move its
// nodes.
class FakeSink : public plugin::EvidenceSink {
 public:
  std::map<std::pair<std::string, std::string>, FakeEdge> edges;
  std::map<std::pair<std::string, std::string>, plugin::Coverage> coverage;
  FakeCoupling coupling;

  plugin::CouplingEvidence& Coupling(std::string_view, std::string_view) override { return coupling; }
  plugin::Coverage& Coverage(std::string_view repo, std::string_view edge_type) override {
    return coverage[{std::string(repo), std::string(edge_type)}];
  }
  std::pair<std::vector<std::pair<std::string, std::string>>, bool> DirectedPairs(std::string_view,
                                                                                  std::string_view) override {
    return {};
  }
  plugin::EdgeEvidence& Edge(std::string_view consumer, std::string_view provider) override {
    return edges[{std::string(consumer), std::string(provider)}];
  }
  // Looking up a repository that has no entry inserts an empty one, so a test that checks the size
  // of coverage must do so before calling this.
  const plugin::Coverage& CoverageOf(std::string_view repo) { return coverage[{std::string(repo), "http_client"}]; }
};

}  // namespace tarvo::signals::http::httptest
