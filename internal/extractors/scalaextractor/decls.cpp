// The declaration walk of one Scala file: the package, imports as
// dependency facts, and classes, objects, traits, enums and their cases,
// functions, values, type aliases and givens as symbol facts with their
// supertypes. Bodies are pushed for the body walk.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/scalaextractor/pipeline.h"
#include "internal/extractors/scalaextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/annotations.h"

namespace tarvo::scalaextractor {

namespace {

// A plain substring test without word boundaries, so a text such as private[model] counts as
// private too. The modifier checks below rely on that to treat qualified visibility as not
// exported.
bool declContains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Spelled out instead of std::isspace, which depends on the locale and is undefined for negative
// char values, such as UTF-8 bytes where char is signed.
bool declIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view declTrim(std::string_view s) {
  while (!s.empty() && declIsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && declIsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The bodies a member set or the abstract-member test looks through.
bool declIsBodyBlock(TSNode n) {
  const scalaKindSets& k = scalaK();
  return k.block.Has(n) || k.template_body.Has(n) || k.indented_block.Has(n) || k.with_template_body.Has(n);
}

// Standard-library roots of dependency targets.
bool declIsStdlib(std::string_view target) {
  // The closing dot of each prefix keeps look-alike roots out: scala.util.Try matches "scala.",
  // while scalaz.Monad does not.
  for (const std::string_view prefix : {"scala.", "java.", "javax.", "jdk.", "sun.", "com.sun."}) {
    if (target.starts_with(prefix)) return true;
  }
  // A bare root has no dot for the prefixes to match. It comes up when a wildcard import such as
  // java._ is reduced to its base, java.
  return target == "scala" || target == "java";
}

// Both members are views, so a selector must not outlive the text they point into. The name in the
// import table is copied from local for that reason.
struct declSelector {
  std::string_view imported;
  std::string_view local;
};

// A rename selector (a => b, a as b): the imported name and the local name
// after it (the imported one when there is none); false when it has no
// name at all.
bool declRenameSelector(TSNode n, std::string_view src, declSelector& out) {
  const uint32_t count = ts_node_named_child_count(n);
  if (count == 0) return false;
  out.imported = scalaText(ts_node_named_child(n, 0), src);
  // The last named child is taken as the local name, whatever stands between it and the first.
  // With a single child both names are the same, so the caller can bind local without asking
  // whether there was a rename.
  out.local = count > 1 ? scalaText(ts_node_named_child(n, count - 1), src) : out.imported;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Names.

std::string normalizeDotted(std::string_view text) {
  // Each part between dots loses its backticks and outer whitespace, and parts left empty vanish
  // together with their dot. So "com . `type`.util" becomes "com.type.util", "a..b" becomes "a.b",
  // and a text of dots alone gives an empty string.
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  std::string part;
  // The bound is inclusive so that the part after the last dot is still handled. At the end dot is
  // set to text.size(), which puts start one past it and ends the loop, also for an empty text.
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    part.clear();
    for (const char c : text.substr(start, dot - start)) {
      if (c != '`') part += c;
    }
    const std::string_view trimmed = declTrim(part);
    if (!trimmed.empty()) {
      if (!out.empty()) out += '.';
      out += trimmed;
    }
    start = dot + 1;
  }
  return out;
}

// Repo[User] gives Repo and a.b.Repo[User] gives a.b.Repo. A null node, or a kind none of the
// branches knows, gives an empty string unless another part is still pending, so callers must test
// for empty.
std::string baseTypeName(TSNode node, std::string_view src) {
  const scalaKindSets& k = scalaK();
  // The name is the first one found depth first, where a generic type
  // offers only its base and a compound, annotated or singleton type each
  // of its parts in turn.
  std::vector<TSNode> pending;
  TSNode n = node;
  for (;;) {
    if (!ts_node_is_null(n)) {
      if (k.identifier.Has(n) || k.type_identifier.Has(n)) {
        if (std::string_view t = scalaText(n, src); !t.empty()) return std::string(t);
      } else if (k.stable_identifier.Has(n) || k.stable_type_identifier.Has(n) || k.projected_type.Has(n)) {
        if (std::string t = normalizeDotted(scalaText(n, src)); !t.empty()) return t;
      } else if (k.generic_type.Has(n)) {
        TSNode base{};
        for (const TSNode c : tsutil::NamedChildren(n)) {
          if (!k.type_arguments.Has(c)) {
            base = c;
            break;
          }
        }
        // When every child is a type argument list, base is still the null node. The next round
        // then skips it and goes on to the pending parts.
        n = base;
        continue;
      } else if (k.compound_type.Has(n) || k.annotated_type.Has(n) || k.singleton_type.Has(n)) {
        tsutil::PushNamedChildren(pending, n);
      }
    }
    if (pending.empty()) return {};
    n = pending.back();
    pending.pop_back();
  }
}

// Builds the symbol name from the file's directory and the enclosing types: with dir app/model and
// User on typeStack, save becomes app/model.User.save. Enclosing functions are not part of it. The
// size summed up front counts one dot per piece, so the appends need no second allocation.
std::string astWalker::qualify(std::string_view name) const {
  std::string out;
  size_t size = dir.size() + name.size() + 1;
  for (const std::string& t : typeStack) size += t.size() + 1;
  out.reserve(size);
  out += dir;
  out += '.';
  for (const std::string& t : typeStack) {
    out += t;
    out += '.';
  }
  out += name;
  return out;
}

// The same nesting as qualify, but under the Scala package: com.acme.model with User on the stack
// turns Address into com.acme.model.User.Address. The cross-file pass looks symbols up by this
// text, so both functions must see the same typeStack. An empty package leaves no leading dot.
std::string astWalker::fqnFor(std::string_view name) const {
  std::string out = pkg;
  for (const std::string& t : typeStack) {
    if (!out.empty()) out += '.';
    out += t;
  }
  if (!out.empty()) out += '.';
  out += name;
  return out;
}

// Only undotted names are looked up, and only among the imports recorded so far, so an import has
// to be walked before the types that use it. After import com.acme.{User => U}, U gives
// com.acme.User. A name not found stays bare, and canonicalizeTargets later tries it in the file's
// own package.
std::string astWalker::resolveTypeName(std::string_view name) const {
  if (name.empty()) return {};
  if (name.find('.') == std::string_view::npos) {
    if (auto it = imports.find(name); it != imports.end()) return it->second;
  }
  return std::string(name);
}

// Returns the source text of the first modifiers child. Without one the result is empty, so the
// private, sealed or implicit tests made on it all come out false.
std::string_view astWalker::modifierText(TSNode node) const {
  const scalaKindSets& k = scalaK();
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (k.modifiers.Has(c)) return text(c);
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return {};
}

std::vector<std::string> astWalker::annotationNames(TSNode node) const {
  std::vector<std::string> out;
  const TSNode nameNode = scalaField(node, scalaF().name);
  // A constructor's annotation stands after the name
  // (`class Users @Inject() (cc: Components)`).
  const uint32_t before = ts_node_is_null(nameNode) ? ts_node_end_byte(node) : ts_node_start_byte(nameNode);
  // Annotations that start at or after the name are passed over. A declaration without a name has
  // no such limit, since before is then the end of the whole node.
  for (const TSNode a : scalaNamedChildren(node)) {
    if (!scalaK().annotation.Has(a) || ts_node_start_byte(a) >= before || ts_node_named_child_count(a) == 0) continue;
    std::string_view type = text(ts_node_named_child(a, 0));
    // The type arguments go first, because they may hold dots of their own: a.Tag[b.C] is cut to
    // a.Tag and then to Tag. Looking for the last dot before the cut would leave C].
    type = type.substr(0, type.find('['));
    if (const size_t dot = type.rfind('.'); dot != std::string_view::npos) type.remove_prefix(dot + 1);
    if (!type.empty()) out.emplace_back(type);
  }
  return out;
}

bool astWalker::isExported(TSNode node) const {
  const std::string_view mods = modifierText(node);
  return !declContains(mods, "private") && !declContains(mods, "protected");
}

// The common start of the symbol facts in this walk: kind, name, place, language and a declares
// relation to the directory. Visibility, receiver and full name are left to the caller, which has
// to set them before the fact is handed to append.
facts::Fact astWalker::symbolFact(std::string_view name, TSNode node, const base::Str& symbolKind) {
  const scalaTexts& T = scalaT();
  facts::Fact f;
  f.kind = T.symbol;
  f.name = name;
  f.file = fileText_;
  f.line = scalaLine(node);
  scalaSetProp(f, T.language, T.scala);
  scalaSetProp(f, T.symbolKind, symbolKind);
  f.AddRelation(T.declares, dirText_);
  return f;
}

// Returns a position and not a reference, because later facts are pushed to the same list and may
// move its elements. The position is what ownerStack and addSupertypes work with.
size_t astWalker::append(facts::Fact fact) {
  out.push_back(std::move(fact));
  return out.size() - 1;
}

// ---------------------------------------------------------------------------
// Member sets.

HashSet collectMembers(TSNode body, std::string_view src) {
  const scalaKindSets& k = scalaK();
  const scalaFieldIds& F = scalaF();
  HashSet names;
  // Only body blocks are looked through, so the members of a nested class stay out while the
  // class's own name goes in. The callback returns false to keep the visit going to the end.
  scalaVisitNamed(body, declIsBodyBlock, [&](TSNode c) {
    if (k.class_definition.Has(c) || k.trait_definition.Has(c) || k.object_definition.Has(c) ||
        k.enum_definition.Has(c) || k.type_definition.Has(c) || k.function_definition.Has(c) ||
        k.function_declaration.Has(c)) {
      if (std::string_view name = scalaName(scalaField(c, F.name), src); !name.empty()) names.emplace(name);
    } else if (k.identifier.Has(c) && isProcedureName(c, src)) {
      names.emplace(scalaName(c, src));
    } else if (k.val_definition.Has(c) || k.var_definition.Has(c) || k.val_declaration.Has(c) ||
               k.var_declaration.Has(c)) {
      // The name may stand in the pattern field or in the name field, so the second is tried when
      // the first is missing. A pattern that is no plain identifier, such as a tuple, adds no
      // member.
      TSNode name = scalaField(c, F.pattern);
      if (ts_node_is_null(name)) name = scalaField(c, F.name);
      if (k.identifier.Has(name)) names.emplace(scalaName(name, src));
    }
    return false;
  });
  return names;
}

bool declaresAbstractMember(TSNode body, std::string_view src) {
  const scalaKindSets& k = scalaK();
  // Here the callback's true ends the visit, so one abstract member is enough. A type counts as
  // abstract when it has no right-hand side: type Id does, type Id = Long does not.
  return scalaVisitNamed(body, declIsBodyBlock, [&](TSNode c) {
    return k.val_declaration.Has(c) || k.var_declaration.Has(c) || k.function_declaration.Has(c) ||
           (k.identifier.Has(c) && isProcedureName(c, src)) ||
           (k.type_definition.Has(c) && ts_node_is_null(scalaField(c, scalaF().type)));
  });
}

// ---------------------------------------------------------------------------
// Package clauses and imports.

void astWalker::handlePackage(TSNode node) {
  // Clauses add up: package com.acme followed by package model leaves pkg at com.acme.model. Since
  // fqnFor reads pkg, a clause must be handled before the declarations that belong to it.
  const std::string name = normalizeDotted(text(scalaField(node, scalaF().name)));
  if (!name.empty()) {
    if (!pkg.empty()) pkg += '.';
    pkg += name;
  }
  walkChildren(scalaField(node, scalaF().body));
}

void astWalker::handleImport(TSNode node) {
  const scalaKindSets& k = scalaK();
  bool wildcard = false;
  // The path may come as several children, which are joined here with dots, while selectors and
  // wildcards are gathered aside. What is emitted is decided only once all children are seen,
  // because each selector needs the complete path in front of it.
  std::string base;
  std::vector<declSelector> selectors;
  for (const TSNode c : scalaNamedChildren(node)) {
    if (k.namespace_wildcard.Has(c)) {
      wildcard = true;
    } else if (k.namespace_selectors.Has(c)) {
      for (const TSNode s : scalaNamedChildren(c)) {
        if (k.namespace_wildcard.Has(s)) {
          wildcard = true;
        } else if (k.arrow_renamed_identifier.Has(s) || k.as_renamed_identifier.Has(s)) {
          declSelector sel;
          if (declRenameSelector(s, src, sel)) selectors.push_back(sel);
        } else {
          selectors.push_back(declSelector{text(s), text(s)});
        }
      }
    } else if (k.as_renamed_identifier.Has(c)) {
      // import a.b as c: the grammar puts a single rename beside the path,
      // not in braces; it is the selector {b as c}.
      declSelector sel;
      if (declRenameSelector(c, src, sel)) selectors.push_back(sel);
    } else if (std::string part = normalizeDotted(text(c)); !part.empty()) {
      if (!base.empty()) base += '.';
      base += part;
    }
  }
  if (base.empty()) return;
  // With import com.acme.{User, Repo => R} this emits com.acme.User and com.acme.Repo, and binds
  // User and R to them. The facts carry the imported name, the table is keyed by the local one.
  if (!selectors.empty()) {
    for (const declSelector& sel : selectors) {
      std::string target = base + "." + std::string(sel.imported);
      // The fact must be made before the next line, which moves target into the import table.
      emitDependency(target, node, false);
      imports[std::string(sel.local)] = std::move(target);
    }
    // A selector list can hold a wildcard beside names, as in {User => U, _}. The package then
    // gets a dependency of its own in addition to those of the names.
    if (wildcard) emitDependency(base, node, true);
    return;
  }
  // A wildcard gives no single local name, so nothing enters the import table. Types used through
  // it keep their bare names in resolveTypeName.
  if (wildcard) {
    emitDependency(base, node, true);
    return;
  }
  // A plain import binds its last part: com.acme.User makes User stand for com.acme.User. A path
  // without a dot would only map to itself and is not recorded.
  if (const size_t dot = base.rfind('.'); dot != std::string::npos) imports[base.substr(dot + 1)] = base;
  emitDependency(base, node, false);
}

// Anything outside the standard library is first marked external. canonicalizeTargets later turns
// the source to internal when the import leads into the repository, and skips those marked stdlib.
void astWalker::emitDependency(std::string_view target, TSNode node, bool wildcard) {
  const scalaTexts& T = scalaT();
  facts::Fact f;
  f.kind = T.dependency;
  std::string name;
  name.reserve(dir.size() + 4 + target.size());
  name += dir;
  name += " -> ";
  name += target;
  f.name = name;
  f.file = fileText_;
  f.line = scalaLine(node);
  // The same text serves as property and as relation target. The cross-file pass rewrites only the
  // relation, so the property still tells what the source imported.
  const base::Str targetText(target);
  scalaSetProp(f, T.importKey, targetText);
  scalaSetProp(f, T.language, T.scala);
  scalaSetProp(f, T.source, declIsStdlib(target) ? T.stdlib : T.external);
  if (wildcard) scalaSetProp(f, T.wildcard, true);
  f.AddRelation(T.imports, targetText);
  out.push_back(std::move(f));
}

// ---------------------------------------------------------------------------
// Type-like declarations, enum cases and supertypes.

void astWalker::handleTypeLike(TSNode node, const base::Str& symbolKind) {
  const scalaKindSets& k = scalaK();
  const scalaFieldIds& F = scalaF();
  const scalaTexts& T = scalaT();
  const std::string name(this->name(scalaField(node, F.name)));
  // Without a name there is nothing to record or to nest under, but the declarations inside are
  // still walked and belong to the owner around them.
  if (name.empty()) {
    walkChildren(node);
    return;
  }
  const TSNode body = scalaField(node, F.body);
  const std::string_view mods = modifierText(node);
  // Both qualify and fqnFor have to run before name goes onto typeStack below; otherwise User
  // would come out as app/model.User.User.
  facts::Fact f = symbolFact(qualify(name), node, symbolKind);
  scalaSetProp(f, T.exported, !declContains(mods, "private") && !declContains(mods, "protected"));
  scalaSetProp(f, T.fqn, fqnFor(name));
  facts::SetAnnotations(f, annotationNames(node));
  const bool object = k.object_definition.Has(node);
  const bool packageObject = k.package_object.Has(node);
  if (object || packageObject) scalaSetProp(f, T.scalaObject, true);
  if (packageObject) scalaSetProp(f, T.scalaPackageObject, true);
  if (hasTokenChild(node, "case")) {
    scalaSetProp(f, T.caseClass, true);
    // A case object holds no constructor data, so it is marked as a case but not as a data holder.
    if (!object) scalaSetProp(f, T.dataHolder, true);
  }
  if (declContains(mods, "sealed")) scalaSetProp(f, T.sealed, true);
  if (k.trait_definition.Has(node)) {
    // A trait gets the property either way, true or false, depending on whether its body leaves a
    // member open. Other declarations get it only when the modifier is written, so for them a
    // missing property means not abstract.
    scalaSetProp(f, T.abstract, declaresAbstractMember(body, src));
  } else if (declContains(mods, "abstract")) {
    scalaSetProp(f, T.abstract, true);
  }
  const size_t pos = append(std::move(f));
  addSupertypes(pos, scalaField(node, F.extend));

  // From here on, names are qualified under this type and its body belongs to the fact at pos. The
  // endType step goes in ahead of the children so that it comes up after them, when this state is
  // to be undone; every push here needs its counterpart there.
  typeStack.push_back(name);
  memberStack.push_back(collectMembers(body, src));
  pushScope(node);
  ownerStack.push_back(pos);
  push(scalaStep::endType);
  // The supertypes themselves are not walked, only their constructor
  // arguments.
  walkNamedChildrenPicked(node, [&](TSNode c, TSFieldId field) {
    if (field == F.name) return TSNode{};
    if (field == F.extend) return scalaField(c, F.arguments);
    return c;
  });
}

// Adds one implements relation per distinct supertype to the fact at pos, which must already be in
// out. For extends Base(x) with Repo[User] with Repo[Id] these are Base and Repo, since the type
// arguments are dropped before names are compared.
void astWalker::addSupertypes(size_t pos, TSNode extend) {
  if (ts_node_is_null(extend)) return;
  const scalaKindSets& k = scalaK();
  StringList seen;
  for (const TSNode c : scalaNamedChildren(extend)) {
    if (k.arguments.Has(c)) continue;
    std::string name = baseTypeName(c, src);
    // Duplicates are found by the name as written, before imports are applied. The linear search
    // is enough for the few supertypes a declaration has.
    if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    out[pos].AddRelation(scalaT().implements, resolveTypeName(name));
    seen.push_back(std::move(name));
  }
}

void astWalker::handleEnumCase(TSNode node) {
  const scalaFieldIds& F = scalaF();
  if (const std::string_view name = this->name(scalaField(node, F.name)); !name.empty()) {
    emitEnumCase(name, node, scalaField(node, F.extend));
    return;
  }
  // A case without a name of its own lists several, as in case Red, Green. Each identifier becomes
  // a fact at its own place and has no supertypes.
  for (const TSNode c : scalaNamedChildren(node)) {
    if (scalaK().identifier.Has(c)) emitEnumCase(name(c), c, TSNode{});
  }
}

// The enum is on typeStack while its cases are walked, so Red in Color is named
// app/model.Color.Red. No full name is set, which keeps cases out of the tables the cross-file
// pass builds.
void astWalker::emitEnumCase(std::string_view name, TSNode node, TSNode extend) {
  const scalaTexts& T = scalaT();
  facts::Fact f = symbolFact(qualify(name), node, T.constant);
  scalaSetProp(f, T.exported, true);
  scalaSetProp(f, T.enumCase, true);
  addSupertypes(append(std::move(f)), extend);
}

// ---------------------------------------------------------------------------
// Functions, values, type aliases, givens and extensions.

// A declaration in procedure syntax (`def validate(p: P)` with no result
// type) makes the grammar read the next abstract `def` as more of it: that
// declaration's keyword and name stand in an error inside it. It is
// recorded by its name where its head reads.
void astWalker::appendSwallowedDeclaration(TSNode node) {
  const scalaTexts& T = scalaT();
  for (const TSNode c : scalaChildren(node)) {
    if (!ts_node_is_error(c)) continue;
    std::string_view head = text(c);
    // Five characters are the least a head can have, "def x", and that test also guards the read
    // of head[3]. The blank after def keeps a word such as define from passing.
    if (!head.starts_with("def") || head.size() < 5 || (head[3] != ' ' && head[3] != '\t')) continue;
    head.remove_prefix(4);
    while (!head.empty() && (head.front() == ' ' || head.front() == '\t')) head.remove_prefix(1);
    // Only a bare name is accepted. If the error took in more, such as a parameter list or a
    // second line, the rest cannot be told from the name and nothing is recorded.
    if (head.empty() || head.find_first_of(" \t\n(:[") != std::string_view::npos) continue;
    facts::Fact f = symbolFact(qualify(head), c, typeStack.empty() ? T.function : T.method);
    scalaSetProp(f, T.exported, true);
    if (!typeStack.empty()) scalaSetProp(f, T.receiver, typeStack.back());
    scalaSetProp(f, T.abstract, true);
    append(std::move(f));
  }
}

// The name of a declaration in procedure syntax read without its head: an
// abstract member whose modifiers stand in the source before it.
void astWalker::appendProcedure(TSNode name) {
  const scalaTexts& T = scalaT();
  const TSNode before = ts_node_prev_sibling(name);
  // The head is the source between the end of the previous sibling and the name, which is where
  // "private def" would stand. For a first child it starts with the parent instead.
  const uint32_t from = ts_node_is_null(before) ? ts_node_start_byte(ts_node_parent(name)) : ts_node_end_byte(before);
  const std::string_view head = src.substr(from, ts_node_start_byte(name) - from);
  facts::Fact f = symbolFact(qualify(this->name(name)), name, typeStack.empty() ? T.function : T.method);
  scalaSetProp(f, T.exported, !declContains(head, "private") && !declContains(head, "protected"));
  if (!typeStack.empty()) scalaSetProp(f, T.receiver, typeStack.back());
  scalaSetProp(f, T.abstract, true);
  append(std::move(f));
}

void astWalker::handleFunction(TSNode node) {
  const scalaFieldIds& F = scalaF();
  const scalaTexts& T = scalaT();
  const std::string_view name = this->name(scalaField(node, F.name));
  if (name.empty()) {
    walkChildren(node);
    return;
  }
  const std::string_view mods = modifierText(node);
  // Functions are not put on typeStack, so a def nested in User.save is named after the type
  // alone, as app/model.User.helper, and counts as a method with User as receiver.
  facts::Fact f = symbolFact(qualify(name), node, typeStack.empty() ? T.function : T.method);
  scalaSetProp(f, T.exported, !declContains(mods, "private") && !declContains(mods, "protected"));
  if (!typeStack.empty()) scalaSetProp(f, T.receiver, typeStack.back());
  if (scalaK().function_declaration.Has(node)) scalaSetProp(f, T.abstract, true);
  if (inExtension) scalaSetProp(f, T.scalaExtension, true);
  if (declContains(mods, "implicit")) scalaSetProp(f, T.implicitKey, true);
  if (declContains(mods, "override")) scalaSetProp(f, "override", true);
  facts::SetAnnotations(f, annotationNames(node));
  const size_t pos = append(std::move(f));
  if (scalaK().function_declaration.Has(node)) appendSwallowedDeclaration(node);

  // The metrics of the function around this one are set aside and an empty set is begun, so that a
  // nested def does not add to the outer counts.
  savedMetrics_.push_back(std::move(m));
  m = metrics{};
  m.inFunction = true;
  m.selfName = name;
  pushScope(node);
  ownerStack.push_back(pos);
  push(scalaStep::endFunction);
  walkNamedChildrenPicked(node, [&](TSNode c, TSFieldId field) { return field == F.name ? TSNode{} : c; });
}

void astWalker::handleValue(TSNode node, const base::Str& symbolKind) {
  const scalaKindSets& k = scalaK();
  const scalaFieldIds& F = scalaF();
  const scalaTexts& T = scalaT();
  TSNode nameNode = scalaField(node, F.pattern);
  if (ts_node_is_null(nameNode)) nameNode = scalaField(node, F.name);
  // Only a plain or dotted identifier counts as a name. For a pattern such as (a, b) the name
  // stays empty and no fact is made.
  const std::string_view name =
      k.identifier.Has(nameNode) || k.stable_identifier.Has(nameNode) ? this->name(nameNode) : std::string_view();
  if (name.empty()) {
    // A tuple or other pattern: what the value holds belongs to the owner
    // around it.
    walkNamedChildren(node);
    return;
  }
  const std::string_view mods = modifierText(node);
  facts::Fact f = symbolFact(qualify(name), node, symbolKind);
  scalaSetProp(f, T.exported, !declContains(mods, "private") && !declContains(mods, "protected"));
  if (declContains(mods, "implicit")) scalaSetProp(f, T.implicitKey, true);
  if (!typeStack.empty()) scalaSetProp(f, T.receiver, typeStack.back());
  // While the right-hand side is walked, what it does is credited to this value. No type is
  // pushed, so declarations inside it are named as if they stood beside the value.
  ownerStack.push_back(append(std::move(f)));
  push(scalaStep::endOwner);
  // The name is left out by comparing nodes, not fields, since it may have come from either of two
  // fields.
  walkNamedChildrenPicked(node, [&](TSNode c, TSFieldId) { return ts_node_eq(c, nameNode) ? TSNode{} : c; });
}

void astWalker::handleTypeAlias(TSNode node) {
  const scalaTexts& T = scalaT();
  const std::string_view name = this->name(scalaField(node, scalaF().name));
  if (name.empty()) {
    walkChildren(node);
    return;
  }
  // The alias gets a full name like classes do, so the cross-file pass can resolve references to
  // it. Its right-hand side is not walked.
  facts::Fact f = symbolFact(qualify(name), node, T.typeKind);
  scalaSetProp(f, T.exported, isExported(node));
  scalaSetProp(f, T.fqn, fqnFor(name));
  append(std::move(f));
}

void astWalker::handleGiven(TSNode node) {
  const scalaKindSets& k = scalaK();
  const scalaFieldIds& F = scalaF();
  const scalaTexts& T = scalaT();
  std::string name(this->name(scalaField(node, F.name)));
  const std::string returnType = baseTypeName(scalaField(node, F.return_type), src);
  bool anonymous = false;
  // An unnamed given is named after its type: given Ordering[User] becomes given_Ordering. If
  // there is no return type field, the first child of a type kind supplies the name, but only the
  // field leads to an implements relation below.
  if (name.empty()) {
    std::string typeName = returnType;
    if (typeName.empty()) {
      for (const TSNode c : scalaNamedChildren(node)) {
        if (k.generic_type.Has(c) || k.compound_type.Has(c) || k.annotated_type.Has(c) || k.projected_type.Has(c) ||
            k.singleton_type.Has(c) || k.type_identifier.Has(c) || k.stable_type_identifier.Has(c)) {
          typeName = baseTypeName(c, src);
          break;
        }
      }
    }
    if (!typeName.empty()) {
      name = "given_" + typeName;
      anonymous = true;
    }
  }
  if (name.empty()) {
    walkChildren(node);
    return;
  }
  facts::Fact f = symbolFact(qualify(name), node, T.variable);
  scalaSetProp(f, T.exported, isExported(node));
  scalaSetProp(f, T.scalaGiven, true);
  if (anonymous) scalaSetProp(f, T.anonymous, true);
  if (!returnType.empty()) f.AddRelation(T.implements, resolveTypeName(returnType));
  const size_t pos = append(std::move(f));

  // Members of the given are named under it, as in app/model.given_Ordering.compare. As with
  // types, this must follow the qualify call above.
  typeStack.push_back(name);
  memberStack.push_back(collectMembers(scalaField(node, F.body), src));
  ownerStack.push_back(pos);
  push(scalaStep::endGiven);
  walkNamedChildrenPicked(node, [&](TSNode c, TSFieldId field) { return field == F.name ? TSNode{} : c; });
}

void astWalker::handleExtension(TSNode node) {
  // The step carries the flag's old value, so it has to be pushed before the flag is set; that way
  // the state from before the extension can be restored. The extension makes no fact itself, it
  // only marks the functions found inside it.
  push(scalaStep::endExtension, TSNode{}, inExtension);
  inExtension = true;
  walkChildren(node);
}

}  // namespace tarvo::scalaextractor
