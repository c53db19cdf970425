// Storage facts: drift (and moor) tables, classes annotated for isar, hive,
// objectbox or floor, and Firestore collections, each looked for only in
// files that import its library.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "internal/extractors/dartextractor/walker.h"

namespace tarvo::dartextractor {

namespace {

// A separator goes before each capital but the first character, so TaskItems gives task_items and
// HTTPLog gives h_t_t_p_log.
std::string snakeCase(std::string_view s) { return separatedLower(s, '_'); }

// An empty className means the store has no Dart class behind it, as with Firestore, and the fact
// then carries no class property. The fact's line is that of the node passed in.
void emitStorage(walker& w, std::string name, TSNode node, std::string_view kind, std::string_view framework,
                 std::string_view className) {
  facts::Fact f = dartFact(dartT().storage, std::move(name), w.path, lineOf(node));
  f.SetProp("storage_kind", kind);
  f.SetProp("framework", framework);
  if (!className.empty()) f.SetProp("class", w.qualified(className));
  w.facts.push_back(std::move(f));
}

// The literal a `String get tableName => ...` getter returns.
std::string_view tableNameOverride(TSNode cls, std::string_view src) {
  const dartKindSets& K = dartK();
  const NodeList kids = namedChildren(childOfKind(cls, K.class_body));
  for (size_t i = 0; i < kids.size(); ++i) {
    if (!K.method_signature.Has(kids[i])) continue;
    if (signatureName(firstOfKind(kids[i], K.getter_signature), src) != "tableName") continue;
    // The getter's body is not inside the signature node but is the sibling right after it.
    const TSNode body = nextBody(kids, i);
    const TSNode lit = firstOfKind(body, K.string_literal);
    // A getter without any string literal is passed over and the search goes on. A literal with an
    // interpolation ends it with an empty value, and driftTables then falls back to the class
    // name.
    if (ts_node_is_null(lit)) continue;
    return stringLiteralValue(lit, src);
  }
  return {};
}

void driftTables(walker& w, TSNode root) {
  const dartKindSets& K = dartK();
  for (const TSNode c : namedChildren(root)) {
    if (!K.class_definition.Has(c)) continue;
    const Names supers = supertypeNames(c, w.src);
    // The list holds extended, mixed-in and implemented names alike, without import prefixes, so a
    // class extending d.Table counts as a table too.
    if (std::find(supers.begin(), supers.end(), "Table") == supers.end()) continue;
    const std::string_view name = identifierChild(c, w.src);
    if (name.empty()) continue;
    const std::string_view override = tableNameOverride(c, w.src);
    emitStorage(w, override.empty() ? snakeCase(name) : std::string(override), c, "table", "drift", name);
  }
}

void annotatedStores(walker& w, TSNode root, std::string_view a1, std::string_view a2, std::string_view framework,
                     std::string_view kind) {
  const dartKindSets& K = dartK();
  for (const TSNode c : namedChildren(root)) {
    if (!K.class_definition.Has(c)) continue;
    const Names annotations = annotationNames(c, w.src);
    bool hit = false;
    // The match is exact and case-sensitive, which is why isar passes both spellings of its
    // annotation.
    for (const std::string& a : annotations) hit = hit || a == a1 || (!a2.empty() && a == a2);
    if (!hit) continue;
    const std::string_view name = identifierChild(c, w.src);
    if (!name.empty()) emitStorage(w, snakeCase(name), c, kind, framework, name);
  }
}

void firestoreCollections(walker& w, TSNode root) {
  const dartKindSets& K = dartK();
  // Shared by all sibling lists of the file, so a collection used many times gives one fact,
  // placed at the first call met.
  std::unordered_set<std::string> seen;
  forEachSiblingList(root, [&](std::span<const TSNode> kids) {
    selectorRun run;
    for (size_t i = 0; i < kids.size(); ++i) {
      // Step comes before the filter so that the run sees every sibling in order, not only the
      // calls.
      const size_t at = run.Step(kids, i);
      if (!isCallSelector(kids[i])) continue;
      const std::string_view name = calleeOf(kids, i, at, w.src).name;
      if (name != "collection" && name != "collectionGroup") continue;
      const TSNode args = argumentsOf(childOfKind(kids[i], K.argument_part));
      const std::string_view value = stringLiteralValue(positionalArg(args, 0), w.src);
      // A variable or an interpolated name has no literal value and gives no fact.
      if (value.empty() || !seen.emplace(value).second) continue;
      emitStorage(w, std::string(value), kids[i], "collection", "firestore", {});
    }
  });
}

}  // namespace

// The checks are independent of each other: a file importing both objectbox and floor gets two
// facts for one @Entity class. The text test for "collection" also covers collectionGroup and
// spares a walk of files that mention neither.
void walker::extractStorage(TSNode root) {
  if (imports("package:drift/") || imports("package:moor/")) driftTables(*this, root);
  if (imports("package:isar/")) annotatedStores(*this, root, "collection", "Collection", "isar", "collection");
  if (imports("package:hive/") || imports("package:hive_flutter/")) {
    annotatedStores(*this, root, "HiveType", {}, "hive", "model");
  }
  if (imports("package:objectbox/")) annotatedStores(*this, root, "Entity", {}, "objectbox", "entity");
  if (imports("package:floor/")) annotatedStores(*this, root, "Entity", {}, "floor", "entity");
  if (imports("package:cloud_firestore/") && mentionsAny(src, {"collection"})) firestoreCollections(*this, root);
}

}  // namespace tarvo::dartextractor
