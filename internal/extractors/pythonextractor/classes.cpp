// Classes, functions and decorated definitions.
#include <re2/re2.h>

#include <array>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/extractors/pythonextractor/django.h"
#include "internal/extractors/pythonextractor/loops.h"
#include "internal/extractors/pythonextractor/routes.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/annotations.h"

namespace tarvo::pythonextractor {
namespace {

// For models.Model this gives Model, and a name without a dot comes back whole. It lets the tables
// below list short names and still match qualified ones.
std::string_view clsLastSeg(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string_view clsTrim(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  // Text of nothing but white space ends here, before npos could be used as an offset.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// The view borrows the matched text, so it must not outlive the string that was searched. A group
// that took no part in the match gives an empty view.
std::string_view clsView(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

// Matches re anywhere in text (the patterns anchor themselves) and fills the
// first N groups.
template <size_t N>
bool clsMatch(const RE2& re, std::string_view text, std::array<re2::StringPiece, N>& groups) {
  // Cleared first, so that a failed match leaves empty groups and not those of an earlier pattern.
  groups.fill(re2::StringPiece());
  // RE2 puts the whole match in slot 0, hence one slot more than the groups and the shift by one
  // when copying. Slots beyond the pattern's own groups are left empty, so a pattern without
  // groups can be used here too.
  std::array<re2::StringPiece, N + 1> all;
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, all.data(),
                static_cast<int>(N + 1))) {
    return false;
  }
  for (size_t i = 0; i < N; ++i) groups[i] = all[i + 1];
  return true;
}

// Whether the quoted path the literal form captured is the whole argument:
// "/a" + X or "/a" "/b" is a computed path, never the route "/a".
bool clsLiteralPathEnds(std::string_view text, re2::StringPiece path) {
  // The path must be a view into text, since its offset is found by subtracting pointers; the
  // extra 1 steps over the closing quote. In @app.get("/a") the path starts at 10 and is 2 long,
  // so the check begins at 13, on the closing parenthesis. With "/a" + X it would stop at the plus
  // sign and fail.
  size_t at = static_cast<size_t>(path.data() - text.data()) + path.size() + 1;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  return at < text.size() && (text[at] == ')' || text[at] == ',');
}

// The groups are the object, the verb and the path: @bp.v1.get("/x") gives bp.v1, get and /x, as
// the verb is what follows the last dot. A quote must come right after the parenthesis or path=,
// so a prefixed string such as f"/x" does not match and is left to the computed form.
const RE2& clsRouteDecoratorRe() {
  static const RE2 re(
      R"re(^\s*@([\w.]+)\.(route|api_route|websocket|websocket_route|get|post|put|delete|patch|head|options)\s*\(\s*(?:path\s*=\s*)?["']([^"']*)["'])re");
  return re;
}
// Matches the same verbs without looking at the arguments, which tells a route whose path is not a
// literal. The two verb lists have to stay equal: a verb missing here would still give a route,
// but its function would not be marked as a handler.
const RE2& clsRouteDecoratorHeadRe() {
  static const RE2 re(
      R"re(^\s*@[\w.]+\.(?:route|api_route|websocket|websocket_route|get|post|put|delete|patch|head|options)\s*\()re");
  return re;
}
const RE2& clsExposeDecoratorRe() {
  static const RE2 re(R"re(^\s*@(?:[\w.]+\.)?expose\s*\(\s*["']([^"']*)["'])re");
  return re;
}
// Captures what is between the square brackets and needs at least one character there, so
// @api_view() is not matched and is handled as an ordinary decorator.
const RE2& clsApiViewDecoratorRe() {
  static const RE2 re(R"re(^\s*@(?:[\w.]*\.)?api_view\s*\(\s*\[([^\]]+)\])re");
  return re;
}
// Stops at the opening parenthesis, so @app.task(bind=True) gives app.task.
const RE2& clsDecoratorNameRe() {
  static const RE2 re(R"re(^\s*@([\w.]+))re");
  return re;
}
// Accepts a list, tuple or set, and is not anchored, since the argument can stand anywhere after
// the path.
const RE2& clsMethodsKwargRe() {
  static const RE2 re(R"re(methods\s*=\s*[\[({]([^\])}]+)[\])}])re");
  return re;
}

// Every run of capital letters in text.
StringList clsUpperWords(std::string_view text) {
  // From 'GET', "POST" this takes GET and POST without having to handle quotes and commas. A
  // lower-case 'get' yields nothing.
  StringList out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] < 'A' || text[i] > 'Z') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] >= 'A' && text[j] <= 'Z') ++j;
    out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// The comparison is exact, so a name has to be upper-cased before it is passed in.
