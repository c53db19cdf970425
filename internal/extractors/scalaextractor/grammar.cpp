#include "internal/extractors/scalaextractor/grammar.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::scalaextractor {

const TSLanguage* scalaLanguage() { return grammars::scala(); }

namespace {

// Read-back rounds: each shape is found in the first tree, the rest are
// for shapes an earlier one hid.
constexpr int kReadBackRounds = 2;

bool onlySpaceAnd(std::string_view text, char c) {
  bool seen = false;
  for (const char ch : text) {
    if (ch == c && !seen) {
      seen = true;
    } else if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') {
      return false;
    }
  }
  return seen;
}

TSRange rangeOf(uint32_t from, TSPoint fromPoint, uint32_t to, TSPoint toPoint) {
  return {fromPoint, toPoint, from, to};
}

// Two shapes the grammar cannot read, each left out of the next parse:
// the type of a braced lambda's parameter (`Action.async { implicit
// request: Request[AnyContent] => … }`, Play's idiom), which otherwise
// moves every later member out of its class, and the `implicit` that opens
// a class's implicit parameter list after its constructor annotation
// (`@Inject() (repo: Repo)(implicit ec: ExecutionContext)`), so its
// parameters read as the others do. A self type before an empty body
// (`trait Marker { self: Message => }`), after which the grammar takes the
// closing brace for an error and the body for the rest of the file, is left
// out too.
void readBack(TSNode root, std::string_view src, std::vector<TSRange>& ranges) {
  const scalaKindSets& k = scalaK();
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (!ts_node_is_error(n) || ts_node_child_count(n) == 0) return tsutil::Visit::kDescend;
    const TSNode first = ts_node_child(n, 0);
    const TSNode last = ts_node_child(n, ts_node_child_count(n) - 1);
    const TSNode next = ts_node_next_named_sibling(n);
    if (k.identifier.Has(last) && k.function_type.Has(next) && ts_node_named_child_count(next) > 0) {
      const TSNode types = ts_node_named_child(next, 0);
      const uint32_t from = ts_node_end_byte(n);
      if (k.parameter_types.Has(types) && onlySpaceAnd(src.substr(from, ts_node_start_byte(next) - from), ':')) {
        ranges.push_back(rangeOf(from, ts_node_end_point(n), ts_node_end_byte(types), ts_node_end_point(types)));
      }
    }
    const TSNode before = ts_node_prev_named_sibling(n);
    if (k.self_type.Has(before) && std::string_view(ts_node_type(first)) == "}") {
      ranges.push_back(rangeOf(ts_node_start_byte(before), ts_node_start_point(before), ts_node_end_byte(before),
                               ts_node_end_point(before)));
    }
    if (k.arguments.Has(ts_node_parent(n)) && std::string_view(ts_node_type(first)) == "implicit" &&
        ts_node_child_count(first) == 0) {
      const TSNode after = ts_node_next_sibling(first);
      if (!ts_node_is_null(after)) {
        ranges.push_back(rangeOf(ts_node_start_byte(first), ts_node_start_point(first), ts_node_start_byte(after),
                                 ts_node_start_point(after)));
      }
    }
    return tsutil::Visit::kDescend;
  });
}

}  // namespace

tsutil::ParsedSource parseScala(std::string_view src) {
  return tsutil::ParseContained(scalaLanguage(), src, kReadBackRounds,
                                [&](TSNode root, std::vector<TSRange>& ranges) { readBack(root, src, ranges); });
}

const tsutil::KindTable& scalaKinds() {
  static const tsutil::KindTable& kinds = tsutil::KindsFor(scalaLanguage());
  return kinds;
}

const scalaKindSets& scalaK() {
  static const scalaKindSets sets = [] {
    const tsutil::KindTable& t = scalaKinds();
    scalaKindSets s;
#define TARVO_SCALA_KIND_SET(k) s.k = t.Set({#k});
    TARVO_SCALA_KINDS(TARVO_SCALA_KIND_SET)
#undef TARVO_SCALA_KIND_SET
    return s;
  }();
  return sets;
}

const scalaFieldIds& scalaF() {
  static const scalaFieldIds ids = [] {
    const TSLanguage* lang = scalaLanguage();
    scalaFieldIds f;
#define TARVO_SCALA_FIELD_ID(n) \
  f.n = ts_language_field_id_for_name(lang, #n, static_cast<uint32_t>(std::string_view(#n).size()));
    TARVO_SCALA_FIELDS(TARVO_SCALA_FIELD_ID)
#undef TARVO_SCALA_FIELD_ID
    return f;
  }();
  return ids;
}

std::vector<std::string_view> scalaKindNames() {
  return {
#define TARVO_SCALA_KIND_NAME(k) #k,
      TARVO_SCALA_KINDS(TARVO_SCALA_KIND_NAME)
#undef TARVO_SCALA_KIND_NAME
  };
}

std::vector<std::string_view> scalaFieldNames() {
  return {
#define TARVO_SCALA_FIELD_NAME(f) #f,
      TARVO_SCALA_FIELDS(TARVO_SCALA_FIELD_NAME)
#undef TARVO_SCALA_FIELD_NAME
  };
}

std::vector<std::string_view> scalaTokenNames() {
  return {
#define TARVO_SCALA_TOKEN_NAME(t) t,
      TARVO_SCALA_TOKENS(TARVO_SCALA_TOKEN_NAME)
#undef TARVO_SCALA_TOKEN_NAME
  };
}

std::string_view scalaText(TSNode node, std::string_view src) { return tsutil::TextView(node, src); }

TSNode scalaField(TSNode node, TSFieldId field) {
  if (ts_node_is_null(node) || field == 0) return TSNode{};
  return ts_node_child_by_field_id(node, field);
}

std::vector<TSNode> scalaChildren(TSNode node) { return tsutil::Children(node); }
std::vector<TSNode> scalaNamedChildren(TSNode node) { return tsutil::NamedChildren(node); }

TSNode firstNamedChild(TSNode node) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return TSNode{};
  return ts_node_named_child(node, 0);
}

TSNode lastNamedChild(TSNode node) {
  if (ts_node_is_null(node)) return TSNode{};
  const uint32_t n = ts_node_named_child_count(node);
  return n == 0 ? TSNode{} : ts_node_named_child(node, n - 1);
}

bool hasTokenChild(TSNode node, std::string_view kind) {
  if (ts_node_is_null(node)) return false;
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      if (kindOf(ts_tree_cursor_current_node(&cur)) == kind) return true;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return false;
}

std::string scalaDir(std::string_view rel) { return base::path::dir(rel); }

const scalaTexts& scalaT() {
  thread_local const scalaTexts texts;
  return texts;
}

}  // namespace tarvo::scalaextractor
