// Grape API routes: the classes that derive from Grape::API, their endpoints,
// prefixes and mounts, and the full path of every endpoint along the chains
// of mounts.
//
// The API files are found from the class symbols the declarations walker
// wrote, read again and walked with the Ruby grammar; only reading and
// parsing run in parallel. Every walk keeps explicit frames, so neither a
// deeply nested file nor a long mount chain can overflow the stack.
#include "internal/extractors/rubyextractor/grape.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <utility>

#include "internal/base/log.h"
#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/extractors/rubyextractor/routes.h"
#include "internal/extractors/rubyextractor/routes_dsl.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"

namespace tarvo::rubyextractor {
namespace {

// A mount graph in which classes mount each other several times can
// multiply the endpoints without end; past this many the expansion stops.
constexpr size_t kGrapeRouteBudget = 200000;

TSNode grapeField(TSNode node, std::string_view field) {
  return rubyField(node, field);
}

bool grapeIsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view grapeTrim(std::string_view s) {
  while (!s.empty() && grapeIsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && grapeIsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool grapeIsVerb(std::string_view m) {
  return m == "get" || m == "post" || m == "put" || m == "patch" || m == "delete" || m == "head" ||
         m == "options";
}

bool grapeIsNamespace(std::string_view m) {
  return m == "namespace" || m == "resource" || m == "resources" || m == "group" || m == "segment";
}

bool grapeIsIgnored(std::string_view m) {
  static constexpr std::string_view kIgnored[] = {
      "desc", "params", "before", "after", "helpers", "include", "extend",
      "require", "use", "format", "content_type", "rescue_from", "insert_before"};
  return std::find(std::begin(kIgnored), std::end(kIgnored), m) != std::end(kIgnored);
}

std::string grapeUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string grapeDirOf(std::string_view file) {
  const size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? std::string(".") : std::string(file.substr(0, slash));
}

struct grapeParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct grapeTreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};

// One node still to visit for classes, with its enclosing names (an index
// into the walk's qualified names).
struct grapeTopFrame {
  TSNode node;
  size_t names;
};

// One class of the expansion on the current mount chain.
struct grapeExpandFrame {
  grapeClass* cls;
  std::string base;  // the given base followed by the class prefix
  size_t nextMount = 0;
};

}  // namespace

std::string grapeSegment(std::string_view seg) {
  seg = grapeTrim(seg);
  if (seg.empty() || seg == "/") return {};
  std::string out;
  if (!seg.starts_with('/')) out += '/';
  out += seg;
  if (out.ends_with('/')) out.pop_back();
  return out;
}

void grapeWalker::walkTop(TSNode root, std::string_view enclosing) {
  std::vector<std::string> names{std::string(enclosing)};
  std::vector<grapeTopFrame> stack;
  const auto pushChildren = [&](TSNode node, size_t namesIdx) {
    if (ts_node_is_null(node)) return;
    tsutil::PushChildren(stack, node, [&](TSNode c) { return grapeTopFrame{c, namesIdx}; });
  };
  const auto qualify = [&](size_t namesIdx, std::string_view name) {
    const std::string& outer = names[namesIdx];
    names.push_back(outer.empty() ? std::string(name) : outer + "::" + std::string(name));
    return names.size() - 1;
  };
  pushChildren(root, 0);
  while (!stack.empty()) {
    const grapeTopFrame f = stack.back();
    stack.pop_back();
    const std::string_view kind = kindOf(f.node);
    if (kind == "class") {
      const std::string_view name = nodeText(grapeField(f.node, "name"), src);
      if (name.empty()) continue;
      const size_t inner = qualify(f.names, name);
      grapeClass cls;
      cls.name = names[inner];
      cls.file = path;
      cls.line = static_cast<int>(ts_node_start_point(f.node).row) + 1;
      const TSNode body = grapeField(f.node, "body");
      walkBody(body, "", cls);
      if (!cls.routes.empty() || !cls.mounts.empty() || !cls.prefix.empty()) classes.push_back(std::move(cls));
      pushChildren(body, inner);
    } else if (kind == "module") {
      const size_t inner = qualify(f.names, nodeText(grapeField(f.node, "name"), src));
      pushChildren(grapeField(f.node, "body"), inner);
    } else {
      pushChildren(f.node, f.names);
    }
  }
}

void grapeWalker::walkBody(TSNode node, std::string_view prefix, grapeClass& cls) {
  if (ts_node_is_null(node)) return;
  prefixes.assign(1, std::string(prefix));
  stack.clear();
  pushCalls(node, 0);
  while (!stack.empty()) {
    const auto [call, prefixIdx] = stack.back();
    stack.pop_back();
    handleGrapeCall(call, prefixIdx, cls);
  }
}

void grapeWalker::pushCalls(TSNode node, size_t prefixIdx) {
  if (ts_node_is_null(node)) return;
  const std::vector<TSNode> children = tsutil::Children(node);
  for (auto c = children.rbegin(); c != children.rend(); ++c) {
    if (kindOf(*c) == "call") stack.push_back({*c, prefixIdx});
  }
}

void grapeWalker::walkBlock(TSNode call, size_t prefixIdx, std::string_view extra) {
  const TSNode body = blockBody(call);
  if (ts_node_is_null(body)) return;
  if (!extra.empty()) {
    prefixes.push_back(prefixes[prefixIdx] + std::string(extra));
    prefixIdx = prefixes.size() - 1;
  }
  pushCalls(body, prefixIdx);
}

void grapeWalker::handleGrapeCall(TSNode call, size_t prefixIdx, grapeClass& cls) {
  const std::string_view method = nodeText(grapeField(call, "method"), src);
  const TSNode args = grapeField(call, "arguments");
  const int line = static_cast<int>(ts_node_start_point(call).row) + 1;
  const auto seg = [&] { return grapeSegment(firstPositionalPath(args, src)); };

  if (grapeIsVerb(method)) {
    cls.routes.push_back({grapeUpper(method), prefixes[prefixIdx] + seg(), line});
  } else if (grapeIsNamespace(method)) {
    walkBlock(call, prefixIdx, seg());
  } else if (method == "route_param") {
    StringList symbols = symbolArgs(args, src);
    std::string name = symbols.empty() ? std::string() : symbols.front();
    if (name.empty()) name = firstStringArg(args, src);
    if (!name.empty()) walkBlock(call, prefixIdx, "/:" + name);
  } else if (method == "prefix") {
    cls.prefix += seg();
  } else if (method == "version") {
    const bool hasUsing = !ts_node_is_null(findPairValue(args, src, "using"));
    const bool pathVersion = !hasUsing || pairSymbol(args, src, "using") == "path";
    const bool hasBlock = !ts_node_is_null(grapeField(call, "block"));
    if (pathVersion) {
      if (hasBlock) {
        walkBlock(call, prefixIdx, seg());
      } else {
        cls.prefix += seg();
      }
    } else if (hasBlock) {
      walkBlock(call, prefixIdx, "");
    }
  } else if (method == "mount") {
    auto [constant, mountPath] = parseMount(args, src);
    if (!constant.empty()) {
      // The parser gives "/" when the call names no path; either way the
      // segment rule makes that the empty segment.
      cls.mounts.push_back({std::move(constant), prefixes[prefixIdx] + grapeSegment(mountPath), line});
    }
  } else if (grapeIsIgnored(method)) {
    // Documentation, parameters, filters and helpers declare no endpoint.
  } else {
    walkBlock(call, prefixIdx, "");
  }
}

// Facts per range of the scan for classes.
constexpr size_t kGrapeScanChunk = 2048;

std::vector<std::string> grapeAPIFiles(const FactVec& facts) {
  // The classes with a superclass are found on the workers, then taken in
  // fact order.
  std::map<std::string, std::vector<const facts::Fact*>, std::less<>> bySuper;
  for (const size_t i : parallel::PositionsWhere(facts.size(), kGrapeScanChunk, [&](size_t i) {
         const facts::Fact& f = facts[i];
         return f.kind == "symbol" && f.PropString("symbol_kind") == "class" && !f.PropString("superclass").empty();
       })) {
    const facts::Fact& f = facts[i];
    bySuper[normalizeConstant(f.PropString("superclass"))].push_back(&f);
  }
  std::deque<std::string> queue{"Grape::API", "Grape::API::Instance"};
  std::set<std::string, std::less<>> seen;
  std::set<std::string, std::less<>> files;
  while (!queue.empty()) {
    std::string name = std::move(queue.front());
    queue.pop_front();
    if (!seen.insert(name).second) continue;
    auto it = bySuper.find(name);
    if (it == bySuper.end()) continue;
    for (const facts::Fact* f : it->second) {
      files.insert(std::string(f->file));
      const std::string_view cls = f->name;
      queue.emplace_back(cls);
      if (const size_t sep = cls.rfind("::"); sep != std::string_view::npos) queue.emplace_back(cls.substr(sep + 2));
    }
  }
  return {files.begin(), files.end()};
}

std::vector<grapeClass> parseGrapeFile(std::string_view src, std::string_view path) {
  std::unique_ptr<TSParser, grapeParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), rubyLanguage())) return {};
  std::unique_ptr<TSTree, grapeTreeDeleter> tree(
      ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<uint32_t>(src.size())));
  if (!tree) return {};
  grapeWalker w;
  w.src = src;
  w.path = std::string(path);
  w.walkTop(ts_tree_root_node(tree.get()), "");
  return std::move(w.classes);
}