bool clsIsHTTPMethod(std::string_view m) {
  static const StringSet t = {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS", "TRACE", "CONNECT"};
  return t.count(m) > 0;
}

const StringSet& clsDjangoModelBases() {
  static const StringSet t = {"Model",           "AbstractModel", "MPTTModel",
                              "TimeStampedModel", "UUIDModel",     "PolymorphicModel"};
  return t;
}
const StringSet& clsDrfSerializerBases() {
  static const StringSet t = {"Serializer", "ModelSerializer", "HyperlinkedModelSerializer", "ListSerializer"};
  return t;
}
const StringSet& clsAbstractBases() {
  static const StringSet t = {"ABC", "ABCMeta", "Protocol"};
  return t;
}
const StringSet& clsEnumBases() {
  static const StringSet t = {"Enum", "IntEnum", "StrEnum", "Flag", "IntFlag", "ReprEnum"};
  return t;
}
const StringSet& clsDataClassBases() {
  static const StringSet t = {"BaseModel", "RootModel", "GenericModel", "BaseSettings", "NamedTuple", "TypedDict"};
  return t;
}

base::StringList clsStrList(const StringList& in) {
  base::StringList out;
  out.reserve(in.size());
  for (const std::string& s : in) out.emplace_back(s);
  return out;
}

// The metric props of a finished function body.
void clsWriteMetricProps(facts::Fact& fact, const pyBodyMetrics& m) {
  // A body without decisions has complexity 1, and one with two decisions has 3.
  fact.SetProp("cyclomatic", m.decisions + 1);
  // A function without loops gets no loop properties at all. When there is a loop, the scaling
  // depth is written even if it is 0, so while True gives depths 1 and 0.
  if (m.loopDepth > 0) {
    fact.SetProp("loop_depth", m.loopDepth);
    fact.SetProp("scaling_loop_depth", m.scalingLoopDepth);
  }
  if (m.loopCount > 0) fact.SetProp("loop_count", m.loopCount);
  if (!m.callsInLoop.empty()) {
    fact.SetProp("calls_in_loop", clsStrList(m.callsInLoop));
    fact.SetProp("calls_in_scaling_loop", clsStrList(m.callsInScalingLoop));
    // This list runs parallel to calls_in_scaling_loop: the number at a position is the depth of
    // the call at the same position. A call without a recorded depth still gets a 0, as leaving it
    // out would shift the later ones.
    base::ValueList depths;
    for (const std::string& c : m.callsInScalingLoop) {
      auto it = m.scalingCallDepth.find(c);
      depths.emplace_back(it == m.scalingCallDepth.end() ? int64_t{0} : it->second);
    }
    fact.SetProp("calls_in_scaling_loop_depth", std::move(depths));
  }
  if (!m.callsOnLoopElement.empty()) {
    fact.SetProp("calls_on_loop_element", clsStrList(m.callsOnLoopElement));
    base::ValueList args;
    for (int64_t a : m.callsOnLoopElementArg) args.emplace_back(a);
    fact.SetProp("calls_on_loop_element_arg", std::move(args));
  }
  if (!m.loopsOverParam.empty()) {
    fact.SetProp("loops_over_param", true);
    base::ValueList idx;
    for (int64_t p : m.loopsOverParam) idx.emplace_back(p);
    fact.SetProp("loops_over_param_index", std::move(idx));
  }
  if (!m.written.empty()) {
    fact.SetProp("calls_as_written", clsStrList(StringList(m.written.begin(), m.written.end())));
  }
  if (m.recursive) fact.SetProp("recursive_self", true);
  if (m.ioDirect) fact.SetProp("io_direct", true);
}

}  // namespace

// Compared with the last segment of a decorator's name. The table matters most for decorators
// written without a call, such as @app.before_request, which the test for registering calls does
// not catch.
const StringSet& pyRegistrationDecorators() {
  static const StringSet t = {"compiles",         "listens_for",       "register",       "connect",
                              "errorhandler",     "app_errorhandler",  "before_request", "after_request",
                              "teardown_request", "teardown_appcontext", "context_processor", "template_filter",
                              "template_global",  "template_test",     "tool",           "resource",
                              "prompt",           "custom_route"};
  return t;
}

