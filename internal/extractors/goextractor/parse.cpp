// Parsing one Go file: the tree, the checks that make a tree a Go file, and
// the line map with its line directives.
#include <tree_sitter/api.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "internal/base/path.h"
#include "internal/extractors/goextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::goextractor {
namespace {

// The kinds that may stand at the top level of a Go file after its package
// clause; anything else there (a statement, a labelled statement) is not Go.
const tsutil::KindSet& parseTopLevelKinds() {
  static const tsutil::KindSet s =
      goKinds().Set({"import_declaration", "function_declaration", "method_declaration", "const_declaration",
                     "type_declaration", "var_declaration", "comment"});
  return s;
}

// The digits at the end of text after its last ':'; -1 when there is no
// ':' or the part after it is not a positive number. colon is set to the
// index of that ':'.
long parseTrailingNumber(std::string_view text, size_t& colon) {
  colon = text.rfind(':');
  if (colon == std::string_view::npos) return -1;
  std::string_view digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 9) return -1;
  long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The line a directive's text ("line file:N" or "line file:N:C") names; 0
// when the text is no valid directive.
int parseDirectiveLine(std::string_view text) {
  if (!text.starts_with("line ")) return 0;
  text.remove_prefix(5);
  size_t colon = 0;
  long n = parseTrailingNumber(text, colon);
  if (n < 0) return 0;
  size_t colon2 = 0;
  long line = parseTrailingNumber(text.substr(0, colon), colon2);
  if (line < 0) {
    line = n;  // file:N
  } else if (n == 0) {
    return 0;  // file:N:0 has no valid column
  }
  return line > 0 ? static_cast<int>(line) : 0;
}

// Whether a comment node starts at offset.
bool parseCommentAt(const goFile& file, goPos offset) {
  TSNode n = ts_node_descendant_for_byte_range(file.root(), offset, offset + 2);
  return !ts_node_is_null(n) && ts_node_start_byte(n) == offset && goKind(n) == "comment";
}

std::string parsePosText(TSNode n) {
  TSPoint p = ts_node_start_point(n);
  return fmt::format("{}:{}", p.row + 1, p.column + 1);
}

}  // namespace

const TSLanguage* goLanguage() { return grammars::go(); }

// Looked up once: every kind test goes through here, and the shared table
// map takes a lock on each lookup.
const tsutil::KindTable& goKinds() {
  static const tsutil::KindTable& kinds = tsutil::KindsFor(goLanguage());
  return kinds;
}

std::string_view goText(TSNode node, std::string_view src) { return tsutil::TextView(node, src); }

TSNode goField(TSNode node, std::string_view field) {
  if (ts_node_is_null(node)) return node;
  return ts_node_child_by_field_name(node, field.data(), static_cast<uint32_t>(field.size()));
}

TSNode goFile::root() const {
  if (!tree) return TSNode{};
  return ts_tree_root_node(tree.get());
}

std::string goFile::packageName() const {
  TSNode r = root();
  uint32_t n = ts_node_named_child_count(r);
  for (uint32_t i = 0; i < n; ++i) {
    TSNode c = ts_node_named_child(r, i);
    if (goKind(c) != "package_clause") continue;
    for (uint32_t j = 0; j < ts_node_named_child_count(c); ++j) {
      TSNode id = ts_node_named_child(c, j);
      if (goKind(id) == "package_identifier") return std::string(goText(id, src));
    }
    return {};
  }
  return {};
}

std::string goPkgDirOf(std::string_view rel) { return base::path::dir(rel); }

int goPosTable::Line(const goFile& file, goPos offset) const {
  if (offset == kNoPos) return 0;
  const auto& starts = file.lineStarts;
  auto rawLine = [&](goPos off) {
    return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), off) - starts.begin());
  };
  int raw = rawLine(offset);
  const auto& dirs = file.directives;
  auto it = std::upper_bound(dirs.begin(), dirs.end(), offset,
                             [](goPos off, const goLineDirective& d) { return off < d.offset; });
  if (it == dirs.begin()) return raw;
  --it;
  return it->line + (raw - rawLine(it->offset));
}