FactVec extractGrapeRoutes(const base::Context& ctx, std::string_view root, const FactVec& facts) {
  const std::vector<std::string> files = grapeAPIFiles(facts);
  if (files.empty()) return {};
  std::vector<std::vector<grapeClass>> perFile = parallel::MapFiles(ctx, files, [&](const std::string& rel) {
    auto src = sourceguard::ReadSource(root, rel);
    if (!src.ok()) {
      base::logf("[ruby-extractor] error reading grape file {}: {}", rel, src.error());
      return std::vector<grapeClass>{};
    }
    return parseGrapeFile(*src, rel);
  });

  // The first class of each name wins: a class reopened in a file that
  // sorts later adds nothing.
  std::map<std::string, grapeClass, std::less<>> byName;
  for (auto& classes : perFile) {
    for (grapeClass& c : classes) {
      std::string name = c.name;
      byName.try_emplace(std::move(name), std::move(c));
    }
  }
  if (byName.empty()) return {};

  std::set<std::string, std::less<>> mounted;
  for (const auto& [name, cls] : byName) {
    for (const grapeMount& m : cls.mounts) mounted.insert(normalizeConstant(m.constant));
  }

  FactVec out;
  bool stopped = false;
  const auto emitRoute = [&](const grapeClass& cls, const grapeRoute& r, const std::string& basePath) {
    if (out.size() >= kGrapeRouteBudget) {
      if (!stopped) {
        base::logf("[ruby-extractor] grape mounts expand past {} routes; the rest are left out", kGrapeRouteBudget);
      }
      stopped = true;
      return;
    }
    std::string path = basePath + r.path;
    facts::Fact f;
    f.kind = "route";
    f.name = path.empty() ? std::string("/") : path;
    f.file = cls.file;
    f.line = r.line;
    f.SetProp("method", r.method);
    f.SetProp("framework", "grape");
    f.SetProp("language", "ruby");
    f.SetProp("handler", cls.name);
    f.AddRelation("declares", grapeDirOf(cls.file));
    f.AddRelation("handled_by", cls.name);
    out.push_back(std::move(f));
  };
  // Enters the class under the base unless it is unknown or already on the
  // chain; its routes come out at once, its mounts as the frame advances.
  std::vector<grapeExpandFrame> chain;
  const auto enter = [&](std::string_view name, const std::string& basePath) {
    auto it = byName.find(name);
    if (it == byName.end() || it->second.visited) return;
    grapeClass& cls = it->second;
    cls.visited = true;
    grapeExpandFrame frame{&cls, basePath + cls.prefix};
    for (const grapeRoute& r : cls.routes) emitRoute(cls, r, frame.base);
    chain.push_back(std::move(frame));
  };
  for (const auto& [name, cls] : byName) {
    if (mounted.contains(name)) continue;
    enter(name, "");
    while (!chain.empty() && !stopped) {
      grapeExpandFrame& top = chain.back();
      if (top.nextMount == top.cls->mounts.size()) {
        top.cls->visited = false;
        chain.pop_back();
        continue;
      }
      const grapeMount& m = top.cls->mounts[top.nextMount++];
      enter(normalizeConstant(m.constant), top.base + m.path);
    }
    if (stopped) break;
  }
  return out;
}

}  // namespace tarvo::rubyextractor