namespace {

// Decorator factories that wrap a function and register it nowhere: a
// function under one of them is no more used than without it.
const StringSet& pyWrappingDecoratorCalls() {
  // A called decorator whose last segment is missing from this table counts as a registration, so
  // @functools.lru_cache(maxsize=1) needs its entry here to stay a plain wrapper.
  static const StringSet t = {"lru_cache", "cache",    "cached",  "wraps",    "retry",        "retrying",
                              "backoff",   "timeout",  "deprecated", "synchronized", "memoize", "memoized",
                              "timed",     "profile",  "patch",   "override", "singledispatch", "overload"};
  return t;
}

// Whether a function hands its one parameter to a registry and wraps
// nothing: no function, lambda or class inside, and the parameter passed
// to a call (hooks.add(cb)) or stored (registry[name] = cb).
bool clsRegistersItsArgument(TSNode params, TSNode body, std::string_view src) {
  std::string_view param;
  int count = 0;
  for (TSNode c : tsutil::NamedChildren(params)) {
    // Counts parameters of every form but takes a name from a plain identifier alone. A function
    // with one annotated or defaulted parameter therefore leaves param empty and is turned down
    // below.
    ++count;
    if (pyKind(c) == "identifier") param = pyText(c, src);
  }
  if (count != 1 || param.empty() || ts_node_is_null(body)) return false;
  // Finding the parameter in a call does not end the search, because a lambda or nested function
  // met later must still turn the result to false.
  bool passed = false;
  std::vector<TSNode> stack{body};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    const std::string_view kind = pyKind(n);
    if (kind == "function_definition" || kind == "lambda" || kind == "class_definition") return false;
    if (kind == "call") {
      // Looks at direct arguments that are bare names: hooks.add(cb) counts, while
      // hooks.add(cb.name) and hooks.add(fn=cb) do not.
      for (TSNode a : tsutil::NamedChildren(pyField(n, "arguments"))) {
        if (pyKind(a) == "identifier" && pyText(a, src) == param) passed = true;
      }
    } else if (kind == "assignment") {
      // The target has to be a subscript or an attribute. A plain alias = cb stays inside the
      // function and stores it nowhere.
      TSNode right = pyField(n, "right");
      const std::string_view left = pyKind(pyField(n, "left"));
      if (!ts_node_is_null(right) && pyKind(right) == "identifier" && pyText(right, src) == param &&
          (left == "subscript" || left == "attribute")) {
        passed = true;
      }
    }
    tsutil::PushNamedChildren(stack, n);
  }
  return passed;
}

}  // namespace

const StringSet& djangoViewBases() {
  static const StringSet t = {"View",         "APIView",         "GenericAPIView",  "ListAPIView",
                              "CreateAPIView", "RetrieveAPIView", "UpdateAPIView",   "DestroyAPIView",
                              "ListCreateAPIView", "RetrieveUpdateDestroyAPIView", "ViewSet", "ModelViewSet",
                              "ReadOnlyModelViewSet", "TemplateView", "DetailView", "ListView", "CreateView",
                              "UpdateView",   "DeleteView",      "FormView",        "RedirectView"};
  return t;
}

