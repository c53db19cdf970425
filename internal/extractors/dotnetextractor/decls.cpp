// The declaration walk of one C# file: usings, namespaces, types and their
// members become dependency and symbol facts, and every relation the walk
// makes goes through addEdge to the open symbol (or to the file's file_ref
// fact for top-level statements).
//
// The walk runs on the walker's work stack: a handler does what comes before
// its sub-walk at once, pushes what comes after it as an action, then pushes
// the sub-walk on top, so the order is that of a depth-first descent while
// the call stack stays flat however deep the file nests.
#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "internal/base/log.h"
#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/services.h"
#include "internal/extractors/dotnetextractor/walker.h"
#include "internal/extractors/tsutil/conditionals.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/syntax_errors.h"

namespace tarvo::dotnetextractor {
namespace {

// The kinds the declaration walk dispatches on, as bit sets built once.
struct declsKindSets {
  // The top-level and the member dispatch both look through these directive nodes to their
  // children. The elif and else kinds belong here because they sit below the if node, and without
  // them the declarations in those branches would be missed.
  tsutil::KindSet preproc;
  tsutil::KindSet usingDirective;
  tsutil::KindSet namespaceDecl;
  tsutil::KindSet fileNamespaceDecl;
  tsutil::KindSet classDecl;
  // An extension block and its body are separate nodes: walkMember recognises the block by this
  // set and picks the body out of its children by the next.
  tsutil::KindSet extensionDecl;
  tsutil::KindSet extensionBody;
  tsutil::KindSet structDecl;
  tsutil::KindSet interfaceDecl;
  tsutil::KindSet recordDecl;
  tsutil::KindSet enumDecl;
  tsutil::KindSet delegateDecl;
  tsutil::KindSet globalStatement;
  // The wider sets choose a handler and the narrower ones steer it from inside. methodLike sends
  // five kinds to handleMethod, where methodDecl gates the action and Refit notes and
  // constructorDecl gates injection; propertyLike with indexerDecl and fieldLike with
  // eventFieldDecl pair up in the same way.
  tsutil::KindSet methodLike;
  tsutil::KindSet methodDecl;
  tsutil::KindSet constructorDecl;
  tsutil::KindSet propertyLike;
  tsutil::KindSet indexerDecl;
  tsutil::KindSet fieldLike;
  tsutil::KindSet eventFieldDecl;
  // The node kinds that can spell what a using names. For a target of another kind, a tuple type
  // for instance, handleUsing records nothing, not even the alias.
  tsutil::KindSet usingTarget;
  tsutil::KindSet parameter;
  tsutil::KindSet parameterList;
  tsutil::KindSet variableDeclaration;
  tsutil::KindSet variableDeclarator;
  tsutil::KindSet enumMember;
};

// C++ runs the initialiser of a local static once even when threads race to it, so no lock is
// needed here and later calls just return the reference. A new field in the struct needs its own
// line in the lambda, with the kind spelled as the grammar spells it.
const declsKindSets& declsKinds() {
  static const declsKindSets sets = [] {
    const tsutil::KindTable& k = csKinds();
    declsKindSets s;
    s.preproc = k.Set({"preproc_if", "preproc_elif", "preproc_else"});
    s.usingDirective = k.Set({"using_directive"});
    s.namespaceDecl = k.Set({"namespace_declaration"});
    s.fileNamespaceDecl = k.Set({"file_scoped_namespace_declaration"});
    s.classDecl = k.Set({"class_declaration"});
    s.extensionDecl = k.Set({"extension_declaration"});
    s.extensionBody = k.Set({"extension_body"});
    s.structDecl = k.Set({"struct_declaration"});
    s.interfaceDecl = k.Set({"interface_declaration"});
    s.recordDecl = k.Set({"record_declaration"});
    s.enumDecl = k.Set({"enum_declaration"});
    s.delegateDecl = k.Set({"delegate_declaration"});
    s.globalStatement = k.Set({"global_statement"});
    s.methodLike = k.Set({"method_declaration", "constructor_declaration", "destructor_declaration",
                          "operator_declaration", "conversion_operator_declaration"});
    s.methodDecl = k.Set({"method_declaration"});
    s.constructorDecl = k.Set({"constructor_declaration"});
    s.propertyLike = k.Set({"property_declaration", "indexer_declaration"});
    s.indexerDecl = k.Set({"indexer_declaration"});
    s.fieldLike = k.Set({"field_declaration", "event_field_declaration"});
    s.eventFieldDecl = k.Set({"event_field_declaration"});
    s.usingTarget = k.Set({"identifier", "generic_name", "qualified_name", "alias_qualified_name"});
    s.parameter = k.Set({"parameter"});
    s.parameterList = k.Set({"parameter_list"});
    s.variableDeclaration = k.Set({"variable_declaration"});
    s.variableDeclarator = k.Set({"variable_declarator"});
    s.enumMember = k.Set({"enum_member_declaration"});
    return s;
  }();
  return sets;
}

// The once-per-process guard of the "grammar unusable" line, shared by every
// caller of extractFileASTFull (the C# pass and the Razor pass alike).
std::atomic<bool> declsGrammarWarned{false};

// Joins with dots and puts none before the first piece: {"Outer", "Inner"} with last "Run" gives
// "Outer.Inner.Run", an empty list with "Run" gives "Run", and nothing at all gives an empty
// string.
std::string declsJoin(const StringList& parts, std::string_view last = {}) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '.';
    out += p;
  }
  if (!last.empty()) {
    if (!out.empty()) out += '.';
    out += last;
  }
  return out;
}

