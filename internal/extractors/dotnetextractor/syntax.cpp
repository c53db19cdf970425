// The C# syntax helpers and the name tables the walk reads. Every helper
// here runs on nearly every node of every file: kind tests are bit tests of
// static kind sets and field ids are looked up once.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/walker.h"

namespace tarvo::dotnetextractor {

// Reads names, modifiers, counts and body shapes out of a tree-sitter tree of C# code, and holds
// tables of well-known C# names for lookup. Type names take one path: typeFullName flattens a type
// node to a dotted name, targetForType drops builtins and applies aliases, and baseTypes does this
// for the entries of a base list. Questions about a type body go through syntaxWalkBody, so
// members inside conditional-compilation regions count like the others. Tables, kind sets and
// field ids are function-local statics, built on first use and shared by later calls. Null nodes
// are an expected input and mostly lead to an empty or zero result.
const StringSet& csBuiltinTypes() {
  // The set has var and dynamic beside the real type keywords, so targetForType gives no target
  // for them either.
  static const StringSet s{"bool",   "byte",  "sbyte",  "char",   "decimal", "double",  "float",
                           "int",    "uint",  "long",   "ulong",  "short",   "ushort",  "object",
                           "string", "void",  "dynamic", "nint",  "nuint",   "var"};
  return s;
}

// LINQ operators stand beside List methods such as ForEach, RemoveAll and ConvertAll. What they
// share is that they can run a delegate over the elements of a sequence.
const StringSet& csIteratorMethods() {
  static const StringSet s{"Select",     "SelectMany",      "Where",         "ForEach",        "Any",
                           "All",        "First",           "FirstOrDefault", "Last",          "LastOrDefault",
                           "Single",     "SingleOrDefault", "Sum",           "Min",            "Max",
                           "Average",    "Count",           "GroupBy",       "OrderBy",        "OrderByDescending",
                           "ThenBy",     "Aggregate",       "TakeWhile",     "SkipWhile",      "RemoveAll",
                           "ConvertAll", "Find",            "FindAll",       "Exists",         "TrueForAll",
                           "DistinctBy", "MaxBy",           "MinBy"};
  return s;
}

// The names cover HTTP, ADO.NET, EF Core and file helpers. Synchronous and asynchronous spellings
// are separate entries, so a new name may need both. ToListAsync is here, while plain ToList is in
// csTrivialCalls.
const StringSet& csIOMethodNames() {
  static const StringSet s{"GetAsync",           "PostAsync",           "PutAsync",
                           "DeleteAsync",        "PatchAsync",          "SendAsync",
                           "GetStringAsync",     "GetStreamAsync",      "GetByteArrayAsync",
                           "PostAsJsonAsync",    "PutAsJsonAsync",      "GetFromJsonAsync",
                           "ReadAsStringAsync",  "DownloadString",      "DownloadFile",
                           "ExecuteReader",      "ExecuteNonQuery",     "ExecuteScalar",
                           "ExecuteReaderAsync", "ExecuteNonQueryAsync", "ExecuteScalarAsync",
                           "SaveChanges",        "SaveChangesAsync",    "ToListAsync",
                           "ToArrayAsync",       "FirstOrDefaultAsync", "SingleOrDefaultAsync",
                           "AnyAsync",           "CountAsync",          "FindAsync",
                           "ToDictionaryAsync",  "ReadAllText",         "ReadAllTextAsync",
                           "ReadAllBytes",       "ReadAllBytesAsync",   "ReadAllLines",
                           "ReadAllLinesAsync",  "WriteAllText",        "WriteAllTextAsync",
                           "WriteAllBytes",      "WriteAllBytesAsync",  "OpenRead",
                           "OpenWrite"};
  return s;
}

// These types are used through static members, as in File.ReadAllText, so it is the receiver's
// name that has to be looked up.
const StringSet& csIOStaticTypes() {
  static const StringSet s{"File", "Directory", "Dns", "Process"};
  return s;
}

// The entries are simple names; a qualified name such as System.IO.FileStream has to be reduced
// first, for example by simpleTypeName.
const StringSet& csIOConstructedTypes() {
  static const StringSet s{"HttpClient",      "FileStream", "StreamReader", "StreamWriter", "SqlConnection",
                           "NpgsqlConnection", "Socket",     "TcpClient",    "WebClient"};
  return s;
}

// Select, Where, Any, First and Count are also in csIteratorMethods. A caller that consults both
// tables gets a hit in each, so the order of its tests matters.
const StringSet& csTrivialCalls() {
  static const StringSet s{"ToString", "Equals",     "GetHashCode", "Add",           "Remove",    "Contains",
                           "Count",    "Length",     "IsEmpty",     "Append",        "AppendLine", "Format",
                           "Substring", "Trim",      "Split",       "Join",          "Parse",     "TryParse",
                           "ToArray",  "ToList",     "GetEnumerator", "CompareTo",   "Clone",     "Dispose",
                           "nameof",   "Select",     "Where",       "Any",           "First"};
  return s;
}

namespace {

// Even a single kind is held as a set, so one form of test and the same child helpers serve them
// all.
struct syntaxKinds {
  tsutil::KindSet argument, parameter, modifier, identifier, typeNameShaped, wrapperType, genericName,
      qualifiedName, baseList, argumentList, primaryBase, destructor, conversionOperator, operatorDecl, preproc,
      fieldLike, methodOrProperty, variableDeclaration, variableDeclarator, disqualifiesHolder, dataMember,
      constructor;
};

const syntaxKinds& syntaxK() {
  // Initialising a local static is thread-safe in C++, and the result is const, so concurrent
  // walks can share it.
  static const syntaxKinds k = [] {
    const tsutil::KindTable& t = csKinds();
    syntaxKinds s;
    s.argument = t.Set({"argument"});
    s.parameter = t.Set({"parameter"});
    s.modifier = t.Set({"modifier"});
    s.identifier = t.Set({"identifier"});
    s.typeNameShaped = t.Set({"identifier", "generic_name"});
    // Each of these kinds keeps its element type in a "type" field, which the unwrapping loops
    // follow; a kind without that field would end the loop on a null node.
    s.wrapperType = t.Set({"array_type", "pointer_type", "nullable_type"});
    s.genericName = t.Set({"generic_name"});
    s.qualifiedName = t.Set({"qualified_name"});
    s.baseList = t.Set({"base_list"});
    s.argumentList = t.Set({"argument_list"});
    s.primaryBase = t.Set({"primary_constructor_base_type"});
    s.destructor = t.Set({"destructor_declaration"});
    s.conversionOperator = t.Set({"conversion_operator_declaration"});
    s.operatorDecl = t.Set({"operator_declaration"});
    // The elif and else regions are listed with the if, so syntaxWalkBody opens the alternatives
    // too and sees members of each branch.
    s.preproc = t.Set({"preproc_if", "preproc_elif", "preproc_else"});
    s.fieldLike = t.Set({"field_declaration", "event_field_declaration"});
    s.methodOrProperty = t.Set({"method_declaration", "property_declaration"});
    s.variableDeclaration = t.Set({"variable_declaration"});
    s.variableDeclarator = t.Set({"variable_declarator"});
    // Constructors are absent here on purpose of the test in isDataHolderBody: a class with fields
    // and a constructor can still count as a data holder.
    s.disqualifiesHolder = t.Set({"method_declaration", "operator_declaration", "conversion_operator_declaration"});
    s.dataMember = t.Set({"field_declaration", "property_declaration", "event_field_declaration"});
    s.constructor = t.Set({"constructor_declaration"});
    return s;
  }();
  return k;
}

struct syntaxFields {
  TSFieldId name, type, qualifier, operatorField, arguments, parameters;
};

const syntaxFields& syntaxF() {
  // The values are matched to the struct's members by position, so both lists must keep the same
  // order.
  static const syntaxFields f{csFieldId("name"),      csFieldId("type"),      csFieldId("qualifier"),
                              csFieldId("operator"),  csFieldId("arguments"), csFieldId("parameters")};
  return f;
}

TSNode syntaxField(TSNode node, TSFieldId id) {
  // Id 0 is tree-sitter's answer for a field name the grammar does not know. The zeroed node
  // returned here counts as null for ts_node_is_null, so lookups can be chained without checks in
  // between.
  if (ts_node_is_null(node) || id == 0) return TSNode{};
  return ts_node_child_by_field_id(node, id);
}

// Tests ASCII white space without regard to locale. Bytes of multi-byte UTF-8 characters match
// none of these, whatever the sign of char.
bool syntaxIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Works on the view alone and copies nothing, so the result lives as long as the text behind it.
// Text of nothing but white space becomes empty.
std::string_view syntaxTrim(std::string_view s) {
  while (!s.empty() && syntaxIsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && syntaxIsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Counts the direct children of the set's kinds, in one cursor pass.
int syntaxCountChildren(TSNode node, const tsutil::KindSet& kinds) {
  if (ts_node_is_null(node)) return 0;
  int n = 0;
  // The cursor owns memory, so each path from here on has to reach the delete below.
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      // Punctuation such as commas and brackets is visited as well; the kind test keeps it out of
      // the count.
      if (kinds.Has(ts_tree_cursor_current_node(&cursor))) ++n;
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return n;
}

TSNode syntaxFirstChildOf(TSNode node, const tsutil::KindSet& kinds) {
  if (ts_node_is_null(node)) return TSNode{};
  TSNode found{};
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode c = ts_tree_cursor_current_node(&cursor);
      if (kinds.Has(c)) {
        found = c;
        // Leaves the loop instead of returning, so that the cursor is still deleted.
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}

// Steps from a type node to the node that names it: arrays, pointers and
// nullables to their element type, a generic name to its identifier. A
// qualified name is returned as it is (the caller expands it).
TSNode syntaxUnwrapType(TSNode node) {
  const syntaxKinds& k = syntaxK();
  for (;;) {
    if (ts_node_is_null(node)) return node;
    if (k.wrapperType.Has(node)) {
      // Wrappers can be nested, so the loop goes on: for int[]? it steps from the nullable to the
      // array and then to int.
      node = syntaxField(node, syntaxF().type);
    } else if (k.genericName.Has(node)) {
      // The type arguments are dropped here: List<Order> is named by the identifier List.
      return syntaxFirstChildOf(node, k.identifier);
    } else {
      return node;
    }
  }
}

// Visits the direct children of a type body and, through an explicit stack,
// the children of its conditional-compilation regions, in source order. The
// visitor returns false to stop the walk.
template <typename Visit>
void syntaxWalkBody(TSNode body, Visit visit) {
  if (ts_node_is_null(body)) return;
  const tsutil::KindSet& preproc = syntaxK().preproc;
  std::vector<TSNode> stack;
  auto pushChildren = [&stack](TSNode node) {
    std::vector<TSNode> kids = csChildren(node);
    // Children are pushed last to first, so the first one is popped next. A body of a, a region
    // with b and c, then d is visited as a, b, c, d.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  };
  pushChildren(body);
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    if (preproc.Has(node)) {
      // The region node itself is not shown to the visitor; its children take its place in the
      // order, and nested regions open the same way.
      pushChildren(node);
      continue;
    }
    if (!visit(node)) return;
  }
}

}  // namespace

// Compares kind names as text, for a kind that has no prepared set; syntaxFirstChildOf does the
// same search with a set.
TSNode findChildByKind(TSNode node, std::string_view kind) {
  if (ts_node_is_null(node)) return TSNode{};
  TSNode found{};
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode c = ts_tree_cursor_current_node(&cursor);
      if (csKind(c) == kind) {
        found = c;
        break;
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}

// A node and its sole child can cover the same bytes, so the kind is compared as well. Two null
// nodes are not the same node here. Both nodes must come from the same tree, since byte offsets
// mean nothing across trees.
bool sameNode(TSNode a, TSNode b) {
  if (ts_node_is_null(a) || ts_node_is_null(b)) return false;
  return ts_node_start_byte(a) == ts_node_start_byte(b) && ts_node_end_byte(a) == ts_node_end_byte(b) &&
         csKind(a) == csKind(b);
}

// Compares byte ranges with both ends included, so a node contains itself. The first argument is
// the outer node.
bool contains(TSNode a, TSNode b) {
  if (ts_node_is_null(a) || ts_node_is_null(b)) return false;
  return ts_node_start_byte(a) <= ts_node_start_byte(b) && ts_node_end_byte(b) <= ts_node_end_byte(a);
}

// Named children leave out punctuation and keywords, so the result is the first node with a
// grammar rule of its own.
TSNode firstNamedChild(TSNode node) {
  if (ts_node_is_null(node) || ts_node_named_child_count(node) == 0) return TSNode{};
  return ts_node_named_child(node, 0);
}

// Returns a copy, so the text may outlive the source buffer.
std::string operatorText(TSNode node, std::string_view src) {
  return std::string(csText(syntaxField(node, syntaxF().operatorField), src));
}

// F(a, b) gives 2: the commas and parentheses are children too but not of the argument kind. A
// node without an arguments field gives 0.
int argCount(TSNode invocation) {
  return syntaxCountChildren(syntaxField(invocation, syntaxF().arguments), syntaxK().argument);
}

int paramCount(TSNode declaration) {
  return syntaxCountChildren(syntaxField(declaration, syntaxF().parameters), syntaxK().parameter);
}

// Looks at direct children alone, so modifiers of nested members do not leak in. The order of the
// modifiers is lost. It works on a parameter too, which is how extensionReceiver finds "this".
StringSet modifierSet(TSNode declaration, std::string_view src) {
  StringSet out;
  if (ts_node_is_null(declaration)) return out;
  const tsutil::KindSet& modifier = syntaxK().modifier;
  TSTreeCursor cursor = ts_tree_cursor_new(declaration);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      TSNode c = ts_tree_cursor_current_node(&cursor);
      if (modifier.Has(c)) out.emplace(csText(c, src));
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

// The caller passes the node's text along. Order and List<Order> pass; order fails, and so does a
// qualified name, because of its kind.
bool isTypeNameShaped(TSNode node, std::string_view text) {
  return syntaxK().typeNameShaped.Has(node) && !text.empty() && text.front() >= 'A' && text.front() <= 'Z';
}

std::string simpleTypeName(std::string_view name) {
  // The type arguments must go before the search for the last dot, as they may contain dots:
  // A.List<B.C> becomes A.List and then List, whereas the other order would leave "C>".
  if (size_t lt = name.find('<'); lt != std::string_view::npos) name = name.substr(0, lt);
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
  return std::string(name);
}

// Qualified names nest along their qualifier (A.B.C is (A.B).C), so a long
// dotted name is a deep chain: it is evaluated with an explicit stack of
// frames, each waiting for its qualifier's text and then its name's.
std::string typeFullName(TSNode typeNode, std::string_view src) {
  const syntaxKinds& k = syntaxK();
  const syntaxFields& f = syntaxF();
  struct frame {
    TSNode node;        // a qualified name
    bool haveQualifier;  // qualifier done, waiting for the name
    std::string qualifier;
  };
  std::vector<frame> stack;
  TSNode next = typeNode;
  std::string value;
  // For A.B.C two frames are opened and the leaf A is read first. A becomes the qualifier of the
  // inner frame, B completes it to A.B, that becomes the qualifier of the outer frame, and C
  // completes A.B.C.
  for (;;) {
    // Descend to a leaf, opening a frame for every qualified name met.
    for (;;) {
      // Unwrapping happens at each level, so a generic qualifier loses its arguments as well:
      // A<int>.B gives A.B.
      next = syntaxUnwrapType(next);
      if (!k.qualifiedName.Has(next)) break;
      stack.push_back(frame{next, false, {}});
      next = syntaxField(next, f.qualifier);
    }
    value = ts_node_is_null(next) ? std::string() : std::string(syntaxTrim(csText(next, src)));
    // Hand the value up until a frame needs another sub-walk.
    for (;;) {
      if (stack.empty()) return value;
      frame& top = stack.back();
      if (!top.haveQualifier) {
        top.haveQualifier = true;
        top.qualifier = std::move(value);
        next = syntaxField(top.node, f.name);
        // Leaves the inner loop alone; the outer one then descends into the name part just chosen.
        break;
      }
      // With an empty qualifier the name stands alone, without a leading dot.
      if (!top.qualifier.empty()) value = top.qualifier + "." + value;
      stack.pop_back();
    }
  }
}

bool isIdentifierPath(std::string_view name) {
  if (name.empty()) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = name.find('.', start);
    // After a trailing dot the start equals the length, which substr allows; it yields an empty
    // segment, so "A." is refused like "A..B".
    std::string_view seg = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (seg.empty()) return false;
    for (size_t i = 0; i < seg.size(); ++i) {
      char c = seg[i];
      bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '@';
      bool digit = c >= '0' && c <= '9';
      // A digit may not open a segment: A1.B passes and A.1B does not. Letters outside ASCII are
      // refused as well.
      if (!letter && !(digit && i > 0)) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::pair<std::string, bool> extensionReceiver(TSNode method, std::string_view src) {
  TSNode first = syntaxFirstChildOf(syntaxField(method, syntaxF().parameters), syntaxK().parameter);
  if (ts_node_is_null(first)) return {"", false};
  StringSet mods = modifierSet(first, src);
  // C# allows "this" on the first parameter alone, so the others need no look. The flag in the
  // result separates an ordinary method from an extension.
  if (mods.count("this") == 0) return {"", false};
  // For "this Shop.Order[] items" the array is unwrapped to Shop.Order and then cut to Order.
  return {simpleTypeName(typeFullName(syntaxField(first, syntaxF().type), src)), true};
}

StringSet collectMemberNames(TSNode body, std::string_view src) {
  StringSet out;
  const syntaxKinds& k = syntaxK();
  const TSFieldId nameField = syntaxF().name;
  // Constructors, nested types and operators add no name. Overloads share one entry, since the
  // result is a set.
  syntaxWalkBody(body, [&](TSNode node) {
    if (k.fieldLike.Has(node)) {
      TSNode decl = syntaxFirstChildOf(node, k.variableDeclaration);
      if (ts_node_is_null(decl)) return true;
      // One field declaration can declare several names: "int a, b;" has two declarators and gives
      // both.
      for (TSNode d : csChildren(decl)) {
        if (!k.variableDeclarator.Has(d)) continue;
        TSNode name = syntaxField(d, nameField);
        if (!ts_node_is_null(name)) out.emplace(csText(name, src));
      }
    } else if (k.methodOrProperty.Has(node)) {
      TSNode name = syntaxField(node, nameField);
      if (!ts_node_is_null(name)) out.emplace(csText(name, src));
    }
    return true;
  });
  return out;
}

bool isDataHolderBody(TSNode body) {
  if (ts_node_is_null(body)) return false;
  const syntaxKinds& k = syntaxK();
  bool data = false;
  bool disqualified = false;
  syntaxWalkBody(body, [&](TSNode node) {
    if (k.disqualifiesHolder.Has(node)) {
      disqualified = true;
      // One such member settles the answer, so the rest of the body is not visited.
      return false;
    }
    if (k.dataMember.Has(node)) data = true;
    return true;
  });
  // An empty body is no data holder, because at least one field, property or event field has to be
  // present.
  return data && !disqualified;
}

int countConstructors(TSNode body) {
  int n = 0;
  const tsutil::KindSet& ctor = syntaxK().constructor;
  syntaxWalkBody(body, [&](TSNode node) {
    // Constructors in an if region and in its else region are both counted, although a build would
    // compile one of them.
    if (ctor.Has(node)) ++n;
    return true;
  });
  return n;
}

int typeArgumentCount(TSNode typeNode) {
  const syntaxKinds& k = syntaxK();
  // The wrappers are removed here without syntaxUnwrapType, which would go on to the identifier
  // and lose the argument list to be counted.
  TSNode node = typeNode;
  while (!ts_node_is_null(node) && k.wrapperType.Has(node)) node = syntaxField(node, syntaxF().type);
  // The last part of a qualified name decides: A<int>.B<string, int> gives 2.
  if (k.qualifiedName.Has(node)) node = syntaxField(node, syntaxF().name);
  if (ts_node_is_null(node) || !k.genericName.Has(node)) return 0;
  const TSNode args = findChildByKind(node, "type_argument_list");
  // Nested arguments do not add up: Dictionary<string, List<int>> has two.
  return ts_node_is_null(args) ? 0 : static_cast<int>(csNamedChildren(args).size());
}

std::string astWalker::targetForType(TSNode typeNode, int* arity) const {
  std::string name = typeFullName(typeNode, src);
  // The arity is set before the early returns, so the caller has a value even when no target comes
  // back.
  if (arity != nullptr) *arity = typeArgumentCount(typeNode);
  const StringSet& builtins = csBuiltinTypes();
  if (name.empty() || builtins.count(name) != 0) return {};
  if (size_t lt = name.find('<'); lt != std::string::npos) name.resize(lt);
  // The second builtin test is for a name that lost its arguments just above. The path test turns
  // away text that is no dotted name, such as a tuple type.
  if (name.empty() || builtins.count(name) != 0 || !isIdentifierPath(name)) return {};
  // The alias has to match the whole name; an alias for the first segment of a dotted name is not
  // expanded.
  if (auto it = aliases.find(name); it != aliases.end()) return it->second;
  return name;
}

StringList astWalker::baseTypes(TSNode typeDecl, std::vector<int>* arities) const {
  StringList out;
  const syntaxKinds& k = syntaxK();
  TSNode list = syntaxFirstChildOf(typeDecl, k.baseList);
  if (ts_node_is_null(list)) return out;
  for (TSNode child : csNamedChildren(list)) {
    // An argument list among the bases belongs to the call of the base constructor and names no
    // type.
    if (k.argumentList.Has(child)) continue;
    if (k.primaryBase.Has(child)) child = firstNamedChild(child);
    int arity = 0;
    std::string target = targetForType(child, &arity);
    if (target.empty()) continue;
    out.push_back(std::move(target));
    // Written in step with the names, so that equal indices belong together even after a base
    // without target was skipped. The vector is not cleared, so it has to come in empty.
    if (arities != nullptr) arities->push_back(arity);
  }
  return out;
}

std::string astWalker::memberName(TSNode member) const {
  const syntaxKinds& k = syntaxK();
  // The grammar gives a destructor a name field (the type's name): the
  // member is still named "~" and the enclosing type, as it is written.
  if (k.destructor.Has(member)) return typeStack.empty() ? std::string("~") : "~" + typeStack.back();
  TSNode name = syntaxField(member, syntaxF().name);
  if (!ts_node_is_null(name)) return std::string(text(name));
  if (k.conversionOperator.Has(member)) {
    TSNode type = syntaxField(member, syntaxF().type);
    if (ts_node_is_null(type)) return {};
    // The type's text is used as written, without unwrapping: a conversion to Shop.Money is named
    // "operator Money", and an array keeps its brackets.
    return "operator " + simpleTypeName(text(type));
  }
  if (k.operatorDecl.Has(member)) {
    TSNode op = syntaxField(member, syntaxF().operatorField);
    if (ts_node_is_null(op)) return {};
    // No space stands before the symbol, as in "operator+", unlike the conversion names above.
    return "operator" + std::string(text(op));
  }
  // A field declaration ends here, since its names sit on its declarators; callers must expect an
  // empty name.
  return {};
}

}  // namespace tarvo::dotnetextractor