void pyWalker::handleClass(TSNode node, const StringList& decorators) {
  TSNode nameNode = pyField(node, "name");
  if (ts_node_is_null(nameNode)) return;
  std::string name(text(nameNode));
  // The symbol is the module path followed by the open classes, so Inner within C in app/m becomes
  // app/m.C.Inner. handleFunction builds its names the same way.
  std::string symbol = modPath + ".";
  for (const std::string& c : classStack) symbol += c + ".";
  symbol += name;

  base::ValueMap props;
  props.set("symbol_kind", "class");
  props.set("language", "python");
  props.set("exported", name.empty() || name[0] != '_');

  StringList bases;
  bool abstract = false;
  TSNode supers = pyField(node, "superclasses");
  for (TSNode c : tsutil::Children(supers)) {
    std::string_view kind = pyKind(c);
    if (kind == "identifier" || kind == "attribute") {
      bases.emplace_back(text(c));
    } else if (kind == "subscript") {
      TSNode value = pyField(c, "value");
      if (!ts_node_is_null(value)) bases.emplace_back(text(value));
    } else if (kind == "keyword_argument") {
      // Both metaclass=ABCMeta and metaclass=abc.ABCMeta count. A keyword argument is not a base
      // and gives no implements relation.
      if (text(pyField(c, "name")) == "metaclass" && clsLastSeg(text(pyField(c, "value"))) == "ABCMeta") {
        abstract = true;
      }
    }
  }
  bool isEnum = false;
  bool dataClass = false;
  for (const std::string& b : bases) {
    std::string_view last = clsLastSeg(b);
    if (clsAbstractBases().count(last) > 0) abstract = true;
    if (clsEnumBases().count(last) > 0) isEnum = true;
    if (clsDataClassBases().count(last) > 0 || last.ends_with("BaseModel")) dataClass = true;
  }
  TSNode body = pyField(node, "body");
  // The body is searched for abstract methods when the bases and the metaclass have not settled
  // the question already.
  if (!abstract) abstract = bodyHasAbstractMethod(body, src) || bodyHasNotImplementedMethod(body, src);
  if (abstract) props.set("abstract", true);
  if (isEnum) props.set("enum", true);
  if (dataClass) props.set("data_class", true);
  for (const std::string& d : decorators) applyDecoratorProps(props, d, usesModal);

  int line = pyLine(node);
  if (isDjango) {
    // Abstract models have no table; the table is Meta's db_table or
    // Django's default. A model reached only through the repository's own
    // bases is found once every file's bases are resolved.
    const pyDjangoMeta meta = readDjangoMeta(body, src);
    pyDjangoClass record;
    record.symbol = symbol;
    record.line = line;
    // Stands in when no app labels were handed over, so the label can be asked for without a null
    // check.
    static const pyDjangoApps kNoDeclaredLabels;
    const pyDjangoApps& apps = djangoApps != nullptr ? *djangoApps : kNoDeclaredLabels;
    if (!meta.abstract) record.table = djangoTableName(meta, apps.LabelFor(relFile), name);
    // The first base found in one of the three tables decides and ends the loop, so the order in
    // which the class lists its bases matters.
    for (const std::string& b : bases) {
      std::string_view last = clsLastSeg(b);
      if (clsDjangoModelBases().count(last) > 0) {
        record.directModel = record.recognised = true;
        props.set("framework", "django");
        // An abstract model has no table name by now. It keeps its Django mark but gives no
        // storage fact.
        if (record.table.empty()) break;
        facts::Fact storage;
        storage.kind = "storage";
        storage.name = record.table;
        storage.file = relFile;
        storage.line = line;
        base::ValueMap sp;
        sp.set("storage_kind", "table");
        sp.set("framework", "django");
        sp.set("class", symbol);
        storage.props = facts::Props(std::move(sp));
        facts.push_back(std::move(storage));
        break;
      }
      if (djangoViewBases().count(last) > 0) {
        record.recognised = true;
        props.set("django_component", "view");
        props.set("framework", "django");
        break;
      }
      if (clsDrfSerializerBases().count(last) > 0) {
        record.recognised = true;
        props.set("django_component", "serializer");
        props.set("framework", "django");
        break;
      }
    }
    // Recorded for unrecognised classes too, with their flags unset, since a base defined
    // elsewhere may turn out to be a model.
    djangoClasses.push_back(std::move(record));
  }

  facts::Fact fact;
  fact.kind = "symbol";
  fact.name = symbol;
  fact.file = relFile;
  fact.line = line;
  fact.props = facts::Props(std::move(props));
  fact.AddRelation("declares", dir);
  for (const std::string& b : bases) fact.AddRelation("implements", b);
  facts.push_back(std::move(fact));
  // The owner is kept as an index, because facts added while the body is walked can move the
  // vector's contents.
  ownerStack.push_back(static_cast<int>(facts.size()) - 1);

  // These four stacks and the owner stack grow together and are popped together below, so their
  // tops describe the same class while its body is walked. The attribute and return types are read
  // with the imports known at this point.
  classStack.push_back(name);
  methodSets.push_back(collectPyMethodNames(body, src));
  selfAttrTypes.push_back(collectSelfAttrTypes(body, src, imports, modPath));
  methodReturnTypes.push_back(collectMethodReturnTypes(body, src, imports, modPath));
  if (!ts_node_is_null(body)) {
    // The definitions in the body are handled first, then the class's own calls. Imports
    // registered by the methods are therefore known in the second walk, which can resolve a name
    // differently than the method's own walk did.
    walkBody(body);
    walkForCalls(body);
  }
  classStack.pop_back();
  methodSets.pop_back();
  selfAttrTypes.pop_back();
  methodReturnTypes.pop_back();
  ownerStack.pop_back();
}

