// Axum routes: route facts for every `route(path, get(h).post(g))` call of
// a file, the candidate router builders of a file with their `nest` calls,
// and the composition of nest prefixes across builders, files and crates.
#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/rustextractor/grammar.h"
#include "internal/extractors/rustextractor/walker.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"
#include "internal/facts/vocab.h"

namespace tarvo::rustextractor {

namespace {

bool isAxumVerb(std::string_view s) {
  static const std::string_view verbs[] = {"get",   "post",    "put",   "delete",  "patch",
                                           "head",  "options", "trace", "connect", "any"};
  return std::find(std::begin(verbs), std::end(verbs), s) != std::end(verbs);
}

struct axumRouteEntry {
  std::string method;
  std::string handler;
};

// A call whose callee is `<value>.<name>(...)`.
bool isMethodCallNamed(TSNode node, std::string_view name, std::string_view src) {
  const rustKindSets& K = rustK();
  if (!K.call_expression.Has(node)) return false;
  const TSNode fn = rustField(node, rustF().function);
  return K.field_expression.Has(fn) && rustText(rustField(fn, rustF().field), src) == name;
}

std::string axumFirstArgName(TSNode call, std::string_view src) {
  const rustKindSets& K = rustK();
  const std::vector<TSNode> args = tsutil::Arguments(rustField(call, rustF().arguments));
  const TSNode first = args.empty() ? TSNode{} : args[0];
  if (K.identifier.Has(first) || K.scoped_identifier.Has(first)) return std::string(rustText(first, src));
  return "";
}

// The verbs of a method-router chain in source order; a method that is not
// a verb (a layer) is stepped over.
std::vector<axumRouteEntry> collectMethodRouterChain(TSNode node, std::string_view src) {
  const rustKindSets& K = rustK();
  const rustFieldIds& F = rustF();
  std::vector<axumRouteEntry> reversed;
  for (;;) {
    if (!K.call_expression.Has(node)) return {};
    const TSNode fn = rustField(node, F.function);
    if (K.identifier.Has(fn)) {
      const std::string_view verb = rustText(fn, src);
      if (!isAxumVerb(verb)) return {};
      reversed.push_back({base::ascii_upper(verb), axumFirstArgName(node, src)});
      break;
    }
    if (!K.field_expression.Has(fn) || ts_node_is_null(rustField(fn, F.field))) return {};
    const std::string_view field = rustText(rustField(fn, F.field), src);
    // `web::get().to(h)` is an actix-web route, which no method router of
    // Axum resembles: it gives no Axum route.
    if (field == "to") return {};
    if (isAxumVerb(field)) reversed.push_back({base::ascii_upper(field), axumFirstArgName(node, src)});
    node = rustField(fn, F.value);
  }
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

FactVec axumRouteFacts(TSNode call, std::string_view src, std::string_view relFile, std::string_view dir) {
  const std::vector<TSNode> args = tsutil::Arguments(rustField(call, rustF().arguments));
  if (args.size() != 2) return {};
  bool found = false;
  const std::string path = stringLiteralValue(args[0], src, &found);
  if (!found) return {};
  const std::vector<axumRouteEntry> entries = collectMethodRouterChain(args[1], src);
  const rustTexts& T = rustT();
  FactVec out;
  for (const axumRouteEntry& e : entries) {
    facts::Fact f;
    f.kind = T.route;
    f.name = base::Str(path);
    f.file = base::Str(relFile);
    f.line = rustLine(call);
    setProp(f, T.method, base::Value(e.method));
    setProp(f, T.framework, T.axum);
    setProp(f, T.language, T.rust);
    if (!e.handler.empty()) setProp(f, T.handler, base::Value(e.handler));
    f.AddRelation(T.declares, base::Str(dir));
    out.push_back(std::move(f));
  }
  return out;
}

bool parseNest(TSNode call, std::string_view src, axumNest* out) {
  const rustKindSets& K = rustK();
  const rustFieldIds& F = rustF();
  const std::vector<TSNode> args = tsutil::Arguments(rustField(call, F.arguments));
  if (args.size() != 2) return false;
  bool found = false;
  out->prefix = stringLiteralValue(args[0], src, &found);
  if (!found) return false;
  const TSNode inner = args[1];
  if (!K.call_expression.Has(inner)) return false;
  const TSNode fn = rustField(inner, F.function);
  if (K.identifier.Has(fn)) {
    out->fnName = std::string(rustText(fn, src));
    out->modStem.clear();
    out->sameFile = true;
    return true;
  }
  if (!K.scoped_identifier.Has(fn)) return false;
  std::vector<std::string> parts;
  const std::string_view text = rustText(fn, src);
  size_t pos = 0;
  for (;;) {
    const size_t at = text.find("::", pos);
    const std::string_view part =
        base::trim_ascii_space(text.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
    if (!part.empty()) parts.emplace_back(part);
    if (at == std::string_view::npos) break;
    pos = at + 2;
  }
  if (parts.empty()) return false;
  out->fnName = parts.back();
  out->sameFile = parts.size() == 1;
  out->modStem = parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
  return true;
}

// The nest calls in the function's body, nested function items excluded.
std::vector<axumNest> collectNests(TSNode fnNode, std::string_view src) {
  const rustKindSets& K = rustK();
  std::vector<axumNest> out;
  tsutil::Preorder(fnNode, [&](TSNode n) {
    if (K.function_item.Has(n) && !ts_node_eq(n, fnNode)) return tsutil::Visit::kSkipChildren;
    if (isMethodCallNamed(n, "nest", src)) {
      axumNest nest;
      if (parseNest(n, src, &nest)) out.push_back(std::move(nest));
    }
    return tsutil::Visit::kDescend;
  });
  return out;
}

}  // namespace

std::string stringLiteralValue(TSNode node, std::string_view src, bool* found) {
  const rustKindSets& K = rustK();
  *found = false;
  if (!K.string_literal.Has(node) && !K.raw_string_literal.Has(node)) return "";
  *found = true;
  std::string out;
  for (const TSNode c : tsutil::Children(node)) {
    if (K.string_content.Has(c)) out += rustText(c, src);
  }
  return out;
}

FactVec extractAxumRoutes(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir) {
  FactVec out;
  // An actix-web file builds its routes with calls that only resemble
  // Axum's (`web::scope("/x").route("", get().to(h))`); actix-web is not
  // read.
  if (src.find("actix_web") != std::string_view::npos && src.find("axum") == std::string_view::npos) return out;
  tsutil::Preorder(root, [&](TSNode n) {
    if (isMethodCallNamed(n, "route", src)) {
      for (facts::Fact& f : axumRouteFacts(n, src, relFile, dir)) out.push_back(std::move(f));
    }
    return tsutil::Visit::kDescend;
  });
  return out;
}

std::vector<axumBuilder> collectAxumBuilders(TSNode root, std::string_view src, std::string_view relFile) {
  const rustKindSets& K = rustK();
  std::vector<axumBuilder> out;
  // Every named function is a builder, but only a file that names "nest"
  // can hold a nest call.
  const bool mayNest = src.find("nest") != std::string_view::npos;
  tsutil::Preorder(root, [&](TSNode n) {
    if (!K.function_item.Has(n)) {
      // Macro arguments, literals and comments hold tokens, never items.
      const bool tokens = K.token_tree.Has(n) || K.string_literal.Has(n) ||
                          K.raw_string_literal.Has(n) || K.line_comment.Has(n) || K.block_comment.Has(n);
      return tokens ? tsutil::Visit::kSkipChildren : tsutil::Visit::kDescend;
    }
    const TSNode name = rustField(n, rustF().name);
    if (ts_node_is_null(name)) return tsutil::Visit::kDescend;
    axumBuilder b;
    b.relFile = std::string(relFile);
    b.fnName = std::string(rustText(name, src));
    b.startRow = ts_node_start_point(n).row;
    b.endRow = ts_node_end_point(n).row;
    if (mayNest) b.nests = collectNests(n, src);
    out.push_back(std::move(b));
    return tsutil::Visit::kDescend;
  });
  return out;
}

bool hasAxumRoute(const FactVec& facts) {
  const rustTexts& T = rustT();
  return std::any_of(facts.begin(), facts.end(), [&](const facts::Fact& f) {
    return f.kind == T.route && f.PropString(T.framework) == T.axum;
  });
}

std::vector<axumBuilder> fileAxumBuilders(std::string_view root, std::string_view relFile) {
  auto src = sourceguard::ReadSource(root, relFile);
  if (!src.ok()) return {};
  const tsutil::ParsedSource tree = parseRust(*src);
  if (!tree.ok()) return {};
  return collectAxumBuilders(tree.root(), *src, relFile);
}

std::string fileStem(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.size() > 2 && last.ends_with(".rs")) last.remove_suffix(3);
  return std::string(last);
}

FactVec composeAxumPrefixes(FactVec facts, const std::vector<axumBuilder>& builders, const CrateIndex& crates) {
  // Only Axum route facts are rewritten: without one the list stays as it is.
  if (builders.empty() || !hasAxumRoute(facts)) return facts;
  const rustTexts& T = rustT();
  // Builders by key (the last of a key wins), by file and by name, in file
  // order; below, each builder is named by its position in `builders`.
  std::unordered_map<std::string, size_t> byKey;
  std::unordered_map<std::string_view, std::vector<size_t>> byFile;
  std::unordered_map<std::string_view, std::vector<size_t>> byName;
  for (size_t i = 0; i < builders.size(); ++i) {
    byKey[builders[i].key()] = i;
    byFile[builders[i].relFile].push_back(i);
    byName[builders[i].fnName].push_back(i);
  }
  // Each builder's key, as the builder that key names.
  std::vector<size_t> canon(builders.size());
  for (size_t i = 0; i < builders.size(); ++i) canon[i] = byKey[builders[i].key()];
  std::vector<std::pair<std::string, size_t>> keys(byKey.begin(), byKey.end());
  std::sort(keys.begin(), keys.end());
  std::unordered_map<std::string_view, std::string> crateOfFile;
  auto crateOf = [&](const std::string& relFile) -> const std::string& {
    auto it = crateOfFile.find(relFile);
    if (it == crateOfFile.end()) it = crateOfFile.emplace(relFile, crateDirFor(rustDir(relFile), crates)).first;
    return it->second;
  };
  auto resolve = [&](const axumNest& nest, const axumBuilder& from) -> long {
    if (nest.sameFile) {
      for (size_t i : byFile[from.relFile]) {
        if (builders[i].fnName == nest.fnName) return static_cast<long>(canon[i]);
      }
      return -1;
    }
    std::vector<size_t> candidates;
    if (auto it = byName.find(nest.fnName); it != byName.end()) {
      for (size_t i : it->second) {
        if (fileStem(builders[i].relFile) == nest.modStem) candidates.push_back(i);
      }
    }
    if (candidates.size() == 1) return static_cast<long>(canon[candidates[0]]);
    if (candidates.empty()) return -1;
    const std::string& own = crateOf(from.relFile);
    long kept = -1;
    int count = 0;
    for (size_t i : candidates) {
      if (crateOf(builders[i].relFile) == own) {
        kept = static_cast<long>(canon[i]);
        ++count;
      }
    }
    return count == 1 ? kept : -1;
  };

  struct edge {
    size_t callee;
    std::string prefix;
  };
  std::unordered_map<size_t, std::vector<edge>> edges;
  std::vector<bool> nested(builders.size(), false);
  for (const auto& [key, b] : keys) {
    for (const axumNest& nest : builders[b].nests) {
      const long callee = resolve(nest, builders[b]);
      if (callee < 0) continue;
      edges[b].push_back({static_cast<size_t>(callee), nest.prefix});
      nested[static_cast<size_t>(callee)] = true;
    }
  }

  // Breadth first from the roots. A work item remembers the item it came
  // from, so the chain that produced a prefix can be read back: an edge to
  // a builder already on that chain is a nest cycle and is not followed,
  // which ends the walk where prefixes would otherwise grow for ever.
  struct work {
    size_t builder;
    std::string prefix;
    long parent;
  };
  std::vector<work> queue;
  std::set<std::pair<size_t, std::string>> visited;
  std::unordered_map<size_t, std::set<std::string>> prefixes;
  for (const auto& [key, b] : keys) {
    if (nested[b]) continue;
    queue.push_back({b, "", -1});
    visited.emplace(b, "");
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    auto it = edges.find(queue[head].builder);
    if (it == edges.end()) continue;
    for (const edge& e : it->second) {
      bool onChain = false;
      for (long at = static_cast<long>(head); at >= 0; at = queue[static_cast<size_t>(at)].parent) {
        if (queue[static_cast<size_t>(at)].builder == e.callee) {
          onChain = true;
          break;
        }
      }
      if (onChain) continue;
      std::string q = facts::JoinRoutePath(queue[head].prefix, e.prefix);
      if (!prefixes[e.callee].insert(q).second) continue;
      if (visited.emplace(e.callee, q).second) queue.push_back({e.callee, std::move(q), static_cast<long>(head)});
    }
  }

  FactVec out;
  out.reserve(facts.size());
  for (facts::Fact& f : facts) {
    if (f.kind != T.route || f.PropString(T.framework) != T.axum) {
      out.push_back(std::move(f));
      continue;
    }
    const uint32_t row = static_cast<uint32_t>(f.line - 1);
    long best = -1;
    uint32_t bestSpan = 0;
    if (auto it = byFile.find(std::string_view(f.file)); it != byFile.end()) {
      for (size_t i : it->second) {
        const axumBuilder& b = builders[i];
        if (row < b.startRow || row > b.endRow) continue;
        const uint32_t span = b.endRow - b.startRow;
        if (best < 0 || span < bestSpan) {
          best = static_cast<long>(i);
          bestSpan = span;
        }
      }
    }
    const std::set<std::string>* set = nullptr;
    if (best >= 0) {
      auto p = prefixes.find(canon[static_cast<size_t>(best)]);
      if (p != prefixes.end() && !p->second.empty()) set = &p->second;
    }
    if (set == nullptr) {
      out.push_back(std::move(f));
      continue;
    }
    for (const std::string& prefix : *set) {
      facts::Fact copy = f;
      copy.name = base::Str(facts::JoinRoutePath(prefix, f.name));
      copy.props = facts::Props(f.CloneProps());
      out.push_back(std::move(copy));
    }
  }
  return out;
}

}  // namespace tarvo::rustextractor

namespace tarvo::rustextractor {
namespace {

// A function or method symbol a handler may name.
struct handlerSymbol {
  std::string_view name;      // directory, ".", [type, "."] function
  std::string_view file;
  std::string_view receiver;  // the type of a method, empty for a function
  int32_t line = 0;
};

// The last "."-separated part of a symbol name.
std::string_view lastSegment(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The module a file is: its stem, or the directory's name for mod.rs.
std::string_view moduleOfFile(std::string_view file) {
  const size_t slash = file.rfind('/');
  std::string_view last = slash == std::string_view::npos ? file : file.substr(slash + 1);
  if (last == "mod.rs" && slash != std::string_view::npos) {
    const std::string_view dir = file.substr(0, slash);
    const size_t up = dir.rfind('/');
    return up == std::string_view::npos ? dir : dir.substr(up + 1);
  }
  if (last.size() > 3 && last.ends_with(".rs")) last.remove_suffix(3);
  return last;
}

}  // namespace

void bindRouteHandlers(FactVec& facts, const CrateIndex& crates, const ImportedName& imported) {
  const rustTexts& T = rustT();
  const bool any = std::any_of(facts.begin(), facts.end(), [&](const facts::Fact& f) {
    return f.kind == T.route && (f.PropString(T.framework) == T.axum || f.PropString(T.framework) == T.utoipa) &&
           !f.PropString(T.handler).empty();
  });
  if (!any) return;
  // Functions and methods by their own name, in fact order.
  std::unordered_map<std::string_view, std::vector<handlerSymbol>> byName;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    const std::string_view kind = f.PropString("symbol_kind").view();
    const bool method = kind == "method";
    if (kind != "function" && !method) continue;
    byName[lastSegment(f.name.view())].push_back(
        {f.name.view(), f.file.view(), method ? f.PropString("receiver").view() : std::string_view(), f.line});
  }
  if (byName.empty()) return;
  std::unordered_map<std::string_view, std::string> crateOfFile;
  auto crateOf = [&](std::string_view file) -> const std::string& {
    auto it = crateOfFile.find(file);
    if (it == crateOfFile.end()) it = crateOfFile.emplace(file, crateDirFor(rustDir(file), crates)).first;
    return it->second;
  };
  // The one name among the candidates, else the one among those of the
  // route's crate, else none.
  auto only = [&](const std::vector<const handlerSymbol*>& cands, std::string_view routeFile) -> std::string_view {
    for (int pass = 0; pass < 2; ++pass) {
      std::string_view kept;
      bool several = false;
      for (const handlerSymbol* c : cands) {
        if (pass == 1 && crateOf(c->file) != crateOf(routeFile)) continue;
        if (!kept.empty() && kept != c->name) several = true;
        kept = c->name;
      }
      if (!several) return kept;
    }
    return {};
  };

