// What the tests of the findings, the explainer, the tool and the summary
// share: the fixtures, symbol facts with metric props, and one tool call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/value.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"
#include "internal/mcp/mcp.h"
#include "internal/perf/perf.h"

namespace tarvo::perf::testing {

inline std::string FixturePath(const std::string& name) { return std::string(TARVO_TESTDATA) + "/" + name; }

// A fixture of testdata/ read back as a snapshot restore reads it.
inline std::shared_ptr<facts::Store> LoadShop(const std::string& name = "shop.jsonl") {
  auto store = linktest::LoadFixture(FixturePath(name));
  EXPECT_TRUE(store.ok()) << store.error().message();
  return store.ok() ? *store : std::make_shared<facts::Store>();
}

// A function symbol in repo with the given native-form props.
inline facts::Fact Function(const std::string& name, const std::string& file, const std::string& repo,
                            std::initializer_list<std::pair<std::string, base::Value>> props) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = file;
  f.repo = repo;
  f.line = 1;
  f.SetProp("symbol_kind", base::Value("function"));
  for (const auto& [key, value] : props) f.SetProp(key, value);
  return f;
}

inline base::Value Calls(std::initializer_list<const char*> calls) {
  base::StringList list;
  for (const char* c : calls) list.emplace_back(c);
  return base::Value(std::move(list));
}

// A finding with its symbol, kind and severity; more sets the rest.
inline Finding MakeFinding(std::string symbol, std::string kind, std::string severity) {
  Finding f;
  f.Symbol = std::move(symbol);
  f.Kind = std::move(kind);
  f.Severity = std::move(severity);
  return f;
}
template <class Fn>
Finding MakeFinding(std::string symbol, std::string kind, std::string severity, Fn&& more) {
  Finding f = MakeFinding(std::move(symbol), std::move(kind), std::move(severity));
  more(f);
  return f;
}

// One call of analyze_performance over store with the JSON arguments.
inline mcp::ToolResult CallTool(std::shared_ptr<facts::Store> store, const std::string& args_json) {
  mcp::Server server({"tarvo", "test"}, "");
  Register(server, [store] { return store; });
  const mcp::Tool* tool = server.tools().at(0);
  auto args = mcp::DecodeArguments(tool->args, args_json);
  EXPECT_TRUE(args.ok()) << args_json;
  if (!args.ok()) return mcp::ErrorResult(args.error().message());
  return tool->handler(mcp::CallContext(), *args);
}

inline std::string ToolText(std::shared_ptr<facts::Store> store, const std::string& args_json) {
  mcp::ToolResult r = CallTool(std::move(store), args_json);
  EXPECT_FALSE(r.is_error) << (r.content.empty() ? "" : r.content[0].text);
  return r.content.empty() ? "" : r.content[0].text;
}

}  // namespace tarvo::perf::testing