namespace {

// Whether the definition, trimmed of white space, starts with `async` and a
// blank and holds more: read from the start only (trimming the whole text
// read every byte of the function's body).
bool clsStartsAsync(std::string_view definition) {
  const std::string_view whole = base::trim_space_start(definition);
  // The length test comes first, so index 5 exists when it is read. That character separates async
  // def f from a name such as async_run.
  if (whole.size() <= 6 || !whole.starts_with("async") || (whole[5] != ' ' && whole[5] != '\t')) return false;
  return !base::trim_space_start(whole.substr(6)).empty();
}

}  // namespace

void pyWalker::handleFunction(TSNode node, const StringList& decorators) {
  TSNode nameNode = pyField(node, "name");
  if (ts_node_is_null(nameNode)) return;
  std::string name(text(nameNode));
  std::string symbol = modPath + ".";
  for (const std::string& c : classStack) symbol += c + ".";
  symbol += name;

  base::ValueMap props;
  props.set("symbol_kind", classStack.empty() ? "function" : "method");
  props.set("language", "python");
  props.set("exported", name.empty() || name[0] != '_');
  if (!classStack.empty()) props.set("receiver", classStack.back());
  if (clsStartsAsync(text(node))) props.set("async", true);
  std::string_view ret = clsTrim(text(pyField(node, "return_type")));
  // The arrow is removed if the node's text includes it, so -> int and int both give int. A
  // function without an annotation gets no return_type.
  if (ret.starts_with("->")) ret = clsTrim(ret.substr(2));
  if (!ret.empty()) props.set("return_type", ret);
  for (const std::string& d : decorators) applyDecoratorProps(props, d, usesModal);

  facts::Fact fact;
  fact.kind = "symbol";
  fact.name = symbol;
  fact.file = relFile;
  fact.line = pyLine(node);
  fact.props = facts::Props(std::move(props));
  fact.AddRelation("declares", dir);
  facts.push_back(std::move(fact));
  // Kept as an index because the body walk can add facts; the metrics are written to this position
  // once it is over.
  int own = static_cast<int>(facts.size()) - 1;
  ownerStack.push_back(own);

  TSNode params = pyField(node, "parameters");
  TSNode body = pyField(node, "body");
  // Being alone on the owner stack means no class or function encloses this one, so its name can
  // be used by decorators elsewhere in the module.
  if (classStack.empty() && ownerStack.size() == 1 && clsRegistersItsArgument(params, body, src)) {
    registeringFunctions.push_back(symbol);
  }
  if (!ts_node_is_null(body)) {
    // A function reached while another one is open (a class defined in a
    // function body) hands the outer function its state back afterwards.
    pyBodyMetrics* savedMetrics = metrics;
    std::string savedFunc = funcSymbol;
    std::optional<StringMap> savedLocalTypes = std::move(localTypes);
    std::optional<StringSet> savedLocalBound = std::move(localBound);
    int savedLoops = openLoops, savedScaling = openScalingLoops, savedAmortizing = openAmortizingLoops;
    std::vector<pyLoopScope> savedLoopScopes = std::move(loopScopes);
    std::vector<pyLoopScope> savedParamScopes = std::move(paramScopes);
    IntMap savedParamIndex = std::move(paramIndex);
    StringSet savedConst = std::move(constLocals);

    bool savedDefer = deferImports;
    deferImports = true;
    // The body's imports are registered before the types are read: with from lib import Foo in the
    // body, y = Foo() has to resolve to lib.Foo. The deferral flag is on for this step alone.
    registerBodyImports(body);
    deferImports = savedDefer;

    // Parameter types go in first and the body adds its own to the same map. The inference below
    // runs last, once localTypes and localBound both hold this function's names.
    StringMap types = collectParamTypes(params, src, &imports, modPath);
    addLocalTypesInBody(body, types);
    localTypes = std::move(types);
    StringSet bound;
    pyParamBoundNames(params, src, bound);
    addBoundInBody(body, bound);
    localBound = std::move(bound);
    inferLocalTypes(body);

    // The metrics live in this block, so the member pointer has to be put back before the block
    // ends.
    pyBodyMetrics m;
    metrics = &m;
    // Counting restarts at zero: a function in a class that is defined within a loop does not run
    // inside that loop, and its calls must not be reported as if it did.
    openLoops = 0;
    openScalingLoops = 0;
    openAmortizingLoops = 0;
    loopScopes.clear();
    auto [scope, pIndex] = pyParamScope(params, src);
    paramScopes.clear();
    paramScopes.push_back(std::move(scope));
    paramIndex = std::move(pIndex);
    constLocals = pyConstLiteralLocals(body, src);
    funcSymbol = symbol;
    std::string savedOuter = outerFuncSymbol;
    // Set when no function is open yet, so it keeps naming the outermost function however deep the
    // nesting goes, while funcSymbol follows the current one.
    if (outerFuncSymbol.empty()) outerFuncSymbol = symbol;
    walkForCalls(body);
    outerFuncSymbol = savedOuter;
    // The fact is looked up again by index here, as a reference taken before the walk could be
    // stale.
    clsWriteMetricProps(facts[static_cast<size_t>(own)], m);

    metrics = savedMetrics;
    funcSymbol = std::move(savedFunc);
    localTypes = std::move(savedLocalTypes);
    localBound = std::move(savedLocalBound);
    openLoops = savedLoops;
    openScalingLoops = savedScaling;
    openAmortizingLoops = savedAmortizing;
    loopScopes = std::move(savedLoopScopes);
    paramScopes = std::move(savedParamScopes);
    paramIndex = std::move(savedParamIndex);
    constLocals = std::move(savedConst);
  }
  // Python evaluates default values when the definition runs, outside the function's own scope.
  // They are walked after the outer state is back and without metrics or a current function. The
  // owner stack still ends with this function, so def f(x=g()) records the call to g on f.
  if (!ts_node_is_null(params)) {
    pyBodyMetrics* savedMetrics = metrics;
    std::string savedFunc = std::move(funcSymbol);
    metrics = nullptr;
    funcSymbol.clear();
    walkForCalls(params);
    metrics = savedMetrics;
    funcSymbol = std::move(savedFunc);
  }
  ownerStack.pop_back();
}

