// Which files are Rails route files, how they sort into the main file,
// engine route files and drawn fragments, and which engine class constants
// belong to which engine root.
#include <tree_sitter/api.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/rubyextractor/extractor.h"
#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/extractors/rubyextractor/routes.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"

namespace tarvo::rubyextractor {
namespace {

constexpr std::string_view kRouteFilesMain = "config/routes.rb";
constexpr std::string_view kRouteFilesEngineSuffix = "/config/routes.rb";
constexpr std::string_view kRouteFilesDrawDir = "config/routes/";

struct routeFilesParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct routeFilesTreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};
struct routeFilesCursor {
  TSTreeCursor cursor;
  explicit routeFilesCursor(TSNode root) : cursor(ts_tree_cursor_new(root)) {}
  ~routeFilesCursor() { ts_tree_cursor_delete(&cursor); }
  routeFilesCursor(const routeFilesCursor&) = delete;
  routeFilesCursor& operator=(const routeFilesCursor&) = delete;
};

// Splits on each slash and keeps empty segments, so "a//b" gives "a", "" and "b". Even an empty
// path gives one segment, which lets callers use back() without a check. The views point into path
// and last only as long as its text.
std::vector<std::string_view> routeFilesSegments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

bool routeFilesIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view routeFilesTrim(std::string_view s) {
  while (!s.empty() && routeFilesIsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && routeFilesIsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view routeFilesBase(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

TSNode routeFilesField(TSNode node, std::string_view field) {
  return rubyField(node, field);
}

}  // namespace

// Compares whole segments at any depth, the file name included; part of a segment is not enough.
bool isNonLiveRoutePath(std::string_view path) {
  for (std::string_view seg : routeFilesSegments(path)) {
    if (seg == "fixtures" || seg == "dummy_app" || seg == "templates" || seg == "generators" ||
        seg == "testing_support") {
      return true;
    }
  }
  return false;
}

bool isRouteFile(std::string_view path) {
  if (!path.ends_with(".rb") || isNonLiveRoutePath(path)) return false;
  std::vector<std::string_view> segs = routeFilesSegments(path);
  // The size test comes first because a bare "routes.rb" has a single segment, for which size() -
  // 2 would wrap around.
  if (segs.back() == "routes.rb") return segs.size() >= 2 && segs[segs.size() - 2] == "config";
  // A file somewhere below a config/routes/ directory.
  for (size_t i = 0; i + 2 < segs.size(); ++i) {
    // The loop bound leaves at least one segment after "routes" and is written as a sum so that it
    // cannot wrap for short paths. For "config/routes/admin.rb" only i = 0 is tried.
    if (segs[i] == "config" && segs[i + 1] == "routes") return true;
  }
  return false;
}

// Each accepted file goes into allFiles in input order and into at most one of the other three
// places, because the branches exclude each other.
routeFileIndex indexRouteFiles(const std::vector<std::string>& files) {
  routeFileIndex idx;
  for (const std::string& f : files) {
    if (!isRubyFile(f) || !isRouteFile(f)) continue;
    idx.allFiles.push_back(f);
    std::string_view p = f;
    if (p == kRouteFilesMain) {
      idx.mainFile = f;
    } else if (p.ends_with(kRouteFilesEngineSuffix)) {
      // The engine root is whatever precedes the suffix: "engines/blog/config/routes.rb" is stored
      // under "engines/blog".
      idx.engineRoutes[std::string(p.substr(0, p.size() - kRouteFilesEngineSuffix.size()))] = f;
    } else if (size_t at = p.find(kRouteFilesDrawDir); at != std::string_view::npos) {
      // The key is the path below the draw directory without its extension, so
      // "config/routes/admin/users.rb" becomes "admin/users". Fragments from different directories
      // can share a key, hence the list.
      std::string_view key = p.substr(at + kRouteFilesDrawDir.size());
      if (key.size() > 2 && key.ends_with(".rb")) key.remove_suffix(3);
      idx.drawFiles[std::string(key)].push_back(f);
    }
  }
  return idx;
}

std::string normalizeConstant(std::string_view text) {
  std::string_view t = routeFilesTrim(text);
  if (t.starts_with("::")) t.remove_prefix(2);
  return std::string(t);
}

// Returns qualified names in source order, or an empty list if the language cannot be set or no
// tree results. The walk keeps its state in vectors instead of recursing, so deeply nested source
// does not exhaust the call stack.
StringList engineClassNames(std::string_view src) {
  StringList out;
  std::unique_ptr<TSParser, routeFilesParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), rubyLanguage())) return out;
  std::unique_ptr<TSTree, routeFilesTreeDeleter> tree(
      ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<uint32_t>(src.size())));
  if (!tree) return out;

  // Depth-first with a cursor: names holds the enclosing module and class
  // names, and pushed[d] tells whether the node at depth d added one, so it
  // is dropped again when the walk leaves that node.
  StringList names;
  std::vector<bool> pushed;
  const auto enter = [&](TSNode node) {
    bool push = false;
    const std::string_view kind = kindOf(node);
    if (kind == "class") {
      std::string_view name = nodeText(routeFilesField(node, "name"), src);
      if (!name.empty()) {
        std::string_view super = nodeText(routeFilesField(node, "superclass"), src);
        // The superclass text can still carry its operator: "< ::Rails::Engine" loses "<", then
        // the space, then the leading "::", and ends as "Rails::Engine".
        if (super.starts_with('<')) super.remove_prefix(1);
        super = routeFilesTrim(super);
        if (super.starts_with("::")) super.remove_prefix(2);
        super = routeFilesTrim(super);
        if (super == "Rails::Engine") {
          // At this point names does not yet hold this class, only what encloses it: with A and B
          // open, Engine becomes "A::B::Engine".
          std::string qual;
          for (const std::string& n : names) {
            qual += n;
            qual += "::";
          }
          qual += name;
          out.push_back(std::move(qual));
        }
        names.emplace_back(name);
        push = true;
      }
    } else if (kind == "module") {
      std::string_view name = nodeText(routeFilesField(node, "name"), src);
      if (!name.empty()) {
        names.emplace_back(name);
        push = true;
      }
    }
    // Every entered node records a flag, named or not, so that leave() can pop exactly one per
    // node.
    pushed.push_back(push);
  };
  const auto leave = [&] {
    if (pushed.back()) names.pop_back();
    pushed.pop_back();
  };

  // Declared after tree so that it is destroyed first; the cursor refers to that tree's nodes.
  routeFilesCursor walk(ts_tree_root_node(tree.get()));
  TSTreeCursor* c = &walk.cursor;
  enter(ts_tree_cursor_current_node(c));
  while (true) {
    if (ts_tree_cursor_goto_first_child(c)) {
      enter(ts_tree_cursor_current_node(c));
      continue;
    }
    // Leave finished nodes until one has a next sibling.
    while (true) {
      leave();
      // The finished node is left before the move, so its name never becomes a prefix for its
      // sibling.
      if (ts_tree_cursor_goto_next_sibling(c)) {
        enter(ts_tree_cursor_current_node(c));
        break;
      }
      if (!ts_tree_cursor_goto_parent(c)) return out;
    }
  }
}