void buildLineMap(goFile& file) {
  const std::string& src = file.src;
  file.lineStarts.clear();
  file.directives.clear();
  file.lineStarts.push_back(0);
  for (size_t i = 0; i < src.size(); ++i) {
    if (src[i] == '\n') file.lineStarts.push_back(static_cast<uint32_t>(i + 1));
  }
  if (src.find("line ") == std::string::npos) return;
  // A directive is a comment whose text begins with "line "; the tree tells
  // a comment from the same bytes inside a string.
  for (size_t at = src.find("line "); at != std::string::npos; at = src.find("line ", at + 1)) {
    if (at < 2 || src[at - 2] != '/' || (src[at - 1] != '/' && src[at - 1] != '*')) continue;
    const goPos start = static_cast<goPos>(at - 2);
    const bool lineComment = src[at - 1] == '/';
    if (lineComment && start != 0 && src[start - 1] != '\n') continue;  // only at column 1
    if (!file.tree || !parseCommentAt(file, start)) continue;
    size_t textEnd = 0;
    size_t next = 0;
    if (lineComment) {
      textEnd = src.find('\n', at);
      if (textEnd == std::string::npos) continue;  // no line follows it
      next = textEnd + 1;
      if (textEnd > at && src[textEnd - 1] == '\r') --textEnd;
    } else {
      textEnd = src.find("*/", at);
      if (textEnd == std::string::npos) continue;
      next = textEnd + 2;
    }
    int line = parseDirectiveLine(std::string_view(src).substr(at, textEnd - at));
    if (line == 0) continue;
    file.directives.push_back({static_cast<goPos>(next), line});
  }
}

std::string goSyntaxError(const goFile& file) {
  TSNode root = file.root();
  if (ts_node_is_null(root)) return "1:1: no syntax tree";
  if (ts_node_has_error(root)) {
    std::string found;
    tsutil::Preorder(root, [&](TSNode n) {
      if (ts_node_is_missing(n)) {
        found = fmt::format("{}: missing {}", parsePosText(n), ts_node_type(n));
        return tsutil::Visit::kStop;
      }
      if (ts_node_is_error(n)) {
        found = parsePosText(n) + ": syntax error";
        return tsutil::Visit::kStop;
      }
      return ts_node_has_error(n) ? tsutil::Visit::kDescend : tsutil::Visit::kSkipChildren;
    });
    if (!found.empty()) return found;
  }
  bool sawPackage = false;
  const uint32_t n = ts_node_named_child_count(root);
  for (uint32_t i = 0; i < n; ++i) {
    TSNode c = ts_node_named_child(root, i);
    std::string_view kind = goKind(c);
    if (kind == "comment") continue;
    if (!sawPackage) {
      if (kind != "package_clause") return parsePosText(c) + ": expected package clause, found " + std::string(kind);
      sawPackage = true;
      continue;
    }
    if (!parseTopLevelKinds().Has(c)) return parsePosText(c) + ": non-declaration statement outside function body";
  }
  if (!sawPackage) return "1:1: expected package clause, found end of file";
  return {};
}

std::shared_ptr<TSTree> parseGoTree(std::string_view src) {
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, goLanguage());
  TSTree* tree = ts_parser_parse_string(parser, nullptr, src.data(), static_cast<uint32_t>(src.size()));
  ts_parser_delete(parser);
  if (!tree) return nullptr;
  return std::shared_ptr<TSTree>(tree, ts_tree_delete);
}

std::unique_ptr<goFile> parseGoFile(std::string rel, std::string src) {
  auto file = std::make_unique<goFile>();
  file->rel = std::move(rel);
  file->src = std::move(src);
  file->tree = parseGoTree(file->src);
  buildLineMap(*file);
  return file;
}

}  // namespace tarvo::goextractor