void pyWalker::handleDecoratedDefinition(TSNode node) {
  // Holds the decorators that gave neither a route nor api_view verbs. These set properties on the
  // definition and are emitted as references at the end.
  StringList names;
  // Every decorator's name, those of routes too, for the readers of the
  // facts.
  std::vector<std::string> allNames;
  std::vector<int> routeIdx;
  StringList apiViewMethods;
  bool looksRoute = false;
  // A decorator written as a call (@app.view("x"), @scheduler.add(...),
  // @inspect_command()) hands the function to what it returns, which keeps
  // it: the function is registered, unless the call only wraps it.
  bool registeringCall = false;
  // A route decorator on a class (a Flask-RESTX or Flask-RESTful resource,
  // @ns.route("/items")) registers the class's methods, which are not read:
  // it gives no route.
  const bool onClass = pyKind(pyField(node, "definition")) == "class_definition";
  for (TSNode c : tsutil::Children(node)) {
    std::string_view kind = pyKind(c);
    if (kind == "decorator") {
      TSNode call = firstChildOfKind(c, "call");
      TSNode args = pyField(call, "arguments");
      const bool registers =
          !ts_node_is_null(call) && pyWrappingDecoratorCalls().count(clsLastSeg(text(pyField(call, "function")))) == 0;
      if (!ts_node_is_null(call) && !ts_node_is_null(args)) {
        // The arguments are expressions of their own: calls in them are walked, and functions
        // named in them become references of the file.
        walkTopLevelCalls(args);
        RelVec refs = argRefRelations(args);
        fileRefs.insert(fileRefs.end(), refs.begin(), refs.end());
      }
      std::string_view t = text(c);
      if (std::array<re2::StringPiece, 1> g; clsMatch(clsDecoratorNameRe(), t, g)) allNames.emplace_back(clsView(g[0]));
      auto [looks, handled] = onClass ? std::pair<bool, bool>{false, false} : emitDecoratorRoute(c, t, routeIdx);
      looksRoute = looksRoute || looks;
      if (!handled) {
        std::array<re2::StringPiece, 1> g;
        if (clsMatch(clsApiViewDecoratorRe(), t, g)) {
          // The verbs are kept until the function's name is known, since the routes made from them
          // carry it. Such a decorator adds nothing to names and does not count as a registering
          // call.
          for (std::string& m : clsUpperWords(clsView(g[0]))) apiViewMethods.push_back(std::move(m));
        } else {
          // A route's decorator already binds its handler.
          registeringCall = registeringCall || registers;
          if (clsMatch(clsDecoratorNameRe(), t, g)) names.emplace_back(clsView(g[0]));
        }
      }
    } else if (kind == "class_definition") {
      // The number of facts before the call marks where the class's own facts begin.
      size_t d = facts.size();
      handleClass(c, names);
      // A model's storage fact comes before its class's.
      while (d < facts.size() && facts[d].kind != "symbol") ++d;
      if (d < facts.size()) facts::SetAnnotations(facts[d], allNames);
    } else if (kind == "function_definition") {
      // A typing overload is a signature without an implementation. Skipping it keeps the real
      // definition that follows from sharing its symbol with the stubs.
      if (hasDecorator(names, "overload")) continue;
      size_t d = facts.size();
      handleFunction(c, names);
      // handleFunction adds its symbol before it walks the body, so that symbol is at d whatever
      // the walk adds. Nothing is there if the function had no name.
      bool exists = d < facts.size() && facts[d].kind == "symbol";
      if (exists) facts::SetAnnotations(facts[d], allNames);
      if (looksRoute && exists) facts[d].SetProp("web_component", "route_handler");
      std::string h = modPath + ".";
      for (const std::string& cl : classStack) h += cl + ".";
      h += pyFuncName(c, src);
      // The handler property is written in either case, but the relation needs a fact with exactly
      // this name to point to.
      bool handledBy = exists && facts[d].name == h;
      // Several route decorators may be stacked on one function, and one decorator may give a
      // route per method; they are all bound to the same handler.
      for (int idx : routeIdx) {
        facts::Fact& route = facts[static_cast<size_t>(idx)];
        route.SetProp("handler", h);
        if (handledBy) route.AddRelation("handled_by", h);
      }
      bool registered = registeringCall;
      for (const std::string& nm : names) {
        // pytest hands a fixture to the tests that name it as a parameter.
        if (pyRegistrationDecorators().count(clsLastSeg(nm)) > 0 || clsLastSeg(nm) == "fixture") registered = true;
      }
      // A registered function is called by its framework, so the file itself is given a call to
      // it, which keeps it from looking unused. For the others the decorator's short name and the
      // function are kept as a pair.
      if (registered) {
        fileRefs.push_back(facts::Relation{"calls", h});
      } else if (exists) {
        for (const std::string& nm : names) decorations.emplace_back(clsLastSeg(nm), h);
      }
      int line = pyLine(c);
      // One route is made per verb. The decorator states no path, so the name is built from the
      // verb and the handler, as in GET (view) app/views.items, and no path property is set.
      for (const std::string& m : apiViewMethods) {
        facts::Fact route;
        route.kind = "route";
        route.name = m + " (view) " + h;
        route.file = relFile;
        route.line = line;
        base::ValueMap rp;
        rp.set("role", "server");
        rp.set("method", m);
        rp.set("framework", "django");
        rp.set("handler", h);
        rp.set("language", "python");
        route.props = facts::Props(std::move(rp));
        if (handledBy) route.AddRelation("handled_by", h);
        facts.push_back(std::move(route));
      }
    }
  }
  for (const std::string& nm : names) emitDecoratorRef(nm);
}