// Grouping the files by root first makes precedence follow root order, and the order of files only
// within one root. A file that cannot be read is skipped and the others still contribute.
PathMap engineConstants(std::string_view root, const PathMap& engineRoutes, const std::vector<std::string>& files) {
  // PathMap keeps the engine roots in ascending byte order.
  std::map<std::string, StringList, std::less<>> candidates;
  for (const std::string& f : files) {
    if (routeFilesBase(f) != "engine.rb") continue;
    for (const auto& [engineRoot, routeFile] : engineRoutes) {
      std::string_view p = f;
      // The slash right after the root stops "engines/blog" from claiming
      // "engines/blog2/lib/engine.rb".
      if (p.starts_with(engineRoot) && p.substr(engineRoot.size()).starts_with("/lib/")) {
        candidates[engineRoot].push_back(f);
      }
    }
  }
  PathMap out;
  for (const auto& [engineRoot, list] : candidates) {
    for (const std::string& f : list) {
      base::Result<std::string> src = sourceguard::ReadSource(root, f);
      if (!src.ok()) continue;
      // The first root to define a name keeps it, since try_emplace ignores later duplicates.
      for (std::string& name : engineClassNames(*src)) out.try_emplace(std::move(name), engineRoot);
    }
  }
  return out;
}

}  // namespace tarvo::rubyextractor
