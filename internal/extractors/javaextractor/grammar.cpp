// Grammar access for the Java walk: the kind bits and field ids read once
// from the pinned grammar, child iteration on a cursor, and the small node
// and path helpers every file of the package uses.
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/javaextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::javaextractor {

const TSLanguage* javaLanguage() { return grammars::java(); }

const tsutil::KindTable& javaKinds() {
  // The reference is bound on the first call and kept for the life of the process, so KindsFor
  // runs once here and later callers share the same table.
  static const tsutil::KindTable& kinds = tsutil::KindsFor(javaLanguage());
  return kinds;
}

const javaKindSets& javaK() {
  static const javaKindSets sets = [] {
    const tsutil::KindTable& t = javaKinds();
    javaKindSets s;
// Each list entry serves as both the member name and the grammar's kind name: class_declaration
// expands to s.class_declaration = t.Set({"class_declaration"}). An entry must therefore be
// spelled exactly as the grammar spells the kind.
#define TARVO_JAVA_KIND_SET(k) s.k = t.Set({#k});
    TARVO_JAVA_KINDS(TARVO_JAVA_KIND_SET)
#undef TARVO_JAVA_KIND_SET
    s.this_ = t.Set({"this"});
    s.super_ = t.Set({"super"});
    // Unions of several kinds, so one Has answers for every spelling of an integer or every form
    // of loop. They are written by hand because the macro makes sets of one kind only.
    s.integerLiteral = t.Set({"decimal_integer_literal", "hex_integer_literal", "octal_integer_literal",
                              "binary_integer_literal"});
    s.loop = t.Set({"for_statement", "enhanced_for_statement", "while_statement", "do_statement"});
    return s;
  }();
  return sets;
}

const javaFieldIds& javaF() {
  static const javaFieldIds ids = [] {
    const TSLanguage* lang = javaLanguage();
    javaFieldIds f;
// The lookup yields 0 for a name the grammar does not have. javaField turns that 0 into a null
// node, so a misspelt field reads as absent instead of failing.
#define TARVO_JAVA_FIELD_ID(n) \
  f.n = ts_language_field_id_for_name(lang, #n, static_cast<uint32_t>(std::string_view(#n).size()));
    TARVO_JAVA_FIELDS(TARVO_JAVA_FIELD_ID)
#undef TARVO_JAVA_FIELD_ID
    return f;
  }();
  return ids;
}

std::vector<std::string_view> javaKindNames() {
  return {
#define TARVO_JAVA_KIND_NAME(k) #k,
      TARVO_JAVA_KINDS(TARVO_JAVA_KIND_NAME)
#undef TARVO_JAVA_KIND_NAME
      "this", "super",
  };
}

std::vector<std::string_view> javaFieldNames() {
  return {
#define TARVO_JAVA_FIELD_NAME(f) #f,
      TARVO_JAVA_FIELDS(TARVO_JAVA_FIELD_NAME)
#undef TARVO_JAVA_FIELD_NAME
  };
}

std::string_view javaText(TSNode node, std::string_view src) { return tsutil::TextView(node, src); }

TSNode javaField(TSNode node, TSFieldId field) {
  if (ts_node_is_null(node) || field == 0) return TSNode{};
  return ts_node_child_by_field_id(node, field);
}

std::vector<TSNode> javaChildren(TSNode node) { return tsutil::Children(node); }
std::vector<TSNode> javaNamedChildren(TSNode node) { return tsutil::NamedChildren(node); }

// Looks at direct children only, anonymous tokens included, and returns the first match in source
// order, or a null node if there is none. The cursor is borrowed by reference and is not freed
// here.
TSNode findChildByKind(TSNode node, const tsutil::KindSet& kind) {
  if (ts_node_is_null(node)) return TSNode{};
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      TSNode c = ts_tree_cursor_current_node(&cur);
      if (kind.Has(c)) return c;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return TSNode{};
}

TSNode firstNamedChild(TSNode node) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return TSNode{};
  return ts_node_named_child(node, 0);
}

bool sameNode(TSNode a, TSNode b) {
  // A null node equals nothing, not even another null node.
  if (ts_node_is_null(a) || ts_node_is_null(b)) return false;
  // The symbol is compared as well as the span because a parent with a single child can cover
  // exactly the same bytes as that child.
  return ts_node_start_byte(a) == ts_node_start_byte(b) && ts_node_end_byte(a) == ts_node_end_byte(b) &&
         ts_node_symbol(a) == ts_node_symbol(b);
}

bool javaByteContains(TSNode outer, TSNode inner) {
  if (ts_node_is_null(outer) || ts_node_is_null(inner)) return false;
  // Both ends are inclusive, so a node contains itself and any node of the same span.
  return ts_node_start_byte(outer) <= ts_node_start_byte(inner) && ts_node_end_byte(inner) <= ts_node_end_byte(outer);
}

std::string javaDirOf(std::string_view rel) { return base::path::dir(rel); }

std::string_view lastTypeComponent(std::string_view name) {
  const size_t dot = name.rfind('.');
  // "java.util.Map.Entry" gives "Entry", and a name without a dot comes back whole. The result is
  // a view into the argument and must not outlive its text.
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

const javaTexts& javaT() {
  // Each thread builds its own instance on first use, so the returned reference must not outlive
  // the calling thread.
  thread_local const javaTexts texts;
  return texts;
}

std::string javaJoinDots(const StringList& parts) {
  std::string out;
  for (const std::string& p : parts) {
    // The dot depends on the text so far, not on the position: {"a", "b"} gives "a.b", while an
    // empty first part leaves no leading dot.
    if (!out.empty()) out += '.';
    out += p;
  }
  return out;
}

std::string_view javaClassLikeKind(TSSymbol symbol, bool annotationTypes) {
  const javaKindSets& k = javaK();
  if (k.class_declaration.Has(symbol) || k.record_declaration.Has(symbol)) return "class";
  // Annotation types count as interfaces only when the caller asks for them; otherwise they fall
  // through to the empty view, as does every other symbol not tested here.
  if (k.interface_declaration.Has(symbol) || (annotationTypes && k.annotation_type_declaration.Has(symbol))) {
    return "interface";
  }
  if (k.enum_declaration.Has(symbol)) return "enum";
  return {};
}

bool isPrimitiveType(std::string_view name) {
  static const std::unordered_set<std::string_view> primitives = {"int",   "var",  "long",  "byte",  "void",
                                                                  "char",  "float", "short", "double", "boolean"};
  return primitives.count(name) > 0;
}


}  // namespace tarvo::javaextractor