// The first result says whether the text looks like a route decorator, the second whether a route
// was made for it. The two can differ: a route whose path cannot be worked out is still a handler,
// but its decorator is then treated like an ordinary one.
std::pair<bool, bool> pyWalker::emitDecoratorRoute(TSNode decorator, std::string_view t, std::vector<int>& routeIdx) {
  std::array<re2::StringPiece, 3> g;
  std::array<re2::StringPiece, 1> e;
  bool looks = clsMatch(clsRouteDecoratorHeadRe(), t, e) || clsMatch(clsExposeDecoratorRe(), t, e);
  pyPos pos = ts_node_start_byte(decorator);
  // A decorator is known by its start byte. Meeting it a second time adds no second route and no
  // index, yet it still counts as handled.
  if (emittedRoutes.count(pos) > 0) return {looks, true};
  // The literal form is tried first. A path that goes on after the quoted part fails the end check
  // and reaches the computed form below.
  if (clsMatch(clsRouteDecoratorRe(), t, g) && clsLiteralPathEnds(t, g[2])) {
    pyDecoratorVerbs verbs = decoratorVerbs(clsView(g[1]), t);
    pyPathTemplate path{pyPathPart{std::string(clsView(g[2])), {}}};
    emitRouteAt(path, verbs.methods, verbs.framework, verbs.websocket, clsView(g[0]), pyLine(decorator), routeIdx);
    emittedRoutes.insert(pos);
    return {looks, true};
  }
  if (clsMatch(clsExposeDecoratorRe(), t, e)) {
    std::string path(clsView(e[0]));
    // An empty path stands for the root of what the view is mounted on, and the route's name may
    // not be empty, as the path serves as the name.
    if (path.empty()) path = "/";
    // With methods=('GET', 'POST') this makes two facts of the same name that differ in their
    // method. Both indexes are returned, so the caller can bind both to the handler.
    for (const std::string& m : routeMethods(t)) {
      facts::Fact route;
      route.kind = "route";
      route.name = path;
      route.file = relFile;
      route.line = pyLine(decorator);
      base::ValueMap rp;
      rp.set("role", "server");
      rp.set("method", m);
      rp.set("path", path);
      rp.set("framework", "flask");
      rp.set("language", "python");
      route.props = facts::Props(std::move(rp));
      facts.push_back(std::move(route));
      routeIdx.push_back(static_cast<int>(facts.size()) - 1);
    }
    emittedRoutes.insert(pos);
    return {looks, true};
  }
  // The position is marked as emitted on success alone; after a failure the caller goes on to read
  // the decorator's name.
  if (looks && emitComputedDecoratorRoute(decorator, routeIdx)) {
    emittedRoutes.insert(pos);
    return {true, true};
  }
  return {looks, false};
}

