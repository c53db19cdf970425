// Fact builders and insight views shared by the package's tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/explainers/intentcheck/intentcheck.h"
#include "internal/facts/store.h"
#include "internal/intent/intent.h"

namespace tarvo::explainers::intentcheck::testfacts {

// Facts as a union run leaves them: the repository label set and the file
// prefixed with it.
inline std::vector<facts::Fact> Labelled(std::vector<facts::Fact> fs, std::string_view repo) {
  for (facts::Fact& f : fs) {
    f.repo = repo;
    if (!f.file.empty()) f.file = std::string(repo) + "/" + f.file.str();
  }
  return fs;
}

inline facts::Fact Measured(std::string_view repo, std::string_view kind, std::string_view name,
                            std::string_view file) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.repo = repo;
  f.file = file;
  return f;
}

// A cross-repository edge as the linker writes it.
inline facts::Fact Edge(std::string_view consumer, std::string_view provider, std::vector<std::string> vias) {
  facts::Fact f;
  f.kind = "dependency";
  f.name = std::string(consumer) + " -> " + std::string(provider);
  f.repo = consumer;
  f.SetProp("type", "cross_repo");
  f.SetProp("synthetic", "crossrepo");
  f.SetProp("via", base::StringList(vias.begin(), vias.end()));
  return f;
}

// The intent facts of a repository's own declaration.
inline std::vector<facts::Fact> Declared(std::string_view repo, intent::Declaration d) {
  if (d.source.empty()) d.source = "tarvo-intent.yaml";
  return Labelled(intent::CompileFacts(&d), repo);
}

// A page block of type adr.
inline intent::PageDecl PageBlock(std::string status, std::vector<intent::PageRelation> relations = {},
                                  std::vector<intent::PageAnchor> anchors = {}) {
  intent::PageDecl d;
  d.type = "adr";
  d.status = std::move(status);
  d.relations = std::move(relations);
  d.anchors = std::move(anchors);
  return d;
}

inline std::vector<facts::Fact> Page(std::string_view repo, std::string_view path, const intent::PageIntent& p) {
  std::vector<facts::Fact> fs = intent::CompilePageFacts(p, path);
  return Labelled(std::move(fs), repo);
}

inline std::unique_ptr<facts::Store> StoreOf(std::initializer_list<std::vector<facts::Fact>> groups) {
  auto s = std::make_unique<facts::Store>();
  for (const auto& g : groups) s->Add(g);
  return s;
}

inline plugin::InsightList ExplainStore(facts::Store& store) {
  Explainer x;
  auto r = x.Explain(base::Context::background(), store);
  return r.ok() ? *r : plugin::InsightList{};
}

// The explainer's insights over the groups of facts.
inline plugin::InsightList ExplainFacts(std::initializer_list<std::vector<facts::Fact>> groups) {
  return ExplainStore(*StoreOf(groups));
}

inline std::vector<std::string> TitlesOf(const plugin::InsightList& in) {
  std::vector<std::string> out;
  for (const facts::Insight& i : in) out.push_back(i.title);
  return out;
}

// "<title> | <confidence> | <fact> | <detail>" of a one-evidence insight.
inline std::string Line(const facts::Insight& in) {
  std::string out = in.title + " | " + std::to_string(in.confidence).substr(0, 3);
  if (in.evidence) {
    for (const facts::Evidence& e : *in.evidence) out += " | " + e.fact.str() + " | " + e.detail.str();
  }
  return out;
}

inline std::vector<std::string> LinesOf(const plugin::InsightList& in) {
  std::vector<std::string> out;
  for (const facts::Insight& i : in) out.push_back(Line(i));
  return out;
}

}  // namespace tarvo::explainers::intentcheck::testfacts
