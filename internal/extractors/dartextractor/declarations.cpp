// The declarations step: classes, mixins, extensions, enums, typedefs,
// top-level functions and the members of types as symbol facts, with their
// traits, supertypes, injected types, Flutter roles and body metrics, and
// the string constants declared in type bodies.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/extractors/dartextractor/walker.h"

namespace tarvo::dartextractor {

namespace {

// Keys are matched exactly against the names supertypeNames gives, so a role follows from a direct
// supertype in the source; a class that extends a project's own base widget gets none unless that
// base's name is listed here.
const std::unordered_map<std::string_view, std::string_view>& flutterRoles() {
  static const std::unordered_map<std::string_view, std::string_view> m{
      {"StatelessWidget", "widget"},        {"StatefulWidget", "widget"},
      {"InheritedWidget", "widget"},        {"ImplicitlyAnimatedWidget", "widget"},
      {"PreferredSizeWidget", "widget"},    {"State", "widget_state"},
      {"ConsumerWidget", "widget"},         {"ConsumerStatefulWidget", "widget"},
      {"ConsumerState", "widget_state"},    {"HookWidget", "widget"},
      {"HookConsumerWidget", "widget"},     {"StatelessElement", "element"},
      {"RenderObjectWidget", "widget"},     {"ChangeNotifier", "view_model"},
      {"ValueNotifier", "view_model"},      {"Notifier", "view_model"},
      {"AsyncNotifier", "view_model"},      {"StateNotifier", "view_model"},
      {"Cubit", "view_model"},              {"Bloc", "view_model"},
      {"GetxController", "view_model"},     {"WidgetsBindingObserver", "observer"},
      {"NavigatorObserver", "observer"},    {"RouteObserver", "observer"},
      {"StatefulWidgetBuilder", "widget"}};
  return m;
}

// Names that injectRelations leaves out: a parameter of one of these types is plain data or
// framework plumbing, not a collaborator handed in.
const std::unordered_set<std::string_view>& dartBuiltinTypes() {
  static const std::unordered_set<std::string_view> s{
      "String",  "int",     "double",  "num",      "bool",         "List",       "Map",     "Set",
      "Iterable", "Object", "Function", "Future",  "Stream",       "Duration",   "DateTime", "Uri",
      "Key",     "BuildContext", "Widget", "Color", "Type",        "Symbol",     "Null",    "Record",
      "Comparable", "Pattern", "RegExp", "StringBuffer", "Exception", "Error",     "Enum"};
  return s;
}

// What a type needs to know of a member once its fact has been stored. The name is the qualified
// one, since it becomes the target of a declares relation. Both flags false marks a constructor
// without a body, which counts as neither field nor method.
struct memberInfo {
  std::string name;
  bool isMethod = false;
  bool isField = false;
  bool isAbstract = false;
};
using Members = std::vector<memberInfo>;

bool exportedName(std::string_view name) { return !name.starts_with('_'); }

// With no annotations the property stays absent rather than being an empty list.
void setAnnotations(facts::Fact& f, const Names& annotations) {
  if (annotations.empty()) return;
  f.SetProp("annotations", base::StringList(annotations.begin(), annotations.end()));
}

// The declarations of one file; a view over its walker.
class declWalker {
 public:
  // The walker is held by reference and its source as a view, so it must outlive this object and
  // keep its source unchanged during the run.
  explicit declWalker(walker& w) : w_(w), src_(w.src), K_(dartK()), T_(dartT()) {}

  void run(TSNode root) {
    const NodeList kids = namedChildren(root);
    // A pass of its own, before any body is walked: noteFunctionValue looks bare argument names up
    // in topLevelFunctions, so a function declared further down the file must be known already
    // when an earlier body passes it on.
    for (const TSNode c : kids) {
      if (!K_.function_signature.Has(c)) continue;
      if (const std::string_view name = signatureName(c, src_); !name.empty()) w_.topLevelFunctions.emplace(name);
    }
    bodyWalk topLevel;
    // Walked by index because a function's body and annotations are siblings of its signature,
    // found from its position.
    for (size_t i = 0; i < kids.size(); ++i) {
      const TSNode c = kids[i];
      if (K_.fieldList.Has(c)) {
        // Top-level variables: what their initialisers build, call and hand
        // on is used by the library.
        const bodyWalk rec = w_.walkBody(c, "");
        // Merging through addRelation drops repeats across several variable lists and keeps the
        // order of first use. The walk's metrics are left behind. Its empty symbol name rules out
        // recursion, since scanChild drops calls without a name.
        for (const facts::Relation& r : rec.relations) topLevel.addRelation(r.kind.view(), r.target.view());
      } else if (K_.class_definition.Has(c)) {
        classDecl(c, "class");
      } else if (K_.mixin_declaration.Has(c)) {
        classDecl(c, "mixin");
      } else if (K_.extension_declaration.Has(c) || K_.extension_type_declaration.Has(c)) {
        classDecl(c, "extension");
      } else if (K_.enum_declaration.Has(c)) {
        enumDecl(c);
      } else if (K_.type_alias.Has(c)) {
        typeAliasDecl(c);
      } else if (K_.function_signature.Has(c)) {
        functionDecl(c, nextBody(kids, i), annotationsOf(kids, i));
      }
    }
    if (!topLevel.relations.empty()) {
      facts::Fact f = dartFact(T_.fileRef, w_.path, w_.path, 0);
      for (const facts::Relation& r : topLevel.relations) f.AddRelation(r.kind, r.target);
      w_.facts.push_back(std::move(f));
    }
  }

