// Parsing TypeScript snippets in the package's tests.
#pragma once

#include <tree_sitter/api.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/path.h"
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/fact.h"
#include "internal/grammars/grammars.h"

namespace tarvo::tsextractor::testing {

// The package's fixture repositories.
inline const std::string kTestdata = TARVO_TESTDATA;

struct TSTreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

// A parsed snippet: its own copy of the source (node texts are read from
// it), the tree, the tree's root and the kind table of the grammar used.
struct ParsedTS {
  std::string source;
  std::unique_ptr<TSTree, TSTreeDeleter> tree;
  const tsutil::KindTable* kinds = nullptr;
  TSNode root{};
  bool tsx = false;
};

// Parses src with the TSX grammar when tsx is set, else with the
// TypeScript grammar.
inline ParsedTS ParseTS(std::string_view src, bool tsx = false) {
  ParsedTS parsed;
  parsed.source = std::string(src);
  parsed.tsx = tsx;
  const TSLanguage* language = tsx ? grammars::tsx() : grammars::typescript();
  parsed.kinds = &tsutil::KindsFor(language);
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, language);
  parsed.tree.reset(ts_parser_parse_string(parser, nullptr, parsed.source.data(),
                                           static_cast<uint32_t>(parsed.source.size())));
  ts_parser_delete(parser);
  parsed.root = ts_tree_root_node(parsed.tree.get());
  return parsed;
}

// The nodes of the kind in the parsed tree, in pre-order.
inline std::vector<TSNode> AllOfKind(const ParsedTS& p, std::string_view kind) {
  std::vector<TSNode> out;
  std::vector<TSNode> stack{p.root};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (p.kinds->Of(n) == kind) out.push_back(n);
    tsutil::PushChildren(stack, n);
  }
  return out;
}

// The first of them, or a null node.
inline TSNode FirstOfKind(const ParsedTS& p, std::string_view kind) {
  std::vector<TSNode> all = AllOfKind(p, kind);
  return all.empty() ? TSNode{} : all.front();
}

// A snippet after the node walk: its parse and the facts the walk gave.
struct WalkedTS {
  ParsedTS parsed;
  std::vector<facts::Fact> facts;
};

// Walks the top-level statements of src as the file at the path, as the
// per-file extraction does (wrapper depth 2). A ".tsx" or ".jsx" file is
// parsed with the TSX grammar; tweak may set more of the file's context.
inline WalkedTS WalkTS(std::string_view src, std::string_view file,
                       const std::function<void(tsFileContext&)>& tweak = {}) {
  WalkedTS w;
  const bool tsx = file.ends_with(".tsx") || file.ends_with(".jsx");
  w.parsed = ParseTS(src, tsx);
  tsFileContext ctx;
  ctx.source = w.parsed.source;
  ctx.file = std::string(file);
  ctx.dir = base::path::dir(file);
  ctx.tsx = tsx;
  if (tweak) tweak(ctx);
  w.facts = extractStatements(*w.parsed.kinds, w.parsed.root, ctx, 2);
  return w;
}

// The facts alone, with the TypeORM and Drizzle recognisers on when asked.
inline std::vector<facts::Fact> WalkFacts(std::string_view src, std::string_view file, bool typeorm = false,
                                          bool drizzle = false) {
  return WalkTS(src, file, [&](tsFileContext& ctx) {
           ctx.typeorm = typeorm;
           ctx.drizzle = drizzle;
         }).facts;
}

// Each fact as "name symbol_kind", with " exported" when it is.
inline std::vector<std::string> SymbolLines(const std::vector<facts::Fact>& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    out.push_back(f.name.str() + " " + f.PropString("symbol_kind").str() + (f.PropBool("exported") ? " exported" : ""));
  }
  return out;
}

// The symbol lines of src walked as the file at the path.
inline std::vector<std::string> WalkedSymbols(std::string_view src, std::string_view file) {
  return SymbolLines(WalkTS(src, file).facts);
}

// A scratch repository directory, removed with its contents at the end.
class TempRepo : public base::TempTree {
 public:
  TempRepo() : TempTree("tarvo-ts") {}

  // Writes a file at the repository-relative path, creating its directories.
  void Write(const std::string& rel, std::string_view content = "") const {
    TempTree::Write(rel, std::string(content));
  }
};

// Name and line of each fact, in order.
inline std::vector<std::pair<std::string, int>> NamesAndLines(const std::vector<facts::Fact>& facts) {
  std::vector<std::pair<std::string, int>> out;
  for (const facts::Fact& f : facts) out.emplace_back(f.name.str(), f.line);
  return out;
}

}  // namespace tarvo::tsextractor::testing
