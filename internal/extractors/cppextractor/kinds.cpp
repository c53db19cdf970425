/*
 * Holds one record per grammar, built once and handed out by reference, and turns the macro lists
 * of the header into field ids and into name tables that can be checked against the grammars. The
 * child lookups answer an absent node with an absent node, so calls can be chained without a test
 * in between.
 */
#include "internal/extractors/cppextractor/kinds.h"

#include <cstdint>

#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::cppextractor {

namespace {

cppGrammar buildGrammar(const TSLanguage* language) {
  cppGrammar g;
  g.language = language;
  g.kinds = &tsutil::KindsFor(language);
// The C and C++ flags are ignored here: the name is looked up in either grammar, and one it lacks,
// such as "scope" in C, gives id 0, which fieldOf turns into an absent node.
#define TARVO_CPP_FIELD_ID(f, name, c, cpp) \
  g.fields.f = ts_language_field_id_for_name(language, name, static_cast<uint32_t>(std::string_view(name).size()));
  TARVO_CPP_FIELDS(TARVO_CPP_FIELD_ID)
#undef TARVO_CPP_FIELD_ID
  return g;
}

}  // namespace

const cppGrammar& grammarFor(std::string_view lang) {
  // Both records are built on the first call, whichever language it asks for, and references to
  // them stay valid afterwards.
  static const cppGrammar c = buildGrammar(grammars::c());
  static const cppGrammar cpp = buildGrammar(grammars::cpp());
  return lang == "c" ? c : cpp;
}

const tsutil::KindTable& kindsFor(std::string_view lang) { return *grammarFor(lang).kinds; }

std::vector<cppNameEntry> cppKindNames() {
  return {
#define TARVO_CPP_KIND_NAME(k, c, cpp) {#k, c != 0, cpp != 0},
      TARVO_CPP_KINDS(TARVO_CPP_KIND_NAME)
#undef TARVO_CPP_KIND_NAME
  };
}

std::vector<cppNameEntry> cppFieldNames() {
  // Takes the grammar's spelling, not the member's: op is listed as "operator".
  return {
#define TARVO_CPP_FIELD_NAME(f, name, c, cpp) {name, c != 0, cpp != 0},
      TARVO_CPP_FIELDS(TARVO_CPP_FIELD_NAME)
#undef TARVO_CPP_FIELD_NAME
  };
}

std::vector<cppNameEntry> cppTokenNames() {
  return {
#define TARVO_CPP_TOKEN_NAME(t, c, cpp) {t, c != 0, cpp != 0},
      TARVO_CPP_TOKENS(TARVO_CPP_TOKEN_NAME)
#undef TARVO_CPP_TOKEN_NAME
  };
}

TSNode fieldOf(TSNode node, TSFieldId field) {
  if (ts_node_is_null(node) || field == 0) return TSNode{};
  return ts_node_child_by_field_id(node, field);
}

std::string_view nodeText(TSNode node, std::string_view src) { return tsutil::TextView(node, src); }

TSNode firstNamedChild(TSNode node) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return TSNode{};
  return ts_node_named_child(node, 0);
}

TSNode findChildByKind(const tsutil::KindTable& kinds, TSNode node, std::string_view kind) {
  if (ts_node_is_null(node)) return TSNode{};
  for (TSNode c : tsutil::Children(node)) {
    if (kinds.Of(c) == kind) return c;
  }
  return TSNode{};
}

}  // namespace tarvo::cppextractor