 private:
  // The annotations before kids[i], those the parse left out first.
  Names annotationsOf(std::span<const TSNode> kids, size_t i) const {
    Names out = annotationsBefore(kids, i, src_);
    // Carried annotations are keyed by the byte at which the declaration starts, so the lookup
    // must use the same node the annotations were stored for.
    if (const auto it = w_.carriedAnnotations.find(ts_node_start_byte(kids[i])); it != w_.carriedAnnotations.end()) {
      out.insert(out.begin(), it->second.begin(), it->second.end());
    }
    return out;
  }

  facts::Fact symbolFact(std::string name, TSNode node, std::string_view kind) {
    facts::Fact f = dartFact(T_.symbol, std::move(name), w_.path, lineOf(node));
    f.SetProp("symbol_kind", kind);
    return f;
  }

  void setPackage(facts::Fact& f) const {
    if (w_.pkg != nullptr) f.SetProp("pub_package", w_.pkg->Name);
  }

  void classDecl(TSNode node, std::string_view construct) {
    // A mixin application (class C = S with M;) holds its name and its
    // supertypes in a node of its own; its modifiers stay on the class.
    const TSNode application = childOfKind(node, K_.mixin_application_class);
    // Name and supertypes are read from head, while line, annotations, modifiers and type body are
    // read from node. For an ordinary class the two are the same.
    const TSNode head = ts_node_is_null(application) ? node : application;
    const std::string_view name = identifierChild(head, src_);
    if (name.empty()) return;
    // The kind is the language-neutral word: a mixin becomes interface and an extension becomes
    // type. The Dart word is kept beside it in dart_construct.
    const std::string_view kind = construct == "class" ? "class" : construct == "mixin" ? "interface" : "type";
    facts::Fact f = symbolFact(w_.qualified(name), node, kind);
    f.SetProp("dart_construct", construct);
    f.SetProp("exported", exportedName(name));
    setPackage(f);
    setAnnotations(f, annotationNames(node, src_));
    const Names supers = supertypeNames(head, src_);
    for (const std::string& s : supers) f.AddRelation(T_.implements, s);
    // Names such as State, Notifier or Bloc are common, so they count as Flutter roles only in a
    // file that imports Flutter.
    if (w_.imports("package:flutter/")) {
      // The first supertype with a role decides. With State before WidgetsBindingObserver in
      // supers, the role is widget_state and the observer role is not looked at.
      for (const std::string& s : supers) {
        const auto it = flutterRoles().find(s);
        if (it == flutterRoles().end()) continue;
        f.SetProp("flutter_role", it->second);
        f.SetProp("framework", "flutter");
        break;
      }
    }
    bodyWalk fieldUses;
    // This call also stores the members' own facts, so they come before the fact of their type in
    // w_.facts. The type's fact is a local until the end, so growth of that vector cannot
    // invalidate it.
    const Members members = memberDecls(childOfKind(node, K_.typeBody), name, fieldUses);
    for (const memberInfo& m : members) f.AddRelation(T_.declares, m.name);
    for (const facts::Relation& r : fieldUses.relations) f.AddRelation(r.kind, r.target);
    f.SetProp("abstract", isAbstract(node, construct, members));
    int fields = 0;
    int methods = 0;
    for (const memberInfo& m : members) {
      if (m.isField) {
        ++fields;
      } else if (m.isMethod) {
        ++methods;
      }
    }
    // Private fields count here too, as do constructors stored by methodDecl, which are flagged as
    // methods. A class with two fields and one bodiless constructor has fields 2 and methods 0 and
    // is a data holder; one getter with a body makes methods 1 and the property stays absent.
    if (fields > 0 && methods == 0) f.SetProp("data_holder", true);
    w_.facts.push_back(std::move(f));
  }

