// The symbol index of a file and the small name operations on types.
#include <re2/re2.h>

#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/base/unicode_case.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::pythonextractor {
namespace {

// The part of a dotted name after its last ".", the whole name without one.
std::string_view symIdxLastSeg(std::string_view name) {
  // Searching from the right drops the whole qualifier: "abc.abstractmethod" gives
  // "abstractmethod". A name that ends in "." gives an empty view.
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The result is a view into s, so it lives only as long as the text behind s does.
std::string_view symIdxTrim(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  // A text of nothing but whitespace has no first character to keep and gives an empty view, which
  // callers treat as no name.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

const RE2& symIdxDecoratorNameRe() {
  // The capture takes only word characters and dots, so it stops at an argument list:
  // "@abc.abstractmethod(1)" yields "abc.abstractmethod". The static keeps the pattern compiled
  // once.
  static const RE2 re(R"(^\s*@([\w.]+))");
  return re;
}

// The base texts of a class's superclass list, keyword arguments left out.
StringList symIdxBases(TSNode cls, std::string_view src) {
  StringList bases;
  TSNode supers = pyField(cls, "superclasses");
  if (ts_node_is_null(supers)) return bases;
  for (TSNode c : tsutil::Children(supers)) {
    std::string_view kind = pyKind(c);
    // Stays empty for child kinds that are not handled below, such as punctuation and keyword
    // arguments, and the test at the end of the loop then drops them.
    std::string_view text;
    if (kind == "identifier" || kind == "attribute") {
      text = pyText(c, src);
    } else if (kind == "subscript") {
      // A subscripted base counts by the name before the bracket: Generic[T] is recorded as
      // "Generic".
      text = pyText(pyField(c, "value"), src);
    }
    if (!text.empty()) bases.emplace_back(text);
  }
  return bases;
}

}  // namespace

const StringSet& pyBuiltinTypes() {
  // resolveTypeNamePy gives an empty result for each of these names, so a parameter or local
  // annotated with one gets no entry. A test pins the size of the set, so a change here needs one
  // there.
  static const StringSet t = {
      "str",      "int",          "float",         "bool",          "bytes",         "bytearray", "list",
      "dict",     "set",          "tuple",         "frozenset",     "type",          "object",    "complex",
      "None",     "NoneType",     "Any",           "Optional",      "Union",         "List",      "Dict",
      "Set",      "Tuple",        "FrozenSet",     "Type",          "Callable",      "ClassVar",  "Final",
      "Literal",  "TypeVar",      "Generic",       "NamedTuple",    "TypedDict",     "Iterator",  "Generator",
      "Iterable", "AsyncIterator", "AsyncGenerator", "AsyncIterable", "Sequence",    "MutableSequence",
      "Mapping",  "MutableMapping", "IO",          "TextIO",        "BinaryIO",      "Pattern",   "Match",
      "AnyStr",   "Text",         "Awaitable",     "Coroutine",     "T"};
  return t;
}

void indexTree(TSNode root, std::string_view src, std::string_view relFile, pySymbolIndex& index) {
  if (ts_node_is_null(root)) return;
  std::string mod = pyModulePath(relFile);
  // Only direct children of the root are looked at, so a definition inside an "if" block or inside
  // another function does not enter the index.
  for (TSNode c : tsutil::Children(root)) {
    std::string_view kind = pyKind(c);
    if (kind == "function_definition") {
      indexModuleDef(c, src, mod, index);
    } else if (kind == "class_definition") {
      // A class goes into both tables: classes holds its details, moduleDefs only its name beside
      // the module's functions.
      indexClass(c, src, mod, index);
      indexModuleDef(c, src, mod, index);
    } else if (kind == "decorated_definition") {
      // The decorators are children of the same node and come before the definition, so they are
      // stepped over until the class or function is found.
      for (TSNode d : tsutil::Children(c)) {
        std::string_view dk = pyKind(d);
        if (dk == "class_definition") {
          indexClass(d, src, mod, index);
          indexModuleDef(d, src, mod, index);
          break;
        }
        if (dk == "function_definition") {
          indexModuleDef(d, src, mod, index);
          break;
        }
      }
    }
  }
}

void indexModuleDef(TSNode node, std::string_view src, std::string_view modPath, pySymbolIndex& index) {
  TSNode name = pyField(node, "name");
  if (ts_node_is_null(name)) return;
  // Names of one module gather in a single set, so a repeated call for the same path adds to the
  // set and does not replace it.
  auto it = index.moduleDefs.find(modPath);
  if (it == index.moduleDefs.end()) it = index.moduleDefs.emplace(std::string(modPath), StringSet{}).first;
  it->second.emplace(pyText(name, src));
}

void indexClass(TSNode node, std::string_view src, std::string_view modPath, pySymbolIndex& index) {
  TSNode name = pyField(node, "name");
  if (ts_node_is_null(name)) return;
  auto info = std::make_shared<pyClassInfo>();
  // The key form is module path, dot, class name, as in "pkg/m.Repo". resolveTypeNamePy builds the
  // same form for a module's own names, and the two must stay alike for lookups to match.
  info->qualName = std::string(modPath) + "." + std::string(pyText(name, src));
  info->bases = symIdxBases(node, src);
  for (const std::string& b : info->bases) {
    std::string_view last = symIdxLastSeg(b);
    // Comparing the last segment accepts both "Protocol" and "typing.Protocol". A metaclass
    // keyword never gets here, since symIdxBases leaves keyword arguments out.
    if (last == "ABC" || last == "ABCMeta" || last == "Protocol") info->isAbstract = true;
  }
  TSNode body = pyField(node, "body");
  info->methods = collectPyMethodNames(body, src);
  // The body is scanned only when the bases have not settled the question. The null test is needed
  // here because hasAbstractMethod has none of its own.
  if (!info->isAbstract && !ts_node_is_null(body)) info->isAbstract = hasAbstractMethod(body, src);
  std::string key = info->qualName;
  // When a module defines the same class name twice, the later definition replaces the earlier
  // entry.
  index.classes[key] = std::move(info);
}

// Looks at the decorators of the body's direct children and stops at the first match. The body
// must not be null; bodyHasAbstractMethod is the entry that accepts a null node.
bool hasAbstractMethod(TSNode body, std::string_view src) {
  for (TSNode c : tsutil::Children(body)) {
    if (pyKind(c) != "decorated_definition") continue;
    for (TSNode d : tsutil::Children(c)) {
      if (pyKind(d) != "decorator") continue;
      std::string_view text = pyText(d, src);
      re2::StringPiece name;
      if (RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), symIdxDecoratorNameRe(), &name) &&
          symIdxLastSeg(std::string_view(name.data(), name.size())) == "abstractmethod") {
        return true;
      }
    }
  }
  return false;
}