// Visibility of a type, enum or delegate: only public and protected export.
bool declsTypeExported(const StringSet& mods) {
  if (mods.count("public")) return true;
  // Tested before protected, so that `private protected` is not exported while `protected
  // internal` still reaches the next test and is.
  if (mods.count("private")) return false;
  if (mods.count("protected")) return true;
  return false;
}

// Visibility of a member: as a type's, except that a member with no access
// modifier is public inside an interface.
bool declsMemberExported(const StringSet& mods, bool inInterface) {
  if (mods.count("public")) return true;
  if (mods.count("private")) return false;
  if (mods.count("protected")) return true;
  // An explicit internal or file has to be caught before the fallback, or such a member of an
  // interface would count as public. `protected internal` has already returned true above.
  if (mods.count("internal") || mods.count("file")) return false;
  return inInterface;
}

// The boolean modifier props, written only when present.
void declsFlags(facts::Fact& f, const StringSet& mods, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (mods.count(n)) f.SetProp(n, true);
  }
}

// Records kind + target as held by the owner and tells whether it is new.
// The first look at an owner seeds its set from the relations the fact
// already holds ("declares", "implements"), so those count as present.
bool declsFirstEdge(std::map<int, std::unordered_set<std::string>>& seen, const facts::Fact& owner, int index,
                    std::string_view kind, std::string_view target) {
  // Seeding happens once per owner index, so relations put on a fact directly must be there before
  // its first edge passes through here; later ones would go unseen and could be doubled. The index
  // is a lasting key because the walk only appends facts.
  auto [it, fresh] = seen.try_emplace(index);
  if (fresh) {
    for (const facts::Relation& r : owner.Rels()) {
      // The zero byte keeps kind and target apart: without it "a" with "bc" and "ab" with "c"
      // would give the same key.
      std::string key(r.kind.view());
      key += '\0';
      key += r.target.view();
      it->second.insert(std::move(key));
    }
  }
  std::string key(kind);
  key += '\0';
  key += target;
  return it->second.insert(std::move(key)).second;
}

}  // namespace

// ---------------------------------------------------------------------------
// Facts and relations.

void astWalker::addEdge(std::string_view kind, std::string_view target, int arity) {
  // Dropped before anything else, so an empty target cannot cause a file_ref fact to be created.
  if (target.empty()) return;
  int owner;
  if (!symbolStack.empty()) {
    owner = symbolStack.back();
  } else {
    // The file_ref fact is made for the first target met outside any symbol and found again
    // through fileRefIndex, so a file without such references gets none. Its index is the size of
    // the vector before the push.
    if (fileRefIndex < 0) {
      facts::Fact ref;
      ref.kind = "file_ref";
      ref.name = file;
      ref.file = file;
      ref.SetProp("language", "csharp");
      fileRefIndex = static_cast<int>(facts.size());
      facts.push_back(std::move(ref));
    }
    owner = fileRefIndex;
  }
  if (owner < 0 || owner >= static_cast<int>(facts.size())) return;
  // Taken only now, because the push_back above may move the vector's storage and leave an earlier
  // reference dangling.
  facts::Fact& f = facts[owner];
  // A symbol that refers to itself, such as a recursive method, gets no relation to itself.
  if (f.name.view() == target) return;
  // Runs ahead of the duplicate check, so a repeated target still passes on the arity of this use
  // although no second relation is added.
  noteGenericRef(f, target, arity);
  if (!declsFirstEdge(edgeSeen, f, owner, kind, target)) return;
  f.AddRelation(facts::Str(kind), facts::Str(target));
}