  // An abstract or sealed modifier settles it even when every method has a body. Otherwise a class
  // or mixin is abstract when it has at least one method and all of them lack bodies: two bare
  // signatures give true, adding one implemented method gives false, and fields alone give false.
  bool isAbstract(TSNode node, std::string_view construct, const Members& members) const {
    if (!ts_node_is_null(childOfKind(node, K_.abstract)) || !ts_node_is_null(childOfKind(node, K_.sealed))) {
      return true;
    }
    if (construct == "extension") return false;
    bool anyMethod = false;
    for (const memberInfo& m : members) {
      if (!m.isMethod) continue;
      anyMethod = true;
      if (!m.isAbstract) return false;
    }
    return anyMethod;
  }

  void enumDecl(TSNode node) {
    const std::string_view name = identifierChild(node, src_);
    if (name.empty()) return;
    facts::Fact f = symbolFact(w_.qualified(name), node, "enum");
    f.SetProp("dart_construct", "enum");
    f.SetProp("exported", exportedName(name));
    setPackage(f);
    for (const std::string& s : supertypeNames(node, src_)) f.AddRelation(T_.implements, s);
    bodyWalk fieldUses;
    // Constants and ordinary members of the enum come back in one list, in source order, their
    // facts already stored.
    for (const memberInfo& m : memberDecls(childOfKind(node, K_.enum_body), name, fieldUses)) {
      f.AddRelation(T_.declares, m.name);
    }
    for (const facts::Relation& r : fieldUses.relations) f.AddRelation(r.kind, r.target);
    w_.facts.push_back(std::move(f));
  }

  void typeAliasDecl(TSNode node) {
    const std::string_view name = nodeText(childOfKind(node, K_.type_identifier), src_);
    if (name.empty()) return;
    facts::Fact f = symbolFact(w_.qualified(name), node, "type");
    f.SetProp("dart_construct", "typedef");
    f.SetProp("exported", exportedName(name));
    w_.facts.push_back(std::move(f));
  }

  void functionDecl(TSNode sig, TSNode body, const Names& annotations) {
    const std::string_view name = signatureName(sig, src_);
    if (name.empty()) return;
    facts::Fact f = symbolFact(w_.qualified(name), sig, "function");
    f.SetProp("exported", exportedName(name));
    if (isAsync(body)) f.SetProp("async", true);
    setAnnotations(f, annotations);
    // Without a body the metrics are absent, which differs from an empty body: applyTo then writes
    // a cyclomatic of 1.
    if (!ts_node_is_null(body)) applyBody(f, sig, body);
    w_.facts.push_back(std::move(f));
  }

  // The body's calls, knowing the types of its parameters, its locals and
  // its class's fields; a constructor's initializer list (inits) calls
  // before its body does. The metrics are the body's.
  void applyBody(facts::Fact& f, TSNode sig, TSNode body, TSNode inits = {}) const {
    // A copy, so that the parameters and locals of one function do not leak into the next. For a
    // top-level function classTyped_ is empty, as memberDecls clears it when it finishes.
    TypedNames typed = classTyped_;
    collectTypedNames(nodeText(sig, src_), typed);
    collectTypedNames(nodeText(body, src_), typed);
    // Initializer relations are gathered first so that the merged list keeps the order of
    // execution, and a target used in both places is kept once. The qualified name is passed
    // whole; walkBody cuts it at the last dot, so lib.Cart.has is compared with calls to has.
    bodyWalk uses = ts_node_is_null(inits) ? bodyWalk{} : w_.walkBody(inits, f.name.view(), typed);
    const bodyWalk rec = ts_node_is_null(body) ? bodyWalk{} : w_.walkBody(body, f.name.view(), typed);
    for (const facts::Relation& r : rec.relations) uses.addRelation(r.kind.view(), r.target.view());
    for (const facts::Relation& r : uses.relations) f.AddRelation(r.kind, r.target);
    // A constructor with an initializer list but no body therefore has relations and no metrics.
    if (!ts_node_is_null(body)) rec.applyTo(f);
  }