bool bodyHasAbstractMethod(TSNode body, std::string_view src) {
  if (ts_node_is_null(body)) return false;
  return hasAbstractMethod(body, src);
}

// One method that only raises is enough. The result is separate from pyClassInfo::isAbstract:
// indexClass does not ask this question, so such a class stays concrete in the index.
bool bodyHasNotImplementedMethod(TSNode body, std::string_view src) {
  if (ts_node_is_null(body)) return false;
  for (TSNode stmt : tsutil::Children(body)) {
    TSNode def = funcDefOf(stmt);
    if (ts_node_is_null(def)) continue;
    if (funcBodyOnlyRaisesNotImplemented(pyField(def, "body"), src)) return true;
  }
  return false;
}

// Gives the function definition itself, whether bare or under decorators, and a null node for
// anything else, including a decorated class. Callers must test for null.
TSNode funcDefOf(TSNode node) {
  std::string_view kind = pyKind(node);
  if (kind == "function_definition") return node;
  if (kind == "decorated_definition") {
    TSNode def = pyField(node, "definition");
    if (pyKind(def) == "function_definition") return def;
  }
  return TSNode{};
}

bool funcBodyOnlyRaisesNotImplemented(TSNode body, std::string_view src) {
  if (ts_node_is_null(body)) return false;
  // Needed because a body of only comments and a docstring passes through the loop without being
  // refused, yet must not count as raising.
  bool raised = false;
  for (TSNode c : tsutil::NamedChildren(body)) {
    std::string_view kind = pyKind(c);
    if (kind == "comment") continue;
    if (kind == "expression_statement" && stmtIsDocstring(c)) continue;
    // The search covers the whole statement text, so the bare name and the call form with a
    // message both match.
    if (kind == "raise_statement" && pyText(c, src).find("NotImplementedError") != std::string_view::npos) {
      raised = true;
      continue;
    }
    // Any other statement settles the answer at once, even after a matching raise: a raise
    // followed by "return 1" gives false.
    return false;
  }
  return raised;
}