// Writes to the fact at factIndex and not to the open symbol as addEdge does, since a
// constructor's dependencies belong to its type. The self and duplicate checks are the same and
// share edgeSeen: OrderService(IRepo a, IRepo b) gets one injects relation. The kind is part of
// the key, so a type may both implement and inject the same target.
void astWalker::injectParams(TSNode parameterList, int factIndex) {
  if (factIndex < 0 || factIndex >= static_cast<int>(facts.size())) return;
  if (ts_node_is_null(parameterList)) return;
  const declsKindSets& k = declsKinds();
  for (TSNode p : csChildren(parameterList)) {
    if (!k.parameter.Has(p)) continue;
    int arity = 0;
    std::string target = targetForType(csField(p, "type"), &arity);
    if (target.empty()) continue;
    facts::Fact& f = facts[factIndex];
    if (f.name.view() == target) continue;
    noteGenericRef(f, target, arity);
    if (!declsFirstEdge(edgeSeen, f, factIndex, "injects", target)) continue;
    f.AddRelation(facts::Str("injects"), facts::Str(target));
  }
}

// The keyword is a direct child of the record node, so comparing the children's text is enough:
// `record struct P` gives struct, while `record P` and `record class P` give class.
std::string recordSymbolKind(TSNode record, std::string_view src) {
  for (TSNode c : csChildren(record)) {
    if (csText(c, src) == "struct") return "struct";
  }
  return "class";
}

// ---------------------------------------------------------------------------
// The top level: compilation unit and namespace bodies.

void astWalker::walkTopLevelChildren(TSNode node) {
  // Only queues the children; walkTopLevel meets them when the work stack reaches them. A null
  // node, such as the body of a namespace that has none, queues nothing.
  if (ts_node_is_null(node)) return;
  pushChildren(csVisit::topLevel, node);
}