  // The members of a type body; what its field initializers build and call
  // lands in fieldUses, for the type to own.
  Members memberDecls(TSNode body, std::string_view owner, bodyWalk& fieldUses) {
    Members out;
    if (ts_node_is_null(body)) return out;
    const NodeList kids = namedChildren(body);
    classTyped_.clear();
    // All declarations are read before any member is handled, because a method may use a field
    // declared below it and its calls need that field's type.
    for (const TSNode c : kids) {
      if (K_.declaration.Has(c)) collectTypedNames(nodeText(c, src_), classTyped_);
    }
    for (size_t i = 0; i < kids.size(); ++i) {
      const TSNode c = kids[i];
      if (K_.enum_constant.Has(c)) {
        std::string_view k = identifierChild(c, src_);
        // When the constant has no identifier child, its whole trimmed text serves as the name.
        if (k.empty()) k = trimSpace(nodeText(c, src_));
        // A constant is flagged as a field. For an enum Color in package lib, red gets the name
        // lib.Color.red.
        memberInfo m{w_.qualified(std::string(owner) + "." + std::string(k)), false, true, false};
        facts::Fact f = symbolFact(m.name, c, "constant");
        f.SetProp("enum_constant", true);
        f.SetProp("exported", exportedName(k));
        w_.facts.push_back(std::move(f));
        out.push_back(std::move(m));
      } else if (K_.method_signature.Has(c)) {
        if (auto m = methodDecl(c, nextBody(kids, i), owner, annotationsOf(kids, i))) {
          out.push_back(std::move(*m));
        }
      } else if (K_.declaration.Has(c)) {
        for (memberInfo& m : declarationMember(c, owner, annotationsOf(kids, i), fieldUses)) {
          out.push_back(std::move(m));
        }
      }
    }
    // Cleared so that these field types do not reach the functions and types declared after this
    // one.
    classTyped_.clear();
    return out;
  }

  std::optional<memberInfo> methodDecl(TSNode m, TSNode body, std::string_view owner, const Names& annotations) {
    static const tsutil::KindSet sigKinds =
        dartKinds().Set({"function_signature", "getter_signature", "setter_signature",
                         "factory_constructor_signature", "constructor_signature", "operator_signature"});
    TSNode sig = firstOfKind(m, sigKinds);
    // When no known signature kind lies beneath the node, the node itself is read as the
    // signature; if that gives no name either, the member is dropped.
    if (ts_node_is_null(sig)) sig = m;
    const bool ctor = K_.constructorSig.Has(sig);
    const std::string own = ctor ? constructorName(sig, owner, src_) : std::string(signatureName(sig, src_));
    if (own.empty()) return std::nullopt;
    // A constructor handled here is flagged as a concrete method, so it alone keeps its class from
    // being found abstract by its members or a data holder.
    memberInfo info{w_.qualified(std::string(owner) + "." + own), true, false, false};
    facts::Fact f = symbolFact(info.name, m, "method");
    f.SetProp("exported", exportedName(own));
    if (K_.getter_signature.Has(sig)) f.SetProp("accessor", "getter");
    if (K_.setter_signature.Has(sig)) f.SetProp("accessor", "setter");
    if (ctor) f.SetProp("constructor", true);
    if (hasToken(m, "static")) f.SetProp("static", true);
    if (isAsync(body)) f.SetProp("async", true);
    setAnnotations(f, annotations);
    // The override annotation is also written as a property of its own, so readers need not search
    // the list.
    for (const std::string& a : annotations) {
      if (a == "override") {
        f.SetProp("override", true);
        break;
      }
    }
    // Injected types come ahead of the body's calls in the fact's relations.
    injectRelations(f, sig);
    const TSNode inits = childOfKind(m, K_.constructorInits);
    // Either part is enough: a constructor may do all its calling in the initializer list.
    if (!ts_node_is_null(body) || !ts_node_is_null(inits)) applyBody(f, sig, body, inits);
    w_.facts.push_back(std::move(f));
    return info;
  }