// Tests only that the statement starts with a string node. Where it stands in the body is not
// checked, so a bare string later in a body passes as well.
bool stmtIsDocstring(TSNode node) {
  if (ts_node_is_null(node) || ts_node_child_count(node) == 0) return false;
  return pyKind(ts_node_child(node, 0)) == "string";
}

// The names form a set, so several definitions of one name, such as a property getter and its
// setter, leave a single entry.
StringSet collectPyMethodNames(TSNode body, std::string_view src) {
  StringSet out;
  if (ts_node_is_null(body)) return out;
  for (TSNode c : tsutil::Children(body)) {
    std::string_view kind = pyKind(c);
    if (kind == "function_definition") {
      TSNode name = pyField(c, "name");
      if (!ts_node_is_null(name)) out.emplace(pyText(name, src));
    } else if (kind == "decorated_definition") {
      for (TSNode d : tsutil::Children(c)) {
        // Skips the decorators, and leaves out a decorated nested class altogether, as it has no
        // function definition among its children.
        if (pyKind(d) != "function_definition") continue;
        TSNode name = pyField(d, "name");
        if (!ts_node_is_null(name)) out.emplace(pyText(name, src));
        break;
      }
    }
  }
  return out;
}

bool hasDecorator(const StringList& decorators, std::string_view name) {
  for (const std::string& d : decorators) {
    // Whole segments are compared, not substrings: "typing.overload" matches "overload", while
    // "overloads" does not.
    if (symIdxLastSeg(d) == name) return true;
  }
  return false;
}

std::string pyFuncName(TSNode node, std::string_view src) { return std::string(pyText(pyField(node, "name"), src)); }

bool pyCapitalized(std::string_view name) {
  if (name.empty()) return false;
  base::DecodedRune r = base::decode_rune(name);
  // The width test refuses a byte that does not decode, such as a lone 0xC3, and an ordinary
  // multi-byte capital goes on to the case test.
  if (r.rune == base::kRuneError && r.width <= 1) return false;
  return base::IsUpperRune(r.rune);
}

