// Parsing one Go file: the tree, the checks that make a tree a Go file, and
// the line map with its line directives.
#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "internal/base/path.h"
#include "internal/extractors/goextractor/walker.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/fields.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/parse.h"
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

namespace {

const tsutil::KindSet& parseCommentKind() {
  static const tsutil::KindSet s = goKinds().Set({"comment"});
  return s;
}

}  // namespace

TSFieldId goFieldId(std::string_view field) {
  static const tsutil::FieldTable& fields = tsutil::FieldsFor(goLanguage());
  return fields.Id(field);
}

TSNode goField(TSNode node, std::string_view field) {
  if (ts_node_is_null(node)) return node;
  const TSFieldId id = goFieldId(field);
  if (id == 0) return TSNode{};
  // Go's grammar aliases no hidden rule into a named node, so a field none
  // of the node's own children has is absent: no second look-up in the tree.
  if (auto child = tsutil::IndexedFieldChild(node, id)) return *child;
  return ts_node_child_by_field_id(node, id);
}

std::vector<TSNode> goNamedChildren(TSNode node) {
  std::vector<TSNode> out;
  if (ts_node_is_null(node)) return out;
  const tsutil::KindSet& comment = parseCommentKind();
  if (std::span<const TSNode> kids; tsutil::IndexedChildren(node, kids)) {
    for (TSNode c : kids) {
      if (ts_node_is_named(c) && !comment.Has(c)) out.push_back(c);
    }
    return out;
  }
  TSTreeCursor cur = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      TSNode c = ts_tree_cursor_current_node(&cur);
      if (ts_node_is_named(c) && !comment.Has(c)) out.push_back(c);
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  ts_tree_cursor_delete(&cur);
  return out;
}

std::vector<TSNode> goFieldChildren(TSNode node, std::string_view field) {
  std::vector<TSNode> out;
  if (ts_node_is_null(node)) return out;
  const TSFieldId id = goFieldId(field);
  if (id == 0) return out;
  std::span<const TSNode> kids;
  if (std::span<const TSFieldId> fields; tsutil::IndexedChildren(node, kids, fields)) {
    for (size_t i = 0; i < kids.size(); ++i) {
      if (fields[i] == id) out.push_back(kids[i]);
    }
    return out;
  }
  TSTreeCursor cur = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      if (ts_tree_cursor_current_field_id(&cur) == id) out.push_back(ts_tree_cursor_current_node(&cur));
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  ts_tree_cursor_delete(&cur);
  return out;
}

TSNode goFile::root() const {
  if (!tree) return TSNode{};
  return ts_tree_root_node(tree.get());
}

std::string goFile::packageName() const {
  for (TSNode c : goNamedChildren(root())) {
    if (goKind(c) != "package_clause") continue;
    for (TSNode id : goNamedChildren(c)) {
      if (goKind(id) == "package_identifier") return std::string(goText(id, src));
    }
    return {};
  }
  return {};
}

namespace {

// Sets the file's flags: its imports, from the paths of its import specs
// (a superset of what the index builders accept, as they look again: a
// quoted path with an escape in it counts for both, since its value is not
// read here), and its top-level type declarations.
void parseFileFlags(goFile& file) {
  file.importsRouterLib = false;
  file.importsGRPCLib = false;
  file.declaresTypes = false;
  file.declaresTypeAlias = false;
  auto note = [&](TSNode spec) {
    TSNode path = goField(spec, "path");
    std::string_view text = goText(path, file.src);
    if (text.size() < 2) return;
    text = text.substr(1, text.size() - 2);
    const bool escaped = text.find('\\') != std::string_view::npos;
    auto has = [&](std::string_view part) { return escaped || text.find(part) != std::string_view::npos; };
    if (has("gorilla/mux") || has("go-chi/chi") || has("gin-gonic/gin")) file.importsRouterLib = true;
    if (has("google.golang.org/grpc") || has("connectrpc.com/connect") || has("bufbuild/connect-go")) {
      file.importsGRPCLib = true;
    }
  };
  for (TSNode decl : goNamedChildren(file.root())) {
    if (goKind(decl) == "type_declaration") {
      file.declaresTypes = true;
      for (TSNode spec : goNamedChildren(decl)) {
        if (goKind(spec) == "type_alias") file.declaresTypeAlias = true;
      }
      continue;
    }
    if (goKind(decl) != "import_declaration") continue;
    for (TSNode c : goNamedChildren(decl)) {
      if (goKind(c) == "import_spec") {
        note(c);
      } else if (goKind(c) == "import_spec_list") {
        for (TSNode spec : goNamedChildren(c)) {
          if (goKind(spec) == "import_spec") note(spec);
        }
      }
    }
  }
}

}  // namespace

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
  // The file's tree keeps a syntax error inside its declaration; the error
  // itself is in the tree of the whole source.
  tsutil::ParsedSource whole;
  if (file.damage && !ts_node_has_error(root)) {
    whole = tsutil::Parse(goLanguage(), file.src);
    if (whole.ok()) root = whole.root();
  }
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
  return goNotGoFile(file);
}