  // Handles members without a body: bare signatures, constructors and field lists. One declaration
  // can give several members, as a field list may name more than one variable.
  Members declarationMember(TSNode d, std::string_view owner, const Names& annotations, bodyWalk& fieldUses) {
    Members out;
    for (const TSNode c : namedChildren(d)) {
      if (K_.getter_signature.Has(c) || K_.setter_signature.Has(c) || K_.function_signature.Has(c)) {
        const std::string_view name = signatureName(c, src_);
        if (name.empty()) continue;
        memberInfo m{w_.qualified(std::string(owner) + "." + std::string(name)), true, false, true};
        facts::Fact f = symbolFact(m.name, c, "method");
        f.SetProp("abstract_member", true);
        f.SetProp("exported", exportedName(name));
        setAnnotations(f, annotations);
        w_.facts.push_back(std::move(f));
        out.push_back(std::move(m));
      } else if (K_.constructorSig.Has(c) || K_.constant_constructor_signature.Has(c)) {
        const std::string own = constructorName(c, owner, src_);
        // Neither method nor field, so a plain constructor does not spoil data_holder and has no
        // say in isAbstract.
        memberInfo m{w_.qualified(std::string(owner) + "." + own), false, false, false};
        facts::Fact f = symbolFact(m.name, c, "method");
        f.SetProp("constructor", true);
        f.SetProp("exported", exportedName(own));
        setAnnotations(f, annotations);
        injectRelations(f, c);
        // The initializer list is a child of the declaration, beside the signature, hence the
        // lookup on d and not on c.
        if (const TSNode inits = childOfKind(d, K_.constructorInits); !ts_node_is_null(inits)) {
          applyBody(f, c, TSNode{}, inits);
        }
        w_.facts.push_back(std::move(f));
        out.push_back(std::move(m));
      } else if (K_.fieldList.Has(c)) {
        recordStringConstants(c, owner);
        // Relations go to the type rather than to the field, since a private field has no fact
        // that could hold them, and a list of several names shares one walk.
        for (const facts::Relation& r : w_.walkBody(c, "", classTyped_).relations) {
          fieldUses.addRelation(r.kind.view(), r.target.view());
        }
        for (const std::string& n : identifierNames(c, src_)) {
          std::string name = w_.qualified(std::string(owner) + "." + n);
          // A private field gets no fact but is still returned, so the type declares and counts
          // it. For a list naming a and _b, one fact is stored and two members are returned.
          if (exportedName(n)) {
            facts::Fact f = symbolFact(name, c, "variable");
            f.SetProp("field", true);
            f.SetProp("exported", true);
            w_.facts.push_back(std::move(f));
          }
          out.push_back(memberInfo{std::move(name), false, true, false});
        }
      }
    }
    return out;
  }

  // Records the types of a signature's parameters in source order, each once: for (Repo a, String
  // b, Repo c, Api d) it adds Repo and Api. An explicit stack replaces recursion.
  void injectRelations(facts::Fact& f, TSNode sig) const {
    const TSNode params = firstOfKind(sig, K_.formal_parameter_list);
    if (ts_node_is_null(params)) return;
    std::unordered_set<std::string_view> seen;
    NodeList stack{params};
    while (!stack.empty()) {
      const TSNode n = stack.back();
      stack.pop_back();
      if (K_.formal_parameter.Has(n)) {
        // Direct children alone are read, and the walk does not go below a parameter, so a type
        // nested in type arguments, such as Repo in List<Repo>, is not recorded.
        for (const TSNode c : namedChildren(n)) {
          if (!K_.type_identifier.Has(c)) continue;
          const std::string_view t = nodeText(c, src_);
          if (!startsUpper(t) || dartBuiltinTypes().contains(t) || !seen.insert(t).second) continue;
          f.AddRelation(T_.injects, t);
        }
        continue;
      }
      const NodeList kids = namedChildren(n);
      // Pushed in reverse so that the first child is popped first, which keeps the relations in
      // the order of the parameters.
      stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
  }

  // Stores a type's string fields under owner and name without the package, so base in class Api
  // is found as Api.base. Fields without a string literal or with an empty value are passed over,
  // and a later entry with the same key replaces the earlier one.
  void recordStringConstants(TSNode list, std::string_view owner) {
    for (const TSNode c : namedChildren(list)) {
      if (!K_.fieldDeclarator.Has(c)) continue;
      const std::string_view n = identifierChild(c, src_);
      if (n.empty()) continue;
      const TSNode lit = childOfKind(c, K_.string_literal);
      if (ts_node_is_null(lit)) continue;
      const std::string_view v = stringLiteralValue(lit, src_);
      if (v.empty()) continue;
      w_.stringConsts.insert_or_assign(std::string(owner) + "." + std::string(n), std::string(v));
    }
  }

  walker& w_;
  std::string_view src_;
  const dartKindSets& K_;
  const dartTexts& T_;
  // The fields of the class whose members are being declared.
  TypedNames classTyped_;
};

}  // namespace

// The declWalker lives for this call alone; what it finds stays in the walker's facts,
// stringConsts and topLevelFunctions.
void walker::walkDeclarations(TSNode root) { declWalker(*this).run(root); }

}  // namespace tarvo::dartextractor