namespace {

// Types, enums and delegates, met alike at the top level, in namespaces and
// in type bodies; false when the node is none of them.
bool declsTypeLike(astWalker& w, TSNode node, const declsKindSets& k) {
  if (k.classDecl.Has(node)) {
    w.handleTypeDecl(node, "class");
  } else if (k.structDecl.Has(node)) {
    w.handleTypeDecl(node, "struct");
  } else if (k.interfaceDecl.Has(node)) {
    w.handleTypeDecl(node, "interface");
  } else if (k.recordDecl.Has(node)) {
    w.handleTypeDecl(node, recordSymbolKind(node, w.src));
  } else if (k.enumDecl.Has(node)) {
    w.handleEnum(node);
  } else if (k.delegateDecl.Has(node)) {
    w.handleDelegate(node);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void astWalker::walkTopLevel(TSNode node) {
  const declsKindSets& k = declsKinds();
  if (k.preproc.Has(node)) {
    walkTopLevelChildren(node);
  } else if (k.usingDirective.Has(node)) {
    handleUsing(node);
  } else if (k.namespaceDecl.Has(node)) {
    std::string name(text(csField(node, "name")));
    // Read before the move empties name. The pop below depends on it: a nameless namespace in
    // damaged source pushes nothing, and popping regardless would remove an outer name.
    const bool pushed = !name.empty();
    if (pushed) namespaces.push_back(std::move(name));
    // Has to be queued before the body, because what is pushed last runs first. The other way
    // round, the name would be gone before the declarations inside are met.
    pushRun([this, pushed] {
      if (pushed && !namespaces.empty()) namespaces.pop_back();
    });
    walkTopLevelChildren(csField(node, "body"));
  } else if (k.fileNamespaceDecl.Has(node)) {
    // The declarations that follow are the node's siblings: the name stays
    // pushed to the end of the file.
    std::string name(text(csField(node, "name")));
    if (!name.empty()) namespaces.push_back(std::move(name));
  } else if (declsTypeLike(*this, node, k)) {
  } else if (k.globalStatement.Has(node)) {
    walkForCalls(node);
  } else if (ts_node_is_error(node)) {
    // The declarations an error node holds are read as the file's own.
    walkTopLevelChildren(node);
  }
  // Anything else (attributes, extern aliases, comments) is passed over
  // with its subtree.
}

// `namespace A.B { namespace C {` leaves the two entries A.B and C, which join to A.B.C. In the
// global namespace the result is empty, which the handlers test before they write the namespace
// prop.
std::string astWalker::namespacePath() const { return declsJoin(namespaces); }

void astWalker::handleUsing(TSNode node) {
  const declsKindSets& k = declsKinds();
  bool isGlobal = false;
  bool isStatic = false;
  std::string_view alias = text(csField(node, "name"));
  std::string_view target;
  for (TSNode c : csChildren(node)) {
    std::string_view t = text(c);
    if (t == "global") isGlobal = true;
    if (t == "static") isStatic = true;
    // The alias is an identifier too and has to be ruled out by its text: in `using Json =
    // System.Text.Json;` the child Json is skipped and System.Text.Json becomes the target.
    if (k.usingTarget.Has(c) && t != alias) target = t;
  }
  if (target.empty()) return;
  if (!alias.empty()) aliases[std::string(alias)] = std::string(target);
  // An alias brings in just its own name and a static using the members of a type, so neither is
  // listed as an opened namespace. A global using is listed like a plain one.
  if (alias.empty() && !isStatic) usingNamespaces.emplace_back(target);
  facts::Fact f;
  f.kind = "dependency";
  // The importing side is the directory and not the file: a using in web/Program.cs gives "web ->
  // System.Linq", and another file in web with the same using gives the same name.
  f.name = dir + " -> " + std::string(target);
  f.file = file;
  f.line = csLine(node);
  f.SetProp("language", "csharp");
  f.SetProp("import", target);
  f.SetProp("source", "external");
  if (isStatic) f.SetProp("static", true);
  if (isGlobal) f.SetProp("global", true);
  if (!alias.empty()) f.SetProp("alias", alias);
  f.AddRelation(facts::Str("imports"), facts::Str(target));
  facts.push_back(std::move(f));
}

// ---------------------------------------------------------------------------
// Types, enums and delegates.

void astWalker::handleTypeDecl(TSNode node, std::string_view symbolKind) {
  TSNode nameNode = csField(node, "name");
  if (ts_node_is_null(nameNode)) return;
  const declsKindSets& k = declsKinds();
  std::string simple(text(nameNode));
  // typeStack holds only the enclosing types here, as this type is pushed further down. Inner
  // within Outer, in directory web and namespace Shop, gets the path Outer.Inner, the fact name
  // web.Outer.Inner and the fqn Shop.Outer.Inner.
  std::string typePath = declsJoin(typeStack, simple);
  std::string factName = dir + "." + typePath;
  std::string nsPath = namespacePath();
  StringSet mods = modifierSet(node, src);
  TSNode body = csField(node, "body");
  const bool isInterface = symbolKind == "interface";
  const int line = csLine(node);

  facts::Fact f;
  f.kind = "symbol";
  f.name = factName;
  f.file = file;
  f.line = line;
  f.SetProp("symbol_kind", symbolKind);
  f.SetProp("exported", declsTypeExported(mods));
  f.SetProp("language", "csharp");
  f.SetProp("fqn", nsPath.empty() ? typePath : nsPath + "." + typePath);
  if (!nsPath.empty()) f.SetProp("namespace", nsPath);
  declsFlags(f, mods, {"abstract", "sealed", "static", "partial"});
  // symbol_kind says class or struct for a record, so this prop is what still tells it from an
  // ordinary type.
  if (k.recordDecl.Has(node)) f.SetProp("record", true);
  if (!isInterface && isDataHolderBody(body)) f.SetProp("data_holder", true);
  setAttributeNames(f, node, src);
  f.AddRelation(facts::Str("declares"), facts::Str(dir));
  if (const int arity = typeParameterCount(node); arity > 0) f.SetProp(kTypeArityProp, arity);
  std::vector<int> arities;
  StringList bases = baseTypes(node, &arities);
  // arities runs parallel to bases, so index i has to be valid in both. The relations go on while
  // the fact is still local, early enough for declsFirstEdge to seed from them.
  for (size_t i = 0; i < bases.size(); ++i) {
    f.AddRelation(facts::Str("implements"), facts::Str(bases[i]));
    noteGenericRef(f, bases[i], arities[i]);
  }
  // Open symbols are remembered by index and not by pointer, because facts keeps growing while the
  // body is walked and its storage may move.
  const int index = static_cast<int>(facts.size());
  facts.push_back(std::move(f));
  symbolStack.push_back(index);

  // A record that is not a struct arrives here as "class" too and is looked at in the same way.
  if (symbolKind == "class") {
    noteController(node, factName, simple);
    noteStorage(node, factName, bases, line);
  }

  // From here on the member handlers read their context from the tops of these stacks, so each
  // push needs its pop in the action below. They come before the parameter handling because
  // recordPositionalProperties builds its names from typeStack.
  typeStack.push_back(simple);
  memberTypes.push_back(collectMemberTypes(node, body));
  memberNames.push_back(collectMemberNames(body, src));
  overloadStack.push_back(sameArityOverloads(body, src));
  interfaceStack.push_back(isInterface);
  ctorCounts.push_back(countConstructors(body));
  partialStack.push_back(mods.count("partial") > 0);

  // This is the primary constructor's list, which hangs directly on the type. Its parameters are
  // injected whatever the number of constructors in the body, and for a record they are properties
  // as well.
  TSNode params = findChildByKind(node, "parameter_list");
  if (!ts_node_is_null(params)) {
    injectParams(params, index);
    if (k.recordDecl.Has(node)) recordPositionalProperties(params);
  }

  // Queued even when there is no body, as in `record P(int X);`, so the stacks return to the
  // enclosing type's state either way.
  pushRun([this] {
    partialStack.pop_back();
    ctorCounts.pop_back();
    interfaceStack.pop_back();
    memberNames.pop_back();
    overloadStack.pop_back();
    memberTypes.pop_back();
    typeStack.pop_back();
    symbolStack.pop_back();
  });
  if (!ts_node_is_null(body)) walkMembers(body);
}

// Works through the enum at once: nothing is queued and the enum never goes on symbolStack, so the
// values given to its members make no relations.
void astWalker::handleEnum(TSNode node) {
  TSNode nameNode = csField(node, "name");
  if (ts_node_is_null(nameNode)) return;
  const declsKindSets& k = declsKinds();
  std::string typePath = declsJoin(typeStack, text(nameNode));
  std::string factName = dir + "." + typePath;
  std::string nsPath = namespacePath();
  const bool exported = declsTypeExported(modifierSet(node, src));

  facts::Fact f;
  f.kind = "symbol";
  f.name = factName;
  f.file = file;
  f.line = csLine(node);
  f.SetProp("symbol_kind", "enum");
  f.SetProp("exported", exported);
  f.SetProp("language", "csharp");
  f.SetProp("fqn", nsPath.empty() ? typePath : nsPath + "." + typePath);
  if (!nsPath.empty()) f.SetProp("namespace", nsPath);
  f.AddRelation(facts::Str("declares"), facts::Str(dir));
  // The enum's own fact goes in even when the body is missing, and ahead of its members.
  facts.push_back(std::move(f));

  TSNode body = csField(node, "body");
  if (ts_node_is_null(body)) return;
  for (TSNode m : csChildren(body)) {
    if (!k.enumMember.Has(m)) continue;
    TSNode memberNameNode = csField(m, "name");
    if (ts_node_is_null(memberNameNode)) continue;
    facts::Fact c;
    c.kind = "symbol";
    c.name = factName + "." + std::string(text(memberNameNode));
    c.file = file;
    c.line = csLine(m);
    c.SetProp("symbol_kind", "constant");
    // Enum members carry no access modifiers in C#, so they take over the enum's visibility. A
    // public Color in web gives web.Color.Red with the receiver Color.
    c.SetProp("exported", exported);
    c.SetProp("language", "csharp");
    c.SetProp("receiver", typePath);
    if (!nsPath.empty()) c.SetProp("namespace", nsPath);
    c.AddRelation(facts::Str("declares"), facts::Str(dir));
    facts.push_back(std::move(c));
  }
}

void astWalker::handleDelegate(TSNode node) {
  TSNode nameNode = csField(node, "name");
  if (ts_node_is_null(nameNode)) return;
  // A delegate nested in a type gets the enclosing path, Outer.Handler for example. It has no body
  // to walk, so it is written as a single fact without touching symbolStack, and its parameter
  // types add no relations.
  std::string typePath = declsJoin(typeStack, text(nameNode));
  std::string nsPath = namespacePath();
  facts::Fact f;
  f.kind = "symbol";
  f.name = dir + "." + typePath;
  f.file = file;
  f.line = csLine(node);
  f.SetProp("symbol_kind", "type");
  f.SetProp("exported", declsTypeExported(modifierSet(node, src)));
  f.SetProp("language", "csharp");
  f.SetProp("fqn", nsPath.empty() ? typePath : nsPath + "." + typePath);
  f.SetProp("delegate", true);
  if (!nsPath.empty()) f.SetProp("namespace", nsPath);
  f.AddRelation(facts::Str("declares"), facts::Str(dir));
  facts.push_back(std::move(f));
}

// ---------------------------------------------------------------------------
// Members of a type body.

void astWalker::walkMembers(TSNode body) {
  if (ts_node_is_null(body)) return;
  pushChildren(csVisit::members, body);
}

void astWalker::walkMember(TSNode node) {
  const declsKindSets& k = declsKinds();
  if (k.preproc.Has(node) || ts_node_is_error(node)) {
    // An error node's members are the type's own: a syntax error costs
    // only the declaration that holds it.
    walkMembers(node);
  } else if (k.extensionDecl.Has(node)) {
    // An extension block (`extension(HttpContext c) { … }`) declares its
    // members in the static class around it.
    for (const TSNode c : tsutil::NamedChildren(node)) {
      if (k.extensionBody.Has(c)) walkMembers(c);
    }
  } else if (declsTypeLike(*this, node, k)) {
  } else if (k.methodLike.Has(node)) {
    handleMethod(node);
  } else if (k.propertyLike.Has(node)) {
    handleProperty(node);
  } else if (k.fieldLike.Has(node)) {
    handleField(node);
  } else {
    // Events with accessors and the like: their relations go to the type.
    walkForCalls(node);
  }
}

// The receiver (enclosing type path), the namespace and the shared props of
// a member fact.
namespace {

facts::Fact declsMemberFact(const astWalker& w, std::string_view name, int line, std::string_view symbolKind,
                            bool exported) {
  // Read from the stacks at the moment of the call, so the enclosing type must still be on
  // typeStack. With Outer and Inner open in web, the member Run becomes web.Outer.Inner.Run with
  // the receiver Outer.Inner.
  std::string typePath = declsJoin(w.typeStack);
  std::string nsPath = declsJoin(w.namespaces);
  facts::Fact f;
  f.kind = "symbol";
  f.name = w.dir + "." + (typePath.empty() ? std::string(name) : typePath + "." + std::string(name));
  f.file = w.file;
  f.line = line;
  f.SetProp("symbol_kind", symbolKind);
  f.SetProp("exported", exported);
  f.SetProp("language", "csharp");
  if (!nsPath.empty()) f.SetProp("namespace", nsPath);
  // Written even when no type is open and the path is empty, unlike the namespace.
  f.SetProp("receiver", typePath);
  return f;
}

}  // namespace

void astWalker::handleMethod(TSNode node) {
  std::string name = memberName(node);
  // Without a name there is no fact to own relations, so the declaration is left out together with
  // its body.
  if (name.empty()) return;
  const declsKindSets& k = declsKinds();
  StringSet mods = modifierSet(node, src);
  const bool inInterface = !interfaceStack.empty() && interfaceStack.back();
  const int line = csLine(node);
  facts::Fact f = declsMemberFact(*this, name, line, "method", declsMemberExported(mods, inInterface));
  declsFlags(f, mods, {"static", "abstract", "virtual", "override", "async", "partial"});
  setAttributeNames(f, node, src);
  // C# allows the `this` parameter of an extension method only on static methods, so others are
  // not looked at.
  if (mods.count("static")) {
    auto [extended, found] = extensionReceiver(node, src);
    if (found) {
      f.SetProp("extension_method", true);
      f.SetProp("extends_type", extended);
    }
  }
  f.AddRelation(facts::Str("declares"), facts::Str(dir));
  // Copied out before the fact is moved into the vector, since noteAction needs the name
  // afterwards.
  std::string factName(f.name.view());
  const int index = static_cast<int>(facts.size());
  facts.push_back(std::move(f));
  symbolStack.push_back(index);

  // Constructors, operators and the like are no actions. The type name is put together as
  // handleTypeDecl does it, so noteAction gets the same string that noteController got for a
  // class, web.BlogController for example.
  if (k.methodDecl.Has(node) && !typeStack.empty()) {
    noteAction(node, dir + "." + declsJoin(typeStack), factName, name);
    noteRefit(node, line);
  }
  // Parameters count as injected just for a type's sole constructor; with two or more, none of
  // them are taken. The top of symbolStack is the constructor pushed above, so the entry below it
  // is the type, and the size check guards that index.
  if (k.constructorDecl.Has(node) && !ctorCounts.empty() && ctorCounts.back() == 1 && symbolStack.size() >= 2) {
    TSNode params = csField(node, "parameters");
    if (!ts_node_is_null(params)) injectParams(params, symbolStack[symbolStack.size() - 2]);
  }
  // Queued ahead of the body walk so that it runs after it; until then the relations found in the
  // body go to this method.
  pushRun([this] { symbolStack.pop_back(); });
  walkBodyWithMetrics(node, index, name, paramCount(node));
}

void astWalker::handleProperty(TSNode node) {
  const declsKindSets& k = declsKinds();
  StringSet mods = modifierSet(node, src);
  const bool inInterface = !interfaceStack.empty() && interfaceStack.back();
  const bool exported = declsMemberExported(mods, inInterface);
  // An indexer has no name of its own, so it gets a fixed one: web.Grid.this[] for an indexer in
  // Grid, the same for each overload.
  std::string name = k.indexerDecl.Has(node) ? std::string("this[]") : memberName(node);
  // A property that is not exported gets no fact and is not pushed, so what its accessors use is
  // credited to the enclosing type. An exported one below owns its relations and metrics.
  if (!exported || name.empty()) {
    walkForCalls(node);
    return;
  }
  facts::Fact f = declsMemberFact(*this, name, csLine(node), "variable", true);
  f.SetProp("property", true);
  declsFlags(f, mods, {"static", "abstract", "virtual", "override", "required"});
  f.AddRelation(facts::Str("declares"), facts::Str(dir));
  const int index = static_cast<int>(facts.size());
  facts.push_back(std::move(f));
  symbolStack.push_back(index);
  pushRun([this] { symbolStack.pop_back(); });
  walkBodyWithMetrics(node, index, name, 0);
}

void astWalker::handleField(TSNode node) {
  const declsKindSets& k = declsKinds();
  StringSet mods = modifierSet(node, src);
  const bool inInterface = !interfaceStack.empty() && interfaceStack.back();
  if (declsMemberExported(mods, inInterface)) {
    // A readonly field is reported as a constant as well, although its value may be set at run
    // time in a constructor.
    const bool constant = mods.count("const") || mods.count("readonly");
    const bool isEvent = k.eventFieldDecl.Has(node);
    TSNode decl = findChildByKind(node, "variable_declaration");
    // One declaration can hold several fields: `public int a = 1, b = 2;` gives two facts, each
    // with the line of its own declarator.
    for (TSNode d : csChildren(decl)) {
      if (!k.variableDeclarator.Has(d)) continue;
      TSNode nameNode = csField(d, "name");
      if (ts_node_is_null(nameNode)) continue;
      facts::Fact f = declsMemberFact(*this, text(nameNode), csLine(d), constant ? "constant" : "variable", true);
      if (mods.count("static")) f.SetProp("static", true);
      if (isEvent) f.SetProp("event", true);
      f.AddRelation(facts::Str("declares"), facts::Str(dir));
      facts.push_back(std::move(f));
    }
  }
  // Initialisers and attribute arguments add their relations to the type.
  walkForCalls(node);
}

// `record Point(int X, int Y)` in web gives web.Point.X and web.Point.Y. They are marked exported
// without a look at modifiers, since the properties C# makes from such parameters are public.
// Point must already be on typeStack, or the names would lack it.
void astWalker::recordPositionalProperties(TSNode parameterList) {
  const declsKindSets& k = declsKinds();
  for (TSNode p : csChildren(parameterList)) {
    if (!k.parameter.Has(p)) continue;
    TSNode nameNode = csField(p, "name");
    if (ts_node_is_null(nameNode)) continue;
    facts::Fact f = declsMemberFact(*this, text(nameNode), csLine(p), "variable", true);
    f.SetProp("property", true);
    f.SetProp("positional", true);
    f.AddRelation(facts::Str("declares"), facts::Str(dir));
    facts.push_back(std::move(f));
  }
}

// ---------------------------------------------------------------------------
// One file.

std::pair<FactVec, aspnetScaffold> extractFileASTFull(std::string_view content, std::string_view path,
                                                      tsutil::SyntaxErrorFiles* syntaxErrors) {
  const TSLanguage* language = csLanguage();
  // A conditional whose directives split a declaration or a statement is
  // read with its first branch only; the branches left out are noted as
  // lost.
  std::vector<TSRange> branches;
  const tsutil::ParsedSource tree =
      tsutil::ParseContained(language, content, 1, [&](TSNode root, std::vector<TSRange>& ranges) {
        // A tree without errors needs nothing left out: branches stays empty, and the walk goes
        // through every branch of a conditional.
        if (!ts_node_has_error(root)) return;
        std::vector<std::pair<uint32_t, uint32_t>> bytes;
        tsutil::SplittingConditionals(content, bytes, {.verbatim_strings = true});
        // Kept in branches as well as added to ranges, because the damage report below needs them
        // once the parse is over.
        branches = tsutil::RangesOfBytes(content, std::move(bytes));
        ranges.insert(ranges.end(), branches.begin(), branches.end());
      });
  if (!tree.ok()) {
    const uint32_t abi = ts_language_abi_version(language);
    // The exchange comes last in the condition, so the flag is set only by a version mismatch, and
    // of several threads meeting one at once a single one logs. A failed parse with a fitting
    // version returns the empty result without a line.
    if ((abi < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION || abi > TREE_SITTER_LANGUAGE_VERSION) &&
        !declsGrammarWarned.exchange(true)) {
      base::logf("[dotnet-extractor] tree-sitter grammar unusable, no C# will be extracted: {}",
                 "incompatible language version " + std::to_string(abi));
    }
    return {};
  }
  TSNode root = tree.root();
  // A caller that wants no syntax report passes null; extraction is the same either way.
  if (syntaxErrors != nullptr) {
    tsutil::Damage damage = tsutil::DamageOf(tree);
    // Tree-sitter counts rows from 0 and the report counts lines from 1, so a branch over rows 9
    // to 11 is noted as 10 to 12.
    for (const TSRange& b : branches) damage.left_out.emplace_back(b.start_point.row + 1, b.end_point.row + 1);
    // The branches were appended behind whatever DamageOf had listed, so the whole list is put
    // back into line order.
    std::sort(damage.left_out.begin(), damage.left_out.end());
    syntaxErrors->Note(path, std::move(damage));
  }
  astWalker w;
  w.src = content;
  w.file = std::string(path);
  w.dir = csDirOf(path);
  // This call only fills the work stack. The walk itself happens in drain, and until that returns
  // the facts and the scaffold are incomplete.
  w.walkTopLevelChildren(root);
  w.drain();

  // The route and client collectors do not use the work stack: each gets the root and the same
  // content, whose bytes the nodes' offsets refer to. Minimal routes also report a call count
  // through the pointer.
  w.scaffold.minimal = collectMinimalRoutes(root, content, path, w.dir, &w.scaffold.minimalCalls);
  // The Refit methods the walk noted stay ahead of the client calls found here.
  for (clientCall& c : collectHTTPClientCalls(root, content, path, w.dir)) w.scaffold.clients.push_back(std::move(c));
  // The second value counts the registrations that gave no route. It travels in the scaffold
  // beside the routes, so that a caller can report both.
  auto [conventional, skipped] = collectConventionalRoutes(root, content, path, w.dir);
  w.scaffold.conventional = std::move(conventional);
  w.scaffold.conventionalSkipped = skipped;

  return {std::move(w.facts), std::move(w.scaffold)};
}

}  // namespace tarvo::dotnetextractor
