// Small builders for the package's tests: facts written in one line, graphs
// built from a literal list, results flattened to short texts.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/json_writer.h"
#include "internal/facts/graph.h"

namespace tarvo::facts::testing {

class F {
 public:
  F(std::string_view kind, std::string_view name, std::string_view file = "", std::string_view repo = "",
    int32_t line = 0) {
    f_.kind = kind;
    f_.name = name;
    f_.file = file;
    f_.repo = repo;
    f_.line = line;
  }
  F& Rel(std::string_view kind, std::string_view target) {
    f_.AddRelation(Str(kind), Str(target));
    return *this;
  }
  F& Prop(std::string_view key, Value v) {
    f_.SetProp(key, std::move(v));
    return *this;
  }
  F& File(std::string_view file) {
    f_.file = file;
    return *this;
  }
  F& Repo(std::string_view repo) {
    f_.repo = repo;
    return *this;
  }
  F& Line(int32_t line) {
    f_.line = line;
    return *this;
  }
  operator Fact() const { return f_; }

 private:
  Fact f_;
};

inline FactList MakeList(std::vector<Fact> facts) {
  const size_t n = facts.size();
  return FactList(std::make_shared<const std::vector<Fact>>(std::move(facts)), n);
}

inline Graph Build(std::vector<Fact> facts, const TargetAliases* aliases = nullptr) {
  return NewGraphWithAliases(MakeList(std::move(facts)), aliases);
}

// The JSON text WriteJSON gives for v; the writer must end in a good state.
template <class T>
std::string Json(const T& v, base::JsonStyle style = base::JsonStyle::Compact) {
  std::string out;
  base::JsonWriter w(out, style);
  WriteJSON(w, v);
  EXPECT_TRUE(w.ok());
  return out;
}

// The names of the facts, in order.
inline std::vector<std::string> Names(const std::vector<Fact>& facts) {
  std::vector<std::string> out;
  for (const Fact& f : facts) out.push_back(f.name.str());
  return out;
}

// "kind:target" per edge, joined by blanks.
inline std::string Text(const std::vector<Edge>& edges) {
  std::string s;
  for (const Edge& e : edges) {
    if (!s.empty()) s += ' ';
    s += e.rel_kind + ":" + e.target;
  }
  return s;
}

// "source>target:kind" per edge, joined by blanks.
inline std::string Text(const std::vector<TraversalEdge>& edges) {
  std::string s;
  for (const TraversalEdge& e : edges) {
    if (!s.empty()) s += ' ';
    s += e.source + ">" + e.target + ":" + e.kind;
  }
  return s;
}

// "name@depth" per node, joined by blanks.
inline std::string Text(const std::vector<TraversalNode>& nodes) {
  std::string s;
  for (const TraversalNode& n : nodes) {
    if (!s.empty()) s += ' ';
    s += n.name + "@" + std::to_string(n.depth);
  }
  return s;
}

// A chain n0 → n1 → ... → n(count-1) over "calls".
inline std::vector<Fact> Chain(int count) {
  std::vector<Fact> facts;
  facts.reserve(count);
  for (int i = 0; i < count; ++i) {
    F f("symbol", "n" + std::to_string(i));
    if (i + 1 < count) f.Rel("calls", "n" + std::to_string(i + 1));
    facts.push_back(f);
  }
  return facts;
}

// A logger in repository app, or in web of a union where a billing symbol
// calls its caller and imports it, as the TypeScript extractor writes them
// (a union's files begin with their repository label). The import path
// server/logging/Logger, the module directory server/api and the package
// express are relation targets that no fact bears.
inline std::vector<Fact> LoggerRepos(bool in_union) {
  const std::string home = in_union ? "web" : "app";
  const auto file = [&](std::string_view rel) { return in_union ? home + "/" + std::string(rel) : std::string(rel); };
  std::vector<Fact> facts = {
      F("module", "server/logging").File(file("server/logging")).Repo(home),
      F("file_ref", "server/logging/Logger.ts").File(file("server/logging/Logger.ts")).Repo(home),
      F("symbol", "logging.Logger").File(file("server/logging/Logger.ts")).Repo(home).Rel("declares", "server/logging"),
      F("dependency", "server/api -> server/logging/Logger").File(file("server/api/handler.ts")).Repo(home)
          .Rel("imports", "server/logging/Logger").Rel("imports", "express"),
      F("symbol", "api.handle").File(file("server/api/handler.ts")).Repo(home)
          .Rel("declares", "server/api").Rel("calls", "logging.Logger"),
  };
  if (in_union) {
    facts.push_back(F("symbol", "billing.charge").File("billing/src/charge.ts").Repo("billing")
                        .Rel("calls", "api.handle").Rel("imports", "server/logging/Logger").Rel("imports", "express"));
  }
  return facts;
}

}  // namespace tarvo::facts::testing