// Removes one layer only: "Optional[List[Foo]]" gives "List[Foo]". A text without "|" or "[" comes
// back unchanged, and the input is expected to be trimmed already.
std::string stripGenericWrapper(std::string_view type) {
  // A union is split here only when it has no bracket; with one, the bracket rule below decides.
  if (type.find('|') != std::string_view::npos && type.find('[') == std::string_view::npos) {
    size_t start = 0;
    // The bound includes type.size() so that an empty part after a trailing "|" is still taken as
    // a part; substr accepts that position and returns an empty view.
    while (start <= type.size()) {
      size_t bar = type.find('|', start);
      std::string_view part =
          symIdxTrim(type.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
      if (!part.empty() && part != "None") return std::string(part);
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    // Reached when every part is empty or None, as in "None | None".
    return {};
  }
  size_t open = type.find('[');
  if (open == std::string_view::npos) return std::string(type);
  // The inner text ends before the last character, which a well-formed
  // annotation closes with "]"; an opening bracket at the very end has none.
  if (open + 1 >= type.size()) return {};
  // For "Optional[Foo]" the length is 13 and open is 8, so the view starts at 9 and takes 13 - 1 -
  // 9 = 3 characters, "Foo".
  std::string_view inner = symIdxTrim(type.substr(open + 1, type.size() - 1 - (open + 1)));
  size_t comma = inner.find(',');
  if (comma == std::string_view::npos) return std::string(inner);
  // The first argument is taken, so "Dict[str, Foo]" gives "str". Only a leading None passes the
  // choice on: "Union[None, Foo]" gives "Foo".
  std::string_view first = symIdxTrim(inner.substr(0, comma));
  if (first != "None") return std::string(first);
  return std::string(symIdxTrim(inner.substr(comma + 1)));
}

// Turns annotation text into an index name. An empty result means no usable target, and the
// collectors below then store nothing.
std::string resolveTypeNamePy(std::string_view type, std::string_view modPath, const StringMap* imports) {
  std::string t = stripGenericWrapper(symIdxTrim(type));
  if (t.empty() || pyBuiltinTypes().count(t) > 0) return {};
  size_t dot = t.find('.');
  if (dot == std::string::npos) {
    if (imports != nullptr) {
      auto it = imports->find(t);
      // An import binding wins even when its value is empty; the name then resolves to nothing and
      // is not taken for one of the module's own.
      if (it != imports->end()) return it->second;
    }
    // A plain name that was not imported is assumed to belong to this module: "Foo" in "pkg/m"
    // becomes "pkg/m.Foo", with no check that it is defined there.
    return std::string(modPath) + "." + t;
  }
  if (imports == nullptr) return {};
  // Only the part before the first dot is looked up. With "models" bound to "app/models",
  // "models.User" becomes "app/models.User".
  auto it = imports->find(std::string_view(t).substr(0, dot));
  if (it == imports->end() || it->second.empty()) return {};
  return it->second + "." + t.substr(dot + 1);
}

StringMap collectParamTypes(TSNode parameters, std::string_view src, const StringMap* imports,
                            std::string_view modPath) {
  StringMap out;
  if (ts_node_is_null(parameters)) return out;
  for (TSNode c : tsutil::Children(parameters)) {
    std::string_view kind = pyKind(c);
    std::string_view name;
    if (kind == "typed_parameter") {
      TSNode first = ts_node_child_count(c) > 0 ? ts_node_child(c, 0) : TSNode{};
      // The name of a typed parameter is its first child. For "*args: Foo" that child is a splat
      // pattern and not an identifier, so the name stays empty and the parameter is dropped.
      if (pyKind(first) == "identifier") name = pyText(first, src);
    } else if (kind == "typed_default_parameter") {
      name = pyText(pyField(c, "name"), src);
    } else {
      continue;
    }
    TSNode type = pyField(c, "type");
    if (name.empty() || name == "self" || name == "cls" || ts_node_is_null(type)) continue;
    std::string t = resolveTypeNamePy(pyText(type, src), modPath, imports);
    if (!t.empty()) out[std::string(name)] = std::move(t);
  }
  return out;
}

// Walks the statements with an explicit stack and adds to out without clearing it. Pass a
// function's body, not its definition, because the walk does not enter definition nodes.
void collectLocalTypesNode(TSNode node, std::string_view src, const StringMap* imports, std::string_view modPath,
                           StringMap& out) {
  if (ts_node_is_null(node)) return;
  // Children are pushed last to first so they are taken in source order.
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode cur = stack.back();
    stack.pop_back();
    std::string_view kind = pyKind(cur);
    if (kind == "assignment") {
      TSNode left = pyField(cur, "left");
      // Targets such as "a.b" or a tuple are not single local names and are left out.
      if (pyKind(left) != "identifier") continue;
      TSNode type = pyField(cur, "type");
      std::string t;
      if (!ts_node_is_null(type)) {
        // The annotation wins over the value: "b: Base = Impl()" records Base.
        t = resolveTypeNamePy(pyText(type, src), modPath, imports);
      } else {
        TSNode right = pyField(cur, "right");
        if (pyKind(right) != "call") continue;
        TSNode fn = pyField(right, "function");
        if (pyKind(fn) != "identifier") continue;
        std::string_view f = pyText(fn, src);
        // Without an annotation, a call counts as a constructor only when its name is capitalized
        // and not a builtin, so "foo()" and "Exception()" record nothing.
        if (!pyCapitalized(f) || pyBuiltins().count(f) > 0) continue;
        t = resolveTypeNamePy(f, modPath, imports);
      }
      // A later assignment overwrites an earlier one, so "y = Foo()" followed by "y = Later()"
      // ends as Later. One that does not resolve leaves the earlier entry standing.
      if (!t.empty()) out[std::string(pyText(left, src))] = std::move(t);
      continue;
    }
    // Nested definitions have their own scope, and their locals must not mix with those of this
    // body.
    if (kind == "class_definition" || kind == "function_definition" || kind == "decorated_definition") continue;
    tsutil::PushChildren(stack, cur);
  }
}

bool pyWalker::claimImport(TSNode node) {
  if (ts_node_is_null(node)) return true;
  // The start byte identifies the statement and insert reports whether it was new, so the first
  // claim gives true and repeats give false. Offsets are unique only within one source. A null
  // node is not recorded and can be claimed repeatedly.
  return claimedImports.insert(ts_node_start_byte(node)).second;
}

}  // namespace tarvo::pythonextractor