// Each listed item names one method: quotes and any qualifier are dropped and
// the name is upper-cased, since the frameworks accept "post" and
// HTTPMethod.POST alike; items naming no HTTP method are left out.
StringList routeMethods(std::string_view text) {
  StringList out;
  std::array<re2::StringPiece, 1> g;
  if (clsMatch(clsMethodsKwargRe(), text, g)) {
    std::string_view list = clsView(g[0]);
    size_t start = 0;
    // The bound includes the end of the list, so a trailing comma gives one last empty item, which
    // the method check drops.
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      std::string_view item =
          clsTrim(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      while (!item.empty() && (item.front() == '\'' || item.front() == '"')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == '\'' || item.back() == '"')) item.remove_suffix(1);
      // Quotes are already gone, so "post" stays as it is and HTTPMethod.POST is cut to POST.
      item = clsLastSeg(clsTrim(item));
      std::string up(item);
      for (char& ch : up) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
      if (clsIsHTTPMethod(up)) out.push_back(std::move(up));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  // Applies when there is no methods argument and also when none of its items is a known method,
  // so callers get at least one entry.
  if (out.empty()) out.emplace_back("GET");
  return out;
}

namespace {

// Django calls what its registries hold by name: template filters and tags
// (register = template.Library()), admin classes and signal receivers.
bool clsDjangoRegistration(std::string_view decoratorName, std::string_view last) {
  // Here the object's name counts, since filter or tag alone would be too common. The other two
  // are compared whole, so a qualified signals.receiver does not match.
  if (decoratorName.starts_with("register.")) {
    return last == "filter" || last == "simple_tag" || last == "inclusion_tag" || last == "tag";
  }
  return decoratorName == "admin.register" || decoratorName == "receiver";
}

}  // namespace

void applyDecoratorProps(base::ValueMap& props, std::string_view decoratorName, bool usesModal) {
  // One decorator sets the properties of the first branch it matches. The function is called once
  // per decorator on the same map, so @classmethod above @abstractmethod sets both class_method
  // and abstract.
  std::string_view last = clsLastSeg(decoratorName);
  if (clsDjangoRegistration(decoratorName, last)) {
    props.set("framework_registered", true);
  } else if (last == "cls" || last == "function") {
    // Names as common as cls and function mean something only in a file that uses Modal; elsewhere
    // the branch ends without setting a property.
    if (usesModal) props.set("framework_registered", true);
  } else if (last == "local_entrypoint" || last == "on_event" || last == "websocket" || last == "middleware" ||
             last == "exception_handler") {
    props.set("framework_registered", true);
  } else if (last == "task") {
    props.set("task", true);
  } else if (last == "shared_task") {
    // shared_task is specific to Celery and names the framework, while a bare task could come from
    // several libraries and sets the task flag alone.
    props.set("task", true);
    props.set("framework", "celery");
  } else if (last == "group" || last == "command") {
    props.set("cli_command", true);
  } else if (last == "dataclass" || last == "attrs" || last == "define" || last == "frozen" || last == "mutable") {
    props.set("data_class", true);
  } else if (last == "property" || last == "cached_property") {
    props.set("property", true);
  } else if (last == "classmethod") {
    props.set("class_method", true);
  } else if (last == "staticmethod") {
    props.set("static", true);
  } else if (last == "abstractmethod") {
    props.set("abstract", true);
  } else if (last == "s" && decoratorName.starts_with("attr")) {
    // A single s is too short to go by, so the full name has to start with attr, as in @attr.s.
    props.set("data_class", true);
  }
}

}  // namespace tarvo::pythonextractor
