// Symfony routes declared on controllers: the #[Route] attribute and, where
// a declaration has none, the @Route annotation of the doc comment right
// before it.
#include <re2/re2.h>

#include <utility>

#include "internal/extractors/phpextractor/hooks.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/vocab.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::phpextractor {

namespace {

// Turns the classes of one PHP syntax tree into route facts. extractSymfonyRoutes walks the tree
// in preorder, keeps the name of the last namespace it met, and hands each class to a lambda that
// asks routesOf for the routes of the class and then of its methods. Attributes are read from
// syntax nodes and annotations by regular expressions, but both fill the same struct, so the code
// that emits facts need not know which it was. The path of the first class route goes before the
// path of each method route.
struct symfonyRoute {
  std::string path;
  // Empty when none could be read; the fact is then emitted with the method ANY.
  StringList methods;
  std::string name;
  // Tells a declaration without a route from a route whose path is empty, which path alone cannot
  // do.
  bool found = false;
};

// The path is the quoted string directly after the opening parenthesis. The methods pattern
// captures the text between the braces, and quoted then picks the single names out of it.
struct symfonyPatterns {
  RE2 path{R"re(@Route\(\s*["']([^"']*)["'])re", textmatch::textOptions()};
  RE2 methods{R"re(methods\s*=\s*\{([^}]*)\})re", textmatch::textOptions()};
  RE2 quoted{R"re(["']([^"']+)["'])re", textmatch::textOptions()};
  RE2 name{R"re(name\s*=\s*["']([^"']*)["'])re", textmatch::textOptions()};
};

// The patterns are compiled on the first call and shared by later ones, since building an RE2
// costs far more than matching with it.
const symfonyPatterns& symfonyRE() {
  static const symfonyPatterns p;
  return p;
}

std::string methodConst(TSNode node, std::string_view src) {
  if (!phpK().class_constant_access_expression.Has(node)) return {};
  TSNode last{};
  // The constant is the last name child: in `Request::METHOD_GET` the class name comes first and
  // is overwritten by `METHOD_GET`.
  for (const TSNode c : phpChildren(node)) {
    if (phpK().name.Has(c)) last = c;
  }
  const std::string_view t = phpText(last, src);
  // The prefix is 7 characters long, so a bare `METHOD_` names no method, while `METHOD_POST`
  // gives `POST`.
  if (t.size() <= 7 || !t.starts_with("METHOD_")) return {};
  return base::ascii_upper(t.substr(7));
}

// Accepts one string, one `METHOD_` constant or an array mixing both: `['GET',
// Request::METHOD_POST]` gives GET and POST. Anything else gives an empty list, not an error.
StringList symfonyMethods(TSNode node, std::string_view src) {
  if (ts_node_is_null(node)) return {};
  if (std::string s = stringLiteral(node, src); !s.empty()) return {std::move(s)};
  if (std::string m = methodConst(node, src); !m.empty()) return {std::move(m)};
  StringList out;
  if (!phpK().array_creation_expression.Has(node)) return out;
  for (const TSNode el : phpChildren(node)) {
    if (!phpK().array_element_initializer.Has(el)) continue;
    for (const TSNode c : phpChildren(el)) {
      if (std::string s = stringLiteral(c, src); !s.empty()) {
        out.push_back(std::move(s));
      } else if (std::string m = methodConst(c, src); !m.empty()) {
        out.push_back(std::move(m));
      }
    }
  }
  return out;
}

symfonyRoute parseRouteAttribute(TSNode attribute, std::string_view src) {
  symfonyRoute r;
  // Set before any argument is read: an attribute without a path is still a route, and it keeps
  // routesOf from turning to the doc comment.
  r.found = true;
  const TSNode params = phpField(attribute, phpF().parameters);
  bool positional = false;
  for (const TSNode c : phpChildren(params)) {
    if (!phpK().argument.Has(c)) continue;
    const TSNode value = argValue(c);
    const TSNode nameNode = phpField(c, phpF().name);
    if (ts_node_is_null(nameNode)) {
      // Only the first unnamed argument can be the path. The flag is set even if that argument is
      // no string literal, so a second unnamed one never takes its place.
      if (!positional) r.path = stringLiteral(value, src);
      positional = true;
      continue;
    }
    const std::string_view name = phpText(nameNode, src);
    if (name == "path") {
      r.path = stringLiteral(value, src);
    } else if (name == "name") {
      r.name = stringLiteral(value, src);
    } else if (name == "methods") {
      r.methods = symfonyMethods(value, src);
    }
  }
  return r;
}