std::string goNotGoFile(const goFile& file) {
  TSNode root = file.root();
  if (ts_node_is_null(root)) return "1:1: no syntax tree";
  bool sawPackage = false;
  for (TSNode c : tsutil::NamedChildren(root)) {
    std::string_view kind = goKind(c);
    if (kind == "comment" || ts_node_is_error(c)) continue;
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

std::shared_ptr<TSTree> parseGoTree(std::string_view src, tsutil::Damage* damage) {
  tsutil::ParsedSource parsed = tsutil::ParseContained(goLanguage(), src);
  if (damage != nullptr) *damage = tsutil::DamageOf(parsed);
  if (!parsed.ok()) return nullptr;
  return std::shared_ptr<TSTree>(parsed.release(), ts_tree_delete);
}

namespace {

using parseByteRanges = std::vector<std::pair<uint32_t, uint32_t>>;

// The insides of the top-level function and method bodies of the file's
// tree; none for a damaged file.
parseByteRanges parseBodyInsides(const goFile& file) {
  parseByteRanges out;
  if (file.damage) return out;
  for (TSNode decl : goNamedChildren(file.root())) {
    std::string_view k = goKind(decl);
    if (k != "function_declaration" && k != "method_declaration") continue;
    TSNode body = goField(decl, "body");
    if (ts_node_is_null(body)) continue;
    const uint32_t start = ts_node_start_byte(body);
    const uint32_t end = ts_node_end_byte(body);
    if (end - start > 2 && file.src[start] == '{' && file.src[end - 1] == '}') out.emplace_back(start + 1, end - 1);
  }
  return out;
}

// The one parse without the bodies, for the passes that read declarations
// and for a file read declarations first alike, so both see one tree.
tsutil::ParsedSource parseWithoutBodies(const goFile& file) {
  return tsutil::ParseWithout(goLanguage(), file.src, tsutil::RangesOfBytes(file.src, file.bodyInsides));
}

// Reads the file from a parse without the bodies its tokens show; false
// (the file as it was) when that cannot stand for the whole parse here.
bool parseDeclarationsFirst(goFile& file) {
  std::optional<parseByteRanges> bodies = scanGoBodyInsides(file.src);
  // Without a body the parse without them is the whole parse.
  if (!bodies || bodies->empty()) return false;
  file.bodyInsides = std::move(*bodies);
  tsutil::ParsedSource parsed = parseWithoutBodies(file);
  if (parsed.ok() && !ts_node_has_error(parsed.root())) {
    file.tree = std::shared_ptr<TSTree>(parsed.release(), ts_tree_delete);
    if (goNotGoFile(file).empty()) {
      file.declarationsFirst = true;
      file.packageRead = file.packageName();
      return true;
    }
  }
  file.tree.reset();
  file.bodyInsides.clear();
  return false;
}

}  // namespace

std::shared_ptr<TSTree> parseGoDeclarations(const goFile& file) {
  if (file.damage || file.bodyInsides.empty()) return parseGoTree(file.src);
  tsutil::ParsedSource parsed = parseWithoutBodies(file);
  if (!parsed.ok()) return parseGoTree(file.src);
  return std::shared_ptr<TSTree>(parsed.release(), ts_tree_delete);
}

std::unique_ptr<goFile> parseGoFile(std::string rel, std::string src, bool declarationsFirst) {
  auto file = std::make_unique<goFile>();
  file->rel = std::move(rel);
  file->src = std::move(src);
  if (!declarationsFirst || !parseDeclarationsFirst(*file)) {
    file->tree = parseGoTree(file->src, &file->damage);
    file->bodyInsides = parseBodyInsides(*file);
  }
  buildLineMap(*file);
  parseFileFlags(*file);
  return file;
}

bool goConfirmDeclarationsFirst(goFile& file, tsutil::Damage damage) {
  if (damage || !goNotGoFile(file).empty() || file.packageName() != file.packageRead) return false;
  if (parseBodyInsides(file) != file.bodyInsides) return false;
  auto flags = [&] {
    return std::array<bool, 4>{file.importsRouterLib, file.importsGRPCLib, file.declaresTypes, file.declaresTypeAlias};
  };
  const std::array<bool, 4> read = flags();
  parseFileFlags(file);
  if (flags() != read) return false;
  const std::vector<goLineDirective> directives = std::move(file.directives);
  buildLineMap(file);
  return std::equal(directives.begin(), directives.end(), file.directives.begin(), file.directives.end(),
                    [](const goLineDirective& a, const goLineDirective& b) {
                      return a.offset == b.offset && a.line == b.line;
                    });
}

}  // namespace tarvo::goextractor