  std::vector<std::pair<size_t, std::string>> bound;
  for (size_t i = 0; i < facts.size(); ++i) {
    const facts::Fact& f = facts[i];
    if (f.kind != T.route) continue;
    const bool utoipa = f.PropString(T.framework) == T.utoipa;
    if (!utoipa && f.PropString(T.framework) != T.axum) continue;
    const std::string_view handler = f.PropString(T.handler).view();
    if (handler.empty()) continue;
    // handlers::users::list: the function and the module or type before it.
    std::string_view fn = handler;
    std::string_view owner;
    if (const size_t colons = handler.rfind("::"); colons != std::string_view::npos) {
      fn = handler.substr(colons + 2);
      const std::string_view before = handler.substr(0, colons);
      const size_t up = before.rfind("::");
      owner = up == std::string_view::npos ? before : before.substr(up + 2);
    }
    auto it = byName.find(fn);
    if (it == byName.end()) continue;
    std::vector<const handlerSymbol*> cands;
    std::string_view target;
    if (utoipa) {
      // The annotated function: the first of that name after the attribute.
      const handlerSymbol* next = nullptr;
      for (const handlerSymbol& c : it->second) {
        if (c.file == f.file.view() && c.line >= f.line && (next == nullptr || c.line < next->line)) next = &c;
      }
      if (next != nullptr) target = next->name;
    } else if (owner.empty() || owner == "self") {
      // A function of the route's own file, else an imported one.
      for (const handlerSymbol& c : it->second) {
        if (c.receiver.empty() && c.file == f.file.view()) cands.push_back(&c);
      }
      // The function the route's file imports under that name.
      if (cands.empty() && owner.empty() && imported) {
        const std::string symbol = imported(f.file.view(), fn);
        for (const handlerSymbol& c : it->second) {
          if (c.receiver.empty() && c.name == symbol) cands.push_back(&c);
        }
      }
      if (cands.empty() && owner.empty()) {
        for (const handlerSymbol& c : it->second) {
          if (c.receiver.empty()) cands.push_back(&c);
        }
      }
      target = only(cands, f.file.view());
    } else {
      // A type's method, or a function of the module's file.
      const bool type = owner.front() >= 'A' && owner.front() <= 'Z';
      for (const handlerSymbol& c : it->second) {
        if (type ? c.receiver == owner : c.receiver.empty() && moduleOfFile(c.file) == owner) cands.push_back(&c);
      }
      target = only(cands, f.file.view());
    }
    if (!target.empty()) bound.emplace_back(i, std::string(target));
  }
  for (auto& [i, target] : bound) facts[i].AddRelation(T.handled_by, base::Str(target));
}

}  // namespace tarvo::rustextractor