symfonyRoute parseRouteAnnotation(TSNode declaration, std::string_view src) {
  symfonyRoute r;
  // Only the nearest named sibling is looked at, so any other node between the comment and the
  // declaration means there is no annotation.
  const TSNode comment = ts_node_prev_named_sibling(declaration);
  if (!phpK().comment.Has(comment)) return r;
  const std::string_view text = phpText(comment, src);
  const symfonyPatterns& re = symfonyRE();
  // These point into the source text; the strings of the result are copies.
  re2::StringPiece path, methods, name;
  if (!RE2::PartialMatch(text, re.path, &path)) return r;
  r.found = true;
  r.path = std::string(path);
  if (RE2::PartialMatch(text, re.methods, &methods)) {
    textmatch::forEachMatch(re.quoted, std::string_view(methods.data(), methods.size()), [&](const textmatch::ReMatch& m) {
      r.methods.emplace_back(m.group(1));
    });
  }
  if (RE2::PartialMatch(text, re.name, &name)) r.name = std::string(name);
  return r;
}

// Each #[Route] of a declaration is a route of its own; only a declaration
// without one is read for the doc comment's @Route.
std::vector<symfonyRoute> routesOf(TSNode declaration, std::string_view src) {
  std::vector<symfonyRoute> out;
  for (const TSNode attribute : phpFindAttributes(declaration, src, "Route")) {
    out.push_back(parseRouteAttribute(attribute, src));
  }
  if (out.empty()) {
    if (symfonyRoute r = parseRouteAnnotation(declaration, src); r.found) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

FactVec extractSymfonyRoutes(TSNode root, std::string_view src, std::string_view rel) {
  const phpKindSets& k = phpK();
  const phpTexts& T = phpT();
  static const base::Str route("route"), role("role"), server("server"), methodKey("method"), symfony("symfony"),
      pathKey("path"), handlerKey("handler"), nameKey("name");
  const base::Str file(rel), dir(phpDir(rel));
  FactVec facts;
  // Shared by the walk and handleClass. Preorder reaches a namespace before the classes it covers,
  // so with `App` stored here a class `Home` becomes `App\Home`.
  std::string ns;
  const auto handleClass = [&](TSNode cls) {
    const std::string_view name = phpText(phpField(cls, phpF().name), src);
    const std::string className = ns.empty() ? std::string(name) : ns + "\\" + std::string(name);
    // Symfony takes the class's first route as the prefix of its methods'.
    const std::vector<symfonyRoute> classRoutes = routesOf(cls, src);
    const std::string prefix = classRoutes.empty() ? std::string() : classRoutes.front().path;
    const auto emit = [&](TSNode m, const symfonyRoute& r, const std::string& path_text) {
      const std::string handler = className + "::" + std::string(phpText(phpField(m, phpF().name), src));
      const StringList methods = r.methods.empty() ? StringList{"ANY"} : r.methods;
      const base::Str path(path_text);
      // One fact for each HTTP method: a route with GET and POST gives two facts that differ only
      // in that property.
      for (const std::string& method : methods) {
        facts::Fact f;
        f.kind = route;
        f.name = path;
        f.file = file;
        f.line = phpLine(m);
        f.SetProp(role, server);
        f.SetProp(methodKey, base::Str(base::ascii_upper(method)));
        f.SetProp(T.framework, symfony);
        f.SetProp(T.language, T.php);
        f.SetProp(pathKey, path);
        f.SetProp(handlerKey, base::Str(handler));
        if (!r.name.empty()) f.SetProp(nameKey, base::Str(r.name));
        f.AddRelation(T.declares, dir);
        facts.push_back(std::move(f));
      }
    };
    const TSNode body = phpField(cls, phpF().body);
    bool routed = false;
    TSNode invoke{};
    for (const TSNode m : phpChildren(body)) {
      if (!k.method_declaration.Has(m)) continue;
      if (phpText(phpField(m, phpF().name), src) == "__invoke") invoke = m;
      for (const symfonyRoute& r : routesOf(m, src)) {
        // A single routed method is enough to turn off the `__invoke` fallback below.
        routed = true;
        emit(m, r, facts::JoinRoutePath(prefix, r.path));
      }
    }
    // An invokable controller none of whose methods is routed is served at
    // the class's own routes, each one a route of __invoke.
    if (!routed && !ts_node_is_null(invoke)) {
      // Here each class route is used, not just the first, and its path is the whole path because
      // the method adds none.
      for (const symfonyRoute& r : classRoutes) emit(invoke, r, facts::JoinRoutePath(r.path, ""));
    }
  };
  tsutil::Preorder(root, [&](TSNode n) {
    if (k.class_declaration.Has(n)) {
      handleClass(n);
      // handleClass has already read the methods, so the walk need not enter the class.
      return tsutil::Visit::kSkipChildren;
    }
    if (k.namespace_definition.Has(n)) ns = std::string(phpText(phpField(n, phpF().name), src));
    return tsutil::Visit::kDescend;
  });
  return facts;
}

}  // namespace tarvo::phpextractor
